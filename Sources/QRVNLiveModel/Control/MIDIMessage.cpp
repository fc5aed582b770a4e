/*
 * Decodes raw MIDI bytes in a single pass, keeping the current status byte and up to two data
 * bytes until a message is complete. Status bytes set the state, and data bytes fill the pending
 * message. All of this state is local to one call, so neither a message split over two buffers nor
 * a running status carries over to the next call.
 */
#include "QRVNLiveModel/Control/MIDIMessage.hpp"

namespace QRVNLiveModel {

std::vector<MIDIMessage> MIDIMessage::parse(const std::vector<std::uint8_t>& bytes) {
    return parse(bytes.data(), bytes.size());
}

std::vector<MIDIMessage> MIDIMessage::parse(const std::uint8_t* bytes, std::size_t count) {
    std::vector<MIDIMessage> messages;
    // Kept after a message completes, so later data bytes can reuse it: 90 3C 64 3E 64 gives two
    // note-ons on channel 1.
    std::uint8_t runningStatus = 0; // 0: none
    bool inSystemExclusive = false;
    bool skippingSystemCommonData = false;
    std::uint8_t pending[2] = {0, 0};
    std::size_t pendingCount = 0;

    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte >= 0xF8)
            continue; // real-time: may interleave with anything, changes nothing
        if (inSystemExclusive) {
            if (byte == 0xF7)
                inSystemExclusive = false;
            continue;
        }
        if (byte >= 0x80) {
            // Any status byte ends what came before; a half-read message is dropped rather than
            // completed with a status byte as data.
            pendingCount = 0;
            skippingSystemCommonData = false;
            if (byte == 0xF0) {
                inSystemExclusive = true;
                runningStatus = 0;
            } else if (byte >= 0xF1) {
                // The data bytes that follow belong to this system message and must not be read as
                // channel data.
                skippingSystemCommonData = true;
                runningStatus = 0;
            } else {
                runningStatus = byte;
            }
            continue;
        }
        if (skippingSystemCommonData || runningStatus == 0)
            continue;

        pending[pendingCount++] = byte;
        const std::uint8_t high = runningStatus & 0xF0;
        // Program change and channel pressure carry one data byte, the rest two. Kinds that yield
        // no message still need the right length, or the bytes after them would be misread.
        const std::size_t needed = (high == 0xC0 || high == 0xD0) ? 1 : 2;
        if (pendingCount < needed)
            continue;
        pendingCount = 0;
        const std::int64_t channel = (runningStatus & 0x0F) + 1;
        const std::int64_t first = pending[0];
        const std::int64_t second = pending[1];
        switch (high) {
        case 0x90:
            // A note-on with velocity 0 means note-off in MIDI.
            messages.push_back(second == 0 ? noteOff(channel, first) : noteOn(channel, first, second));
            break;
        case 0x80:
            messages.push_back(noteOff(channel, first));
            break;
        case 0xB0:
            messages.push_back(controlChange(channel, first, second));
            break;
        case 0xC0:
            messages.push_back(programChange(channel, first));
            break;
        default: // polyphonic pressure, channel pressure, pitch bend
            break;
        }
    }
    return messages;
}

} // namespace QRVNLiveModel
