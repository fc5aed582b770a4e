// The app model over the engine, the importer and the agent the application builds, with shows on
// disks unlike ext4 (the tests' own FUSE file system): one with neither a rename that never
// replaces nor hard links, as exFAT through exfat-fuse and many shares, that also refuses the
// characters exFAT refuses in a name, and one that refuses a character no mapping takes out.

#include "AppModelFixture.hpp"
#include "ApplicationParts.hpp"
#include "StripDeck.hpp"

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/App/ImportServices.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/DiskNames.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <gmock/gmock.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace AppModelTesting {
namespace {

using namespace QRVNLiveModel;
using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace fs = std::filesystem;

constexpr auto patience = std::chrono::seconds(120);

class OtherDisk : public AppModelTest, protected ApplicationAgent {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        services.importer = QRVNLive::makeMediaImporter(time);
        useTheLiveEngine(services, time, calendar);
    }
    void SetUp() override {
        AppModelTest::SetUp();
        startTheAgent(model, time);
    }

    // A stick at folder/mounted, served from folder/stick: writable, with neither a rename that
    // never replaces nor hard links, and refusing `refused` in a name. Skips the test where this
    // machine has no FUSE.
    bool mountStick(const std::string& refused) {
        fs::create_directories(stick);
        mount.emplace(stick, mounted, "", BlockingMount::writable | BlockingMount::noLinks | BlockingMount::noRenameFlags);
        if (!mount->unavailable().empty()) {
            return false;
        }
        mount->refuseNames(refused);
        return true;
    }

    // Work on the model's workers comes back through the executor; virtual time stands still.
    bool settleUntil(const std::function<bool()>& done) {
        return AppModelTesting::settleUntil(time, done, patience);
    }

    AgentResponse call(const std::string& tool, JSONValue arguments = JSONValue::Object{}) {
        std::vector<AgentResponse> answers;
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [&](AgentResponse response) { answers.push_back(std::move(response)); });
        // Imports and saves answer from their workers through the executor; a GO's file opens on
        // the surface's own thread, which answers through the event loop, and the GO's answer
        // follows on virtual time once nothing is opening.
        const bool answered = settleUntil([&] {
            QCoreApplication::processEvents();
            platform->drainBuilds();
            const auto& state = model->engineState();
            if (answers.empty() && tool == "go" && state &&
                std::none_of(state->running.begin(), state->running.end(),
                             [](const RunningCue& run) { return run.isOpening; })) {
                time.advance(0.05);
            }
            return !answers.empty();
        });
        EXPECT_TRUE(answered) << tool;
        return answered ? answers.front() : AgentResponse::failure(lastID, "no answer");
    }

    AgentResponse importByAgent(const std::vector<fs::path>& files, bool addCues) {
        JSONValue::Array paths;
        for (const auto& file : files) {
            paths.push_back(JSONValue(file.string()));
        }
        return call("import_media", JSONValue::object({{"paths", JSONValue(std::move(paths))}, {"add_cues", addCues}}));
    }

    void open(const fs::path& url) {
        model->openShow(url);
        ASSERT_TRUE(settleUntil([&] { return model->currentPackage() && model->currentPackage()->url == url; }))
            << url;
    }

    fs::path picture(const std::string& name) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        const auto file = folder / "in" / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }

    fs::path tone() {
        const auto file = folder / "in" / "Tone.wav";
        fs::create_directories(file.parent_path());
        EXPECT_EQ(QRVNTestSupport::runProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                                  "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=1",
                                                                  file.string()},
                                              30000),
                  0);
        return file;
    }

    static std::vector<std::string> importedNames(const AgentResponse& answer) {
        std::vector<std::string> names;
        for (const auto& item : *answer.result->member("imported")->arrayValue()) {
            names.push_back(*item.member("name")->stringValue());
        }
        return names;
    }

    // Each library item's name with the media paths it uses: its file, and a deck's pages.
    using ItemFiles = std::pair<std::string, std::vector<std::string>>;
    static std::vector<ItemFiles> mediaPaths(const Show& show) {
        std::vector<ItemFiles> found;
        for (const MediaItem& item : show.library) {
            std::vector<std::string> paths{item.fileName};
            if (item.deck) {
                paths.insert(paths.end(), item.deck->pages.begin(), item.deck->pages.end());
            }
            found.emplace_back(item.name, std::move(paths));
        }
        return found;
    }

    // Collect for Another Computer into `to`, run to its end: reported, or refused in the status.
    void collectInto(const fs::path& to) {
        model->collectForAnotherComputer();
        // The panel opens once slide edits still being drawn have landed.
        ASSERT_TRUE(settleUntil([&] { return bool(panels->waiting); }));
        panels->next = to;
        panels->answer();
        model->drainSaves();
        time.runUntilIdle();
    }

    static std::vector<std::string> temporariesIn(const fs::path& where) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(where)) {
            if (QRVNSupport::isTemporaryName(entry.path().filename().string())) {
                found.push_back(entry.path().lexically_relative(where).string());
            }
        }
        return found;
    }

    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    fs::path stick = folder / "stick";
    fs::path mounted = folder / "mounted";
    std::optional<BlockingMount> mount;
};

