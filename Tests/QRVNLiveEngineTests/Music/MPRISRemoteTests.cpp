#include "MPRISStandIn.hpp"
#include "MemoryPlayer.hpp"

#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <QDBusConnection>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace QRVNLiveEngine;
using QRVNLiveEngineTests::MPRISStandIn;
using QRVNLiveEngineTests::MusicTime;

namespace {

const std::string song = "spotify:track:Song1";

// One private session bus for the whole binary, stopped by its pid at the end.
class PrivateBus {
public:
    static const QString& address() {
        static PrivateBus bus;
        return bus.address_;
    }

private:
    PrivateBus() : daemon_("dbus-daemon", {"--session", "--print-address", "--nofork"}) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The address may come in pieces, so reading goes on until a whole line is there, the time
        // is up or the daemon's output ends.
        while (out.find('\n') == std::string::npos && daemon_.read(out, deadline, 1)) {
        }
        // With no line end, find() gives npos and substr() keeps whatever came; an empty result
        // stops the test in SetUp().
        address_ = QString::fromStdString(out.substr(0, out.find('\n')));
    }
    QRVNTestSupport::ChildProcess daemon_;
    QString address_;
};

class MPRISRemoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(PrivateBus::address().isEmpty()) << "dbus-daemon gave no address";
        standIn = std::make_unique<MPRISStandIn>(PrivateBus::address());
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(PrivateBus::address(), connectionName));
        ASSERT_TRUE(connection->isConnected());
        // A short time limit, so the test with a hung player doesn't wait for the standard six
        // seconds per call.
        player = std::make_shared<MPRISPlayer>(*connection, MPRISPlayer::spotifyBusName, std::chrono::milliseconds(300));
        remote = MusicApplicationRemote::make(clock.time, {player, nullptr}, clock.queue);
    }
    void TearDown() override {
        // The queue is emptied first, while the objects its work uses still exist. Then they go in
        // the reverse of the order they were made, and the named connection is closed once the
        // test holds no object for it.
        clock.queue.drain();
        remote.reset();
        player.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        standIn.reset();
    }
    // Calls the player directly on the queue, as the remote does.
    template <class Work> auto onQueue(Work work) {
        // Starts from a default value, so the work must return something that has one.
        decltype(work()) result{};
        std::exception_ptr failure;
        clock.queue.post([&] {
            // An exception is carried over by hand and thrown again to the caller, once drain()
            // has made sure that the work, which refers to these locals, is over.
            try {
                result = work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        clock.queue.drain();
        if (failure) {
            std::rethrow_exception(failure);
        }
        return result;
    }
    QStringList calls() {
        QStringList result;
        for (const auto& entry : standIn->log()) {
            // The checks for whether Spotify is on the bus are left out, so the expected lists
            // hold just what reached the player.
            if (entry != QStringLiteral("NameHasOwner org.mpris.MediaPlayer2.spotify")) {
                result.append(entry);
            }
        }
        return result;
    }

    MusicTime clock;
    // Qt keeps connections by name; a fresh one keeps a test from getting the connection of
    // another.
    QString connectionName = QStringLiteral("remote-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<MPRISStandIn> standIn;
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<MPRISPlayer> player;
    std::shared_ptr<MusicApplicationRemote> remote;
};

TEST_F(MPRISRemoteTest, CommandsBecomeMPRISCalls) {
    auto ignore = [](std::optional<StreamError>) {};
    remote->play(StreamApp::spotify, ignore);
    remote->pause(StreamApp::spotify, ignore);
    remote->nextTrack(StreamApp::spotify, ignore);
    remote->setVolume(StreamApp::spotify, 37, ignore);
    remote->setVolume(StreamApp::spotify, 140, ignore);
    remote->setVolume(StreamApp::spotify, -2, ignore);
    clock.settle();
    // Volumes are percentages held to 0 to 100 and sent as fractions: 37 gives 0.37, 140 gives 1
    // and -2 gives 0. A reading follows each setting.
    EXPECT_EQ(calls(), (QStringList{"Play", "Pause", "Next", "Set Volume 0.37", "Get Volume", "Set Volume 1",
                                    "Get Volume", "Set Volume 0", "Get Volume"}));
}

TEST_F(MPRISRemoteTest, SeeksByTrackIdOrByOffsetForTheOlderId) {
    standIn->change([](auto& b) {
        b.trackID = "/com/spotify/track/Song1";
        b.playbackStatus = "Playing";
        b.positionSeconds = 10;
    });
    remote->seek(StreamApp::spotify, 65.5, [](std::optional<StreamError>) {});
    clock.settle();
    // MPRIS counts in microseconds: 65.5 seconds is 65500000.
    EXPECT_EQ(calls(), (QStringList{"GetAll", "SetPosition /com/spotify/track/Song1 65500000"}));

    standIn->clearLog();
    standIn->change([](auto& b) { b.olderID = true; });
    remote->seek(StreamApp::spotify, 30, [](std::optional<StreamError>) {});
    remote->seek(StreamApp::spotify, -3, [](std::optional<StreamError>) {});
    clock.settle();
    // The older id goes with relative seeks, worked out from the position just read: 30 - 65.5 =
    // -35.5 seconds. The target -3 counts as 0, so from 30 the step is -30.
    EXPECT_EQ(calls(), (QStringList{"GetAll", "Seek -35500000", "GetAll", "Seek -30000000"}));
}

TEST_F(MPRISRemoteTest, StatusReadsOneGetAll) {
    struct Case {
        const char* name;
        std::function<void(MPRISStandIn::Behaviour&)> set;
        std::optional<StreamStatus> expected;
    };
    StreamStatus playing;
    playing.reference = song;
    playing.title = "Song";
    playing.artist = "A, B";
    playing.position = 12.5;
    playing.duration = 200;
    playing.volume = 37;
    playing.isPlaying = true;
    StreamStatus paused = playing;
    paused.isPlaying = false;
    const Case cases[] = {
        {"playing", [](auto& b) { b.playbackStatus = "Playing"; }, playing},
        {"paused", [](auto& b) { b.playbackStatus = "Paused"; }, paused},
        {"older id", [](auto& b) { b.playbackStatus = "Playing", b.olderID = true; }, playing},
        {"stopped", [](auto& b) { b.playbackStatus = "Stopped"; }, std::nullopt},
        {"no track", [](auto& b) { b.playbackStatus = "Playing", b.trackID.clear(); }, std::nullopt},
        {"negative position", [](auto& b) { b.playbackStatus = "Playing", b.positionError = -20; }, std::nullopt},
        {"negative length", [](auto& b) { b.playbackStatus = "Playing", b.lengthSeconds = -1; }, std::nullopt},
    };
    for (const auto& item : cases) {
        // Begins from a fresh Behaviour, so nothing set by one case lasts into the next.
        standIn->change([&](auto& b) {
            b = MPRISStandIn::Behaviour();
            b.trackID = "/com/spotify/track/Song1";
            b.positionSeconds = 12.5;
            // Expected back as 37: the fraction is cut off, as rounding would give 38.
            b.volume = 0.379;
            item.set(b);
        });
        standIn->clearLog();
        // Two layers: the outer one tells that the callback came, the inner one holds its answer.
        // An empty status still fills the outer one, so "no status" and "no answer" stay apart.
        std::optional<std::optional<StreamStatus>> answer;
        remote->status(StreamApp::spotify, [&](std::optional<StreamStatus> status) { answer = status; });
        clock.settle();
        ASSERT_TRUE(answer) << item.name;
        EXPECT_EQ(*answer, item.expected) << item.name;
        EXPECT_EQ(calls(), QStringList{"GetAll"}) << item.name;
    }
}

TEST_F(MPRISRemoteTest, ConfirmedStartThroughThePlayer) {
    standIn->change([](auto& b) { b.volume = 0.5; });
    std::optional<StreamStatus> confirmed;
    std::optional<std::optional<StreamError>> done;
    remote->startTrack(StreamApp::spotify, "https://open.spotify.com/track/Song1", 30, 0, 64, {},
                       [&](const StreamStatus& status) { confirmed = status; },
                       [&](std::optional<StreamError> error) { done = error; });
    clock.run(0.5);
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
    ASSERT_TRUE(confirmed);
    EXPECT_DOUBLE_EQ(confirmed->position, 30);
    // Sound stays off until the song and the position are confirmed. The web link is sent as a
    // track URI, GetAll is read until the song shows, and after SetPosition one more GetAll has to
    // agree before the wanted 64 percent is set.
    EXPECT_EQ(calls(), (QStringList{"Set Volume 0", "Get Volume", "OpenUri spotify:track:Song1", "GetAll", "GetAll",
                                    "SetPosition /com/spotify/track/Song1 30000000", "GetAll", "Set Volume 0.64",
                                    "Get Volume"}));
}

TEST_F(MPRISRemoteTest, PlayersThatDoNotDoAsToldEndInTheOperatorsSentences) {
    struct Case {
        const char* name;
        std::function<void(MPRISStandIn::Behaviour&)> set;
        std::string sentence;
    };
    const Case cases[] = {
        {"another track", [](auto& b) { b.otherTrack = "/com/spotify/track/Other"; },
         "Spotify did not confirm the selected song. Its volume remains at zero."},
        {"a stale position", [](auto& b) { b.positionError = 5; },
         "Spotify did not confirm the start position at 30.00 seconds. Its volume remains at zero."},
        {"no volume of its own", [](auto& b) { b.takesVolume = false; }, "Spotify's volume can't be set on this computer."},
    };
    for (const auto& item : cases) {
        standIn->change([&](auto& b) {
            b = MPRISStandIn::Behaviour();
            item.set(b);
        });
        standIn->clearLog();
        std::optional<std::optional<StreamError>> done;
        remote->startTrack(StreamApp::spotify, song, 30, 1, 64, {}, {},
                           [&](std::optional<StreamError> error) { done = error; });
        clock.run(5);
        // Finished, and with an error: the outer value alone would also hold for success.
        ASSERT_TRUE(done && *done) << item.name;
        EXPECT_EQ(std::string((*done)->what()), item.sentence) << item.name;
        for (const auto& call : calls()) {
            // Nothing above silence ever reached the player.
            EXPECT_TRUE(!call.startsWith("Set Volume") || call == "Set Volume 0") << item.name << ": " << call.toStdString();
        }
    }
}

TEST_F(MPRISRemoteTest, APlayerThatRefusesShuffleStillPlaysThePlaylist) {
    standIn->change([](auto& b) { b.takesShuffle = false; });
    std::vector<std::string> notes;
    remote->setNoteHandler([&](std::string note) { notes.push_back(note); });
    std::optional<std::optional<StreamError>> done;
    remote->startPlaylist("spotify:album:Album1", true, 0, 50, {}, [&](std::optional<StreamError> error) { done = error; });
    clock.run(0.2);
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
    // The refusal is passed on as a note and not as an error, so the start still counts as done.
    EXPECT_EQ(notes, std::vector<std::string>{std::string(shuffleRefusedSentence)});
    EXPECT_TRUE(calls().contains("OpenUri spotify:album:Album1"));
}

TEST_F(MPRISRemoteTest, AHungPlayerHoldsTheQueueForOneReadingAndOneCommand) {
    // Checked here because the fixture itself uses 300 milliseconds.
    EXPECT_EQ(MPRISPlayer::standardTimeout, std::chrono::seconds(6));
    standIn->change([](auto& b) { b.hangs = true; });
    int readings = 0;
    // All five readings are asked for before the test lets the queue finish. They share one GetAll
    // that times out, yet each callback gets its empty answer; otherwise five time limits would
    // pass before the pause was sent.
    for (int poll = 0; poll < 5; ++poll) {
        remote->status(StreamApp::spotify, [&](std::optional<StreamStatus> status) {
            EXPECT_FALSE(status);
            ++readings;
        });
    }
    std::optional<std::optional<StreamError>> paused;
    remote->pause(StreamApp::spotify, [&](std::optional<StreamError> error) { paused = error; });
    clock.settle();
    EXPECT_EQ(readings, 5);
    EXPECT_EQ(calls(), (QStringList{"GetAll", "Pause"}));
    ASSERT_TRUE(paused && *paused);
    EXPECT_FALSE(std::string((*paused)->what()).empty()); // D-Bus's own reason, passed on

    // Once it answers again, the next command goes through at once.
    standIn->change([](auto& b) { b.hangs = false; });
    std::optional<std::optional<StreamError>> played;
    remote->play(StreamApp::spotify, [&](std::optional<StreamError> error) { played = error; });
    clock.settle();
    ASSERT_TRUE(played);
    EXPECT_FALSE(*played);
}

TEST_F(MPRISRemoteTest, APlayerThatQuitsIsNotRunning) {
    EXPECT_TRUE(onQueue([&] { return player->isRunning(); }));
    standIn->quit();
    EXPECT_FALSE(onQueue([&] { return player->isRunning(); }));
    std::optional<std::optional<StreamError>> done;
    remote->play(StreamApp::spotify, [&](std::optional<StreamError> error) { done = error; });
    clock.settle();
    ASSERT_TRUE(done && *done);
    EXPECT_EQ(std::string((*done)->what()), "Spotify isn't running");
    // Not even Play was logged: with the name gone from the bus, the answer is given without a
    // command.
    EXPECT_TRUE(calls().isEmpty());
}

} // namespace
