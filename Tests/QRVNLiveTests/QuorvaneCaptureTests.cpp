// The built quorvane program in capture mode, with the test's private HOME and XDG folders.

#include "Capture/TemporaryFolderAsTMPDIR.hpp"
#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Returns the program's exit status, which the tests compare with 0 for success and 1 for a
// refused run. Leave `output` null where the printed text doesn't matter. The help test calls
// runProgram itself, since it wants a limit ten times shorter.
int runQuorvane(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    // A matrix run takes about 40 s on a busy machine; a slow CI runner gets room.
    return QRVNTestSupport::runProgram(QRVN_QUORVANE, arguments, 600000, output);
}

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> pngSize(const fs::path& file) {
    // The array starts zeroed, so a missing file reads as 0 by 0 and fails a size comparison
    // instead of comparing leftover memory.
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // PNG stores its numbers with the high byte first. Each byte is made unsigned before its
    // shift, since a byte of 128 or more shifted by 24 would overflow an int. The bytes 00 00 04
    // 00 give 4 << 8 = 1024.
    auto word = [&](int at) {
        return (unsigned(header[at]) << 24) | (unsigned(header[at + 1]) << 16) | (unsigned(header[at + 2]) << 8) |
               unsigned(header[at + 3]);
    };
    // Eight bytes of signature, then four of length and four of chunk type, put the header chunk's
    // width at byte 16 and its height at byte 20.
    return {word(16), word(20)};
}

// A picture that came out as one flat colour drew nothing.
bool hasMoreThanOneColour(const fs::path& file) {
    const QImage image(QString::fromStdString(file.string()));
    // A file that is missing or doesn't decode counts as having drawn nothing, so the caller's
    // check fails on it too.
    if (image.isNull()) {
        return false;
    }
    // The first pixel is the reference: one pixel that differs from it, in alpha as well as in
    // colour, is enough. The null check above has to come first, as a null image has no pixel to
    // read.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// The folder's pictures, oldest first: the order they were taken in.
std::vector<std::string> picturesInOrder(const fs::path& folder) {
    // The time comes first in the pair, so the plain sort below orders by time and falls back to
    // the name only when two times are equal.
    std::vector<std::pair<fs::file_time_type, std::string>> pictures;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Entries aren't filtered by extension: an error file or a summary in the folder lands in
        // the list too, and makes a comparison with the expected pictures fail.
        pictures.emplace_back(entry.last_write_time(), entry.path().filename().string());
    }
    std::sort(pictures.begin(), pictures.end());
    std::vector<std::string> names;
    for (const auto& picture : pictures) {
        names.push_back(picture.second);
    }
    return names;
}

using QRVNLiveModel::JSONPreferencesStore;
using QRVNTestSupport::readText;

// What lies under a folder: every path, a file's bytes and a link's target, so any change shows.
std::string treeText(const fs::path& root) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.push_back(entry.path());
    }
    // A directory is walked in no promised order, so without the sort two readings of an unchanged
    // folder could differ.
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& path : entries) {
        text += fs::relative(path, root).string() + "\n";
        // Links are asked about first because is_regular_file follows them: a link to a file would
        // be taken for that file, and a link replaced by a copy of its target would go unnoticed.
        if (fs::is_symlink(path)) {
            text += "-> " + fs::read_symlink(path).string() + "\n";
        } else if (fs::is_regular_file(path)) {
            text += readText(path) + "\n";
        }
    }
    return text;
}

// The packages a run left in the temporary folder under a name prefix.
std::vector<fs::path> packagesIn(const fs::path& folder, const std::string& prefix) {
    // The result is in the directory's own order, so callers assert that there is exactly one
    // package before they take the first. The prefix "qrvn-snapshot-" also matches names that
    // begin with "qrvn-snapshot-copy-".
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".quorvane")) {
            packages.push_back(entry.path());
        }
    }
    return packages;
}

