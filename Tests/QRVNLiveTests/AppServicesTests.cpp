// The app model over the real back-ends its adapters reach: the media importer, the waveform
// reader, the backdrop loops, the agent's import through the model, and Spotify over MPRIS on a
// private session bus.

#include "AppModelFixture.hpp"
#include "ApplicationParts.hpp"
#include "Music/MPRISStandIn.hpp"

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/App/ImportServices.hpp"
#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/App/MusicServices.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "StripDeck.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace AppModelTesting {
namespace {

using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;
using QRVNLiveModel::CueKind;

// Runs imports, waveform reads, backdrop renders and Spotify captures through the app model and
// checks the show, the status line and the operator's reports. AppServicesTest hands the adapters
// to the model in configure(); their workers' results land when the test pumps the virtual time's
// executor, so settleUntil() comes before a check of anything that arrives later. AgentImportTest
// puts an agent service over the same model, so agent and library share one import state.
// SpotifyCaptureTest starts from AppModelTest instead and pumps a serial queue before the
// executor.
class AppServicesTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        services.importer = QRVNLive::makeMediaImporter(time);
        services.waveforms = QRVNLive::makeWaveformReader(time);
        services.backdrops = QRVNLive::makeBackdropMaker(time, looks);
    }
    // Work on the adapters' workers comes back through the executor.
    bool settleUntil(const std::function<bool()>& done, int limitSeconds = 120) {
        // The namespace has to be named, because this member hides the free function of the same
        // name. Callers assert the result, since the checks after it mean nothing if the condition
        // was never met.
        return AppModelTesting::settleUntil(time, done, std::chrono::seconds(limitSeconds));
    }
    // A one-second tone at half level, made by ffmpeg.
    std::filesystem::path tone() {
        const auto file = folder / "tone.wav";
        // The waveform test relies on these numbers: a peak of 0.5 and a length of one second.
        // With -nostdin ffmpeg doesn't read the test's terminal, and -y lets it replace an earlier
        // tone.
        const int status = QRVNTestSupport::runProgram(
            "/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=1", file.string()},
            30000);
        // EXPECT and not ASSERT, which can't be used in a function that returns a value.
        EXPECT_EQ(status, 0);
        return file;
    }
    // Needs a current show, as the pointer is followed without a check. Tests call it again after
    // a change instead of keeping the reference.
    const Show& show() { return *model->currentShow(); }

    std::filesystem::path looks = folder / "Looks";
};

// Files that can't be shown or played are imported all the same, and the operator is told
// which ones and why.
TEST_F(AppServicesTest, UnplayableFilesAreImportedWithAWarning) {
    openNamedShow();
    const auto wav = tone();
    // Opening and closing the stream leaves a file of zero bytes, which gets the reason "The file
    // is empty."
    std::ofstream(folder / "blank.png").flush();
    // 4096 equal bytes are no movie, but the file isn't empty, so it takes the other path, where
    // reading fails.
    std::ofstream(folder / "noise.mp4", std::ios::binary) << std::string(4096, '\x5a');
    model->importFiles({wav, folder / "blank.png", folder / "noise.mp4"}, false);
    ASSERT_TRUE(settleUntil([&] { return !panels->reports.empty(); }));
    EXPECT_EQ(model->status(), "Imported 3 files; 2 can't be played");
    EXPECT_EQ(panels->reports[0].message, "Some imported files can't be played");
    const std::string& detail = panels->reports[0].detail;
    // One line for each file, in the order of the import. The comparison stops at the bracket, so
    // the detail inside it may vary.
    EXPECT_TRUE(detail.starts_with("blank.png: The file is empty.\nnoise.mp4: The file couldn't be read (")) << detail;
    EXPECT_EQ(detail.find("tone.wav"), std::string::npos) << detail;
    panels->answer();
    EXPECT_FALSE(model->isImporting());
    // A warning doesn't keep a file out: the two unplayable files are in the library beside the
    // tone.
    EXPECT_EQ(show().library.size(), 3u);
}

