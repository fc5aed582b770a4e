/*
 * Drives the preview player in two ways. The PreviewTest cases put a scripted player behind the
 * platform seam and run on virtual time, so a load goes through its steps as the test supplies
 * them: the duration answer, a polled status, then a seek to the start. After that the same
 * recorded callbacks feed in times, ends, failures and finished seeks. The SystemPreviewPlatform
 * cases use the real platform with real media, threads and timers, and wait for results instead of
 * advancing a clock.
 */
#include "QRVNLiveEngine/Preview/MediaPreviewPlayer.hpp"
#include "QRVNLiveEngine/Preview/SystemPreviewPlatform.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include "HoldingClock.hpp"
#include "MediaFixtures.hpp"

#include "QRVNLiveEngine/Playback/MediaFactory.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

namespace {

namespace fs = std::filesystem;
using QRVNLiveEngine::MediaPreviewPlayer;
using QRVNLiveEngine::PreviewPlatform;
using QRVNLiveEngine::PreviewPlatformPlayer;
using Status = PreviewPlatformPlayer::Status;

// The platform player at the seam, driven by the test: answers come when the test gives them.
struct FakePlayer final : PreviewPlatformPlayer {
    fs::path file;
    // Kept from loadDuration until the test answers: seconds with an empty text, or nullopt with
    // the reason for the failure.
    std::function<void(std::optional<double>, std::string)> durationDone;
    // Read by polling, so a change made here has no effect until virtual time has moved on to the
    // preview's next look.
    Status currentStatus = Status::unknown;
    std::string failure;
    int plays = 0;
    int pauses = 0;
    bool muted = false;
    // Starts below any real volume, so a volume that was never set can't pass for silence.
    float volume = -1;
    // The outer optional is empty until setOutputDevice is called; an empty inner one means it was
    // called without a device.
    std::optional<std::optional<std::string>> device;
    std::function<void(double)> timeObserver;
    std::function<void()> ended;
    std::function<void(std::string)> failed;
    struct Seek {
        double seconds;
        double tolerance;
        std::function<void(bool)> done;
    };
    std::vector<Seek> seeks;
    bool playing = false;

    void loadDuration(std::function<void(std::optional<double>, std::string)> done) override { durationDone = std::move(done); }
    Status status() const override { return currentStatus; }
    std::string error() const override { return failure; }
    void play() override {
        ++plays;
        playing = true;
    }
    void pause() override {
        ++pauses;
        playing = false;
    }
    void setMuted(bool m) override { muted = m; }
    void setVolume(float v) override { volume = v; }
    void setOutputDevice(std::optional<std::string> uid) override { device = uid; }
    // The interval is dropped: times arrive when the test calls the observer, not periodically.
    void setTimeObserver(double, std::function<void(double)> observer) override { timeObserver = std::move(observer); }
    void setEndObservers(std::function<void()> e, std::function<void(std::string)> f) override {
        ended = std::move(e);
        failed = std::move(f);
    }
    void seek(double seconds, double tolerance, std::function<void(bool)> done) override {
        seeks.push_back({seconds, tolerance, std::move(done)});
    }
    // Open seeks stay open here, so a test still has to end each one through finishSeek.
    void cancelPendingSeeks() override {}

    // Ends the oldest seek still open.
    void finishSeek(bool finished = true) {
        // The callback is moved out and cleared before it runs, because it may start the next
        // waiting seek. That adds to this same vector and can move its elements, so nothing may
        // touch `s` after the call. A cleared callback also marks the seek as ended, which is how
        // the next call finds the one after it.
        for (Seek& s : seeks) {
            if (s.done) {
                auto done = std::move(s.done);
                s.done = nullptr;
                done(finished);
                return;
            }
        }
        ADD_FAILURE() << "no seek runs";
    }
};

struct FakePlatform final : PreviewPlatform {
    // Bare pointers stay behind after the preview lets a player go, so only the newest entry may
    // be used, and only while its load is still in place.
    std::vector<FakePlayer*> players; // owned by the preview player
    std::set<std::string> devices{"House", "Headphones"};
    std::unique_ptr<PreviewPlatformPlayer> makePlayer(const fs::path& file) override {
        auto player = std::make_unique<FakePlayer>();
        player->file = file;
        players.push_back(player.get());
        return player;
    }
    bool isDevicePresent(const std::string& uid) const override { return devices.contains(uid); }
};

class PreviewTest : public ::testing::Test {
protected:
    QRVNSupport::VirtualTime time;
    FakePlatform platform;
    // Built from the clock and the platform above, so it has to be declared after them: members
    // are destroyed in reverse order, and the preview goes while both still exist.
    MediaPreviewPlayer preview{time, platform};
    QRVNTestSupport::TemporaryFolder folder;
    fs::path clip = folder / "clip.mov";

