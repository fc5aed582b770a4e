// The slide drawing beside the operator's commands and the agent's: nothing waits for it on the
// main thread, what it draws lands whatever came meanwhile (Show Mode, a save, a Save As) unless
// its own song changed, and however long the files it reads take, it is waited for.

#include "AppModelFixture.hpp"
#include "ApplicationParts.hpp"
#include "LongSongs.hpp"

#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"

#include <gmock/gmock.h>

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

namespace AppModelTesting {
namespace {

using namespace std::chrono_literals;
using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNTestSupport::HeldWorker;

bool holdsSong(const Show& show, const std::string& title) {
    return std::ranges::any_of(show.library, [&](const MediaItem& item) { return item.song && item.name == title; });
}

class SlideDrawingTest : public AppModelTest, public ApplicationAgent {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        startTheAgent(model, time);
    }

    std::size_t send(const std::string& tool, JSONValue arguments = JSONValue::object({})) {
        const std::size_t index = asked++;
        service->handle(AgentRequest{static_cast<std::int64_t>(index + 1), tool, std::move(arguments)},
                        [this, index](AgentResponse response) {
                            answers[index] = std::move(response);
                            // The hold holds no pointer: only its count tells it is there.
                            if (answers.size() >= awaited) {
                                answerHold.reset();
                            }
                        });
        return index;
    }
    // Runs the executor until `count` answers came in all: the watcher's and the worker's posts
    // land as they come, in real time.
    void awaitAnswers(std::size_t count) {
        if (answers.size() >= count) {
            time.runUntilIdle();
            return;
        }
        awaited = count;
        answerHold = QRVNSupport::expectPost(time);
        time.runUntilIdle();
    }
    // A show of its own for the next case, with no answers yet.
    std::filesystem::path openAnew(const std::string& name) {
        answers.clear();
        asked = 0;
        return openNamedShow(name);
    }
    std::string errorOf(std::size_t index) {
        const auto found = answers.find(index);
        if (found == answers.end()) {
            return "no answer";
        }
        return found->second.ok ? "" : found->second.error.value_or("an error without words");
    }
    bool warned(const std::string& sentence) {
        return std::ranges::count(engine().warnings, sentence) == 1;
    }