// An import onto a disk that refuses both the rename that never replaces and hard links lands, a
// picture, a sound and a deck.
TEST_F(OtherDisk, AnImportOntoADiskWithoutRenameFlagsOrHardLinksLands) {
    if (!mountStick("")) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    // The disk is as the test means it: neither call is there.
    std::ofstream(mounted / "a") << "a";
    EXPECT_NE(::link((mounted / "a").c_str(), (mounted / "b").c_str()), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::renameat2(AT_FDCWD, (mounted / "a").c_str(), AT_FDCWD, (mounted / "b").c_str(), RENAME_NOREPLACE), 0);
    EXPECT_EQ(errno, EINVAL);
    fs::remove(mounted / "a");

    const auto url = mounted / "Gala.quorvane";
    ShowPackage::create(url, ShowTemplates::makeShow(ShowTemplate::blank, "Gala"));
    open(url);
    const auto still = picture("Still.png");
    const auto sound = tone();
    const auto deck = stripDeck(folder / "in" / "Talk.pdf", 3);

    const AgentResponse imported = importByAgent({still, sound, deck}, true);
    ASSERT_TRUE(imported.ok) << imported.error.value_or("");
    EXPECT_EQ(imported.result->member("failed")->text(), "[]");
    EXPECT_EQ(importedNames(imported), (std::vector<std::string>{"Still", "Tone", "Talk"}));
    ASSERT_EQ(model->currentShow()->library.size(), 3u);
    for (const MediaItem& item : model->currentShow()->library) {
        EXPECT_TRUE(fs::is_regular_file(stick / "Gala.quorvane" / "Media" / item.fileName)) << item.fileName;
        if (item.deck) {
            EXPECT_EQ(item.deck->pages.size(), 3u);
            for (const std::string& page : item.deck->pages) {
                EXPECT_TRUE(fs::is_regular_file(stick / "Gala.quorvane" / "Media" / page)) << page;
            }
        }
    }
    EXPECT_THAT(temporariesIn(stick), IsEmpty());
}

