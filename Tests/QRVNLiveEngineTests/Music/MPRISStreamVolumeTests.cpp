#include "MPRISStandIn.hpp"
#include "MemoryPlayer.hpp"

#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/PulseStreamVolume.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <QDBusConnection>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>

using namespace QRVNLiveEngine;
using QRVNLiveEngineTests::MPRISStandIn;
using QRVNLiveEngineTests::MusicTime;

namespace {

// The volume percentages pactl shows for the streams of `binary`, one text per stream.
std::vector<std::string> streamVolumes(const std::string& binary) {
    std::string listing;
    QRVNTestSupport::runProgram("pactl", {"list", "sink-inputs"}, 5000, &listing);
    std::vector<std::string> result;
    std::istringstream lines(listing);
    std::string line;
    std::string volume;
    while (std::getline(lines, line)) {
        // A stream's volume is listed before its binary, so it is kept until the binary line is
        // reached. Clearing it at each header stops one stream's volume from being credited to the
        // next.
        if (line.rfind("Sink Input #", 0) == 0) {
            volume.clear();
        } else if (line.find("\tVolume:") == 0) {
            const auto slash = line.find('/');
            const auto percent = line.find('%', slash);
            if (slash != std::string::npos && percent != std::string::npos) {
                // Takes the first channel's percentage, sign included: from "front-left: 26214 /
                // 40% / ..." this cuts "  40%", and the next line strips the spaces.
                volume = line.substr(slash + 1, percent - slash);
                volume.erase(0, volume.find_first_not_of(' '));
            }
        } else if (line.find("application.process.binary = \"" + binary + "\"") != std::string::npos) {
            result.push_back(volume);
        }
    }
    return result;
}

// Waits for pactl to show what `done` wants, re-reading as the server changes.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        QRVNTestSupport::runProgram("pactl", {"info"}, 5000); // one round trip to the server between readings
    }
    // One last look, so a change that came during the final round trip still counts.
    return done();
}

// /dev/zero never ends, so the silent stream stays listed for as long as the process runs.
QRVNTestSupport::ChildProcess tone() {
    return QRVNTestSupport::ChildProcess(
        "pacat", {"--playback", "--device=House", "--rate=48000", "--channels=2", "--format=s16le", "/dev/zero"});
}

class StreamVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the test sound server (scripts/sound-server)";
        ASSERT_FALSE(QRVNLiveEngineTests::privateBusAddress().isEmpty());
        standIn = std::make_unique<MPRISStandIn>(QRVNLiveEngineTests::privateBusAddress());
        standIn->change([](auto& b) { b.takesVolume = false; });
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QRVNLiveEngineTests::privateBusAddress(), connectionName));
    }
    void TearDown() override {
        clock.queue.drain();
        remote.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        standIn.reset();
    }
    void makeRemote(std::shared_ptr<PulseStreamVolume> streams) {
        remote = MusicApplicationRemote::make(
            clock.time,
            {std::make_shared<MPRISPlayer>(*connection, MPRISPlayer::spotifyBusName, std::move(streams),
                                           std::chrono::milliseconds(2000)),
             nullptr},
            clock.queue);
    }
    std::optional<StreamError> setVolume(std::int64_t level) {
        // The outer optional tells whether the callback ran, the inner one carries its error. An
        // empty result therefore means success, and a missing answer is reported by the EXPECT
        // below.
        std::optional<std::optional<StreamError>> done;
        remote->setVolume(StreamApp::spotify, level, [&](std::optional<StreamError> error) { done = error; });
        clock.settle();
        EXPECT_TRUE(done);
        return done ? *done : std::nullopt;
    }

    MusicTime clock;
    QString connectionName = QStringLiteral("remote-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<MPRISStandIn> standIn;
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<MusicApplicationRemote> remote;
};

TEST_F(StreamVolumeTest, APlayerWithoutItsOwnVolumeIsSetOnItsSoundStream) {
    // The stand-in's process plays nothing, so the program's binary stands for it.
    makeRemote(std::make_shared<PulseStreamVolume>("pacat"));
    auto playing = tone();
    // The stream must exist before the level is set; the next test covers the opposite order.
    ASSERT_TRUE(eventually([] { return streamVolumes("pacat").size() == 1; }));

    EXPECT_FALSE(setVolume(40));
    EXPECT_EQ(streamVolumes("pacat"), std::vector<std::string>{"40%"});
    standIn->change([](auto& b) {
        b.trackID = "/com/spotify/track/Song1";
        b.playbackStatus = "Playing";
    });
    std::optional<StreamStatus> status;
    remote->status(StreamApp::spotify, [&](std::optional<StreamStatus> reading) { status = reading; });
    clock.settle();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->volume, 40); // read from where the level is set
}

TEST_F(StreamVolumeTest, ALevelSetBeforeTheStreamStartsIsAppliedAsItAppears) {
    makeRemote(std::make_shared<PulseStreamVolume>("pacat"));
    // No stream exists yet, and still no error is expected: the level is kept for later.
    EXPECT_FALSE(setVolume(25));
    auto playing = tone();
    EXPECT_TRUE(eventually([] { return streamVolumes("pacat") == std::vector<std::string>{"25%"}; }))
        << (streamVolumes("pacat").empty() ? "no stream" : streamVolumes("pacat").front());
}

TEST_F(StreamVolumeTest, WithoutASoundServerTheVolumeCannotBeSet) {
    // Copied into a string because setenv may invalidate the pointer getenv returned. SetUp has
    // already made sure it isn't null.
    const std::string server = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/quorvane-sound", 1);
    makeRemote(std::make_shared<PulseStreamVolume>("pacat"));
    const auto error = setVolume(40);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    // The variable is restored before this check, because a failing ASSERT leaves the test at once
    // and would keep later tests from their sound server.
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "Spotify's volume can't be set on this computer.");
}

} // namespace