    // One byte is enough, as the scripted player records the path and doesn't open the file.
    void SetUp() override { std::ofstream(clip) << "x"; }

    FakePlayer& last() { return *platform.players.back(); }

    // Loads `clip` and makes it ready with a 10 s duration; the start seek is finished.
    FakePlayer& ready(double start = 0) {
        preview.load(clip, start, 10);
        FakePlayer& player = last();
        player.durationDone(10.0, "");
        player.currentStatus = Status::readyToPlay;
        // One polling step: the preview sees readyToPlay and sends the seek to the start. That
        // seek has to be ended next, or the first seek of a test would wait behind it.
        time.advance(0.05);
        player.finishSeek();
        return player;
    }
};

TEST_F(PreviewTest, ALoadIsReadyAfterTheDurationAndTheStatusWithAPreciseSeekToTheStart) {
    preview.load(clip, 4, 12);
    FakePlayer& player = last();
    EXPECT_TRUE(preview.isLoading());
    EXPECT_TRUE(player.muted);
    // The caller's 12 s stands in until the file's own duration arrives and replaces it with 10.
    EXPECT_EQ(preview.duration(), 12);
    player.durationDone(10.0, "");
    EXPECT_EQ(preview.duration(), 10);
    time.advance(1.0); // unknown for a while
    player.currentStatus = Status::readyToPlay;
    time.advance(0.05);
    // Ready comes with the status and doesn't wait for the start seek, which is still open here;
    // the position already shows its target of 4.
    EXPECT_TRUE(preview.isReady());
    EXPECT_FALSE(preview.isLoading());
    ASSERT_EQ(player.seeks.size(), 1U);
    EXPECT_EQ(player.seeks[0].seconds, 4);
    EXPECT_EQ(player.seeks[0].tolerance, 0);
    EXPECT_EQ(preview.position(), 4);
}

TEST_F(PreviewTest, LoadedDurationsAndStartTimes) {
    struct Case {
        std::optional<double> known;
        std::optional<double> loaded;
        double start;
        double duration;
        double position;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A finite loaded duration wins over the known one, even 0 over 12, and a negative one counts
    // as 0. Infinity and NaN are passed over, so the known 12 stays, but a known -3 also becomes
    // 0. The start is then held between 0 and that duration: 30 in a 12 s file becomes 12, and -2
    // becomes 0.
    for (const Case& c : std::vector<Case>{{12, 0.0, 0, 0, 0},
                                           {12, std::numeric_limits<double>::infinity(), 3, 12, 3},
                                           {12, nan, 30, 12, 12},
                                           {std::nullopt, -4.0, 5, 0, 0},
                                           {-3, nan, 2, 0, 0},
                                           {10, 8.0, -2, 8, 0}}) {
        SCOPED_TRACE(c.start);
        preview.load(clip, c.start, c.known);
        last().durationDone(c.loaded, "");
        last().currentStatus = Status::readyToPlay;
        time.advance(0.05);
        EXPECT_EQ(preview.duration(), c.duration);
        EXPECT_EQ(preview.position(), c.position);
    }
}

TEST_F(PreviewTest, FailuresEndInOneSentence) {
    // Without a path no player is made at all, so the sentence is there at once and nothing is
    // left loading.
    preview.load(std::nullopt, 0, 5);
    EXPECT_EQ(preview.error(), "The media file is missing. Relink it before previewing.");
    EXPECT_FALSE(preview.isLoading());
    EXPECT_EQ(preview.player(), nullptr);

    // The caller looked for the file off the main thread: a path goes to the platform unlooked-at,
    // as a look at a share that stopped answering would hold this thread.
    preview.load(folder / "gone.mov", 0, 5);
    EXPECT_EQ(preview.error(), std::nullopt);
    EXPECT_TRUE(preview.isLoading());
    ASSERT_NE(preview.player(), nullptr);
    EXPECT_EQ(last().file, folder / "gone.mov");

    preview.load(clip, 0, 5);
    last().durationDone(std::nullopt, "Invalid data found when processing input");
    EXPECT_EQ(preview.error(), "Couldn\u2019t preview this file: Invalid data found when processing input");
    EXPECT_FALSE(preview.isLoading());
    EXPECT_FALSE(preview.isReady());
    // Unlike a missing path, a file that fails to load keeps its player.
    EXPECT_NE(preview.player(), nullptr);

    preview.load(clip, 0, 5);
    last().durationDone(5.0, "");
    last().currentStatus = Status::failed;
    last().failure = "The decoder failed";
    time.advance(0.05);
    EXPECT_EQ(preview.error(), "Couldn\u2019t preview this file: The decoder failed");

    // Here the duration arrives but the status stays unknown. The preview looks every 0.05 s and
    // gives up after 100 waits: at 4.95 s it is still loading, at 5 s it reports a general format
    // error. The last check makes sure that no polling timer is left behind.
    preview.load(clip, 0, 5);
    last().durationDone(5.0, "");
    time.advance(4.95);
    EXPECT_TRUE(preview.isLoading()); // 99 sleeps so far
    time.advance(0.05);
    EXPECT_EQ(preview.error(),
              "Couldn\u2019t preview this file: The file couldn\u2019t be opened because it isn\u2019t in the correct format.");
    EXPECT_EQ(time.scheduledCount(), 0U);
}

TEST_F(PreviewTest, ANewerLoadOrAStopSilencesEverythingOfTheOldOne) {
    preview.load(clip, 0, 5);
    FakePlayer& first = last();
    preview.load(clip, 1, 7);
    FakePlayer& second = last();
    // The first load's player is gone; its callbacks were dropped with it, so only the
    // second one's answers count.
    second.durationDone(7.0, "");
    second.currentStatus = Status::readyToPlay;
    time.advance(0.05);
    EXPECT_TRUE(preview.isReady());
    EXPECT_EQ(preview.duration(), 7);
    (void)first;

    preview.load(clip, 0, 5);
    // Copied before the stop, because the player that holds them goes away with it. The copies act
    // as answers already on their way: calling them afterwards must not bring back a duration, a
    // position or an error.
    auto staleDuration = last().durationDone;
    auto staleTime = last().timeObserver;
    preview.stop();
    staleDuration(99.0, "");
    staleTime(3.0);
    time.advance(10.0);
    EXPECT_FALSE(preview.isLoading());
    EXPECT_FALSE(preview.isReady());
    EXPECT_EQ(preview.duration(), 0);
    EXPECT_EQ(preview.position(), 0);
    EXPECT_FALSE(preview.error());
    EXPECT_EQ(preview.player(), nullptr);
}

TEST_F(PreviewTest, PlayAndSeekBeforeReadinessChangeNothing) {
    // No duration or status is given, so the load stays unready. Both calls are dropped rather
    // than kept for later: the position stays 0 and the player sees neither a seek nor a play.
    preview.load(clip, 0, 5);
    preview.play();
    preview.seek(2, true);
    EXPECT_FALSE(preview.isPlaying());
    EXPECT_EQ(preview.position(), 0);
    EXPECT_TRUE(last().seeks.empty());
    EXPECT_EQ(last().plays, 0);
}

TEST_F(PreviewTest, SeeksWhileOneRunsReplaceEachOther) {
    FakePlayer& player = ready();
    // This seek goes to the player at once. Each of the nine that follow takes the place of the
    // one waiting, so the player isn't flooded during a drag, while the position shows the newest
    // target straight away.
    preview.seek(1, false);
    for (int i = 2; i <= 10; ++i) {
        preview.seek(i, false);
        EXPECT_EQ(preview.position(), i);
    }
    player.timeObserver(0.5); // silenced while seeking
    EXPECT_EQ(preview.position(), 10);
    // Ending the seek to 1 sends the waiting seek to 10, and the second call ends that one. An
    // interrupted seek has to release the queue too, or the preview would stay stuck in seeking.
    player.finishSeek(false); // not finished still moves the queue on
    player.finishSeek();
    ASSERT_EQ(player.seeks.size(), 3U); // the start seek, the running one and the tenth
    EXPECT_EQ(player.seeks[1].seconds, 1);
    EXPECT_EQ(player.seeks[1].tolerance, 0.06);
    EXPECT_EQ(player.seeks[2].seconds, 10);
    EXPECT_FALSE(preview.seeks().isSeeking);
    player.timeObserver(10.05);
    EXPECT_EQ(preview.position(), 10.05);
    // Times from the player are cleaned before they are shown: a negative one becomes 0, and NaN
    // leaves the position at 0.
    player.timeObserver(-1);
    EXPECT_EQ(preview.position(), 0);
    player.timeObserver(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(preview.position(), 0);

    // A target that isn't finite is ignored and sends nothing to the player, whereas -5 is a valid
    // request held to 0.
    preview.seek(std::numeric_limits<double>::quiet_NaN(), true);
    preview.seek(std::numeric_limits<double>::infinity(), true);
    EXPECT_EQ(player.seeks.size(), 3U);
    preview.seek(-5, true);
    EXPECT_EQ(preview.position(), 0);
}

TEST_F(PreviewTest, PlayWaitsForTheLastSeekAndPauseCancelsIt) {
    FakePlayer& player = ready();
    // Seek 3 runs and seek 4 waits. Play shows as playing immediately, but the player is started
    // only when nothing is left to seek: the first finish sends seek 4, the second one calls play.
    preview.seek(3, false);
    preview.seek(4, false);
    preview.play();
    EXPECT_TRUE(preview.isPlaying());
    player.finishSeek();
    EXPECT_EQ(player.plays, 0);
    player.finishSeek();
    EXPECT_EQ(player.plays, 1);

    preview.seek(5, false);
    preview.play();
    // Pause withdraws the play that was waiting for seek 5, so ending that seek leaves the count
    // of plays at 1.
    preview.pause();
    player.finishSeek();
    EXPECT_EQ(player.plays, 1);
    EXPECT_FALSE(preview.isPlaying());
}

TEST_F(PreviewTest, AtTheEndPlayStartsFromTheBeginning) {
    FakePlayer& player = ready();
    preview.play();
    // The end sets the position to the full duration, 10. The next play therefore seeks precisely
    // to 0 first and starts the player once that seek is done.
    player.ended();
    EXPECT_FALSE(preview.isPlaying());
    EXPECT_EQ(preview.position(), 10);
    const std::size_t seeks = player.seeks.size();
    preview.play();
    ASSERT_EQ(player.seeks.size(), seeks + 1);
    EXPECT_EQ(player.seeks.back().seconds, 0);
    EXPECT_EQ(player.seeks.back().tolerance, 0);
    const int plays = player.plays;
    player.finishSeek();
    EXPECT_EQ(player.plays, plays + 1);

    // With a duration of 10, a position 0.01 s before the end counts as the end and play goes back
    // to the start, while 0.03 s before it plays on from there.
    for (const auto& [position, seeksToStart] : std::vector<std::pair<double, bool>>{{9.99, true}, {9.97, false}}) {
        preview.pause();
        preview.seek(position, true);
        player.finishSeek();
        const std::size_t before = player.seeks.size();
        preview.play();
        EXPECT_EQ(player.seeks.size(), before + (seeksToStart ? 1 : 0)) << position;
        if (seeksToStart) {
            // Left open, this seek would make the next round's seek wait, and finishSeek would
            // then end the wrong one.
            player.finishSeek();
        }
    }
}

TEST_F(PreviewTest, AFailureWhilePlayingPausesWithItsSentence) {
    FakePlayer& player = ready();
    preview.play();
    player.failed("gone");
    EXPECT_FALSE(preview.isPlaying());
    // A failure during playback pauses but doesn't undo the load: the preview stays ready, and the
    // player's own text, "gone", gives way to a fixed sentence.
    EXPECT_TRUE(preview.isReady());
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(preview.error(), "The media could not continue playing. Check the file and try again.");
}

TEST_F(PreviewTest, SoundGoesOnlyToAConnectedDevice) {
    FakePlayer& player = ready();
    // A volume of 1.5 is held to 1.
    preview.setSound(true, std::string("Headphones"), 1.5F);
    EXPECT_TRUE(preview.soundEnabled());
    EXPECT_FALSE(player.muted);
    EXPECT_EQ(player.volume, 1.0F);
    EXPECT_EQ(player.device, std::optional<std::optional<std::string>>(std::string("Headphones")));

    // An absent device switches sound off and mutes instead of playing somewhere else. The volume
    // of 0.5 isn't passed on, so the player still has 1.
    preview.setSound(true, std::string("Unplugged"), 0.5F);
    EXPECT_FALSE(preview.soundEnabled());
    EXPECT_TRUE(player.muted);
    EXPECT_EQ(player.volume, 1.0F);
    EXPECT_EQ(preview.error(), "The Headphones output is disconnected. Choose an available output in Settings \u2192 Sound.");

    preview.load(clip, 0, 5);
    EXPECT_FALSE(preview.error());
    // With sound off the device isn't checked, so an absent one raises no error. A NaN volume
    // becomes 0.
    preview.setSound(false, std::string("Unplugged"), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(preview.error());
    EXPECT_EQ(last().volume, 0.0F);
    // No device name means there is nothing that could be disconnected, so sound goes on.
    preview.setSound(true, std::nullopt, 0.25F);
    EXPECT_TRUE(preview.soundEnabled());

    // Sound doesn't carry over: a new load starts muted, even though it was on just before.
    preview.load(clip, 0, 5);
    EXPECT_FALSE(preview.soundEnabled());
    EXPECT_TRUE(last().muted);
}

// A file cut off while it was copied: its container promises four seconds, its pictures stop at
// about two. The preview stops there with its sentence, the whole file ends without one, and a
// surface nobody asks about failures plays on to the stated end as the engine's videos do.
TEST(SystemPreviewPlatform, AVideoCutOffBeforeItsStatedLengthFailsWhereItStops) {
    using QRVNLiveEngineTests::runProgram;
    using QRVNLiveEngineTests::waitFor;
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path whole = folder / "whole.mp4";
    // Four seconds at 25 pictures a second, with a key picture at least every 25. The faststart
    // flag moves the index to the front of the file, so the cut copy below can still be opened and
    // still states its full length.
    ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=160x120:rate=25:duration=4", "-c:v", "libx264", "-g", "25",
                                    "-pix_fmt", "yuv420p", "-movflags", "+faststart", whole.string()},
                         60000),
              0);
    const fs::path cut = folder / "cut.mp4";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);