// GoogleTest builds the fixture anew for each test, so a count of the packages in `temp` covers
// only the runs of that one test.
struct QuorvaneCaptureTest : ::testing::Test {
    QRVNTestSupport::TemporaryFolder folder;
    // The program's temporary folder, where capture mode leaves its packages.
    TemporaryFolderAsTMPDIR temp;

    // Runs after each test, also after one that a fatal assertion ended early. A test that writes
    // the normal preferences file itself has to remove it before it returns, or this check fails.
    void TearDown() override {
        // Capture runs never touch the operator's own preferences.
        EXPECT_FALSE(fs::exists(JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::normal)));
    }
};

// Gives the icon option together with a capture folder and a scale: the icon wins, the folder
// isn't even created, and the scale of 3 leaves the icon at 1024 pixels a side.
TEST_F(QuorvaneCaptureTest, MakeIconWritesOnlyTheIconAtAnyScale) {
    const fs::path icon = folder / "icon.png";
    const fs::path captures = folder / "caps";
    EXPECT_EQ(runQuorvane({"--make-icon", icon.string(), "--snapshot", captures.string(), "--scale", "3"}), 0);
    EXPECT_EQ(pngSize(icon), (std::pair<unsigned, unsigned>{1024, 1024}));
    EXPECT_FALSE(fs::exists(captures));
}

TEST_F(QuorvaneCaptureTest, HelpPrintsEveryOptionAndStartsNothing) {
    for (const auto* asked : {"--help", "-h"}) {
        SCOPED_TRACE(asked);
        std::string output;
        // A start that ignored the question would run on: it is stopped well before the usual limit.
        EXPECT_EQ(QRVNTestSupport::runProgram(QRVN_QUORVANE, {asked}, 60000, &output), 0);
        // The usage has to be the very first thing printed, while the options below may stand
        // anywhere after it, in any order.
        EXPECT_TRUE(output.starts_with("Usage: quorvane")) << output;
        for (const auto* option : {"--snapshot <folder>", "--operator-matrix", "--show <show.quorvane>", "--rehearse",
                                   "--make-icon <file.png>", "--scale <n>", "--help"}) {
            EXPECT_NE(output.find(option), std::string::npos) << option;
        }
    }
    EXPECT_TRUE(fs::is_empty(folder.path())) << "no capture, no show, no settings";
}

