/*
 * Runs Snapshot::captureShow on a small show from fixture() and checks the pictures and rehearsal
 * text it leaves, the copy it works on, and that the given package is unchanged. Each test passes
 * the run to runToEnd, which starts it, advances the fixture's time and waits for the end
 * callback. When an engine appears there, scriptEngine makes it answer each GO with a new running
 * cue and next cue. The rehearsal text therefore reflects the scripted states, and the file list
 * shows how many steps were taken.
 */
#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "AppModelFixture.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "TemporaryFolderAsTMPDIR.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>

using namespace AppModelTesting;
using namespace QRVNLiveModel;
using namespace QRVNLive;
namespace fs = std::filesystem;

namespace {

// Only name and kind differ between the cues here. The rest is fixed: a new id, manual follow, no
// wait, enabled, and every optional setting empty.
Cue cue(std::string name, CueKind kind) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// What was on disk under a folder, links as their targets' text, so any change shows.
QByteArray treeHash(const fs::path& root) {
    // Covers relative paths, file contents and link targets. Times and permissions are left out,
    // so a change in those alone doesn't alter the result.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.push_back(entry.path());
    }
    // Directory iteration has no defined order; without sorting, the same tree could give two
    // different hashes.
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
        hash.addData(QByteArray::fromStdString(fs::relative(path, root).string()));
        // Must come before the regular-file test, which follows links: otherwise the contents of
        // the link's target, outside the tree, would be hashed and a link replaced by a copy would
        // go unseen.
        if (fs::is_symlink(path)) {
            hash.addData(QByteArray::fromStdString("->" + fs::read_symlink(path).string()));
        } else if (fs::is_regular_file(path)) {
            hash.addData(QByteArray::fromStdString(QRVNTestSupport::readText(path)));
        }
    }
    return hash.result().toHex();
}

class ShowCaptureTest : public AppModelTest {
protected:
    // Replaces the real views with plain labels, so the run has something to photograph without
    // building the app's windows. The base class is set up first.
    void SetUp() override {
        AppModelTest::SetUp();
        views.root = [](AppModel&) { return new QLabel(QStringLiteral("main window")); };
        views.confidence = [](AppModel&) { return new QLabel(QStringLiteral("stage")); };
        views.ready = [](AppModel&) { return new QLabel(QStringLiteral("ready")); };
        views.midiSettings = [this](AppModel&, const MIDISettings& settings) {
            // Keeps every settings value the run asks a view for, so a test can check both the
            // settings and how often they were shown.
            midiShown.push_back(settings);
            return new QLabel(QStringLiteral("midi"));
        };
    }

    // A small show on disk: a message, a timer, a lower third, a video on a missing file and a
    // link in its media folder; its outputs name a display and the house is loud.
    fs::path fixture(std::size_t extraCues = 0) {
        // Listed in the library but never written to disk, so the run has to cope with a video
        // whose file is absent.
        const auto clip = MediaItem(UUID::random(), MediaKind::video, "Gone", "Video/gone.mov", 10.0, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // The first cue's name is empty on purpose of the expected text: it appears in
        // rehearsal.txt as a GO line with nothing where the name would be.
        std::vector<Cue> cues{
            cue("", CueKind::message(MessageCue("Welcome", MessageTarget::stage, std::nullopt))),
            cue("Countdown", CueKind::timer(TimerCue(TimerMode::countdown(60), 10, true, false, std::nullopt, std::nullopt))),
            cue("Name", CueKind::graphic(GraphicCue("Ada", "Host", 5.0))),
            cue("Clip", CueKind::video(VideoCue(clip.id, LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1,
                                                std::nullopt))),
        };
        // Adds plain messages behind the four fixed cues, so the show has 4 + extraCues cues in
        // all.
        for (std::size_t i = 0; i < extraCues; ++i) {
            cues.push_back(cue("Extra " + std::to_string(i + 1), CueKind::message(MessageCue("x", MessageTarget::stage, std::nullopt))));
        }
        // Two displays, true as the third output value and a house level of 0.9: each differs from
        // what the copy must hold afterwards, so a setting that wasn't cleared is noticed.
        Show show(UUID::random(), "Fixture", "", {Section(UUID::random(), "Main", std::nullopt, std::nullopt, cues)},
                  {clip}, OutputSetup({"display-1"}, std::string("display-2"), true),
                  AudioSetup(std::nullopt, std::nullopt, 0.9), HoldingScreen(), std::nullopt);
        const auto url = folder / "Fixture.quorvane";
        ShowPackage::create(url, show);
        // The link needs its folder to be there first; create_directories also accepts one that
        // already exists.
        fs::create_directories(url / "Media");
        fs::create_symlink("/etc/hostname", url / "Media" / "linked.txt");
        return url;
    }

    // The engine names the next cue of the run of show as Next after each GO, running the fired one.
    void scriptEngine() {
        // Commands other than GO are let through without any change of state. A GO relies on
        // nextCueID being set, so none may follow the one that fired the last cue.
        engine().onPerform = [this](const EngineCommand& command) {
            if (!std::holds_alternative<EngineCommand::Go>(command.value)) {
                return;
            }
            // Works on a copy and publishes it whole at the end, so running and next cue change
            // together.
            auto state = engine().engineState;
            const auto cues = engine().show.allCues();
            const auto fired = std::find_if(cues.begin(), cues.end(), [&](const Cue* c) { return c->id == *state.nextCueID; });
            RunningCue running;
            running.cueID = (*fired)->id;
            running.name = (*fired)->name;
            running.detail = "0:01";
            // Replaces the list instead of adding to it: one cue runs at a time, the one just
            // fired.
            state.running = {running};
            // After the last cue there is no next one. With four cues, the fourth GO leaves this
            // empty.
            state.nextCueID = fired + 1 == cues.end() ? std::nullopt : std::optional((*(fired + 1))->id);
            engine().publish(std::move(state));
        };
        // Names the first cue as next before any GO, since the handler above looks up the cue to
        // fire from this state.
        auto state = engine().engineState;
        state.nextCueID = engine().show.allCues().front()->id;
        engine().publish(std::move(state));
    }

    // Returns the run's failure sentence, or nothing on success. The callback writes to locals by
    // reference, which holds because this function waits for it before returning.
    std::optional<QString> runToEnd(const std::shared_ptr<Snapshot::CaptureRun>& run) {
        bool ended = false;
        std::optional<QString> failure;
        run->start([&](std::optional<QString> result) {
            ended = true;
            failure = std::move(result);
        });
        // The engine is made when the copy loads: script it as soon as it is there.
        const bool finished = time.runUntil([&] {
            // The condition is evaluated repeatedly, so the flag keeps the script from being
            // installed twice. It belongs to the fixture and so also lasts over a second run in
            // the same test.
            if (!scripted && !engines.empty()) {
                scripted = true;
                scriptEngine();
            }
            return ended;
        });
        // An empty failure alone could also mean that the callback never came; this tells the two
        // apart.
        EXPECT_TRUE(finished);
        return failure;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(captures.path())) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted so that tests can compare with a fixed list. A hyphen sorts before a dot, which
        // puts go-01-speaker.png ahead of go-01.png.
        std::sort(names.begin(), names.end());
        return names;
    }

