// Any bytes as MIDI input: the parser never fails, every message it reads is a well-formed
// channel message, real-time bytes change nothing wherever they fall, and the matcher and the
// learning rule take every message.
#include "QRVNLiveModel/Control/MIDIMatcher.hpp"
#include "QRVNLiveModel/Control/MIDIMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace QRVNLiveModel;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool isDataValue(std::int64_t value) { return value >= 0 && value <= 0x7F; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<MIDIMessage> messages = MIDIMessage::parse(data, size);
    // Each message takes at least a status or data byte and one data byte.
    check(messages.size() <= size);
    for (const MIDIMessage& message : messages) {
        check(message.channel >= 1 && message.channel <= 16);
        check(isDataValue(message.number) && isDataValue(message.value));
        if (message.kind == MIDIMessage::Case::noteOn)
            check(message.value > 0);
    }

    std::vector<std::uint8_t> withoutRealTime;
    std::vector<std::uint8_t> withClock;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] < 0xF8) {
            withoutRealTime.push_back(data[i]);
            withClock.push_back(data[i]);
            withClock.push_back(0xF8);
        }
    }
    check(MIDIMessage::parse(withoutRealTime) == messages);
    check(MIDIMessage::parse(withClock) == messages);

    MIDISettings settings;
    MIDIMatcher matcher;
    for (const MIDIMessage& message : messages) {
        if (const auto trigger = MIDIMatcher::learnableTrigger(message))
            settings.bind(MIDIAction::go, *trigger);
        check(matcher.actions(message, settings).size() <= 1);
    }
    return 0;
}