    QRVNLiveEngine::QtTimerExecutor executor;
    QRVNLiveEngine::SystemPreviewPlatform platform(executor);
    for (const auto& [file, fails] : {std::pair{whole, false}, std::pair{cut, true}}) {
        SCOPED_TRACE(file.filename().string());
        MediaPreviewPlayer preview(executor, platform);
        preview.load(file, 0, std::nullopt);
        ASSERT_TRUE(waitFor([&] { return preview.isReady() && !preview.seeks().isSeeking; }));
        // No known duration was passed in, so this comes from the file, and both files state 4 s.
        EXPECT_NEAR(preview.duration(), 4, 0.05);
        preview.play();
        ASSERT_TRUE(waitFor([&] { return !preview.isPlaying(); }, 15));
        if (fails) {
            EXPECT_EQ(preview.error(), "The media could not continue playing. Check the file and try again.");
            // Half of the bytes is only roughly half of the time, hence the wide range around 2 s.
            EXPECT_GT(preview.position(), 1);
            EXPECT_LT(preview.position(), 3);
        } else {
            EXPECT_FALSE(preview.error());
            EXPECT_EQ(preview.position(), preview.duration());
        }
    }

    // The same cut file on a bare surface, with an end callback but none for failures. Seeking to
    // 3 s lands where no pictures are left, and playback still has to reach the stated end at 4 s.
    auto surface = QRVNLiveEngine::VideoSurface::make(QRVNSupport::UUID::random(), cut);
    bool ready = false;
    surface->prepare(5, [&](const QRVNLiveEngine::VideoSurface::PrepareResult& r) {
        ready = std::holds_alternative<QRVNLiveEngine::VideoSurfaceInfo>(r);
    });
    ASSERT_TRUE(waitFor([&] { return ready; }));
    bool seeked = false;
    surface->seek(3, [&] { seeked = true; }); // past the cut
    ASSERT_TRUE(waitFor([&] { return seeked; }));
    bool ended = false;
    surface->setOnEnd([&] { ended = true; });
    surface->play();
    ASSERT_TRUE(waitFor([&] { return ended; }, 10));
    EXPECT_NEAR(surface->currentSeconds(), 4, 0.1);
}