// A Save As named from the title "Easter: 10am?" onto a stick that refuses ':' and '?', with a show
// holding "Verse: 1.png": the panel suggests a name every disk takes, a Save As to the title's own
// name lands under one the disk takes with the picture under one too, and the show reopened from
// there plays the picture, named as the operator saw it. An import of "Verse: 1?.png" there lands
// beside it.
TEST_F(OtherDisk, ATitleAndAMediaNameTheDiskRefusesSaveOntoItAndTheShowReopenedThereStillPlays) {
    if (!mountStick(BlockingMount::exFATRefusedCharacters)) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    const auto local = folder / "Easter.quorvane";
    ShowPackage::create(local, ShowTemplates::makeShow(ShowTemplate::blank, "Easter: 10am?"));
    open(local);
    const AgentResponse imported = importByAgent({picture("Verse: 1.png")}, true);
    ASSERT_TRUE(imported.ok) << imported.error.value_or("");
    ASSERT_EQ(model->currentShow()->library.size(), 1u);
    ASSERT_EQ(model->currentShow()->library[0].fileName, "Images/Verse: 1.png");

    model->saveAs();
    EXPECT_EQ(panels->saveName, "Easter 10am.quorvane") << "the panel suggests a name every disk takes";
    panels->next = mounted / "Easter: 10am?.quorvane";
    panels->answer();
    ASSERT_TRUE(settleUntil([&] {
        return model->currentPackage()->url != local || model->status().starts_with("Couldn't save");
    }));
    EXPECT_EQ(model->status(), "Saved as Easter 10am");
    const auto stored = mounted / "Easter 10am.quorvane";
    ASSERT_EQ(model->currentPackage()->url, stored);
    EXPECT_EQ(model->currentShow()->title, "Easter: 10am?");
    const MediaItem& verse = model->currentShow()->library[0];
    EXPECT_EQ(verse.name, "Verse: 1");
    EXPECT_EQ(verse.fileName, "Images/Verse 1.png");
    EXPECT_TRUE(fs::is_regular_file(stick / "Easter 10am.quorvane/Media/Images/Verse 1.png"));
    EXPECT_EQ(ShowPackage(stick / "Easter 10am.quorvane").read().library[0].fileName, "Images/Verse 1.png");
    EXPECT_THAT(temporariesIn(stick), IsEmpty());

    // Reopened from the stick: GO plays the picture.
    const auto other = folder / "Other.quorvane";
    ShowPackage::create(other, ShowTemplates::makeShow(ShowTemplate::blank, "Other"));
    open(other);
    open(stored);
    const AgentResponse go = call("go");
    ASSERT_TRUE(go.ok) << go.error.value_or("");
    EXPECT_EQ(go.result->member("didnt_play"), nullptr) << go.result->text();
    const JSONValue* running = go.result->member("running");
    ASSERT_TRUE(running && running->arrayValue() && running->arrayValue()->size() == 1) << go.result->text();
    const AgentResponse shown = call("get_show");
    ASSERT_TRUE(shown.ok) << shown.error.value_or("");
    EXPECT_THAT(shown.result->text(), HasSubstr("\"Verse: 1\""));

    // An import there of a name the stick refuses lands beside it, numbered.
    const AgentResponse again = importByAgent({picture("Verse: 1?.png")}, false);
    ASSERT_TRUE(again.ok) << again.error.value_or("");
    EXPECT_EQ(again.result->member("failed")->text(), "[]");
    EXPECT_EQ(importedNames(again), std::vector<std::string>{"Verse: 1?"});
    ASSERT_EQ(model->currentShow()->library.size(), 2u);
    EXPECT_EQ(model->currentShow()->library[1].fileName, "Images/Verse 1 2.png");
    EXPECT_TRUE(fs::is_regular_file(stick / "Easter 10am.quorvane/Media/Images/Verse 1 2.png"));
}

// A name within a few bytes of the 255 a disk takes, numbered because its place was taken, stays
// within them: the number takes the place of the stem's last whole characters. An import of a
// second file of that name, and a Save As onto a stick where a refused name's form meets a file of
// that name, both land, every file under a name of its own, and the show names each.
TEST_F(OtherDisk, ALongNameWhosePlaceIsTakenLandsNumberedWithinTheLongestNameOnImportAndSaveAs) {
    if (!mountStick(BlockingMount::exFATRefusedCharacters)) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    std::string stem; // 250 bytes of two-byte characters
    for (int i = 0; i < 125; ++i) {
        stem += "\u00e9";
    }
    const auto local = folder / "Long.quorvane";
    ShowPackage::create(local, ShowTemplates::makeShow(ShowTemplate::blank, "Long"));
    open(local);
    for (const auto& file : {picture(stem + ".png"), picture("again/" + stem + ".png"), picture(stem + "?.png")}) {
        const AgentResponse imported = importByAgent({file}, false);
        ASSERT_TRUE(imported.ok) << imported.error.value_or("");
        EXPECT_EQ(imported.result->member("failed")->text(), "[]") << file.filename().string().size() << " bytes";
    }
    ASSERT_EQ(model->currentShow()->library.size(), 3u);
    const std::string numbered = stem.substr(0, 248) + " 2.png";
    EXPECT_EQ(model->currentShow()->library[1].fileName, "Images/" + numbered);
    EXPECT_TRUE(fs::is_regular_file(local / "Media" / "Images" / numbered));

    // On the stick "é…é?.png" is stored as "é…é.png", where the first file is.
    std::optional<std::optional<std::string>> saved;
    model->saveAs(mounted / "Long.quorvane", [&](std::optional<std::string> failure) { saved = failure; });
    ASSERT_TRUE(settleUntil([&] { return saved.has_value(); }));
    ASSERT_EQ(*saved, std::nullopt);
    ASSERT_EQ(model->currentPackage()->url, mounted / "Long.quorvane");
    std::set<std::string> stored;
    for (const MediaItem& item : model->currentShow()->library) {
        EXPECT_LE(fs::path(item.fileName).filename().string().size(), QRVNSupport::longestName) << item.fileName;
        EXPECT_TRUE(fs::is_regular_file(stick / "Long.quorvane" / "Media" / item.fileName)) << item.fileName;
        stored.insert(item.fileName);
    }
    EXPECT_EQ(stored.size(), 3u) << "two files went under one name";
    EXPECT_EQ(mediaPaths(ShowPackage(stick / "Long.quorvane").read()), mediaPaths(*model->currentShow()));
    EXPECT_THAT(temporariesIn(stick), IsEmpty());
}

