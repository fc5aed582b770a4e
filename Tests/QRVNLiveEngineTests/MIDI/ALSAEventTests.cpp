/*
 * Checks the ALSA sequencer class's static helpers without opening a sequencer: turning an event
 * into MIDI 1 bytes, telling which events mean that clients or ports changed, numbering and naming
 * sources, and choosing which ports count as sources. Small builders make zeroed events and fill
 * in the fields a case needs. Most checks are tables run through one call, where an empty byte
 * vector means that the event is not passed on.
 */
#include "QRVNLiveEngine/MIDI/ALSASequencer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using QRVNLiveEngine::ALSASequencer;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fills the note member of the event's data union, so it suits the types that carry a note.
// Channels count from 0 here, as in ALSA: 15 is MIDI channel 16.
snd_seq_event_t noteEvent(snd_seq_event_type_t type, unsigned char channel, unsigned char note, unsigned char velocity) {
    snd_seq_event_t event{};
    event.type = type;
    event.data.note.channel = channel;
    event.data.note.note = note;
    event.data.note.velocity = velocity;
    return event;
}

// Fills the control member of the same union. The value is signed because pitch bend runs from
// -8192 to 8191; types without a parameter number, such as program change, get 0 for it.
snd_seq_event_t controlEvent(snd_seq_event_type_t type, unsigned char channel, unsigned int param, int value) {
    snd_seq_event_t event{};
    event.type = type;
    event.data.control.channel = channel;
    event.data.control.param = param;
    event.data.control.value = value;
    return event;
}

snd_seq_event_t plainEvent(snd_seq_event_type_t type) {
    snd_seq_event_t event{};
    event.type = type;
    return event;
}

} // namespace

