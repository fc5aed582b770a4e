/*
 * Runs MIDIInput against a sequencer kept in memory and against virtual time, so retries that take
 * seconds pass at once. A batch goes from send() through the eventfd to the input's reader, which
 * posts tasks through WatchedTime; they wait in the virtual queue until the test runs it, and the
 * fixture's callbacks then fill heard, reported and statuses. A test must therefore wait for the
 * expected number of posts before it runs the queue, or it could look before the reader has acted.
 * What the sequencer was asked to do is checked as a list of call strings, in order.
 */
#include "QRVNLiveEngine/MIDI/MIDIInput.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using QRVNLiveEngine::MIDIInput;
using QRVNLiveEngine::MIDISequencer;
using QRVNLiveModel::MIDISourceInfo;
using QRVNLiveModel::MIDIMessage;
using namespace std::chrono_literals;

namespace {

// A sequencer in memory. Each send() is one wake-up of the reader: the eventfd counts as a
// semaphore, and read() hands over one batch per call.
class StandInSequencer final : public MIDISequencer {
public:
    // Non-blocking, so that read() with no wake-up pending fails and returns an empty batch
    // instead of stalling the reader.
    StandInSequencer() : ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {}
    ~StandInSequencer() override { ::close(ready_); }

    // Test thread.
    void send(Received batch) {
        {
            // The batch is queued before the eventfd is raised: read() takes the front of the
            // queue without checking for an empty one, so a wake-up must not come before its
            // batch.
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(batch));
        }
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(ready_, &one, sizeof one), ssize_t(sizeof one));
    }
    void setPorts(std::vector<Port> ports) {
        std::lock_guard lock(mutex_);
        ports_ = std::move(ports);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    int alsoWatched = -1; // a descriptor the next opening hands to the reader as well
    // Results of the next openings: 0 succeeds, a negative number is the error code that turns up
    // in lastError().
    int clientResult = 0;
    int portResult = 0;
    // Ids whose connect() fails. The call is still recorded, so a test can tell a refused port
    // from one that wasn't tried.
    std::set<std::int32_t> refused;
    std::vector<QRVNSupport::MonotonicTime> clientAttempts;
    const QRVNSupport::MonotonicClock* clock = nullptr;

    int openClient(std::string_view name) override {
        record("openClient " + std::string(name));
        if (clock)
            clientAttempts.push_back(clock->now());
        return clientResult;
    }
    int openPort(std::string_view name) override {
        record("openPort " + std::string(name));
        return portResult;
    }
    std::vector<pollfd> pollDescriptors() override {
        std::vector<pollfd> descriptors{{ready_, POLLIN, 0}};
        if (alsoWatched >= 0)
            descriptors.push_back({alsoWatched, POLLIN, 0});
        return descriptors;
    }
    std::vector<Port> readablePorts() override {
        std::lock_guard lock(mutex_);
        return ports_;
    }
    int connect(std::int32_t id) override {
        record("connect " + std::to_string(id));
        return refused.count(id) ? -1 : 0;
    }
    void disconnect(std::int32_t id) override { record("disconnect " + std::to_string(id)); }
    Received read() override {
        std::uint64_t count = 0;
        // A successful read takes one off the count: after three send() calls, three reads succeed
        // and a fourth gives an empty batch.
        if (::read(ready_, &count, sizeof count) != ssize_t(sizeof count))
            return {};
        std::lock_guard lock(mutex_);
        if (closed_)
            readAfterClose_ = true;
        Received batch = std::move(batches_.front());
        batches_.pop_front();
        return batch;
    }
    void closePort() override { record("closePort"); }
    void closeClient() override {
        record("closeClient");
        std::lock_guard lock(mutex_);
        // Stays set when the client opens again, so readAfterClose() means something only in a
        // test that opens once.
        closed_ = true;
    }
    bool readAfterClose() const {
        std::lock_guard lock(mutex_);
        return readAfterClose_;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    int ready_;
    mutable std::mutex mutex_;
    std::deque<Received> batches_;
    std::vector<Port> ports_;
    std::vector<std::string> calls_;
    bool closed_ = false;
    bool readAfterClose_ = false;
};

// Virtual time that lets the test wait for the reader thread's posts.
class WatchedTime final : public QRVNSupport::Executor {
public:
    // The task goes into the virtual queue before the count rises. In the other order,
    // waitForPosts() could return while the task was still on its way, and runUntilIdle() would
    // miss it.
    void post(Task task) override {
        time.post(std::move(task));
        std::lock_guard lock(mutex_);
        ++posts_;
        posted_.notify_all();
    }
    // Timers aren't counted, so a scheduled retry doesn't satisfy waitForPosts().
    TimerID schedule(QRVNSupport::Duration delay, Task task) override { return time.schedule(delay, std::move(task)); }
    void cancel(TimerID timer) override { time.cancel(timer); }
    const QRVNSupport::MonotonicClock& clock() const override { return time.clock(); }

    // Blocks until the reader posted `count` tasks in all; the limit only guards a broken run.
    bool waitForPosts(int count) {
        std::unique_lock lock(mutex_);
        // Counts from construction, not from the last wait, so a test's second wait asks for 2.
        // The limit is real time, since the reader is a real thread.
        return posted_.wait_for(lock, 10s, [&] { return posts_ >= count; });
    }
    int posts() {
        std::lock_guard lock(mutex_);
        return posts_;
    }

    QRVNSupport::VirtualTime time;

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    int posts_ = 0;
};

struct Heard {
    MIDIMessage message;
    std::optional<MIDISourceInfo> source;
    friend bool operator==(const Heard&, const Heard&) = default;
};

MIDISequencer::Event event(std::int32_t source, std::vector<std::uint8_t> bytes) {
    return {source, std::move(bytes)};
}

class MIDIInputTest : public ::testing::Test {
protected:
    MIDIInputTest() {
        sequencer->clock = &executor.clock();
        input->onMessage = [this](const MIDIMessage& message, const std::optional<MIDISourceInfo>& source) {
            heard.push_back({message, source});
        };
        input->onSourcesChange = [this](const std::vector<MIDISourceInfo>& sources) { reported.push_back(sources); };
        // The callback carries no value, so the error is read at that moment; an empty entry means
        // that MIDI runs without one.
        input->onStatusChange = [this] { statuses.push_back(input->lastError()); };
    }

    WatchedTime executor;
    std::shared_ptr<StandInSequencer> sequencer = std::make_shared<StandInSequencer>();
    std::shared_ptr<MIDIInput> input = MIDIInput::make(executor, sequencer);
    std::vector<Heard> heard;
    std::vector<std::vector<MIDISourceInfo>> reported;
    std::vector<std::optional<std::string>> statuses;
};

const MIDISourceInfo keys{5120, "Keys MIDI 1"};
const MIDISourceInfo pads{5376, "Pads"};

} // namespace

