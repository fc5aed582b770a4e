/*
 * Runs the MIDI input on this machine's real ALSA sequencer, or checks how it fails where none
 * opens. The first test skips without a sequencer and the other two skip with one, so a given
 * machine runs one side. In the first, a second client in this process opens a port and sends
 * events, which pass through the sequencer to the input and reach the test while the Qt event loop
 * runs. The failure tests use virtual time, so the retries cost no real waiting.
 */
#include "QRVNLiveEngine/MIDI/ALSASequencer.hpp"

#include "QRVNLiveEngine/MIDI/MIDIInput.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using QRVNLiveEngine::ALSASequencer;
using QRVNLiveEngine::MIDIInput;
using QRVNLiveModel::MIDISourceInfo;
using QRVNLiveModel::MIDIMessage;
using namespace std::chrono_literals;

namespace {

// Why this machine's sequencer cannot be used; nothing when it opens.
std::optional<std::string> noSequencer() {
    // Looked at before opening, so a machine without the device gets a reason that says what to
    // load.
    if (::access("/dev/snd/seq", F_OK) != 0)
        return "no ALSA sequencer: /dev/snd/seq is missing; load snd-seq to run it";
    snd_seq_t* probe = nullptr;
    const int status = snd_seq_open(&probe, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (status < 0)
        return "no ALSA sequencer: /dev/snd/seq does not open (error " + std::to_string(status) + ": " +
               snd_strerror(status) + ")";
    snd_seq_close(probe);
    return std::nullopt;
}

// Runs the main thread's events until `done` holds; the limit only guards a broken run.
bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10s);
    QTimer guard; // its timeout wakes the wait at the limit
    guard.setSingleShot(true);
    guard.start(10s);
    // The condition is tested before each wait, so one that already holds returns at once. Waiting
    // for more events sleeps while nothing arrives, so on a quiet loop the deadline check would
    // not be reached without the guard timer.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Asked once more, so a condition met by the very last event counts even if the deadline has
    // passed.
    return done();
}