// With no file thread to be had (every one held by files that don't answer), a sound's preview
// says at once that its file wasn't looked at and on which disk, never that it couldn't be read:
// it may be fine.
TEST(SystemPreviewPlatform, ASoundWithNoFileThreadToBeHadSaysItWasntLookedAt) {
    using QRVNLiveEngineTests::waitFor;
    // The cap is shared by the whole process, so it is put back in a destructor, which also runs
    // when an ASSERT leaves the test early. Declared first, it runs last, after the preview and
    // its platform are gone.
    struct CapBack {
        ~CapBack() { QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap); }
    } capBack;
    const fs::path sound = QRVNLiveEngineTests::MediaFixtures::shared().soundOnly();
    // Set before the load, so that the preview's first request for a file thread is already
    // refused.
    QRVNSupport::FileWork::setThreadCap(0);
    QRVNLiveEngine::QtTimerExecutor executor;
    QRVNLiveEngine::SystemPreviewPlatform platform(executor);
    MediaPreviewPlayer preview(executor, platform);
    preview.load(sound, 0, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return preview.error().has_value(); }));
    EXPECT_EQ(*preview.error(), "Couldn\u2019t preview this file: " +
                                    QRVNSupport::FileRefusal::stoppedDisk(QRVNSupport::fileDisk(sound).mountPoint).sentence());
    EXPECT_FALSE(preview.isReady());
    // The refusal must come without a file thread having been started.
    EXPECT_EQ(QRVNSupport::FileWork::threads(), 0u);
}