TEST_F(AppServicesTest, ImportedToneGetsItsCueAndAWaveformAtItsLevel) {
    openNamedShow();
    const auto wav = tone();
    std::ofstream(folder / "notes.txt") << "words";
    // The text file is refused, not imported with a warning, so the library ends up with one item.
    // Passing true asks for cues as well.
    model->importFiles({wav, folder / "notes.txt"}, true);
    ASSERT_TRUE(settleUntil([&] { return !panels->reports.empty(); }));
    EXPECT_EQ(model->status(), "1 file(s) couldn't be imported");
    EXPECT_TRUE(panels->reports[0].detail.starts_with("notes.txt: ")) << panels->reports[0].detail;
    panels->answer();
    EXPECT_FALSE(model->isImporting());

    ASSERT_EQ(show().library.size(), 1u);
    const auto item = show().library[0];
    EXPECT_EQ(item.kind, QRVNLiveModel::MediaKind::audio);
    ASSERT_TRUE(item.duration);
    EXPECT_NEAR(*item.duration, 1.0, 0.05);
    // The import has selected the cue it added, which is how the test finds it.
    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue && cue->kind.get<CueKind::Case::audio>());

    // Waveforms are loaded on request and kept under the item's file name; the entry appears once
    // the worker's result has landed.
    model->loadWaveform(item.fileName);
    ASSERT_TRUE(settleUntil([&] { return model->waveforms().count(item.fileName) > 0; }));
    const auto& levels = model->waveforms().at(item.fileName);
    // Asserted because level 250 is read next. Split evenly, 48000 samples give 96 for each level,
    // and half a cycle of 440 Hz is about 55 samples, so each level spans a crest and its peak is
    // near 0.5. An average would come out lower.
    ASSERT_EQ(levels.size(), 500u);
    EXPECT_NEAR(levels[250], 0.5, 0.05);
    EXPECT_LE(*std::max_element(levels.begin(), levels.end()), 1.0f);
}

// The import's progress as the model shows it: the pages drawn of the deck, in order, then none
// once the deck is in the library.
TEST_F(AppServicesTest, ADeckImportShowsItsPagesDrawnUntilItLands) {
    openNamedShow();
    const auto deck = stripDeck(folder / "Keynote talk.pdf", 200);
    std::vector<std::pair<int, int>> pages;
    // The progress is absent once the import is over, and signals without a page count are passed
    // over. The lambda holds local variables by reference for as long as the model lives, so the
    // import has to end before the test does.
    QObject::connect(model.get(), &QRVNLive::AppModel::importProgressChanged, [&] {
        if (const auto& progress = model->importProgress(); progress && progress->pageCount > 0) {
            EXPECT_EQ(progress->fileName, "Keynote talk.pdf");
            pages.emplace_back(progress->pagesDone, progress->pageCount);
        }
    });
    model->importFiles({deck}, false);
    // True before the executor has been pumped: importFiles() sets the running state before it
    // returns.
    EXPECT_TRUE(model->canCancelImport());
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    EXPECT_EQ(model->status(), "Imported 1 file");
    ASSERT_EQ(show().library.size(), 1u);
    EXPECT_EQ(show().library[0].deck->pages.size(), 200u);
    ASSERT_FALSE(pages.empty());
    // Pairs compare by pages done first, and the page count stays the same, so sorted means that
    // the progress never steps back.
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    EXPECT_EQ(pages.back(), std::make_pair(200, 200));
    EXPECT_FALSE(model->importProgress());
    EXPECT_FALSE(model->canCancelImport());
}