// A port that refuses is tried, then left out of the list without failing the start. A port with
// an empty name is listed as "MIDI device", and id 0 is listed like the others.
TEST_F(MIDIInputTest, StartOpensTheClientAndPortAndListsWhatConnectsSkippingRefusedPorts) {
    sequencer->setPorts({{keys.id, keys.name}, {6000, "Refusing"}, {pads.id, ""}, {0, "No id"}});
    sequencer->refused = {6000};
    input->start();
    EXPECT_TRUE(input->isRunning());
    EXPECT_EQ(input->lastError(), std::nullopt);
    const std::vector<MIDISourceInfo> expected{keys, {pads.id, "MIDI device"}, {0, "No id"}};
    EXPECT_EQ(input->sources(), expected);
    EXPECT_EQ(reported, (std::vector<std::vector<MIDISourceInfo>>{expected}));
    EXPECT_TRUE(statuses.empty()) << "a start that succeeds calls no status callback";
    EXPECT_EQ(sequencer->calls(), (std::vector<std::string>{"openClient Quorvane", "openPort Quorvane input",
                                                             "connect 5120", "connect 6000", "connect 5376",
                                                             "connect 0"}));

    const auto callsBefore = sequencer->calls();
    input->start();
    EXPECT_EQ(sequencer->calls(), callsBefore) << "a second start() changes and calls nothing";
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_TRUE(statuses.empty());
    input->stop();
}