// The icon's parent folder doesn't exist. The run has to fail and not create it.
TEST_F(QuorvaneCaptureTest, AnUnwritableIconExitsOne) {
    EXPECT_EQ(runQuorvane({"--make-icon", (folder / "missing" / "icon.png").string()}), 1);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// A regular file stands where the capture folder's parent should be. That stops the folder from
// being made for any user, where permission bits wouldn't stop root.
TEST_F(QuorvaneCaptureTest, AnUncreatableFolderExitsOne) {
    std::ofstream(folder / "file") << "x";
    EXPECT_EQ(runQuorvane({"--snapshot", (folder / "file" / "caps").string()}), 1);
}

// The matrix's pictures in the order taken, with their sizes in points.
std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> matrixPictures() {
    // Four window sizes give 8 pictures of video and locked cues, 8 of present and still cues, and
    // 40 of the ten settings pages. With the loop library, three file panels, the lyrics and the
    // start screen that makes 8 + 8 + 40 + 1 + 3 + 2 = 62.
    const std::vector<std::pair<unsigned, unsigned>> windows{{1080, 680}, {1280, 720}, {1440, 900}, {1720, 1080}};
    const auto label = [](std::pair<unsigned, unsigned> size) {
        return std::to_string(size.first) + "x" + std::to_string(size.second);
    };
    std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> pictures;
    for (const auto& size : windows) {
        // The video and locked pictures alternate within each size, while the loop after this one
        // finishes one kind before it starts the next. The matrix test compares by index, so this
        // order is part of what it expects.
        pictures.push_back({"cues-video-" + label(size) + ".png", size});
        pictures.push_back({"cues-locked-" + label(size) + ".png", size});
    }
    for (const auto* kind : {"present-", "cues-still-"}) {
        for (const auto& size : windows) {
            pictures.push_back({kind + label(size) + ".png", size});
        }
    }
    pictures.push_back({"library-built-in-loops.png", {340, 620}});
    for (const auto& size : windows) {
        for (const auto* page :
             {"general", "moods", "outputs", "sound", "musicApps", "midi", "agent", "ready", "history", "about"}) {
            // The std::string is needed to start the joining: `page` is a plain character pointer,
            // and two of those can't be added.
            pictures.push_back({std::string("settings-") + page + "-" + label(size) + ".png", size});
        }
    }
    // The file panels, at the size they open at.
    pictures.push_back({"file-panel-open.png", {640, 440}});
    pictures.push_back({"file-panel-save.png", {640, 440}});
    pictures.push_back({"file-panel-import.png", {640, 440}});
    // Edit Lyrics waiting for its slides, and the start screen offering kept changes.
    pictures.push_back({"lyrics-waiting.png", {920, 720}});
    pictures.push_back({"start-kept-copy-1080x680.png", {1080, 680}});
    return pictures;
}

TEST_F(QuorvaneCaptureTest, TheOperatorMatrixSummarisesItsSixtyTwoPicturesAtEitherScale) {
    const auto expected = matrixPictures();
    // Guards the table itself: a page or size added above without updating the counts stops the
    // test here, before the slow runs.
    ASSERT_EQ(expected.size(), 62u);
    for (const unsigned scale : {1u, 2u}) {
        SCOPED_TRACE(scale);
        const fs::path captures = folder / ("caps" + std::to_string(scale));
        fs::create_directories(captures);
        // Leaves what an earlier failed run might have: an error file that a success has to
        // remove, and a text file under the first picture's name that has to be overwritten.
        std::ofstream(captures / "snapshot-error.txt") << "Operator snapshots failed: earlier";
        std::ofstream(captures / "cues-video-1080x680.png") << "stale";
        EXPECT_EQ(runQuorvane({"--snapshot", captures.string(), "--operator-matrix", "--scale", std::to_string(scale)}),
                  0);
        EXPECT_FALSE(fs::exists(captures / "snapshot-error.txt"));

        const auto text = readText(captures / "operator-matrix.json");
        // Makes sure there is an escaped slash at all, since the loop below would pass without
        // checking anything on a text that has none.
        EXPECT_NE(text.find("\\/"), std::string::npos);
        // Every slash must follow a backslash, as in "\/". The test for a position above 0 keeps a
        // slash at the very start from reading before the text.
        for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1)) {
            EXPECT_TRUE(at > 0 && text[at - 1] == '\\') << "a bare slash at " << at;
        }
        const auto summary = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        // QJsonObject gives its keys sorted, so the expected list is alphabetical whatever the
        // order in the file. Comparing whole lists also fails on an extra key.
        EXPECT_EQ(summary.keys(), (QStringList{"captures", "fixture", "localAudioMuted", "networkFeedsConfigured",
                                               "physicalOutputsConfigured", "purpose", "streamingAppsControlled"}));
        const auto listed = summary.value("captures").toArray();
        // Fatal, unlike most checks here, because the loop below pairs the records with the
        // expected pictures by index.
        ASSERT_EQ(listed.size(), 62);
        // Counts the pictures on disk apart from the summary, so one that was written but not
        // listed is noticed. The stale file doesn't add to the count, as its name is among the
        // expected ones.
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(captures)) {
            files += entry.path().extension() == ".png" ? 1 : 0;
        }
        EXPECT_EQ(files, 62u);
        for (std::size_t index = 0; index < expected.size(); ++index) {
            const auto& [name, points] = expected[index];
            SCOPED_TRACE(name);
            // The summary gives sizes in points, the same at either scale, while the file holds
            // points times scale: at scale 2 the 1080 by 680 window is listed as such and its PNG
            // is 2160 by 1360.
            const auto record = listed.at(static_cast<qsizetype>(index)).toObject();
            EXPECT_EQ(record.value("file").toString().toStdString(), name);
            EXPECT_EQ(record.value("width").toInt(), static_cast<int>(points.first));
            EXPECT_EQ(record.value("height").toInt(), static_cast<int>(points.second));
            EXPECT_EQ(pngSize(captures / name), std::make_pair(points.first * scale, points.second * scale));
        }
        EXPECT_TRUE(hasMoreThanOneColour(captures / "cues-video-1080x680.png")) << "the stale picture was replaced";
        EXPECT_TRUE(hasMoreThanOneColour(captures / "file-panel-save.png"));
        // The acceptance show stays in the temporary folder with its loop movie.
        const fs::path fixture = summary.value("fixture").toString().toStdString();
        EXPECT_EQ(fixture.parent_path(), temp.path());
        EXPECT_TRUE(fixture.filename().string().starts_with("qrvn-snapshot-"));
        EXPECT_TRUE(fs::is_directory(fixture / "Snapshot Media"));
        // Opening the package shows that it was left readable, not just that its folder exists.
        EXPECT_NO_THROW(QRVNLiveModel::ShowPackage(fixture).open());
    }
}