// The status byte joins the message type and the channel: a note-off on channel index 9 is 0x80 +
// 9 = 0x89. Program change and channel pressure have one data byte, the others two. Pitch bend is
// shifted by 8192 and split into 7-bit halves, low half first: 0 becomes 8192, sent as 0x00 0x40,
// and 8191 becomes 16383, sent as 0x7F 0x7F.
TEST(ALSAEventBytes, ChannelMessagesBecomeMIDI1BytesWithTheirStatus) {
    const struct {
        const char* what;
        snd_seq_event_t event;
        Bytes bytes;
    } cases[] = {
        {"note-on", noteEvent(SND_SEQ_EVENT_NOTEON, 0, 60, 100), {0x90, 60, 100}},
        {"note-on at velocity 0 stays a note-on", noteEvent(SND_SEQ_EVENT_NOTEON, 0, 60, 0), {0x90, 60, 0}},
        {"note-on on channel 16", noteEvent(SND_SEQ_EVENT_NOTEON, 15, 127, 1), {0x9F, 127, 1}},
        {"note-off", noteEvent(SND_SEQ_EVENT_NOTEOFF, 9, 36, 64), {0x89, 36, 64}},
        {"key pressure", noteEvent(SND_SEQ_EVENT_KEYPRESS, 2, 61, 30), {0xA2, 61, 30}},
        {"control change", controlEvent(SND_SEQ_EVENT_CONTROLLER, 1, 7, 127), {0xB1, 7, 127}},
        {"program change", controlEvent(SND_SEQ_EVENT_PGMCHANGE, 3, 0, 5), {0xC3, 5}},
        {"channel pressure", controlEvent(SND_SEQ_EVENT_CHANPRESS, 4, 0, 90), {0xD4, 90}},
        {"pitch bend centre", controlEvent(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), {0xE0, 0x00, 0x40}},
        {"pitch bend lowest", controlEvent(SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192), {0xE0, 0x00, 0x00}},
        {"pitch bend highest", controlEvent(SND_SEQ_EVENT_PITCHBEND, 5, 0, 8191), {0xE5, 0x7F, 0x7F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ALSASequencer::bytes(c.event), c.bytes) << c.what;
}

// Numbers that do not fit are refused rather than cut down: 128 masked to 7 bits would pass as 0,
// and -1 as 127. The limits are tried one step past the last valid value, so pitch bend 8192 would
// need 16384, one more than 14 bits hold. The duration note and the 14-bit controller carry valid
// numbers, so it is their type that rules them out.
TEST(ALSAEventBytes, EveryOtherEventAndNumbersOutOfRangeGiveNothing) {
    const struct {
        const char* what;
        snd_seq_event_t event;
    } cases[] = {
        {"SysEx", plainEvent(SND_SEQ_EVENT_SYSEX)},
        {"clock", plainEvent(SND_SEQ_EVENT_CLOCK)},
        {"start", plainEvent(SND_SEQ_EVENT_START)},
        {"continue", plainEvent(SND_SEQ_EVENT_CONTINUE)},
        {"stop", plainEvent(SND_SEQ_EVENT_STOP)},
        {"active sensing", plainEvent(SND_SEQ_EVENT_SENSING)},
        {"song position", controlEvent(SND_SEQ_EVENT_SONGPOS, 0, 0, 10)},
        {"note with a duration", noteEvent(SND_SEQ_EVENT_NOTE, 0, 60, 100)},
        {"14-bit controller", controlEvent(SND_SEQ_EVENT_CONTROL14, 0, 7, 1000)},
        {"non-registered parameter", controlEvent(SND_SEQ_EVENT_NONREGPARAM, 0, 1, 2)},
        {"registered parameter", controlEvent(SND_SEQ_EVENT_REGPARAM, 0, 1, 2)},
        {"port start announcement", plainEvent(SND_SEQ_EVENT_PORT_START)},
        {"client exit announcement", plainEvent(SND_SEQ_EVENT_CLIENT_EXIT)},
        {"channel above 16", noteEvent(SND_SEQ_EVENT_NOTEON, 16, 60, 100)},
        {"note above 127", noteEvent(SND_SEQ_EVENT_NOTEON, 0, 128, 100)},
        {"controller above 127", controlEvent(SND_SEQ_EVENT_CONTROLLER, 0, 128, 1)},
        {"controller value above 127", controlEvent(SND_SEQ_EVENT_CONTROLLER, 0, 7, 128)},
        {"negative controller value", controlEvent(SND_SEQ_EVENT_CONTROLLER, 0, 7, -1)},
        {"program above 127", controlEvent(SND_SEQ_EVENT_PGMCHANGE, 0, 0, 128)},
        {"pitch bend above the range", controlEvent(SND_SEQ_EVENT_PITCHBEND, 0, 0, 8192)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ALSASequencer::bytes(c.event), Bytes{}) << c.what;
}

TEST(ALSAEventBytes, OnlyClientAndPortLifeEventsAreSetupChanges) {
    const struct {
        snd_seq_event_type_t type;
        bool setupChange;
    } cases[] = {
        {SND_SEQ_EVENT_CLIENT_START, true},     {SND_SEQ_EVENT_CLIENT_EXIT, true},
        {SND_SEQ_EVENT_CLIENT_CHANGE, true},    {SND_SEQ_EVENT_PORT_START, true},
        {SND_SEQ_EVENT_PORT_EXIT, true},        {SND_SEQ_EVENT_PORT_CHANGE, true},
        // Our own subscriptions announce themselves; following them would reconnect forever.
        {SND_SEQ_EVENT_PORT_SUBSCRIBED, false}, {SND_SEQ_EVENT_PORT_UNSUBSCRIBED, false},
        {SND_SEQ_EVENT_NOTEON, false},
    };
    // The event type is an unsigned char, which would print as a character without the cast.
    for (const auto& c : cases)
        EXPECT_EQ(ALSASequencer::isSetupChange(plainEvent(c.type)), c.setupChange) << int(c.type);
}

TEST(ALSASources, IdIsClientTimes256PlusPortAndNamesFallBackToClientThenMIDIDevice) {
    // 129 * 256 + 3 = 33027. Ports up to 255 stay below the next client's first id, as 191 * 256 +
    // 255 = 49151 and client 192 starts at 49152, so dividing by 256 gives the client back.
    EXPECT_EQ(ALSASequencer::sourceID(20, 0), 5120);
    EXPECT_EQ(ALSASequencer::sourceID(129, 3), 33027);
    EXPECT_EQ(ALSASequencer::sourceID(191, 255), 49151);

    EXPECT_EQ(ALSASequencer::sourceName("Keys MIDI 1", "Keys"), "Keys MIDI 1");
    EXPECT_EQ(ALSASequencer::sourceName("", "Keys"), "Keys");
    EXPECT_EQ(ALSASequencer::sourceName("", ""), "MIDI device");
}

TEST(ALSASources, OnlyOtherProgramsPortsThatCanBeReadAndSubscribedAreListed) {
    // A source needs both bits, one for reading and one for subscribing; the rows with a single
    // bit are refused.
    constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    // Differs from client 20 and from the System client, so each refused row has a single reason.
    // The last two rows have the right capabilities and fail on the client number alone.
    constexpr int own = 128;
    const struct {
        const char* what;
        int client;
        unsigned int capabilities;
        bool listed;
    } cases[] = {
        {"readable and subscribable", 20, readable, true},
        {"also writable", 20, readable | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, true},
        {"readable, not subscribable", 20, SND_SEQ_PORT_CAP_READ, false},
        {"subscribable, not readable", 20, SND_SEQ_PORT_CAP_SUBS_READ, false},
        {"a destination only", 20, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, false},
        {"marked not for export", 20, readable | SND_SEQ_PORT_CAP_NO_EXPORT, false},
        {"System", SND_SEQ_CLIENT_SYSTEM, readable, false},
        {"our own client", own, readable, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ALSASequencer::isSource(c.client, own, c.capabilities), c.listed) << c.what;
}