// A batch's second field says that the sequencer's ports changed. The input then drops and
// reconnects even a source that stayed, but calls onSourcesChange only when the resulting list
// differs.
TEST_F(MIDIInputTest, ASetupChangeReconnectsEverySourceAndReportsOnlyAChangedList) {
    sequencer->setPorts({{keys.id, keys.name}});
    input->start();
    ASSERT_EQ(reported.size(), 1u);

    sequencer->send({{}, true});
    ASSERT_TRUE(executor.waitForPosts(1));
    executor.time.runUntilIdle();
    const auto calls = sequencer->calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"disconnect 5120", "connect 5120"}));
    EXPECT_EQ(reported.size(), 1u) << "an unchanged list calls nothing";

    sequencer->setPorts({{keys.id, keys.name}, {pads.id, pads.name}});
    sequencer->send({{}, true});
    ASSERT_TRUE(executor.waitForPosts(2));
    executor.time.runUntilIdle();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported.back(), (std::vector<MIDISourceInfo>{keys, pads}));
    EXPECT_EQ(input->sources(), reported.back());
    input->stop();
}

TEST_F(MIDIInputTest, OneWakeUpsMessagesArriveTogetherInOrderWithTheirSources) {
    sequencer->setPorts({{keys.id, keys.name}, {pads.id, pads.name}, {0, "No id"}});
    input->start();

    // SysEx and clock alone give no messages, so no task reaches the main thread.
    sequencer->send({{event(keys.id, {0xF0, 0x7E, 0x01, 0xF7}), event(keys.id, {0xF8})}, false});
    // The low half of a status byte is the channel less one, so 0xC1 arrives on channel 2. A
    // note-on with velocity 0 means note-off in MIDI: 0x90, 60, 0 becomes noteOff(1, 60).
    sequencer->send({{event(keys.id, {0x90, 60, 100}), event(pads.id, {0xB0, 7, 64}), event(999, {0xC1, 4}),
                      event(keys.id, {0x90, 60, 0}), event(0, {0x80, 61, 0})},
                     false});
    ASSERT_TRUE(executor.waitForPosts(1));
    EXPECT_EQ(executor.time.runUntilIdle(), 1u) << "one wake-up, one task";
    EXPECT_EQ(executor.posts(), 1);
    const std::vector<Heard> expected{
        {MIDIMessage::noteOn(1, 60, 100), keys},
        {MIDIMessage::controlChange(1, 7, 64), pads},
        {MIDIMessage::programChange(2, 4), std::nullopt}, // an id nobody listed
        {MIDIMessage::noteOff(1, 60), keys},
        {MIDIMessage::noteOff(1, 61), std::nullopt}, // id 0 is unknown even when a source has it
    };
    EXPECT_EQ(heard, expected);
    input->stop();
}

// The source is looked up when a task runs, not when the bytes are read. The tasks run as note 62,
// reconnection, reconnection, note 64. The ports are already empty when the first reconnection
// runs, so note 62 is the last to find its source.
TEST_F(MIDIInputTest, MessagesWhoseSourceLeftBeforeTheirTaskRanArriveWithoutIt) {
    sequencer->setPorts({{keys.id, keys.name}});
    input->start();

    // Sent before the source leaves in the same wake-up: still carries it.
    sequencer->send({{event(keys.id, {0x90, 62, 1})}, true});
    // One batch with both messages and a changed setup makes two posts, messages first. Nothing
    // runs yet: the queue is left full so that the ports can change underneath it.
    ASSERT_TRUE(executor.waitForPosts(2));
    sequencer->setPorts({});
    sequencer->send({{}, true});
    sequencer->send({{event(keys.id, {0x90, 64, 1})}, false});
    ASSERT_TRUE(executor.waitForPosts(4));
    executor.time.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard>{{MIDIMessage::noteOn(1, 62, 1), keys},
                                         {MIDIMessage::noteOn(1, 64, 1), std::nullopt}}));
    EXPECT_TRUE(input->sources().empty());
    input->stop();
}