// Canceled part-way: nothing of the deck in Decks or the library, and the status line says it was
// canceled, not that a file couldn't be imported.
TEST_F(AppServicesTest, ACanceledDeckLeavesNothingAndSaysCanceled) {
    openNamedShow();
    const auto deck = stripDeck(folder / "Long.pdf", 400);
    int canceledAt = 0;
    QObject::connect(model.get(), &QRVNLive::AppModel::importProgressChanged, [&] {
        // At 20 pages there is already work on disk to remove. After the cancel canCancelImport()
        // is false, so later progress signals don't cancel again.
        if (const auto& progress = model->importProgress(); progress && progress->pagesDone >= 20 && model->canCancelImport()) {
            canceledAt = progress->pagesDone;
            model->cancelImport();
            EXPECT_EQ(model->status(), "Canceling the import…");
            EXPECT_FALSE(model->canCancelImport());
            EXPECT_TRUE(model->isImporting()) << "the import ends when the worker has removed its pages";
        }
    });
    // Counted beforehand, so the test doesn't depend on how many cues a new show starts with.
    const auto cuesBefore = show().allCues().size();
    model->importFiles({deck}, true);
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    // These bounds prove a cancel part-way. 0 would mean that the handler never canceled, and 400
    // that every page had been drawn.
    ASSERT_GT(canceledAt, 0);
    ASSERT_LT(canceledAt, 400);
    EXPECT_EQ(model->status(), "Import canceled");
    EXPECT_TRUE(panels->reports.empty());
    EXPECT_TRUE(show().library.empty());
    EXPECT_EQ(show().allCues().size(), cuesBefore);
    // This was the show's first deck, so the folder itself has to be gone, not just the pages in
    // it.
    EXPECT_FALSE(std::filesystem::exists(model->currentPackage()->mediaFolder() / "Decks"));
    EXPECT_FALSE(model->importProgress());
}

TEST_F(AppServicesTest, UndecodableSoundGetsAnEmptyWaveform) {
    openNamedShow();
    // Written straight into the package, past the import. The name given to loadWaveform() is
    // relative to Media, so "Audio/broken.wav" leads here.
    const auto file = model->currentPackage()->url / "Media" / "Audio" / "broken.wav";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF and nothing else";
    model->loadWaveform("Audio/broken.wav");
    // The key with an empty list means that the sound was tried and couldn't be decoded; a missing
    // key means that no result has come yet.
    ASSERT_TRUE(settleUntil([&] { return model->waveforms().count("Audio/broken.wav") > 0; }));
    EXPECT_TRUE(model->waveforms().at("Audio/broken.wav").empty());
}

// The library's preview adapter hands the view the video surface's picture, so the preview never
// draws black.
TEST_F(AppServicesTest, ALibraryVideoPreviewHandsTheViewItsPicture) {
    const auto file = folder / "red.mp4";
    ASSERT_EQ(QRVNTestSupport::runProgram("/usr/bin/ffmpeg",
                                          {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=0xC81E1E:s=320x180:r=30:d=2", "-pix_fmt", "yuv420p", file.string()},
                                          30000),
              0);
    const auto services = QRVNLive::makeEngineLibraryServices(time, nullptr);
    auto player = services->makePreviewPlayer();
    player->load(file, 0.5, std::nullopt);
    // The surface answers through the Qt event loop, the preview player on the executor.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ready alone isn't enough, a picture must be there too. An error also ends the loop, so a
    // failed load is reported at once and not after the minute. The limit uses the real clock,
    // because decoding doesn't follow virtual time.
    while (!(player->isReady() && !player->currentFrame().isNull()) && !player->error()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no picture";
        // At most 20 ms of Qt events in a pass, so the executor gets its turn as well.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        time.runUntilIdle();
    }
    ASSERT_FALSE(player->error()) << *player->error();
    const QImage frame = player->currentFrame();
    EXPECT_EQ(frame.size(), QSize(320, 180));
    // The clip is stored as YUV, so the color comes back near 0xC8, 0x1E, 0x1E but not exactly;
    // hence the margin of 12.
    const QColor middle = frame.pixelColor(160, 90);
    EXPECT_NEAR(middle.red(), 0xC8, 12);
    EXPECT_NEAR(middle.green(), 0x1E, 12);
    EXPECT_NEAR(middle.blue(), 0x1E, 12);
    player->stop();
    EXPECT_TRUE(player->currentFrame().isNull());
}

TEST_F(AppServicesTest, BackdropLoopIsRenderedOnceAndCopiedIntoThePackageEachTime) {
    openNamedShow();
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::forest, false);
    EXPECT_EQ(model->status(), "Preparing Forest…");
    // A backdrop uses the same importing state as files do, so its end is awaited in the same way.
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    EXPECT_EQ(model->status(), "Added Forest background");
    const auto movie = looks / "forest-v1.mov";
    ASSERT_TRUE(std::filesystem::is_regular_file(movie));
    // The time is what gives away a second render, since the same loop rendered again could have
    // the same size.
    const auto written = std::filesystem::last_write_time(movie);
    const auto bytes = std::filesystem::file_size(movie);

    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::forest, false);
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    EXPECT_EQ(std::filesystem::last_write_time(movie), written) << "the second request rendered again";
    ASSERT_EQ(show().library.size(), 2u);
    // Two requests give two items with their own files, although both come from one rendered
    // movie.
    EXPECT_NE(show().library[0].fileName, show().library[1].fileName);
    for (const auto& item : show().library) {
        const auto copy = model->currentPackage()->resolvedMediaPath(item.fileName);
        ASSERT_TRUE(copy);
        EXPECT_EQ(std::filesystem::file_size(*copy), bytes);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(looks)) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no partial movie is left behind";
}

