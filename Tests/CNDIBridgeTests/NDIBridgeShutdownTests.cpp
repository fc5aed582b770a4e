// Quitting's end of the bridge: shutting it down is once per process, so it has a program of its own.

#include "CNDIBridge/NDIBridge.hpp"

#include "StandInAccess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace {

namespace rt = CNDIBridge::runtime;
using CNDIBridgeTests::StandInState;

// The shutdown waits are bounded by the bridge's own limits; 30 s only guards a hang.
class StandIn : public CNDIBridgeTests::StandInAccess {
public:
    StandIn() : StandInAccess(QRVN_NDI_STANDIN) {}
    bool waitUntil(const std::function<bool(StandInState&)>& done) { return StandInAccess::waitUntil(done, 30); }
};

// A finder waiting for changes, a picture held inside the runtime and a receiver holding a frame
// when quitting begins: the finder's wait is cut short, nothing new is made, the shutdown waits for
// the picture to come back, the sender's destroy and the frame's release with the receiver's
// destroy, and afterwards no call reaches the runtime.
TEST(NDIBridgeShutdown, WaitsForTheLastCallAndHandleThenRefusesEveryLaterCall)
{
    char error[2048] = {};
    ASSERT_TRUE(qrvn_ndi_load(QRVN_NDI_STANDIN, error, sizeof error)) << error;
    StandIn standIn;

    qrvn_ndi_finder* finder = qrvn_ndi_find_create();
    ASSERT_NE(finder, nullptr);
    standIn.change([](StandInState& s) {
        s.unchangedWaits = 1000000;
        s.waitOutUnchanged = true;
    });
    std::atomic<bool> findingEnded{false};
    std::thread finding([&] {
        qrvn_ndi_find_sources(finder, 5000);
        findingEnded = true;
    });
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return !s.waitTimeouts.empty(); }));

    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Main");
    ASSERT_NE(sender, nullptr);
    standIn.change([](StandInState& s) { s.holdVideo = true; });
    const std::vector<uint8_t> pixels(16 * 16 * 4, 200);
    std::thread sending([&] { qrvn_ndi_send_video(sender, pixels.data(), 16, 16, 64, 30, 1, 0); });
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.videoSendsHeld == 1; }));

    qrvn_ndi_receiver* receiver = qrvn_ndi_recv_create("STUDIO (Cam 1)", nullptr, "Quorvane");
    ASSERT_NE(receiver, nullptr);
    standIn.change([](StandInState& s) {
        CNDIBridgeTests::ScriptedCapture frame;
        frame.type = rt::kFrameTypeVideo;
        frame.width = 2;
        frame.height = 2;
        frame.pixels.assign(16, 255);
        s.receivers.at(0).captures.push_back(frame);
    });
    qrvn_ndi_video_frame video{};
    ASSERT_EQ(qrvn_ndi_recv_capture(receiver, &video, nullptr, 0), QRVN_NDI_FRAME_VIDEO);

    std::atomic<bool> quitDone{false};
    std::atomic<bool> quiet{false};
    std::thread quitting([&] {
        quiet = qrvn_ndi_shutdown(60000);
        quitDone = true;
    });

    ASSERT_TRUE(standIn.waitUntil([&](StandInState&) { return findingEnded.load(); })) << "the finder still waits";
    finding.join();
    const auto waited = standIn.with([](StandInState& s) {
        return std::accumulate(s.waitTimeouts.begin(), s.waitTimeouts.end(), 0u);
    });
    EXPECT_LT(waited, 5000u) << "the finder's wait ran its whole length";
    EXPECT_EQ(qrvn_ndi_send_create("Late"), nullptr) << "a sender was made while quitting";
    EXPECT_EQ(qrvn_ndi_find_create(), nullptr) << "a finder was made while quitting";
    EXPECT_FALSE(quitDone) << "the shutdown returned with a picture inside the runtime";

    standIn.change([](StandInState& s) { s.holdVideo = false; });
    sending.join();
    EXPECT_FALSE(quitDone) << "the shutdown returned before the sender was destroyed";
    qrvn_ndi_send_destroy(sender);
    EXPECT_FALSE(quitDone) << "the shutdown returned while a received frame was held";
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.freedVideo; }), 0);
    qrvn_ndi_recv_destroy(receiver);
    quitting.join();
    EXPECT_TRUE(quiet);
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.freedVideo; }), 1);

    // Afterwards nothing reaches the runtime.
    const int instances = standIn.with([](StandInState& s) { return s.liveInstances; });
    EXPECT_EQ(instances, 1) << "only the finder, never destroyed, is left";
    standIn.change([](StandInState& s) { s.waitTimeouts.clear(); });
    EXPECT_EQ(qrvn_ndi_find_sources(finder, 100), 0u);
    qrvn_ndi_find_destroy(finder);
    EXPECT_EQ(qrvn_ndi_version(), nullptr);
    EXPECT_EQ(qrvn_ndi_recv_create("STUDIO (Cam 1)", nullptr, "Quorvane"), nullptr);
    standIn.with([&](StandInState& s) {
        EXPECT_TRUE(s.waitTimeouts.empty());
        EXPECT_EQ(s.liveInstances, instances) << "a call reached the runtime after the shutdown";
        EXPECT_EQ(s.receivers.size(), 1u);
        EXPECT_EQ(s.senders.size(), 1u);
        EXPECT_EQ(s.senders[0].video.size(), 1u) << "the picture held at the shutdown went out";
    });
}

} // namespace