    QString capturesFolder() const { return QString::fromStdString(captures.path().string()); }

    TemporaryFolderAsTMPDIR temp;
    QRVNTestSupport::TemporaryFolder captures;
    Snapshot::CaptureViews views;
    std::vector<MIDISettings> midiShown;
    bool scripted = false;
};

} // namespace

TEST_F(ShowCaptureTest, PhotographsASilencedCopyAndRehearsesItWithoutTouchingTheGivenPackage) {
    const auto url = fixture();
    // Taken after the fixture is complete and before the run, so any difference later comes from
    // the run.
    const auto before = treeHash(url);
    const auto run = Snapshot::captureShow(*model, views, QString::fromStdString(url.string()), capturesFolder(), true,
                                           Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), std::nullopt);

    EXPECT_EQ(files(), (std::vector<std::string>{"go-01-speaker.png", "go-01.png", "go-02-speaker.png", "go-02.png",
                                                 "go-03-speaker.png", "go-03.png", "go-04-speaker.png", "go-04.png",
                                                 "rehearsal.txt", "show-edit.png", "show-locked.png", "show-midi.png",
                                                 "show-ready.png", "show-slides.png", "show-speaker.png"}));
    // One line per GO with the cue's name and then what is running; the 0:01 in brackets is the
    // detail set by scriptEngine. The last line has no line break.
    EXPECT_EQ(QRVNTestSupport::readText(captures / "rehearsal.txt"),
              "GO 1:  \u2192 running:  [0:01]\n"
              "GO 2: Countdown \u2192 running: Countdown [0:01]\n"
              "GO 3: Name \u2192 running: Name [0:01]\n"
              "GO 4: Clip \u2192 running: Clip [0:01]\n"
              "Warnings: none");

    EXPECT_EQ(treeHash(url), before) << "the given package is only read";
    // The settings view is made once for the whole run, with these example triggers.
    ASSERT_EQ(midiShown.size(), 1u);
    EXPECT_EQ(midiShown[0].trigger(MIDIAction::go), MIDITrigger::controlChange(1, 64));
    EXPECT_EQ(midiShown[0].trigger(MIDIAction::panic), MIDITrigger::note(10, 36));

    // The copy: in the temporary folder, without outputs, silent, its link still a link.
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        if (entry.path().filename().string().starts_with("qrvn-snapshot-copy-")) {
            copies.push_back(entry.path());
        }
    }
    // Exactly one copy, still there after the run has ended, so it can be opened and inspected
    // here.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].string().ends_with(".quorvane"));
    const auto copy = ShowPackage(copies[0]).open();
    // The fixture named display-1 and display-2 and set the flag; all three must be cleared in the
    // copy.
    EXPECT_EQ(copy.outputs, OutputSetup({}, std::nullopt, false));
    EXPECT_EQ(copy.audio.houseLevel, 0);
    EXPECT_TRUE(fs::is_symlink(copies[0] / "Media" / "linked.txt"));

    // Muted before anything else ran, and the show closed at the end.
    ASSERT_FALSE(engines.empty());
    ASSERT_FALSE(engines.front()->performed.empty());
    // Order matters: a mute that came after another command could let sound out first.
    EXPECT_EQ(engines.front()->performed.front(), EngineCommand::setMuted(true));
    EXPECT_FALSE(model->currentShow());
}