// Closing never waits for a whole render: the maker's end stops its render, and one still in hand
// after the teardown limit (held here, as a write to a disk that stopped answering would) is left
// to end on its own and answers nobody.
TEST_F(AppServicesTest, BackdropMakerGoesWithoutWaitingForItsRender) {
    // Made before the maker starts its work, so that the worker is held from the beginning. The
    // name has to be the one the maker's worker runs under.
    QRVNTestSupport::HeldWorker held("qrvn.live.backdrops");
    // A folder of its own, apart from the one given to the fixture's maker, so a movie found there
    // could only come from this render.
    const auto otherLooks = folder / "Other looks";
    auto maker = QRVNLive::makeBackdropMaker(time, otherLooks);
    bool answered = false;
    maker->make(QRVNLiveModel::BuiltInBackdrop::forest, [&](QRVNLive::BackdropMovie) { answered = true; });
    // Without this wait the maker could be gone before its render had begun, and the next check
    // would prove nothing.
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_TRUE(held.returnsWhileHeld([&] { maker.reset(); })) << "the maker waited for its render";
    held.release();
    // First the abandoned worker ends, then the executor runs dry. Only after both does an unset
    // flag show that no answer was sent.
    ASSERT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    time.runUntilIdle();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(std::filesystem::exists(otherLooks / "forest-v1.mov")) << "the render was not stopped";
}

// The agent's import_media over the model's import, as the application wires it: the operator sees
// its progress and can cancel it, and one import runs at a time whoever started it.
class AgentImportTest : public AppServicesTest {
protected:
    void SetUp() override {
        AppServicesTest::SetUp();
        openNamedShow();
        // The right to edit is off by default, and import_media changes the show. It is granted
        // after the base SetUp, which the model comes from.
        model->setAgentMayEdit(true);
        service = QRVNLiveAgent::AgentService::make(
            model, std::make_shared<QRVNLive::AppAgentPlatform>(time, model, model->slideDrawing()), time);
    }
    void importByAgent(const std::vector<std::filesystem::path>& files, bool addCues = false) {
        JSONValue::Array paths;
        for (const auto& file : files) {
            paths.push_back(JSONValue(file.string()));
        }
        // Returns without the result: the answer is appended when it arrives, so the order in the
        // list is that of the answers, not of the requests. Each request gets a new id.
        service->handle(AgentRequest{++lastID, "import_media",
                                     JSONValue::object({{"paths", JSONValue(std::move(paths))}, {"add_cues", addCues}})},
                        [this](AgentResponse response) { answers.push_back(std::move(response)); });
    }
    std::filesystem::path picture(const std::string& name) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        const auto file = folder / name;
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        return file;
    }
    // The shape of one entry in the answer's failed list, for comparing whole lists.
    static JSONValue failure(const std::string& file, const std::string& reason) {
        return JSONValue::object({{"file", file}, {"reason", reason}});
    }
    // For successful answers only: result, list and names are followed without a check. The names
    // come without the file's extension.
    static std::vector<std::string> importedNames(const AgentResponse& answer) {
        std::vector<std::string> names;
        for (const auto& item : *answer.result->member("imported")->arrayValue()) {
            names.push_back(*item.member("name")->stringValue());
        }
        return names;
    }

    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    std::vector<AgentResponse> answers;
    std::int64_t lastID = 0;
};