// The first attempt and ten retries fall at 0, 2, 4 and so on up to 20 seconds, eleven in all.
// Advancing by 60 leaves ample time for a twelfth, if the count didn't stop it.
TEST_F(MIDIInputTest, ClientFailureRetriesTenTimesTwoSecondsApartThenAsksForARestart) {
    sequencer->clientResult = -2;
    input->start();
    EXPECT_FALSE(input->isRunning());
    EXPECT_EQ(input->lastError(), "MIDI isn't available yet (error -2). Trying again\u2026");
    EXPECT_EQ(statuses.size(), 1u);

    executor.time.advance(60s);
    std::vector<QRVNSupport::MonotonicTime> expected;
    for (int attempt = 0; attempt <= 10; ++attempt)
        expected.push_back(QRVNSupport::MonotonicTime(std::chrono::seconds(2 * attempt)));
    EXPECT_EQ(sequencer->clientAttempts, expected);
    EXPECT_EQ(input->lastError(), "MIDI isn't available on this computer right now. Restart Quorvane to try again.");
    EXPECT_EQ(statuses.back(), input->lastError());
    EXPECT_EQ(executor.time.scheduledCount(), 0u) << "no retry after giving up";

    // Given up: a failing explicit start goes straight back to the restart sentence.
    input->start();
    EXPECT_EQ(sequencer->clientAttempts.size(), 12u);
    EXPECT_EQ(input->lastError(), "MIDI isn't available on this computer right now. Restart Quorvane to try again.");
    EXPECT_EQ(executor.time.scheduledCount(), 0u);

    // One that succeeds resets the count.
    sequencer->clientResult = 0;
    input->start();
    EXPECT_TRUE(input->isRunning());
    EXPECT_EQ(input->lastError(), std::nullopt);
    EXPECT_EQ(input->retries(), 0);
    input->stop();
}

// A failed port must not leave the client open, so closeClient() follows at once. closePort()
// isn't called, as no port was opened.
TEST_F(MIDIInputTest, PortFailureClosesTheClientAndARetryThatOpensBothClearsTheError) {
    sequencer->portResult = -12;
    input->start();
    EXPECT_EQ(input->lastError(), "MIDI input couldn't open yet (error -12). Trying again\u2026");
    EXPECT_EQ(sequencer->calls(), (std::vector<std::string>{"openClient Quorvane", "openPort Quorvane input",
                                                             "closeClient"}));
    EXPECT_FALSE(input->isRunning());

    sequencer->portResult = 0;
    sequencer->setPorts({{keys.id, keys.name}});
    executor.time.advance(2s);
    EXPECT_TRUE(input->isRunning());
    EXPECT_EQ(input->lastError(), std::nullopt);
    EXPECT_EQ(statuses.back(), std::nullopt) << "the retry tells the owner that MIDI runs";
    EXPECT_EQ(input->sources(), (std::vector<MIDISourceInfo>{keys}));
    input->stop();
}

// stop() reports the empty list even though no source was listed before. The last error stays
// readable afterwards, so the owner can still show why MIDI didn't run.
TEST_F(MIDIInputTest, StopWhileWaitingCancelsTheRetryReportsAnEmptyListAndKeepsTheError) {
    sequencer->clientResult = -19;
    input->start();
    const auto error = input->lastError();
    input->stop();
    EXPECT_EQ(reported, (std::vector<std::vector<MIDISourceInfo>>{{}}));
    EXPECT_EQ(input->lastError(), error);
    executor.time.advance(30s);
    EXPECT_EQ(sequencer->clientAttempts.size(), 1u) << "the retry was cancelled";
}