TEST_F(ShowCaptureTest, WhatAKilledSaveOrCopyLeftInAndBesideTheGivenPackageStays) {
    const auto url = fixture();
    // Temporaries of a writer that has ended: this process's names with another start time.
    const auto staleName = [](const fs::path& destination) {
        // The pattern ends in six characters to be filled in; they are replaced by a fixed ending,
        // as a finished temporary name would have.
        std::string name = fs::path(QRVNSupport::temporaryPattern(destination)).filename().string();
        name.replace(name.size() - 6, 6, "abc123");
        const auto random = name.rfind('-');
        // Searching from before the last hyphen finds the one in front of the start time. A 1 put
        // there turns a start of 4567 into 14567, while the process part of the name stays as it
        // is.
        const auto start = name.rfind('-', random - 1);
        return name.substr(0, start + 1) + "1" + name.substr(start + 1);
    };
    const std::string insideName = staleName(url / "show.json");
    const std::string besideName = staleName(url);
    // Checks the setup itself: if the names didn't count as stale, nothing would be tempted to
    // remove them and the test would pass without proving anything.
    ASSERT_TRUE(QRVNSupport::isStaleTemporary(insideName)) << insideName;
    ASSERT_TRUE(QRVNSupport::isStaleTemporary(besideName)) << besideName;
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the hash below is taken.
    std::ofstream(url / insideName) << "half a show";
    fs::create_directories(folder / besideName / "Media");
    const auto before = treeHash(url);

    const auto run = Snapshot::captureShow(*model, views, QString::fromStdString(url.string()), capturesFolder(), false,
                                           Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), std::nullopt);
    EXPECT_TRUE(fs::exists(url / insideName)) << "the operator's package is only read";
    // Lies next to the package and not in it, so the tree hash can't see it and it needs a check
    // of its own.
    EXPECT_TRUE(fs::is_directory(folder / besideName));
    EXPECT_EQ(treeHash(url), before);
}

TEST_F(ShowCaptureTest, ARehearsalStopsAfterSixtySteps) {
    // 57 extra cues and the 4 fixed ones make one more than the limit of 60, so the rehearsal has
    // to stop with a cue still waiting.
    const auto url = fixture(57); // 61 cues
    const auto run = Snapshot::captureShow(*model, views, QString::fromStdString(url.string()), capturesFolder(), true,
                                           Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), std::nullopt);
    EXPECT_TRUE(fs::exists(captures / "go-60.png"));
    EXPECT_TRUE(fs::exists(captures / "go-60-speaker.png"));
    EXPECT_FALSE(fs::exists(captures / "go-61.png"));
    std::ifstream in(captures / "rehearsal.txt", std::ios::binary);
    std::string line;
    int lines = 0;
    std::string last;
    while (std::getline(in, line)) {
        ++lines;
        last = line;
    }
    // 60 GO lines and the warnings line. getline also counts that last line, though no line break
    // follows it.
    EXPECT_EQ(lines, 61);
    EXPECT_EQ(last, "Warnings: none");
}

TEST_F(ShowCaptureTest, AShowThatCantBeOpenedOrCopiedFailsWithItsSentence) {
    // Only the start of the sentence is compared below, as the reason after the colon depends on
    // what failed. A failed run must also leave no pictures behind.
    auto failure = runToEnd(Snapshot::captureShow(*model, views, capturesFolder() + QStringLiteral("/Missing.quorvane"),
                                                  capturesFolder(), false, Snapshot::Settle{0}));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The show could not be opened: "))) << failure->toStdString();
    EXPECT_TRUE(files().empty());

    // A package that can be opened, so this second run gets past the first failure and stops at
    // making the copy.
    const auto url = fixture();
    // A temporary folder that is a file: nothing can be made in it, whoever runs the test.
    std::ofstream(temp / "not-a-folder") << "x";
    ::setenv("TMPDIR", (temp / "not-a-folder").c_str(), 1);
    failure = runToEnd(Snapshot::captureShow(*model, views, QString::fromStdString(url.string()), capturesFolder(), false,
                                             Snapshot::Settle{0}));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The show could not be copied: "))) << failure->toStdString();
    EXPECT_TRUE(files().empty());
    // Failing to copy must not end with the given package open in the model instead.
    EXPECT_FALSE(model->currentShow());
}