TEST_F(QuorvaneCaptureTest, AMatrixPictureThatCantBeWrittenFailsNamingItAndWritesNoSummary) {
    const fs::path failing = folder / "failing";
    // A folder under the first picture's name blocks the writing of that file, whoever runs the
    // test. The call creates the capture folder on the way.
    fs::create_directories(failing / "cues-video-1080x680.png");
    std::string output;
    EXPECT_EQ(runQuorvane({"--snapshot", failing.string(), "--operator-matrix"}, &output), 1);
    const std::string sentence = "Operator snapshots failed: Missing captures: cues-video-1080x680.png";
    EXPECT_EQ(readText(failing / "snapshot-error.txt"), sentence);
    // Searched for, not compared whole, because the output may hold other lines around the
    // sentence.
    EXPECT_NE(output.find(sentence), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(failing / "operator-matrix.json"));
    // The obstacle has to survive: the run may not clear a folder out of the way to write its
    // picture.
    EXPECT_TRUE(fs::is_directory(failing / "cues-video-1080x680.png"));
}

TEST_F(QuorvaneCaptureTest, TheStandardCaptureTakesItsPicturesAtTheirSizesAndLeavesTheOperatorsSettingsAlone) {
    const auto preferences = JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::normal);
    fs::create_directories(preferences.parent_path());
    // A setting put there beforehand, so that both reading it into the run and writing it back
    // would touch a file whose exact text is known.
    std::ofstream(preferences) << R"({"mood":"daylight"})";
    const fs::path captures = folder / "caps";
    EXPECT_EQ(runQuorvane({"--snapshot", captures.string()}), 0);
    // In the order taken: the waveform comes before the slide editor.
    const std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> table{
        {"01-start", {1512, 944}}, {"02-edit-inspector", {1512, 944}}, {"03-edit-video", {1512, 944}},
        {"04-live-cues", {1512, 944}}, {"05-live-slides", {1512, 944}}, {"06-confidence", {1280, 720}},
        {"07-live-graphite-holding", {1512, 944}}, {"08-live-daylight", {1512, 944}},
        {"09-locked-midnight", {1512, 944}}, {"10-ready", {1020, 700}}, {"11-outputs", {920, 720}},
        {"11b-outputs-screens", {920, 720}}, {"12-moods", {840, 560}}, {"12b-agent-control", {840, 640}},
        {"13-history", {420, 460}}, {"14-confidence-timer", {1280, 720}}, {"15-speaker-tab", {1512, 944}},
        {"16-rail-rearranged", {1512, 944}}, {"18-waveform", {1512, 944}}, {"17-slide-editor", {1180, 760}},
        {"19-lyrics", {920, 720}}, {"20-song-live", {1512, 944}}};
    std::vector<std::string> names;
    for (const auto& [name, size] : table) {
        names.push_back(name + ".png");
    }
    // One comparison covers the names, their order and the absence of any other file in the
    // folder.
    EXPECT_EQ(picturesInOrder(captures), names);
    for (const auto& [name, size] : table) {
        SCOPED_TRACE(name);
        const auto file = captures / (name + ".png");
        // No scale is given here, so the table's sizes are those of the files in pixels.
        EXPECT_EQ(pngSize(file), size);
        EXPECT_TRUE(hasMoreThanOneColour(file));
    }
    EXPECT_EQ(readText(preferences), R"({"mood":"daylight"})");
    // Removed before the fatal assertion below, which could end the test early, and before
    // TearDown, which expects no such file.
    fs::remove(preferences);
    // The sample show's package stays in the temporary folder and opens.
    const auto packages = packagesIn(temp.path(), "qrvn-snapshot-");
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(QRVNLiveModel::ShowPackage(packages[0]).open().title, "Ostrelle Summit 2026");
}