    std::map<std::size_t, AgentResponse> answers;
    std::size_t asked = 0;
    std::size_t awaited = 0;
    std::shared_ptr<void> answerHold;
};

// A song of one 200,000-word line is added and drawn in bounded memory, and reaches the disk.
TEST_F(SlideDrawingTest, ASongOfOneVeryLongLineIsAddedInBoundedMemory) {
    const auto url = openNamedShow("Endless");
    const char* words[] = {"Hallelujah", "sing", "to", "the", "morning", "light", "and", "praise"};
    std::string lyrics = "Title: Endless\n[Verse 1]\n";
    for (int n = 0; n < 200000; ++n) {
        lyrics += std::string(n == 0 ? "" : " ") + words[n % 8];
    }
    double rise = 0;
    {
        // A drawing that grows without bound fails here rather than take the machine's memory.
        const QRVNTestSupport::BoundedMemory bounded(std::size_t(4) << 30);
        const auto song = send("add_song", JSONValue::object({{"lyrics", lyrics}}));
        awaitAnswers(1);
        EXPECT_EQ(errorOf(song), "");
        rise = bounded.peakRiseMiB();
    }
    EXPECT_LT(rise, 1024) << "MiB more at the peak";
    ASSERT_TRUE(holdsSong(*model->currentShow(), "Endless"));
    settle(QRVNLive::AppModel::autosaveDelaySeconds + 0.5);
    EXPECT_TRUE(holdsSong(savedShow(url), "Endless"));
}

// A song whose drawing keeps moving (held on its worker, a step every few milliseconds) while the
// operator or the agent puts Show Mode on or saves: the command is done at once, a GO goes out
// while the song still draws, and the song lands afterwards, in Show Mode too, and reaches the
// disk by the autosave its landing schedules.
TEST_F(SlideDrawingTest, ShowModeOrASaveWhileASongDrawsWaitsForNothingAndTheSongReachesTheDisk) {
    struct Case {
        const char* name;
        std::function<void()> step;
        bool locks;
    };
    const Case cases[] = {
        {"Show Mode", [this] { model->setLocked(true); }, true},
        {"the agent's lock_show", [this] { send("lock_show"); }, true},
        {"Save", [this] { model->save(); }, false},
        {"the agent's save_show", [this] { send("save_show"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = openAnew(std::string("Night ") + c.name);
        // A first song lies behind: the show was saved, and fonts are set up.
        send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Warm-up", 1)}}));
        awaitAnswers(1);
        saved();
        settle(QRVNLive::AppModel::autosaveDelaySeconds + 0.5);
        ASSERT_FALSE(model->isDirty());
        const auto gos = engine().performed.size();
        {
            HeldWorker held("qrvn.live.slides", QRVNSupport::SerialQueue::teardownLimit(),
                            HeldWorker::Advancing{std::chrono::minutes(10)});
            const auto song = send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Long Song", 6)}}));
            ASSERT_TRUE(held.waitUntilHeld());
            EXPECT_TRUE(held.returnsWhileHeld([&] {
                c.step();
                model->agentPerform(QRVNLiveModel::EngineCommand::go());
            })) << "the command waited for the drawing";
            saved();
            EXPECT_EQ(engine().performed.size(), gos + 1) << "the GO went out while the song drew";
            EXPECT_EQ(model->isLocked(), c.locks);
            EXPECT_FALSE(answers.contains(song)) << "the song was answered before it was drawn";
            if (std::string(c.name) == "the agent's save_show") {
                EXPECT_EQ(errorOf(1 + song), "") << "the save is answered while the song draws";
            }
            held.release();
            awaitAnswers(asked);
            EXPECT_EQ(errorOf(song), "") << "the song was dropped";
        }
        ASSERT_TRUE(holdsSong(*model->currentShow(), "Long Song"));
        EXPECT_EQ(model->isLocked(), c.locks);
        settle(QRVNLive::AppModel::autosaveDelaySeconds + 0.5);
        const auto onDisk = savedShow(url);
        EXPECT_TRUE(holdsSong(onDisk, "Long Song")) << "the autosave took the song once it landed";
        EXPECT_FALSE(model->isDirty());
        model->setLocked(false);
    }
}

// A drawing that keeps moving for many times the limit (here six) is waited for, never given
// up: a Save As waits for it off the main thread and copies the song, and a drawing nobody waits
// for lands by itself.
TEST_F(SlideDrawingTest, ADrawingThatKeepsMovingIsNeverGivenUp) {
    struct Case {
        const char* name;
        bool savesAs;
    };
    for (const Case c : {Case{"Save As", true}, Case{"nobody waiting", false}}) {
        SCOPED_TRACE(c.name);
        openAnew(std::string("Slow ") + c.name);
        send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Warm-up", 1)}}));
        awaitAnswers(1);
        const auto copy = folder / (std::string("Copy of ") + c.name + ".quorvane");
        std::optional<std::optional<std::string>> savedAs;
        const auto leftBefore = QRVNSupport::leftToEnd();
        {
            // Far longer than a step of the held job, or a page drawn, however loaded the machine;
            // the job moves for six limits, past what a bound of five limits would allow.
            const QRVNSupport::Duration limit = 1s;
            HeldWorker held("qrvn.live.slides", limit, HeldWorker::Advancing{6 * limit});
            const auto song = send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Long Song", 3)}}));
            ASSERT_TRUE(held.waitUntilHeld());
            if (c.savesAs) {
                model->saveAs(copy, [&](std::optional<std::string> failure) { savedAs = std::move(failure); });
                EXPECT_THAT(model->status(), testing::StartsWith("Waiting for the slides being drawn: "))
                    << "the Save As doesn't say what it waits for";
                saved();
                ASSERT_TRUE(savedAs);
                EXPECT_EQ(savedAs->value_or(""), "");
            }
            awaitAnswers(2);
            EXPECT_EQ(errorOf(song), "") << "the moving drawing was given up";
            EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore);
        }
        ASSERT_TRUE(holdsSong(*model->currentShow(), "Long Song"));
        if (c.savesAs) {
            EXPECT_EQ(model->currentPackage()->url, copy);
            EXPECT_TRUE(holdsSong(savedShow(copy), "Long Song")) << "the copy was made before the song landed";
        }
    }
}

// A new show or the quit asked while a song draws: neither holds the main thread, the song lands
// in the show it was asked for, and that show's save takes it before the show goes.
TEST_F(SlideDrawingTest, ANewShowOrTheQuitWhileASongDrawsWaitsForItOffTheMainThreadAndSavesIt) {
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "the quit" : "a new show");
        const auto url = openAnew(quits ? "Closing night" : "Closing show");
        send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Warm-up", 1)}}));
        awaitAnswers(1);
        std::optional<bool> done;
        {
            HeldWorker held("qrvn.live.slides", QRVNSupport::SerialQueue::teardownLimit(),
                            HeldWorker::Advancing{std::chrono::minutes(10)});
            const auto song = send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Long Song", 4)}}));
            ASSERT_TRUE(held.waitUntilHeld());
            EXPECT_TRUE(held.returnsWhileHeld([&] {
                if (quits) {
                    model->prepareToQuit([&](QRVNLive::AppModel::QuitPrepared prepared) { done = prepared.saved; });
                } else {
                    model->newShow(QRVNLiveModel::ShowTemplate::blank, "Next", [&](bool made) { done = made; });
                }
            })) << "the main thread waited for the drawing";
            EXPECT_EQ(model->currentPackage()->url, url);
            EXPECT_FALSE(done) << "the show went before its song was drawn";
            held.release();
            awaitAnswers(asked);
            EXPECT_EQ(errorOf(song), "") << "the song was dropped";
        }
        saved();
        time.runUntilIdle();
        EXPECT_EQ(done, std::optional(true));
        EXPECT_TRUE(holdsSong(savedShow(url), "Long Song")) << "the closed show's file lacks the song";
    }
}

// A drawing whose picture lies on a share that answers each read only after several times the
// limit on silence (a slow share, a disk busy with another program) is waited for: it lands once
// the reads answer, and so does the agent's song asked behind it; nothing says a drawing was
// given up or a file stopped answering.
TEST_F(SlideDrawingTest, ADrawingSlowedByItsPictureReadsLandsWithTheSongBehindIt) {
    const QRVNSupport::Duration limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    QRVNSupport::SerialQueue::setTeardownLimit(300ms);
    const auto restore = std::shared_ptr<void>(
        nullptr, [&](void*) { QRVNSupport::SerialQueue::setTeardownLimit(limitBefore); });

    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
    const UUID pictureID = UUID::random();
    show.library.push_back(MediaItem(pictureID, MediaKind::image, "Backdrop", "Share/backdrop.png", std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    const MediaItem deck(UUID::random(), MediaKind::deck, "Welcome", "made", std::nullopt, std::nullopt, std::nullopt,
                         QRVNLiveModel::DeckInfo({}, {}, {}, "Quorvane",
                                                 std::vector<MadeSlide>{MadeSlide(
                                                     UUID::random(), MadeSlide::Layout::title, "Welcome", "", 0x0B0B0D,
                                                     std::nullopt, "", std::nullopt, false, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt)},
                                                 std::nullopt, std::nullopt),
                         std::nullopt, std::nullopt);
    show.library.push_back(deck);
    const auto url = folder / "Gala.quorvane";
    const auto package = ShowPackage::create(url, show);
    std::filesystem::create_directories(folder / "share");
    QImage backdrop(640, 360, QImage::Format_RGB32);
    backdrop.fill(Qt::darkBlue);
    ASSERT_TRUE(backdrop.save(QString::fromStdString((folder / "share" / "backdrop.png").string()), "PNG"));
    QRVNTestSupport::BlockingMount mount(folder / "share", package.mediaFolder() / "Share", "backdrop.png");
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    model->openShow(url);
    time.runUntilIdle();
    model->drainPageDrawing();
    time.runUntilIdle();
    const auto leftBefore = QRVNSupport::leftToEnd();

    model->updateSlides(deck.id, [&](std::vector<MadeSlide>& slides) { slides[0].imageID = pictureID; });
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the drawing reads the picture on the share";
    const auto song = send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Hymn", 2)}}));
    // Each read of the picture now answers after five times the limit, the drawing taking no step meanwhile.
    mount.slow(
        5 * std::chrono::duration_cast<std::chrono::milliseconds>(QRVNSupport::SerialQueue::teardownLimit()));
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, std::chrono::seconds(120));
    awaitAnswers(1);
    EXPECT_FALSE(watchdog.stop()) << "the reads never answered";
    EXPECT_EQ(errorOf(song), "") << "the song behind the slow drawing was dropped";
    EXPECT_TRUE(holdsSong(*model->currentShow(), "Hymn"));
    EXPECT_EQ(model->currentShow()->media(deck.id)->deck->made->front().imageID, std::optional(pictureID))
        << "the slow drawing's edit was dropped";
    const auto dropped = [](const std::string& text) {
        return text.find("given up") != std::string::npos ||
               text.find("stopped answering") != std::string::npos;
    };
    EXPECT_FALSE(dropped(model->status())) << model->status();
    EXPECT_TRUE(std::ranges::none_of(engine().warnings, dropped)) << "the operator's history";
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore) << "a drawing worker was let go";
}

// The disk refuses the song's pages (it is full): the agent and the operator hear why in plain words,
// not in the file library's, and nothing is added.
TEST_F(SlideDrawingTest, ASongWhosePagesTheDiskRefusesSaysWhy) {
    const auto url = folder / "Gala.quorvane";
    const auto package = ShowPackage::create(
        url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala"));
    std::filesystem::create_directories(folder / "slides");
    // Every change below the slides folder (the empty suffix ends every name).
    QRVNTestSupport::BlockingMount mount(folder / "slides", package.mediaFolder() / "Slides", "|",
                                         QRVNTestSupport::BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.refuse(ENOSPC);
    model->openShow(url);
    time.runUntilIdle();
    model->drainPageDrawing();
    time.runUntilIdle();

    const auto song = send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Hymn", 2)}}));
    awaitAnswers(1);
    EXPECT_EQ(errorOf(song), "The slides couldn't be written: " + std::string(std::strerror(ENOSPC)) + ".");
    EXPECT_FALSE(holdsSong(*model->currentShow(), "Hymn"));
    mount.release();
}

// Pages an open finds missing while the disk refuses them (a song's words kept on this computer
// put back into its show on a share that errs): they are owed, the open's words stay in the status
// line, and the back-off draws them once the disk takes them, as it does a song changed meanwhile.
TEST_F(SlideDrawingTest, PagesAnOpenCantDrawWhileTheDiskRefusesAreDrawnOnceItTakesThem) {
    auto theShow = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
    auto words =
        QRVNLiveModel::Song::parsing("[Verse 1]\nAmazing grace\nHow sweet the sound\n[Verse 2]\nOnce lost\n",
                                     QRVNLiveModel::LyricLook::overBackground, 2);
    words.title = "Amazing Grace";
    const MediaItem undrawn(
        UUID::random(), MediaKind::deck, "Amazing Grace", "made", std::nullopt, std::nullopt, std::nullopt,
        QRVNLiveModel::DeckInfo({}, {}, {}, "Lyrics", words.madeSlides(), std::nullopt, std::nullopt), words,
        std::nullopt);
    theShow.library.push_back(QRVNShowStage::SlideMaker::withPageNames(undrawn));
    const auto url = folder / "Gala.quorvane";
    const auto package = ShowPackage::create(url, theShow);
    std::filesystem::create_directories(folder / "slides");
    // Every change below the slides folder fails, as on a share that errs.
    QRVNTestSupport::BlockingMount mount(folder / "slides", package.mediaFolder() / "Slides", "|",
                                         QRVNTestSupport::BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.refuse(EIO);
    model->openShow(url);
    time.runUntilIdle();
    model->drainPageDrawing();
    time.runUntilIdle();
    const auto* held = model->currentShow() ? model->currentShow()->media(undrawn.id) : nullptr;
    ASSERT_TRUE(held && held->deck && !held->deck->pages.empty());
    const auto pages = held->deck->pages;
    const auto drawnThere = [&] {
        return std::ranges::all_of(pages, [&](const std::string& page) {
            const auto file = ShowPackage(url).resolvedMediaPath(page);
            return file && std::filesystem::is_regular_file(*file);
        });
    };
    ASSERT_FALSE(drawnThere());
    EXPECT_TRUE(model->owesSlides()) << "the pages the disk refused are owed to nobody";
    const std::string opened = model->status();
    // Tried again while the disk still refuses: owed on, said nowhere.
    time.advance(1s);
    model->drainSlides();
    time.runUntilIdle();
    EXPECT_TRUE(model->owesSlides());
    EXPECT_EQ(model->status(), opened) << "a retry replaced the open's words";

    mount.release();
    time.advance(30s);
    model->drainSlides();
    time.runUntilIdle();
    EXPECT_TRUE(drawnThere()) << "the pages were never drawn once the disk took them";
    EXPECT_FALSE(model->owesSlides());
    EXPECT_EQ(model->status(), "The slides of Amazing Grace were drawn.");
}

// A song change asked while a Save As copies lands once drawn, though the show it lands in now
// lives in the copy, and so does one asked while the operator edits another item; one whose own
// song the operator changed meanwhile is refused, the operator's change kept.
TEST_F(SlideDrawingTest, ASongChangeLandsUnlessItsOwnSongChangedWhileItDrew) {
    enum class Meanwhile { saveAs, otherItemEdited, sameSongEdited };
    struct Case {
        const char* name;
        bool byAgent; // else the operator's
        Meanwhile meanwhile;
    };
    const Case cases[] = {
        {"the agent's, during a Save As", true, Meanwhile::saveAs},
        {"the operator's, during a Save As", false, Meanwhile::saveAs},
        {"the agent's, while another item is renamed", true, Meanwhile::otherItemEdited},
        {"the agent's, while its own song is renamed", true, Meanwhile::sameSongEdited},
    };
    const auto withWords = [](const std::string& words) {
        return QRVNLiveModel::Song::parsing("[Verse 1]\n" + words + "\nSecond line\n",
                                            QRVNLiveModel::LyricLook::overBackground, 2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = openAnew(std::string("Evening ") + c.name);
        send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Hymn", 1)}}));
        send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Psalm", 1)}}));
        awaitAnswers(2);
        ASSERT_EQ(errorOf(0) + errorOf(1), "");
        const auto itemNamed = [&](const std::string& name) {
            const auto& library = model->currentShow()->library;
            const auto found = std::ranges::find_if(
                library, [&](const MediaItem& item) { return item.song && item.name == name; });
            return found == library.end() ? std::optional<MediaItem>() : std::optional(*found);
        };
        const auto hymn = itemNamed("Hymn");
        const auto psalm = itemNamed("Psalm");
        ASSERT_TRUE(hymn && psalm);
        saved();

        // The drawing waits behind this until the test lets it go, so it lands after what happens meanwhile.
        auto gate = std::make_shared<std::promise<void>>();
        model->slideDrawing()->postOnWorker([opened = gate->get_future().share()] { opened.wait(); });
        const auto copy = folder / (std::string("Copy of ") + c.name + ".quorvane");
        std::optional<std::optional<std::string>> savedAs;
        std::optional<std::size_t> agentAsk;
        std::optional<std::optional<MediaItem>> operatorAnswer;
        const auto ask = [&] {
            if (c.byAgent) {
                agentAsk =
                    send("update_song",
                         JSONValue::object({{"song", "Hymn"},
                                            {"lyrics", "Title: Hymn\n[Verse 1]\nNew words\nSecond line\n"}}));
            } else {
                model->updateSong(hymn->id, withWords("New words"),
                                  [&](std::optional<MediaItem> item) { operatorAnswer = std::move(item); });
            }
        };
        switch (c.meanwhile) {
        case Meanwhile::saveAs: {
            // The copy is held on its own worker while the change is asked, and lands before the drawing.
            QRVNTestSupport::HeldWorker copying("qrvn.live.saveas",
                                                QRVNSupport::SerialQueue::teardownLimit(),
                                                HeldWorker::Advancing{std::chrono::minutes(10)});
            model->saveAs(copy, [&](std::optional<std::string> failure) { savedAs = std::move(failure); });
            ASSERT_TRUE(copying.waitUntilHeld());
            ask();
            copying.release();
            saved();
            ASSERT_TRUE(savedAs);
            ASSERT_EQ(savedAs->value_or(""), "");
            ASSERT_EQ(model->currentPackage()->url, copy);
            break;
        }
        case Meanwhile::otherItemEdited:
            ask();
            model->renameMedia(psalm->id, "Psalm of the evening");
            break;
        case Meanwhile::sameSongEdited:
            ask();
            model->renameMedia(hymn->id, "Hymn of the evening");
            break;
        }
        gate->set_value();
        if (c.byAgent) {
            awaitAnswers(asked);
        } else {
            drawn();
        }
        ASSERT_TRUE(model->currentShow()->media(hymn->id));
        const MediaItem stored = *model->currentShow()->media(hymn->id);
        if (c.meanwhile == Meanwhile::sameSongEdited) {
            EXPECT_EQ(errorOf(*agentAsk),
                      "The show changed while the song's slides were drawn; nothing was changed. Try again.");
            EXPECT_EQ(stored.name, "Hymn of the evening") << "the operator's change was lost";
            EXPECT_EQ(stored.song->sections.at(0).text, hymn->song->sections.at(0).text);
            continue;
        }
        if (c.byAgent) {
            EXPECT_EQ(errorOf(*agentAsk), "") << "the song change was refused";
        } else {
            EXPECT_TRUE(operatorAnswer && *operatorAnswer) << "the song change was dropped";
        }
        EXPECT_EQ(stored.song->sections.at(0).text, "New words\nSecond line");
        if (c.meanwhile == Meanwhile::otherItemEdited) {
            EXPECT_EQ(model->currentShow()->media(psalm->id)->name, "Psalm of the evening");
        }
        // Every page of the song lies in the package the show now lives in, and its file holds the change.
        model->drainPageDrawing();
        settle(QRVNLive::AppModel::autosaveDelaySeconds + 0.5);
        const auto where = c.meanwhile == Meanwhile::saveAs ? copy : url;
        ASSERT_EQ(model->currentPackage()->url, where);
        for (const auto& page : stored.deck->pages) {
            const auto file = model->currentPackage()->resolvedMediaPath(page);
            EXPECT_TRUE(file && std::filesystem::is_regular_file(*file)) << page;
        }
        const auto onDiskShow = savedShow(where);
        const auto* onDisk = onDiskShow.media(hymn->id);
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(onDisk->song->sections.at(0).text, "New words\nSecond line");
    }
}

// Collect for Another Computer waited for every slide drawing, one silent on a share that stopped
// answering too, and so never copied. Now a drawing silent for the file limit isn't waited for: the
// copy holds the words being drawn, the agent's new song with the cue it was told of among them,
// and its next open draws the pages they name.
TEST_F(SlideDrawingTest, ACollectPastADrawingSilentForTheFileLimitCarriesItsWordsAndANewSongWithItsCue) {
    openAnew("Collected");
    send("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Hymn", 1)}}));
    awaitAnswers(1);
    ASSERT_EQ(errorOf(0), "");
    const auto itemNamed = [](const Show& show, const std::string& name) {
        const auto found = std::ranges::find_if(show.library, [&](const MediaItem& item) { return item.song && item.name == name; });
        return found == show.library.end() ? std::optional<MediaItem>() : std::optional(*found);
    };
    const auto hymn = itemNamed(*model->currentShow(), "Hymn");
    ASSERT_TRUE(hymn);

    // The slide worker takes no step from here, as one waiting on a share that stopped answering.
    // Opened whichever way the test ends.
    struct Gate {
        std::promise<void> promise;
        bool opened = false;
        void open() {
            if (!std::exchange(opened, true)) {
                promise.set_value();
            }
        }
        ~Gate() { open(); }
    } gate;
    model->slideDrawing()->postOnWorker([opened = gate.promise.get_future().share()] { opened.wait(); });
    time.setWaitsForOutsideWork(false);
    model->updateSong(hymn->id, QRVNLiveModel::Song::parsing("[Verse 1]\nNew words\nSecond line\n",
                                                             QRVNLiveModel::LyricLook::overBackground, 2));
    const auto psalm = send("add_song", JSONValue::object({{"lyrics", "Title: Psalm\n[Verse 1]\nStill waters\n"}}));
    // The drawing's silence is counted in real time too: it passes here beside the executor's.
    const auto passes = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until) {
            time.advance(0.25);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return done();
    };
    ASSERT_TRUE(passes([&] { return answers.contains(psalm); })) << "the new song was never answered";
    ASSERT_TRUE(answers[psalm].ok && answers[psalm].result) << errorOf(psalm);
    const auto& standing = *answers[psalm].result;
    ASSERT_EQ(standing.member("drawing") ? standing.member("drawing")->boolValue() : std::nullopt, std::optional(true))
        << standing.text();
    const auto cueID = QRVNSupport::UUID::parse(standing.member("cue_id")->stringValue().value_or(""));
    ASSERT_TRUE(cueID) << standing.text();

