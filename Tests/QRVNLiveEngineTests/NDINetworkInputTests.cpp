// The engine's network-input receiver over the real NDIReceiver and the stand-in runtime.
#include "QRVNLiveEngine/Inputs/NDINetworkInput.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include "NDIStandIn.hpp"

#include <gtest/gtest.h>

namespace {

using namespace QRVNLiveEngine;
using CNDIBridgeTests::ScriptedCapture;
using CNDIBridgeTests::StandInState;
using QRVNLiveEngineTests::NDIStandIn;
namespace rt = CNDIBridge::runtime;

// Opens receivers through the factory the engine uses, and lets each test script what the runtime
// delivers. TearDown waits first for the runtime instances and then for the workers, so nothing
// runs on into the next test's reset.
class NDINetworkInputTest : public ::testing::Test {
protected:
    void SetUp() override { standIn.reset(); }
    void TearDown() override {
        EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
        EXPECT_TRUE(NDIStandIn::releaseWorkers(time));
    }

    NDIStandIn& standIn = NDIStandIn::shared();
    QRVNSupport::VirtualTime time;
    // Declared after time, from which it is built: members are initialised in the order of
    // declaration.
    NDINetworkInputFactory inputs{time};
};

TEST_F(NDINetworkInputTest, AnEmptyURLOpensTheSourceByNameAlone) {
    // A missing URL and an empty one must reach the runtime alike, as an empty string; a real
    // address passes unchanged.
    const struct {
        std::optional<std::string> url;
        std::string sent;
    } cases[] = {{std::nullopt, ""}, {"", ""}, {"192.0.2.1:5961", "192.0.2.1:5961"}};
    for (const auto& c : cases) {
        standIn.reset();
        auto receiver = inputs.receiver(QRVNLiveModel::NDISourceReference("STUDIO (Cam 1)", c.url), "Quorvane");
        const auto record = standIn.with([](StandInState& s) { return s.receivers.at(0); });
        EXPECT_EQ(record.sourceName, "STUDIO (Cam 1)");
        EXPECT_EQ(record.sourceURL, c.sent);
        EXPECT_EQ(record.receiverName, "Quorvane");
        // No frame has been scripted yet, so the receiver is still connecting.
        EXPECT_EQ(receiver->status().phase, NetworkInputPhase::connecting);
        receiver->close();
        // The receiver must be gone before the next round, which resets the state and again reads
        // receivers.at(0).
        receiver.reset();
        EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    }
}

TEST_F(NDINetworkInputTest, ARefusedSourceFailsWithTheOperatorsSentence) {
    try {
        // A name of blanks counts as no source, and the call throws instead of returning a
        // receiver that fails later.
        inputs.receiver(QRVNLiveModel::NDISourceReference(" ", std::nullopt), "Quorvane");
        ADD_FAILURE() << "opened";
    } catch (const NetworkInputError& error) {
        EXPECT_STREQ(error.what(), "Choose an NDI source before starting this cue.");
    }
}

TEST_F(NDINetworkInputTest, PicturesAndSoundComeThroughWithTheirSequence) {
    auto receiver = inputs.receiver(QRVNLiveModel::NDISourceReference("STUDIO (Cam 1)", std::nullopt), "Quorvane");
    ScriptedCapture picture;
    picture.type = rt::kFrameTypeVideo;
    picture.fourCC = rt::kFourCC_BGRA;
    picture.width = 4;
    picture.height = 2;
    // Four pixels of 4 bytes, so rows have no padding, and the 4 × 2 = 8 pixels below fill the
    // picture exactly.
    picture.stride = 16;
    picture.rateNumerator = 25;
    picture.rateDenominator = 1;
    for (int i = 0; i < 8; ++i) {
        picture.pixels.insert(picture.pixels.end(), {200, 100, 50, 255});
    }
    ScriptedCapture sound;
    sound.type = rt::kFrameTypeAudio;
    sound.sampleRate = 48000;
    sound.channels = 2;
    sound.samplesPerChannel = 480;
    // 480 samples for each of two channels.
    sound.samples.assign(960, 0.5f);
    standIn.change([&](StandInState& s) {
        s.receivers.at(0).captures.push_back(picture);
        s.receivers.at(0).captures.push_back(sound);
    });
    // Both captures must be consumed before anything is read, since latestVideo and drainAudio
    // return what has arrived so far.
    ASSERT_TRUE(standIn.waitProcessed(0));
    const auto video = receiver->latestVideo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->sequence, 1u);
    EXPECT_EQ(video->picture.size(), QSize(4, 2));
    // The last pixel, bytes 200, 100, 50 in blue, green, red order, must read as red 50, green
    // 100, blue 200. A wrong stride or swapped channels would show here.
    EXPECT_EQ(video->picture.pixelColor(3, 1), QColor(50, 100, 200)) << "BGRA reads as its colour";
    const QImage kept = video->picture.copy();
    EXPECT_NE(kept.constBits(), video->picture.constBits()) << "a picture the engine keeps is its own";
    const auto frames = receiver->drainAudio(16);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].samplesPerChannel, 480);
    // The scripted frames have moved the phase on from connecting.
    EXPECT_EQ(receiver->status().phase, NetworkInputPhase::connected);
    receiver->close();
}

} // namespace