// The open show goes on in the copy, which stores "Verse: 1.png" as "Verse 1.png": every step
// the operator can go back or forward to names the file as the copy has it, or an undo would
// bring back a path that isn't there, and the next save would write it.
TEST_F(OtherDisk, AfterASaveAsOntoSuchADiskUndoAndRedoKeepTheStoredNames) {
    if (!mountStick(BlockingMount::exFATRefusedCharacters)) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    const auto local = folder / "Vigil.quorvane";
    ShowPackage::create(local, ShowTemplates::makeShow(ShowTemplate::blank, "Vigil"));
    open(local);
    ASSERT_TRUE(importByAgent({picture("Verse: 1.png")}, false).ok);
    ASSERT_EQ(model->currentShow()->library.size(), 1u);
    const UUID verse = model->currentShow()->library[0].id;
    // A step to go back to and one to go forward to, both taken before the Save As.
    model->renameMedia(verse, "Verse: one");
    model->renameMedia(verse, "Verse: two");
    model->undo();
    ASSERT_EQ(model->currentShow()->library[0].name, "Verse: one");

    std::optional<std::optional<std::string>> saved;
    model->saveAs(mounted / "Vigil.quorvane", [&](std::optional<std::string> failure) { saved = failure; });
    ASSERT_TRUE(settleUntil([&] { return saved.has_value(); }));
    ASSERT_EQ(*saved, std::nullopt);
    ASSERT_EQ(model->currentPackage()->url, mounted / "Vigil.quorvane");
    ASSERT_TRUE(fs::is_regular_file(stick / "Vigil.quorvane/Media/Images/Verse 1.png"));

    using Step = std::pair<std::string, std::string>; // the name shown, the file's path
    const auto step = [&] {
        const MediaItem& item = model->currentShow()->library[0];
        return Step{item.name, item.fileName};
    };
    EXPECT_EQ(step(), Step("Verse: one", "Images/Verse 1.png"));
    model->undo();
    EXPECT_EQ(step(), Step("Verse: 1", "Images/Verse 1.png")) << "the step before";
    model->redo();
    model->redo();
    EXPECT_EQ(step(), Step("Verse: two", "Images/Verse 1.png")) << "the step undone before";

    // Saved there, the show names the file the copy holds.
    const AgentResponse again = call("save_show");
    ASSERT_TRUE(again.ok) << again.error.value_or("");
    ASSERT_EQ(again.result->member("saved")->text(), "true") << again.result->text();
    const Show reread = ShowPackage(stick / "Vigil.quorvane").read();
    EXPECT_EQ(reread.library[0].name, "Verse: two");
    EXPECT_EQ(reread.library[0].fileName, "Images/Verse 1.png");
}

