#pragma once

#include <cstdint>
#include <string>

namespace QRVNLiveModel {

// One connected MIDI source as the operator sees it. Listed by `id`; 0 when the system could not
// say which source it is, and then its messages arrive without a source.
struct MIDISourceInfo {
    std::int32_t id = 0;
    std::string name; // UTF-8, never empty

    friend bool operator==(const MIDISourceInfo&, const MIDISourceInfo&) = default;
};

} // namespace QRVNLiveModel
