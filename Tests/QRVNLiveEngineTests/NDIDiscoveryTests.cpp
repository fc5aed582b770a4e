#include "QRVNLiveEngine/NDI/NDIDiscovery.hpp"

#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"

#include "CNDIBridgeTests/StandInRuntime.hpp"

#include <QJsonDocument>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_set>

namespace {

using QRVNLiveEngine::NDIDiscovery;
using QRVNLiveEngine::NDIError;
using QRVNLiveEngine::NDISource;
using CNDIBridgeTests::StandInState;

class NDIDiscoveryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = std::filesystem::path(QRVN_NDI_STANDIN).parent_path().string();
        ::setenv("NDI_RUNTIME_DIR_V6", folder.c_str(), 1);
        ASSERT_NO_THROW(QRVNLiveEngine::NDILibrary::requireAvailable());
        // RTLD_NOLOAD opens nothing new: it returns a handle if this very library is already in
        // the process. A null here means the engine loaded some other runtime, and the state
        // fetched below would not be the one it uses.
        void* library = dlopen(QRVN_NDI_STANDIN, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        standIn = reinterpret_cast<CNDIBridgeTests::StandInStateFn>(dlsym(library, "standin_state"))();
        sync = reinterpret_cast<CNDIBridgeTests::StandInSyncFn>(dlsym(library, "standin_sync"))();
    }

    // Names, scripted waits and refusals live in one state shared by the suite, so each test
    // starts from a fresh value.
    void SetUp() override { *standIn = StandInState{}; }
    // A dropped discovery's finder goes on its own queue: the next test starts once it has.
    void TearDown() override { EXPECT_TRUE(liveInstancesReach(0)) << "a finder was never destroyed"; }

    // The lookup runs on the discovery's own thread; its answer arrives through the executor.
    std::vector<NDISource> sources(NDIDiscovery& discovery, double wait)
    {
        std::optional<std::vector<NDISource>> result;
        discovery.sources(wait, [&result](std::vector<NDISource> list) { result = std::move(list); });
        // The deadline uses the real clock because the lookup runs on a real thread, while virtual
        // time moves only when a test advances it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!result && std::chrono::steady_clock::now() < deadline) {
            // The worker merely posts its answer; running the executor here delivers it on the
            // test's thread, which is what fills result.
            time.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(result.has_value()) << "no answer from the discovery";
        return result.value_or(std::vector<NDISource>{});
    }

    // The discovery's queue destroys its finder on its own thread; waits for the count.
    bool liveInstancesReach(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::unique_lock lock(sync->mutex);
        while (standIn->liveInstances != count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // wait_for gives up the mutex while it sleeps, so the runtime can change the count.
            // The 5 ms slice brings the loop back to its deadline check even if nobody signals.
            sync->changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

    QRVNSupport::VirtualTime time;
    static StandInState* standIn;
    static CNDIBridgeTests::StandInSync* sync;
};

StandInState* NDIDiscoveryTest::standIn = nullptr;
CNDIBridgeTests::StandInSync* NDIDiscoveryTest::sync = nullptr;

TEST_F(NDIDiscoveryTest, ListsSourcesInFileManagerOrderWithoutEmptyURLs)
{
    // Chosen so that plain byte order would fail: it puts "Studio B (Cam 10)" first, since 'S'
    // sorts before 's' and '1' before '2'. The expected order ignores case and compares 2 with 10
    // as numbers.
    standIn->sourceNames = {"Studio B (Cam 10)", "studio a", "Studio B (Cam 2)"};
    standIn->sourceURLs = {"192.0.2.10:5961", "", "192.0.2.2:5961"};
    {
        NDIDiscovery discovery(time);
        const std::vector<NDISource> list = sources(discovery, 0);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0], NDISource(QStringLiteral("studio a"), std::nullopt));
        EXPECT_EQ(list[1], NDISource(QStringLiteral("Studio B (Cam 2)"), QStringLiteral("192.0.2.2:5961")));
        EXPECT_EQ(list[2].name, QStringLiteral("Studio B (Cam 10)"));
        // A wait of 0 must not call the runtime's wait at all, not even with a timeout of 0.
        EXPECT_TRUE(standIn->waitTimeouts.empty());

        discovery.close();
        discovery.close();
        // A closed discovery must still answer, with an empty list; without an answer the helper
        // would run into its ten-second deadline.
        EXPECT_TRUE(sources(discovery, 1).empty()) << "a closed discovery lists nothing";
        EXPECT_EQ(standIn->liveInstances, 0) << "close destroys the finder";
    }
    EXPECT_EQ(standIn->liveInstances, 0);

    { NDIDiscovery dropped(time); }
    EXPECT_TRUE(liveInstancesReach(0)) << "dropping a discovery closes it";
}

// A lookup waits up to 5 s, longer than teardown waits: one still running when the discovery goes
// is left to end on its own, answers with what it holds, and then destroys the finder.
TEST_F(NDIDiscoveryTest, ALookupLeftRunningAtTeardownTouchesNothingOfTheDiscovery)
{
    standIn->sourceNames = {"Studio A"};
    standIn->sourceURLs = {"192.0.2.1:5961"};
    QRVNTestSupport::HeldWorker held("com.quorvane.ndi.discovery");
    // The counter covers more than this test, so the test compares against its value before the
    // discovery goes, not against zero.
    const auto leftBefore = QRVNSupport::leftToEnd();
    std::optional<std::vector<NDISource>> answer;
    {
        NDIDiscovery discovery(time);
        discovery.sources(5, [&answer](std::vector<NDISource> list) { answer = std::move(list); });
        // The discovery may be dropped only once its worker is really held; otherwise the lookup
        // could finish first and nothing would be left running.
        ASSERT_TRUE(held.waitUntilHeld());
    }
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1) << "the held lookup was waited for";
    held.release();
    ASSERT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    // The answer was posted to the executor, which outlives the discovery, so it still has to be
    // run to fill the variable declared outside the block.
    time.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 1u);
    EXPECT_EQ(standIn->liveInstances, 0) << "the finder outlived its last lookup";
}