// Another program on the sequencer with one port that others can read.
class Sender {
public:
    Sender() {
        // A constructor cannot return the failure, so the null handle carries it: isReady() is
        // then false and the destructor closes nothing.
        if (snd_seq_open(&sequencer_, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
            sequencer_ = nullptr;
            return;
        }
        snd_seq_set_client_name(sequencer_, "Quorvane test sender");
        port_ = snd_seq_create_simple_port(sequencer_, "Test keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~Sender() {
        if (sequencer_)
            snd_seq_close(sequencer_);
    }
    // A copy would close the same handle twice.
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool isReady() const { return sequencer_ && port_ >= 0; }
    // Valid while the port exists. After removePort() the port number is -1, so take the id before
    // that.
    std::int32_t id() const { return ALSASequencer::sourceID(snd_seq_client_id(sequencer_), port_); }

    void noteOn(int channel, int note, int velocity) {
        snd_seq_event_t event{};
        snd_seq_ev_set_noteon(&event, channel, note, velocity);
        send(event);
    }
    void controller(int channel, unsigned int controller, int value) {
        snd_seq_event_t event{};
        snd_seq_ev_set_controller(&event, channel, controller, value);
        send(event);
    }
    void program(int channel, int program) {
        snd_seq_event_t event{};
        snd_seq_ev_set_pgmchange(&event, channel, program);
        send(event);
    }
    void sysEx() {
        // The event holds a pointer to these bytes, not the bytes themselves, so the buffer has to
        // last until the event is sent.
        static unsigned char message[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
        snd_seq_event_t event{};
        snd_seq_ev_set_sysex(&event, sizeof message, message);
        send(event);
    }
    void clock() {
        snd_seq_event_t event{};
        event.type = SND_SEQ_EVENT_CLOCK;
        snd_seq_ev_set_fixed(&event);
        send(event);
    }
    // Deletes the port but leaves the client open, so the input has to notice a port that goes
    // away by itself.
    void removePort() {
        snd_seq_delete_simple_port(sequencer_, port_);
        port_ = -1;
    }
    // Clients by that name, as this machine's sequencer lists them.
    std::set<int> clientsNamed(const std::string& name) {
        std::set<int> found;
        snd_seq_client_info_t* info = nullptr;
        snd_seq_client_info_malloc(&info);
        // The query returns the next client above the number held in info, so -1 makes it begin
        // with client 0. It turns negative after the last one.
        snd_seq_client_info_set_client(info, -1);
        while (snd_seq_query_next_client(sequencer_, info) >= 0)
            if (name == snd_seq_client_info_get_name(info))
                found.insert(snd_seq_client_info_get_client(info));
        snd_seq_client_info_free(info);
        return found;
    }

private:
    // Addresses the event to whoever subscribed to the port, and bypasses the queues. The direct
    // output also skips the client's buffer, so nothing needs draining and events leave in the
    // order of the calls.
    void send(snd_seq_event_t& event) {
        snd_seq_ev_set_source(&event, port_);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        EXPECT_GE(snd_seq_event_output_direct(sequencer_, &event), 0);
    }

    snd_seq_t* sequencer_ = nullptr;
    int port_ = -1;
};

// Pairs a message with its source, so one comparison of vectors checks content, order and origin
// together.
struct Heard {
    MIDIMessage message;
    std::optional<MIDISourceInfo> source;
    friend bool operator==(const Heard&, const Heard&) = default;
};

} // namespace

TEST(ALSASequencer, TheRunningInputFollowsAnotherProgramsPortAndHearsItsMessages) {
    if (const auto reason = noSequencer())
        GTEST_SKIP() << *reason;

    // Runs on the real Qt event loop, the one that waitUntil() turns.
    QRVNLiveEngine::QtTimerExecutor executor;
    const auto input = MIDIInput::make(executor, std::make_shared<ALSASequencer>());
    std::vector<Heard> heard;
    input->onMessage = [&](const MIDIMessage& message, const std::optional<MIDISourceInfo>& source) {
        heard.push_back({message, source});
    };
    input->start();
    ASSERT_TRUE(input->isRunning()) << input->lastError().value_or("");

    // Created after the input has started, so its port cannot be in the list made at the start.
    Sender sender;
    ASSERT_TRUE(sender.isReady());
    const MIDISourceInfo testKeys{sender.id(), "Test keys"};
    const auto listed = [&] {
        return std::find(input->sources().begin(), input->sources().end(), testKeys) != input->sources().end();
    };
    ASSERT_TRUE(waitUntil(listed)) << "a port that starts later is listed without a restart";

    // Our own client is found by its name. Without the check for an empty set, the loop below
    // would pass with nothing to compare.
    const std::set<int> ours = sender.clientsNamed("Quorvane");
    ASSERT_FALSE(ours.empty());
    for (const MIDISourceInfo& source : input->sources()) {
        EXPECT_NE(source.id / 256, SND_SEQ_CLIENT_SYSTEM) << source.name;
        EXPECT_FALSE(ours.count(source.id / 256)) << "our own port is never a source: " << source.name;
    }

    sender.noteOn(0, 60, 100);
    // Sent between the notes: if either gave a message, it would be heard before the last three
    // and spoil the comparison below.
    sender.sysEx();
    sender.clock();
    sender.noteOn(0, 60, 0);
    sender.controller(1, 7, 100);
    sender.program(2, 5);
    ASSERT_TRUE(waitUntil([&] { return heard.size() >= 4; }));
    // Channels 0, 1 and 2 are heard as 1, 2 and 3, and the note-on with velocity 0 arrives as a
    // note-off.
    const std::vector<Heard> expected{
        {MIDIMessage::noteOn(1, 60, 100), testKeys},
        {MIDIMessage::noteOff(1, 60), testKeys},
        {MIDIMessage::controlChange(2, 7, 100), testKeys},
        {MIDIMessage::programChange(3, 5), testKeys},
    };
    EXPECT_EQ(heard, expected) << "SysEx and clock give nothing";

    sender.removePort();
    EXPECT_TRUE(waitUntil([&] { return !listed(); })) << "a deleted port leaves the sources";
    input->stop();
    EXPECT_TRUE(input->sources().empty());
}

TEST(ALSASequencer, WithoutASequencerStartReportsALSAsErrorAndGivesUpAfterTenRetries) {
    snd_seq_t* probe = nullptr;
    // The status is kept because the expected error text quotes it.
    const int status = snd_seq_open(&probe, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (status >= 0) {
        snd_seq_close(probe);
        GTEST_SKIP() << "the ALSA sequencer opens here; its failure path runs where it does not";
    }

    QRVNSupport::VirtualTime time;
    const auto input = MIDIInput::make(time, std::make_shared<ALSASequencer>());
    int statusCalls = 0;
    input->onStatusChange = [&] { ++statusCalls; };
    input->start();
    EXPECT_FALSE(input->isRunning());
    EXPECT_EQ(input->lastError(), "MIDI isn't available yet (error " + std::to_string(status) + "). Trying again\u2026");

    // Twenty virtual seconds cover all ten retries. With nothing left scheduled afterwards, the
    // input has really stopped trying and is not just waiting longer.
    time.advance(20s);
    EXPECT_EQ(input->lastError(), "MIDI isn't available on this computer right now. Restart Quorvane to try again.");
    EXPECT_EQ(time.scheduledCount(), 0u);
    EXPECT_EQ(input->retries(), 10);
    EXPECT_GT(statusCalls, 10);
}

// ALSA prints every failed open to standard error; the MIDI status says it instead.
TEST(ALSASequencer, WithoutASequencerTheRetriesWriteNothingToStandardError) {
    snd_seq_t* probe = nullptr;
    if (snd_seq_open(&probe, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) >= 0) {
        snd_seq_close(probe);
        GTEST_SKIP() << "the ALSA sequencer opens here; its failure path runs where it does not";
    }

    // The probe above ran before standard error is redirected, so whatever it printed is not
    // captured. The name must be a writable array because mkstemp replaces the X characters in
    // place.
    char path[] = "/tmp/qrvn-alsa-stderr-XXXXXX";
    const int capture = ::mkstemp(path);
    ASSERT_GE(capture, 0);
    ::unlink(path);
    // Flushed first, so text buffered earlier goes to the real standard error and not into the
    // capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    // Redirects the descriptor itself, which also catches what the ALSA library writes from C.
    ASSERT_GE(::dup2(capture, STDERR_FILENO), 0);
    {
        // The scope ends before standard error is restored, so output from destroying the input is
        // captured too.
        QRVNSupport::VirtualTime time;
        const auto input = MIDIInput::make(time, std::make_shared<ALSASequencer>());
        input->start();
        time.advance(30s);
        EXPECT_EQ(input->retries(), 10);
        EXPECT_EQ(input->lastError(), MIDIInput::givenUpText());
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    // The redirected descriptor and the capture share one file position, which stands after the
    // last byte written, so reading must first go back to the start.
    std::string written;
    std::array<char, 4096> block{};
    ::lseek(capture, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(capture, block.data(), block.size())) > 0;)
        written.append(block.data(), static_cast<std::size_t>(got));
    ::close(capture);
    EXPECT_EQ(written, "");
}
