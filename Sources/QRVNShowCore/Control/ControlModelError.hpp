#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace QRVNShowCore {

// Refusal of a control source made or read with bad values. It has no operator sentence: a
// caller that reports one words it from the case and payload. A read passes it on unwrapped.
class ControlModelError : public std::exception {
public:
    enum class Kind {
        invalidMIDIChannel,
        invalidMIDIData,
        invalidOSCPath,
        emptyKeyboardKey,
        emptyPersistentDeviceIdentity,
    };

    static ControlModelError invalidMIDIChannel(std::uint8_t channel) {
        return ControlModelError(Kind::invalidMIDIChannel, channel, {});
    }
    static ControlModelError invalidMIDIData(std::uint8_t number) {
        return ControlModelError(Kind::invalidMIDIData, number, {});
    }
    static ControlModelError invalidOSCPath(std::string path) {
        return ControlModelError(Kind::invalidOSCPath, 0, std::move(path));
    }
    static ControlModelError emptyKeyboardKey() { return ControlModelError(Kind::emptyKeyboardKey, 0, {}); }
    static ControlModelError emptyPersistentDeviceIdentity() {
        return ControlModelError(Kind::emptyPersistentDeviceIdentity, 0, {});
    }

    Kind kind() const { return kind_; }
    // The channel or number given, for the two MIDI cases.
    std::uint8_t value() const { return value_; }
    // The refused path, unchanged, for invalidOSCPath.
    const std::string& path() const { return path_; }

    // The case name, for logs; not an operator text.
    const char* what() const noexcept override;

    friend bool operator==(const ControlModelError& a, const ControlModelError& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.path_ == b.path_;
    }

private:
    ControlModelError(Kind kind, std::uint8_t value, std::string path)
        : kind_(kind), value_(value), path_(std::move(path)) {}

    Kind kind_;
    std::uint8_t value_;
    std::string path_;
};

} // namespace QRVNShowCore