// Compared whole with what the agent is told, so a change to the wording has to be made here too.
constexpr const char* importRunning = "Another import is running; import these files again once it has finished.";
constexpr const char* canceledBefore = "The operator canceled the import before this file was imported.";

TEST_F(AgentImportTest, AnAgentImportShowsItsProgressAndAnswersWhenItLands) {
    const auto still = picture("Still.png");
    const auto deck = stripDeck(folder / "Keynote talk.pdf", 200);
    std::vector<std::pair<int, int>> pages;
    QObject::connect(model.get(), &QRVNLive::AppModel::importProgressChanged, [&] {
        if (const auto& progress = model->importProgress(); progress && progress->pageCount > 0) {
            pages.emplace_back(progress->pagesDone, progress->pageCount);
        }
    });
    importByAgent({still, deck});
    // The request has started the model's import before handle() returns, with the same state and
    // status line as an import from the library.
    EXPECT_TRUE(model->isImporting());
    EXPECT_TRUE(model->canCancelImport());
    EXPECT_EQ(model->status(), "Importing 2 files…");
    ASSERT_TRUE(settleUntil([&] { return !answers.empty(); }));

    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    // In the order of the request: "Still.png" came first, so "Still" does.
    EXPECT_EQ(importedNames(answers[0]), (std::vector<std::string>{"Still", "Keynote talk"}));
    // The two lists differ when there is nothing to tell: failed is present and empty, warnings is
    // left out.
    EXPECT_EQ(*answers[0].result->member("failed"), JSONValue::array({}));
    EXPECT_EQ(answers[0].result->member("warnings"), nullptr);
    ASSERT_FALSE(pages.empty()) << "the operator saw no progress";
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    EXPECT_EQ(pages.back(), std::make_pair(200, 200));
    EXPECT_EQ(model->status(), "Imported 2 files");
    EXPECT_FALSE(model->isImporting());
    EXPECT_FALSE(model->importProgress());
    EXPECT_TRUE(panels->reports.empty());
    ASSERT_EQ(show().library.size(), 2u);
    EXPECT_EQ(show().library[1].deck->pages.size(), 200u);
}

// The files before the cancel are in the show and the answer; the deck it was on and the files
// after it are named with the operator's cancel.
TEST_F(AgentImportTest, TheOperatorsCancelEndsAnAgentImportAndItsAnswerSaysSo) {
    const auto first = picture("First.png");
    const auto deck = stripDeck(folder / "Long.pdf", 400);
    const auto last = picture("Last.png");
    int canceledAt = 0;
    QObject::connect(model.get(), &QRVNLive::AppModel::importProgressChanged, [&] {
        // Pages are counted only while the deck is drawn, so at 20 First.png is done and Last.png
        // hasn't been started. That fixes which files end up in which list.
        if (const auto& progress = model->importProgress(); progress && progress->pagesDone >= 20 && model->canCancelImport()) {
            canceledAt = progress->pagesDone;
            model->cancelImport();
        }
    });
    const auto cuesBefore = show().allCues().size();
    importByAgent({first, deck, last}, true);
    ASSERT_TRUE(settleUntil([&] { return !answers.empty(); }));
    ASSERT_GT(canceledAt, 0);
    ASSERT_LT(canceledAt, 400);

    ASSERT_EQ(answers.size(), 1u);
    // A canceled import still answers ok, because part of it may have landed; the files left out
    // are told apart in the failed list.
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    EXPECT_EQ(importedNames(answers[0]), std::vector<std::string>{"First"});
    EXPECT_EQ(*answers[0].result->member("failed"),
              JSONValue::array({failure("Long.pdf", canceledBefore), failure("Last.png", canceledBefore)}));
    EXPECT_EQ(model->status(), "Import canceled after 1 file");
    EXPECT_FALSE(model->isImporting());
    ASSERT_EQ(show().library.size(), 1u);
    // One cue for First.png; the deck and the last picture add none.
    EXPECT_EQ(show().allCues().size(), cuesBefore + 1);
    EXPECT_FALSE(std::filesystem::exists(model->currentPackage()->mediaFolder() / "Decks"));
}