    // Its panel opens once the drawing has been silent for the file limit, the drawing still held.
    model->collectForAnotherComputer();
    ASSERT_TRUE(passes([&] { return bool(panels->waiting); })) << "the copy waits for the silent drawing";
    const auto copy = folder / "Carried.quorvane";
    panels->next = copy;
    panels->answer();
    ASSERT_TRUE(passes([&] { return !panels->reports.empty(); })) << model->status();
    EXPECT_EQ(panels->reports[0].message, "Ready for another computer") << panels->reports[0].detail;
    EXPECT_THAT(panels->reports[0].detail, testing::HasSubstr("Slides drawn when the copy is opened: Hymn, Psalm."));
    const auto collected = savedShow(copy);
    const auto changed = itemNamed(collected, "Hymn");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->song->sections.at(0).text, "New words\nSecond line") << "the words being drawn were left out";
    const auto added = itemNamed(collected, "Psalm");
    ASSERT_TRUE(added) << "the new song was left out";
    const auto* cue = collected.cue(*cueID);
    ASSERT_TRUE(cue) << "the new song's cue was left out";
    const auto* slides = cue->kind.get<QRVNLiveModel::CueKind::Case::slides>();
    EXPECT_TRUE(slides && slides->deckID == added->id);
    EXPECT_EQ(collected.allCues().back()->id, *cueID) << "asked at the show's end";

    // The share answers; the copy opened draws the pages its songs name.
    gate.open();
    time.setWaitsForOutsideWork(true);
    drawn();
    model->openShow(copy);
    time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == copy; }, std::chrono::minutes(10));
    model->drainPageDrawing();
    for (const auto& name : {"Hymn", "Psalm"}) {
        const auto item = itemNamed(*model->currentShow(), name);
        ASSERT_TRUE(item && item->deck && !item->deck->pages.empty()) << name;
        for (const auto& page : item->deck->pages) {
            const auto file = model->currentPackage()->resolvedMediaPath(page);
            EXPECT_TRUE(file && std::filesystem::is_regular_file(*file)) << name << ": " << page;
        }
    }
}

} // namespace
} // namespace AppModelTesting