// A name the disk refuses even once ':' and '?' are out of it (a share that refuses '#' too): the
// import and the Save As say which file and which characters, never that a file present is
// missing, and leave nothing behind.
TEST_F(OtherDisk, ANameTheDiskStillRefusesIsToldWithTheFileAndTheCharactersRefused) {
    if (!mountStick(std::string(BlockingMount::exFATRefusedCharacters) + "#")) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    const auto local = folder / "Gala.quorvane";
    ShowPackage::create(local, ShowTemplates::makeShow(ShowTemplate::blank, "Gala"));
    open(local);
    const auto verse = picture("Verse: #1.png");
    ASSERT_TRUE(importByAgent({verse}, false).ok);
    ASSERT_EQ(model->currentShow()->library.size(), 1u);

    std::optional<std::optional<std::string>> saved;
    model->saveAs(mounted / "Gala.quorvane", [&](std::optional<std::string> failure) { saved = failure; });
    ASSERT_TRUE(settleUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, "The show couldn't be copied: The disk there refuses : and # in a name, so "
                      "\"Media/Images/Verse: #1.png\" couldn't be stored.");
    EXPECT_EQ(model->currentPackage()->url, local);

    const auto onStick = mounted / "Tour.quorvane";
    ShowPackage::create(onStick, ShowTemplates::makeShow(ShowTemplate::blank, "Tour"));
    open(onStick);
    const AgentResponse imported = importByAgent({verse}, false);
    ASSERT_TRUE(imported.ok) << imported.error.value_or("");
    EXPECT_EQ(imported.result->member("failed")->text(),
              JSONValue::array({JSONValue::object(
                                    {{"file", "Verse: #1.png"},
                                     {"reason", "The disk there refuses : and # in a name, so \"Verse: #1.png\" "
                                                "couldn't be stored."}})})
                  .text());
    EXPECT_THAT(temporariesIn(stick), IsEmpty());
    EXPECT_FALSE(fs::exists(stick / "Gala.quorvane"));
}

// Collect for Another Computer onto a stick that refuses ':' and '?', from a show titled with both
// whose picture, sound and deck are named with them: the copy lands under a name the stick takes,
// each file under one too, and its show.json names the files where they went, so the copy opened
// finds every one, named as the operator saw them. The open show stays where it was, its files
// named as they were.
TEST_F(OtherDisk, ACollectOntoADiskThatRefusesNamesStoresEveryFileAndTheCopyOpenedFindsThemAll) {
    if (!mountStick(BlockingMount::exFATRefusedCharacters)) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    const auto local = folder / "Easter.quorvane";
    ShowPackage::create(local, ShowTemplates::makeShow(ShowTemplate::blank, "Easter: 10am?"));
    open(local);
    const auto amen = folder / "in" / "Amen: 2?.wav";
    fs::rename(tone(), amen);
    const AgentResponse imported =
        importByAgent({picture("Verse: 1.png"), amen, stripDeck(folder / "in" / "Talk: 3?.pdf", 2)}, true);
    ASSERT_TRUE(imported.ok) << imported.error.value_or("");
    ASSERT_EQ(imported.result->member("failed")->text(), "[]");
    const Show before = *model->currentShow();
    const std::vector<ItemFiles> named = mediaPaths(before);
    ASSERT_EQ(named.size(), 3u);
    ASSERT_EQ(named[0], ItemFiles("Verse: 1", {"Images/Verse: 1.png"}));
    ASSERT_EQ(named[1], ItemFiles("Amen: 2?", {"Audio/Amen: 2?.wav"}));
    ASSERT_EQ(named[2].first, "Talk: 3?");
    ASSERT_EQ(named[2].second.size(), 3u) << "the deck's file and its two pages";

    collectInto(mounted / "Easter: 10am?.quorvane");
    EXPECT_EQ(panels->saveName, "Easter 10am (for another computer).quorvane")
        << "the panel suggests a name every disk takes";
    ASSERT_EQ(panels->reports.size(), 1u) << model->status();
    EXPECT_EQ(panels->reports[0].message, "Ready for another computer") << panels->reports[0].detail;
    EXPECT_THAT(panels->reports[0].detail, StartsWith("5 files, ")) << "the three files and the deck's two pages";
    EXPECT_THAT(panels->reports[0].detail, HasSubstr(", saved as Easter 10am.quorvane."));
    panels->answer();
    EXPECT_THAT(temporariesIn(stick), IsEmpty());

    // The open show stays in its own package, naming its files as it did; they are still there.
    ASSERT_EQ(model->currentPackage()->url, local);
    EXPECT_EQ(model->currentShow()->title, "Easter: 10am?");
    EXPECT_EQ(mediaPaths(*model->currentShow()), named);
    for (const auto& [name, paths] : named) {
        for (const std::string& path : paths) {
            EXPECT_TRUE(fs::is_regular_file(local / "Media" / path)) << path;
        }
    }
    const AgentResponse saved = call("save_show");
    ASSERT_TRUE(saved.ok) << saved.error.value_or("");
    EXPECT_EQ(mediaPaths(ShowPackage(local).read()), named) << "saved in its own package as it was";

    // The copy names each file where the stick holds it, under the name the operator gave it.
    const auto copy = mounted / "Easter 10am.quorvane";
    const Show copied = ShowPackage(copy).read();
    EXPECT_EQ(copied.title, "Easter: 10am?");
    const std::vector<ItemFiles> stored = mediaPaths(copied);
    ASSERT_EQ(stored.size(), named.size());
    EXPECT_EQ(stored[0], ItemFiles("Verse: 1", {"Images/Verse 1.png"}));
    EXPECT_EQ(stored[1], ItemFiles("Amen: 2?", {"Audio/Amen 2.wav"}));
    EXPECT_EQ(stored[2].first, "Talk: 3?");
    ASSERT_EQ(stored[2].second.size(), named[2].second.size());
    for (const auto& [name, paths] : stored) {
        for (const std::string& path : paths) {
            EXPECT_EQ(path.find_first_of(BlockingMount::exFATRefusedCharacters), std::string::npos) << path;
            EXPECT_TRUE(fs::is_regular_file(stick / "Easter 10am.quorvane" / "Media" / path)) << path;
        }
    }

    // Opened from the stick, the copy finds every file.
    open(copy);
    EXPECT_EQ(mediaPaths(*model->currentShow()), stored);
    const auto mediaRows = [&] {
        std::vector<std::string> titles;
        for (const ReadyItem& item : model->readyItems()) {
            if (item.group == ReadyGroup::media) {
                titles.push_back(item.title);
            }
        }
        return titles;
    };
    ASSERT_TRUE(settleUntil([&] {
        const auto titles = mediaRows();
        return !model->agentReadyIsChecking() &&
               std::none_of(titles.begin(), titles.end(), [](const std::string& title) {
                   return title.starts_with("Checking: ");
               });
    })) << ::testing::PrintToString(mediaRows());
    EXPECT_THAT(mediaRows(), Contains("3 local files in the show"));
    for (const std::string& title : mediaRows()) {
        EXPECT_FALSE(title.starts_with("Missing: ") || title.starts_with("Unreadable: ")) << title;
    }
}

