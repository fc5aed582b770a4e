// The sound panel's house output named from the real devices of the test sound server.

#include "QRVNLive/Rail/SoundPanel.hpp"
#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "MediaFixtures.hpp"
#include "RailViewFixture.hpp"
#include "SoundServer.hpp"

using namespace RailTesting;
namespace SoundServer = QRVNLiveEngineTests::SoundServer;

namespace {

// What the application wires: the operator names of AudioDevices.
class DeviceNames final : public QRVNLive::SoundOutputNames {
public:
    // No uid means the house plays on the default output, so nullopt is passed on and not turned
    // into an empty string.
    std::string name(const std::optional<std::string>& uid) const override {
        return QRVNLiveEngine::AudioDevices::name(uid ? std::optional(QString::fromStdString(*uid)) : std::nullopt).toStdString();
    }
};

class RailSoundTest : public RailViewTest {
protected:
    void SetUp() override {
        // FAIL returns from SetUp before the base's SetUp has run, and GoogleTest skips the body
        // of a test whose SetUp failed fatally, so the run ends with this hint.
        if (!SoundServer::isRunning()) {
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
        }
        RailViewTest::SetUp();
    }
    void configure(QRVNLive::AppModelServices& services) override {
        // The base puts in the factory that builds a RailEngine for each show; without this call
        // `open` would have no such engine to work with.
        RailViewTest::configure(services);
        services.soundOutputs = std::make_shared<DeviceNames>();
    }
    Show showPlayingOn(std::optional<std::string> uid) {
        auto show = showOf({});
        show.audio.houseDeviceID = std::move(uid);
        return show;
    }

    // A member of the fixture, so it is held from before SetUp until after TearDown.
    SoundServer::Lock lock;
};

} // namespace

TEST_F(RailSoundTest, TheHeaderNamesTheHouseOutput) {
    QRVNLive::SoundPanel panel(*model);
    // The device list fills on the server's time, so the name is polled instead of read once.
    ASSERT_TRUE(QRVNLiveEngineTests::waitFor([&] {
        panel.setState({});
        return panel.houseName() == "HOUSE (DEFAULT)";
    })) << panel.houseName().toStdString();

    open(showPlayingOn("House"));
    EXPECT_EQ(panel.houseName(), "HOUSE");

    const int module = SoundServer::loadNullDevice("RailStage");
    ASSERT_GE(module, 0);
    open(showPlayingOn("RailStage"));
    EXPECT_TRUE(QRVNLiveEngineTests::waitFor([&] {
        panel.setState({});
        return panel.houseName() == "RAILSTAGE";
    })) << panel.houseName().toStdString();
    // The show goes on naming RailStage after its device has gone, and the header has to say so
    // instead of showing the default output.
    ASSERT_TRUE(SoundServer::unloadModule(module));
    EXPECT_TRUE(QRVNLiveEngineTests::waitFor([&] {
        panel.setState({});
        return panel.houseName() == "MISSING DEVICE";
    })) << panel.houseName().toStdString();
}

// The device list changes on the sound server's time (an output unplugged, the server gone):
// the header follows it with no new engine state handed in.
TEST_F(RailSoundTest, TheHeaderFollowsTheDeviceListByItself) {
    const int module = SoundServer::loadNullDevice("RailSpare");
    ASSERT_GE(module, 0);
    // The name is checked once right after the panel is built, so the device has to be listed
    // before that.
    ASSERT_TRUE(QRVNLiveEngineTests::waitFor([] { return QRVNLiveEngine::AudioDevices::isPresent("RailSpare"); }));
    open(showPlayingOn("RailSpare"));
    QRVNLive::SoundPanel panel(*model);
    EXPECT_EQ(panel.houseName(), "RAILSPARE");
    ASSERT_TRUE(SoundServer::unloadModule(module));
    // Unlike the waits above, this one calls no `setState`, so the new name has to come from the
    // panel itself.
    EXPECT_TRUE(QRVNLiveEngineTests::waitFor([&] { return panel.houseName() == "MISSING DEVICE"; }))
        << panel.houseName().toStdString();
}