// GO stops the preview of the Next cue's video while its decode thread is deep in a huge picture
// without the main thread waiting for that thread through the preview's surface: the stop returns
// while the thread is still busy, and the thread ends on its own.
TEST(SystemPreviewPlatform, StoppingAPreviewNeverWaitsForItsBusyDecodeThread) {
    using QRVNLiveEngineTests::waitFor;
    // Other tests' decode threads may still be running, so the end is judged against this count
    // and not against zero.
    const int threadsBefore = QRVNLiveEngine::VideoDecodeWorker::runningThreads();
    // Never destroyed: the decode thread left to end on its own reads the clock until it ends,
    // which the wait below may not see when other tests' threads end meanwhile.
    static const QRVNSupport::SystemMonotonicClock system;
    auto& clock = *new QRVNLiveEngineTests::HoldingClock(system);
    QRVNLiveEngine::QtTimerExecutor executor;
    QRVNLiveEngine::SystemPreviewPlatform platform(executor, &clock);
    MediaPreviewPlayer preview(executor, platform);
    preview.load(QRVNLiveEngineTests::MediaFixtures::shared().frameNumbered(), 0, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return preview.isReady() && !preview.seeks().isSeeking; }));
    // This thread is left out of the hold, since it would otherwise stop itself at its next
    // reading of the clock.
    clock.holdAllBut(std::this_thread::get_id());
    preview.play(); // the decode thread reads the running clock and stays there
    // Returns once the decode thread is held inside the clock. Stopping earlier could meet an idle
    // thread and prove nothing.
    clock.awaitInside();
    {
        // An upper limit for a stop that does wait: after 30 s the clock is let go, so the test
        // fails on isReleased instead of hanging.
        QRVNLiveEngineTests::ReleaseAfter limit(clock, std::chrono::seconds(30));
        preview.stop();
        EXPECT_FALSE(clock.isReleased()) << "the main thread waited for the decode thread";
        EXPECT_EQ(preview.player(), nullptr);
    }
    // From here the decode thread can go on, and it has to end without anyone joining it, which
    // brings the count back to where it began.
    clock.release();
    EXPECT_TRUE(waitFor([&] { return QRVNLiveEngine::VideoDecodeWorker::runningThreads() == threadsBefore; }))
        << "the decode thread never ended";
}

} // namespace