// The runtime is asked to wait in slices of at most a quarter second (so that quitting can cut a
// wait short) that add up to the wait asked for, capped at five seconds, while nothing changes.
TEST_F(NDIDiscoveryTest, WaitForChangesIsCappedAtFiveSeconds)
{
    NDIDiscovery discovery(time);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<uint32_t> waited;
    // Infinity and NaN do not count as a long wait: like negative values they give 0, while the
    // finite 30 is cut to 5000 ms.
    for (double seconds : {30.0, 5.0, 0.25, 2.0, -1.0, inf, -inf, nan, 0.0}) {
        standIn->waitTimeouts.clear();
        // Far more unchanged waits than a lookup can use: 5 s in slices of 250 ms is 20 calls. So
        // the requested time ends the wait, not a change.
        standIn->unchangedWaits = 1000000;
        sources(discovery, seconds);
        waited.push_back(std::accumulate(standIn->waitTimeouts.begin(), standIn->waitTimeouts.end(), 0u));
        for (uint32_t slice : standIn->waitTimeouts)
            EXPECT_LE(slice, 250u) << seconds;
    }
    EXPECT_EQ(waited, (std::vector<uint32_t>{5000, 5000, 250, 2000, 0, 0, 0, 0, 0}));

    // A change ends the wait.
    standIn->waitTimeouts.clear();
    // Two slices pass without a change and the third reports one, so the lookup stops after 3 ×
    // 250 = 750 ms of the 5000 it was allowed.
    standIn->unchangedWaits = 2;
    sources(discovery, 5);
    EXPECT_EQ(standIn->waitTimeouts, (std::vector<uint32_t>{250, 250, 250}));
    // Fractions of a millisecond are cut off, not rounded: 1.9 ms becomes 1.
    EXPECT_EQ(NDIDiscovery::waitMilliseconds(0.0019), 1u);
}

TEST_F(NDIDiscoveryTest, RefusedFinderIsACreationFailure)
{
    // The refusal must surface as an exception from the constructor, so no half-made discovery
    // exists; TearDown then confirms that no finder was left behind.
    standIn->refuseCreate = true;
    try {
        NDIDiscovery discovery(time);
        ADD_FAILURE() << "a discovery was made without a finder";
    } catch (const NDIError& error) {
        EXPECT_EQ(error.kind(), NDIError::Kind::creationFailed);
        EXPECT_EQ(error.description(), QStringLiteral("NDI source discovery could not start."));
    }
}

TEST(NDISource, IdentityEqualityAndJSON)
{
    const NDISource noURL(QStringLiteral("Cam"), QString());
    // An empty URL is stored as no URL, so the JSON leaves the key out and the round trip below
    // compares equal.
    EXPECT_EQ(noURL.url, std::nullopt);
    EXPECT_EQ(QJsonDocument(noURL.toJSON()).toJson(QJsonDocument::Compact), QByteArray(R"({"name":"Cam"})"));

    const NDISource full(QStringLiteral("Cam"), QStringLiteral("192.0.2.1:5961"));
    EXPECT_EQ(NDISource::fromJSON(full.toJSON()), full);
    EXPECT_EQ(NDISource::fromJSON(noURL.toJSON()), noURL);
    EXPECT_NE(full, noURL);
    // The name is required: an object with a URL alone does not parse.
    EXPECT_EQ(NDISource::fromJSON(QJsonObject{{QStringLiteral("url"), QStringLiteral("x")}}), std::nullopt);

    EXPECT_EQ(full.id(), QStringLiteral("Cam"));
    // The id falls back to the URL when the name is empty, and is empty when both are missing.
    EXPECT_EQ(NDISource(QString(), QStringLiteral("192.0.2.1:5961")).id(), QStringLiteral("192.0.2.1:5961"));
    EXPECT_EQ(NDISource(QString(), std::nullopt).id(), QString());

    // Two equal values must hash alike to collapse, so three entries leave two.
    const std::unordered_set<NDISource> set{full, noURL, full};
    EXPECT_EQ(set.size(), 2u);
}

TEST(NDISource, SortKeepsTheOrderOfEqualNames)
{
    // Both "B" entries compare equal by name, and their URLs 1 and 2 record the order they came
    // in. A sort that is not stable could swap them. "A 9" must also pass "A 10".
    std::vector<NDISource> list{{QStringLiteral("B"), QStringLiteral("1")},
                                {QStringLiteral("A 10"), std::nullopt},
                                {QStringLiteral("B"), QStringLiteral("2")},
                                {QStringLiteral("A 9"), std::nullopt}};
    NDIDiscovery::sortByName(list);
    EXPECT_EQ(list[0].name, QStringLiteral("A 9"));
    EXPECT_EQ(list[1].name, QStringLiteral("A 10"));
    EXPECT_EQ(list[2].url, QStringLiteral("1"));
    EXPECT_EQ(list[3].url, QStringLiteral("2"));
}

} // namespace