TEST_F(QuorvaneCaptureTest, AShowThatCantBeOpenedExitsOneWithItsSentence) {
    const fs::path captures = folder / "caps";
    std::string output;
    // The capture folder isn't made beforehand: the run has to create it to have somewhere to put
    // its error file.
    EXPECT_EQ(runQuorvane({"--snapshot", captures.string(), "--show", (folder / "Missing.quorvane").string()}, &output), 1);
    std::ifstream error(captures / "snapshot-error.txt");
    std::string sentence;
    std::getline(error, sentence);
    // Without an error file the sentence stays empty and fails here. The search below wouldn't
    // notice, since an empty string is found in any text.
    EXPECT_TRUE(sentence.starts_with("The show could not be opened: ")) << sentence;
    EXPECT_NE(output.find(sentence), std::string::npos) << output;
}

// A small show: a message, a timer, a lower third, a video on a missing file, and a link in Media.
fs::path rehearsalFixture(const fs::path& folder) {
    using namespace QRVNLiveModel;
    using QRVNSupport::UUID;
    // Fixes the fields that the cues share, so they differ only in name and kind. All follow
    // manually, and the rehearsal takes one GO for each.
    const auto cue = [](std::string name, CueKind kind) {
        return Cue(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    // No file is ever created at this path, which is what makes the rehearsal report that Opener
    // didn't play.
    const MediaItem clip(UUID::random(), MediaKind::video, "Opener", "Video/opener.mov", 10.0, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    // The lower third has an empty name on purpose: the rehearsal's text then shows nothing where
    // the name would stand.
    const std::vector<Cue> cues{
        cue("Welcome", CueKind::message(MessageCue("Welcome, everyone", MessageTarget::audience, std::nullopt))),
        cue("Doors", CueKind::timer(TimerCue(TimerMode::countUp(), 0, true, false, std::nullopt, std::nullopt))),
        cue("", CueKind::graphic(GraphicCue("Ada Lin", "Host", std::nullopt))),
        cue("Opener", CueKind::video(VideoCue(clip.id, LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1,
                                              std::nullopt))),
    };
    // Two displays and a house level of 0.9 are set so that the silenced copy, with no outputs and
    // a level of 0, visibly differs from the show it was made from.
    const Show show(UUID::random(), "Fixture", "", {Section(UUID::random(), "Main", std::nullopt, std::nullopt, cues)},
                    {clip}, OutputSetup({"display-1"}, std::string("display-2"), true),
                    AudioSetup(std::nullopt, std::nullopt, 0.9), HoldingScreen(), std::nullopt);
    const auto url = folder / "Fixture.quorvane";
    ShowPackage::create(url, show);
    fs::create_directories(url / "Media");
    // The target is relative to the link's own folder, so it leads to the package's own show.json,
    // and in a copy of the package to the copy's.
    fs::create_symlink("../show.json", url / "Media" / "linked.json");
    return url;
}

TEST_F(QuorvaneCaptureTest, RehearsesAShowFromASilencedCopy) {
    const auto url = rehearsalFixture(folder.path());
    // Taken before the run and compared after it, this catches a file added, removed or changed in
    // the given package.
    const auto before = treeText(url);
    const fs::path captures = folder / "caps";
    fs::create_directories(captures);
    std::ofstream(captures / "snapshot-error.txt") << "The show could not be opened: earlier";
    std::ofstream(captures / "show-edit.png") << "stale";
    EXPECT_EQ(runQuorvane({"--snapshot", captures.string(), "--show", url.string(), "--rehearse"}), 0);

    // Six views of the show, then two pictures for each of the four GOs. The missing go-05 checked
    // below shows that the rehearsal stops after the last cue.
    for (const auto* name : {"show-edit", "show-locked", "show-slides", "show-speaker", "show-ready", "show-midi",
                             "go-01", "go-01-speaker", "go-02", "go-02-speaker", "go-03", "go-03-speaker", "go-04",
                             "go-04-speaker"}) {
        SCOPED_TRACE(name);
        const auto file = captures / (std::string(name) + ".png");
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_NE(readText(file), "stale");
    }
    EXPECT_FALSE(fs::exists(captures / "go-05.png"));
    EXPECT_FALSE(fs::exists(captures / "snapshot-error.txt"));
    // The timer started by GO 2 stays in the running list to the end, and GO 3 adds the unnamed
    // lower third as an empty name with empty brackets. GO 4 adds nothing, because the video's
    // file is missing, and the warning gives the reason.
    EXPECT_EQ(readText(captures / "rehearsal.txt"),
              "GO 1: Welcome \u2192 running: \n"
              "GO 2: Doors \u2192 running: Doors [Counting up]\n"
              "GO 3:  \u2192 running: Doors [Counting up],  []\n"
              "GO 4: Opener \u2192 running: Doors [Counting up],  []\n"
              "Warnings: Opener didn't play \u2014 No such file or directory");
    EXPECT_EQ(treeText(url), before) << "the given package is only read";

    // The copy in the temporary folder: no outputs, a silent house, its link still a link.
    const auto copies = packagesIn(temp.path(), "qrvn-snapshot-copy-");
    ASSERT_EQ(copies.size(), 1u);
    const auto copy = QRVNLiveModel::ShowPackage(copies[0]).open();
    EXPECT_EQ(copy.outputs, QRVNLiveModel::OutputSetup({}, std::nullopt, false));
    EXPECT_EQ(copy.audio.houseLevel, 0);
    // Checked before the target is read, since read_symlink throws on something that isn't a link.
    EXPECT_TRUE(fs::is_symlink(copies[0] / "Media" / "linked.json"));
    EXPECT_EQ(fs::read_symlink(copies[0] / "Media" / "linked.json"), fs::path("../show.json"));
}

TEST_F(QuorvaneCaptureTest, AShowThatCantBeCopiedExitsOneWithItsSentence) {
    const auto url = rehearsalFixture(folder.path());
    const fs::path captures = folder / "caps";
    // A temporary folder that is a file: no copy can be made in it, whoever runs the test.
    std::ofstream(temp / "not-a-folder") << "x";
    ::setenv("TMPDIR", (temp / "not-a-folder").c_str(), 1);
    std::string output;
    // The status is kept and judged only after TMPDIR points to the fixture's folder again, so no
    // check runs while the variable still names a file.
    const int code = runQuorvane({"--snapshot", captures.string(), "--show", url.string()}, &output);
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    EXPECT_EQ(code, 1);
    const auto sentence = readText(captures / "snapshot-error.txt");
    EXPECT_TRUE(sentence.starts_with("The show could not be copied: ")) << sentence;
    EXPECT_NE(output.find(sentence), std::string::npos) << output;
    // The copy comes before the first picture, so a run that can't make it leaves none.
    EXPECT_FALSE(fs::exists(captures / "show-edit.png"));
}

} // namespace