// A name the stick refuses even once ':' and '?' are out of it, a file's or the copy's own: Collect
// for Another Computer says which name and which characters, never that a file present is missing,
// leaves nothing on the stick, and the open show as it was.
TEST_F(OtherDisk, ACollectOfANameTheDiskStillRefusesIsToldWithTheNameAndTheCharactersRefused) {
    if (!mountStick(std::string(BlockingMount::exFATRefusedCharacters) + "#")) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    struct Case {
        std::string picture;
        std::string copyName;
        std::string refusal;
    };
    int opened = 0;
    for (const Case& c : std::vector<Case>{
             {"Verse: #1.png", "Gala.quorvane",
              "The disk there refuses : and # in a name, so \"Media/Images/Verse: #1.png\" couldn't be stored."},
             {"Verse 1.png", "Gala: #1.quorvane",
              "The disk there refuses : and # in a name, so \"Gala: #1.quorvane\" couldn't be stored."},
         }) {
        SCOPED_TRACE(c.copyName);
        // A show of its own for each case, opened anew.
        const auto local = folder / ("Gala " + std::to_string(++opened) + ".quorvane");
        ShowPackage::create(local, ShowTemplates::makeShow(ShowTemplate::blank, "Gala"));
        open(local);
        ASSERT_TRUE(importByAgent({picture(c.picture)}, false).ok);
        ASSERT_EQ(model->currentShow()->library.size(), 1u);
        const std::vector<ItemFiles> named = mediaPaths(*model->currentShow());

        collectInto(mounted / c.copyName);
        EXPECT_EQ(model->status(), "Couldn't make the copy: The show couldn't be copied: " + c.refusal);
        EXPECT_THAT(panels->reports, IsEmpty()) << "no report of files copied or missing";
        EXPECT_EQ(model->currentPackage()->url, local);
        EXPECT_EQ(mediaPaths(*model->currentShow()), named);
        EXPECT_TRUE(fs::is_regular_file(local / "Media" / named[0].second[0]));
        EXPECT_THAT(temporariesIn(stick), IsEmpty());
        EXPECT_TRUE(fs::is_empty(stick)) << "nothing of the copy is left on the stick";
    }
}

} // namespace
} // namespace AppModelTesting