// The failed start leaves a retry due at 2 seconds, and the explicit start succeeds before it.
// Passing that moment must neither open a second client nor report a status.
TEST_F(MIDIInputTest, ARetryThatWakesWithAClientOpenDoesNothing) {
    sequencer->clientResult = -2;
    input->start();
    sequencer->clientResult = 0;
    input->start();
    ASSERT_TRUE(input->isRunning());
    const auto statusCount = statuses.size();
    const auto calls = sequencer->calls();
    executor.time.advance(2s);
    EXPECT_EQ(statuses.size(), statusCount) << "not even the status callback";
    EXPECT_EQ(sequencer->calls(), calls);
    input->stop();
}

// The order of the last three calls is the rule here: sources, then port, then client.
// readAfterClose() stands for the reader having ended first, since a wake-up drained after
// closeClient() would set it.
TEST_F(MIDIInputTest, StopEndsTheReaderBeforeClosingAndReleasingTheInputSilencesItsTasks) {
    sequencer->setPorts({{keys.id, keys.name}});
    input->start();
    sequencer->send({{event(keys.id, {0x90, 60, 100})}, true});
    ASSERT_TRUE(executor.waitForPosts(2));
    input->stop();
    const auto calls = sequencer->calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"disconnect 5120", "closePort", "closeClient"}));
    EXPECT_FALSE(sequencer->readAfterClose());

    input.reset(); // the posted message and reconnection find no input
    // stop() doesn't withdraw tasks already posted: both still run and count, but nobody hears the
    // note.
    EXPECT_EQ(executor.time.runUntilIdle(), 2u);
    EXPECT_TRUE(heard.empty());
}

TEST_F(MIDIInputTest, AReaderErrorIsReportedAndTheSequencerOpensAgain) {
    sequencer->setPorts({{keys.id, keys.name}});
    // The read end of a pipe is a descriptor the test can break at will: closing the write end
    // makes poll() report a hang-up on it.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    sequencer->alsoWatched = pipeEnds[0];
    input->start();
    ASSERT_TRUE(input->isRunning());
    // Cleared before the retry, which would otherwise watch the dead pipe and fail again.
    sequencer->alsoWatched = -1;

    ::close(pipeEnds[1]); // the descriptor hangs up: nothing more can arrive through it
    ASSERT_TRUE(executor.waitForPosts(1));
    executor.time.runUntilIdle();
    EXPECT_FALSE(input->isRunning());
    EXPECT_EQ(input->lastError(), MIDIInput::readerFailure(-EPIPE));
    EXPECT_EQ(input->lastError(), "MIDI input stopped (error -32). Trying again…");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), input->lastError());
    EXPECT_EQ(reported.back(), std::vector<MIDISourceInfo>{}) << "no source is shown as connected";
    EXPECT_EQ(input->sources(), std::vector<MIDISourceInfo>{});

    executor.time.advance(MIDIInput::retryDelay);
    EXPECT_TRUE(input->isRunning()) << "opened again";
    EXPECT_EQ(input->lastError(), std::nullopt);
    EXPECT_EQ(statuses.back(), std::nullopt);
    EXPECT_EQ(input->sources(), std::vector<MIDISourceInfo>{keys});
    sequencer->send({{event(keys.id, {0x90, 60, 100})}, false});
    // The failure was post 1, so this message is post 2. That it arrives shows that the new
    // opening has a working reader.
    ASSERT_TRUE(executor.waitForPosts(2));
    executor.time.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<Heard>{{MIDIMessage::noteOn(1, 60, 100), keys}}));
    input->stop();
    ::close(pipeEnds[0]);
}