// Whoever started the running import, a second one is refused at once and the first lands alone.
TEST_F(AgentImportTest, AnImportWhileAnotherRunsIsRefused) {
    struct Case {
        const char* name;
        bool firstByAgent;
        bool secondByAgent;
    };
    for (const Case c : {Case{"library, then agent", false, true}, Case{"agent, then agent", true, true},
                         Case{"agent, then library", true, false}}) {
        SCOPED_TRACE(c.name);
        // A new show for each case, so that its library starts empty and a size of one means this
        // case's deck.
        openNamedShow(std::string("Show ") + c.name);
        answers.clear();
        // The pages keep the first import going while the second request is made and the executor
        // is pumped; one that landed sooner would leave nothing to refuse.
        const auto deck = stripDeck(folder / "Talk.pdf", 60);
        const auto later = picture("Later.png");
        if (c.firstByAgent) {
            importByAgent({deck});
        } else {
            model->importFiles({deck}, false);
        }
        const auto running = model->importRequestID();
        ASSERT_TRUE(running);
        if (c.secondByAgent) {
            importByAgent({later});
            time.runUntilIdle();
            // Searched for and not taken by index, since the first import's answer goes into the
            // same list.
            EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [](const AgentResponse& answer) {
                return !answer.ok && answer.error == importRunning;
            })) << "no refusal";
        } else {
            model->importFiles({later}, false);
            // The library's second import changes nothing the operator sees: the status still
            // speaks of the first.
            EXPECT_EQ(model->status(), "Importing 1 file…");
        }
        EXPECT_EQ(model->importRequestID(), running) << "the running import was left alone";

        ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
        // The model can be done before the agent's answer has been delivered, so the executor is
        // run once more before the answers are counted.
        time.runUntilIdle();
        ASSERT_EQ(show().library.size(), 1u);
        // The kind tells which file landed: the deck, not the picture that was refused.
        EXPECT_EQ(show().library[0].kind, QRVNLiveModel::MediaKind::deck);
        EXPECT_EQ(model->status(), "Imported 1 file");
        if (c.firstByAgent) {
            // Agent twice gives a refusal and a success, so two answers. Agent then library gives
            // one, as the library's refusal isn't sent to the agent.
            ASSERT_EQ(answers.size(), c.secondByAgent ? 2u : 1u);
            const auto landed = std::find_if(answers.begin(), answers.end(), [](const AgentResponse& answer) { return answer.ok; });
            ASSERT_NE(landed, answers.end());
            EXPECT_EQ(importedNames(*landed), std::vector<std::string>{"Talk"});
        }
    }
}

// Show Mode before the import refuses it; Show Mode or another show while it runs adds nothing,
// and the agent hears why.
TEST_F(AgentImportTest, ShowModeAndAnotherShowLeaveTheAgentsImportOutWithTheirSentence) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> during;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"Show Mode before", [&] { model->setLocked(true); }, {}, "Show Mode is on. Return to Edit to make changes."},
        {"Show Mode during", {}, [&] { model->setLocked(true); },
         "Show Mode came on while the files were copied; nothing was added. Return to Edit and import them again."},
        {"another show during", {}, [&] { openNamedShow("Other", "Other night"); },
         "The show changed while the files were copied; nothing was added. Import them again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case leaves Show Mode on, which would refuse this case's import before it
        // began.
        model->setLocked(false);
        openNamedShow(std::string("Show ") + c.name);
        answers.clear();
        const auto deck = stripDeck(folder / "Talk.pdf", 100);
        if (c.before) {
            c.before();
        }
        importByAgent({deck}, true);
        // True from the start if the case has nothing to do during the import, so the empty
        // function is never called; calling it would throw.
        bool happened = !c.during;
        ASSERT_TRUE(settleUntil([&] {
            // Waits for the first page, so the change comes while the import is surely under way,
            // and happens once.
            if (!happened && model->importProgress() && model->importProgress()->pagesDone > 0) {
                happened = true;
                c.during();
            }
            return !answers.empty();
        }));
        // Unlike a cancel, this fails the request as a whole, with one sentence and no lists.
        EXPECT_FALSE(answers[0].ok);
        EXPECT_EQ(answers[0].error, c.sentence);
        EXPECT_FALSE(model->isImporting());
        // In the last case this is the newly opened show, so the deck hasn't slipped into the
        // wrong one either.
        EXPECT_TRUE(show().library.empty());
    }
}

class SpotifyCaptureTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        const auto& address = QRVNLiveEngineTests::privateBusAddress();
        // A failed ASSERT leaves just this function, so the services then go on without a music
        // remote.
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        // On the bus before the player is made, so the player has someone to talk to from its
        // first call.
        standIn = std::make_unique<QRVNLiveEngineTests::MPRISStandIn>(address);
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connectionName));
        auto player = std::make_shared<QRVNLiveEngine::MPRISPlayer>(
            *connection, QRVNLiveEngine::MPRISPlayer::spotifyBusName, nullptr, std::chrono::milliseconds(2000));
        // The remote does its work on the test's own queue, which lets a test wait for it with
        // drain().
        remote = QRVNLiveEngine::MusicApplicationRemote::make(time, {player, nullptr}, queue);
        services.music = QRVNLive::makeMusicRemote(remote);
    }
    void TearDown() override {
        queue.drain();
        model.reset();
        remote.reset();
        connection.reset();
        // Qt keeps a named connection in its own list after the object is gone; this takes the
        // name out of it.
        QDBusConnection::disconnectFromBus(connectionName);
        standIn.reset();
    }

    QRVNSupport::SerialQueue queue{"test.music"};
    // Qt shares connections by name across the process, so a fresh UUID keeps one test from
    // picking up another's.
    QString connectionName = QStringLiteral("capture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<QRVNLiveEngineTests::MPRISStandIn> standIn;
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> remote;
};

TEST_F(SpotifyCaptureTest, PausedSongIsCapturedAtItsPositionRoundedToATenth) {
    openNamedShow();
    standIn->change([](auto& behaviour) {
        behaviour.playbackStatus = QStringLiteral("Paused");
        behaviour.trackID = QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC");
        behaviour.positionSeconds = 83.46;
    });
    // The loop below waits for the first status that isn't empty, so one left from opening the
    // show would end it too early.
    model->setStatus("");
    model->captureSpotify();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The queue goes first, as its jobs produce the results that the executor then delivers to the
    // model. If the time runs out, the status is still empty and the next check fails.
    while (model->status().empty() && std::chrono::steady_clock::now() < limit) {
        queue.drain();
        time.runUntilIdle();
    }
    EXPECT_EQ(model->status(), "Added Song");
    const auto* cue = model->currentShow()->cue(*model->selectedCueID());
    ASSERT_TRUE(cue);
    const auto* payload = cue->kind.get<CueKind::Case::spotifyTrack>();
    ASSERT_TRUE(payload);
    // The last part of the track's object path, put behind "spotify:track:".
    EXPECT_EQ(payload->reference, "spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    // 83.46 is 834.6 tenths, which rounds to 835 and gives 83.5; cutting off would give 83.4.
    EXPECT_EQ(payload->startAt, 83.5);
    EXPECT_EQ(payload->title, "Song");
}

TEST_F(SpotifyCaptureTest, StoppedSpotifyHasNothingToCapture) {
    openNamedShow();
    model->setStatus("");
    model->captureSpotify();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (model->status().empty() && std::chrono::steady_clock::now() < limit) {
        queue.drain();
        time.runUntilIdle();
    }
    EXPECT_EQ(model->status(), "Spotify isn't playing anything to capture");
}

} // namespace
} // namespace AppModelTesting
