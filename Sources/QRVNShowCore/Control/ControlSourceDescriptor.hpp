#pragma once

#include "QRVNShowCore/Control/ClickerControlDescriptor.hpp"
#include "QRVNShowCore/Control/KeyboardControlDescriptor.hpp"
#include "QRVNShowCore/Control/MIDIControlDescriptor.hpp"
#include "QRVNShowCore/Control/OSCControlDescriptor.hpp"
#include "QRVNShowCore/Control/PadControlDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <cstddef>
#include <functional>
#include <utility>
#include <variant>

namespace QRVNShowCore {

// The control that triggers one binding of a control profile. Codes as {"keyboard": {"_0": {...}}}.
struct ControlSourceDescriptor {
    using Value = std::variant<KeyboardControlDescriptor, ClickerControlDescriptor, MIDIControlDescriptor,
                               OSCControlDescriptor, PadControlDescriptor>;
    Value value;

    ControlSourceDescriptor(KeyboardControlDescriptor descriptor) : value(std::move(descriptor)) {}
    ControlSourceDescriptor(ClickerControlDescriptor descriptor) : value(std::move(descriptor)) {}
    ControlSourceDescriptor(MIDIControlDescriptor descriptor) : value(std::move(descriptor)) {}
    ControlSourceDescriptor(OSCControlDescriptor descriptor) : value(std::move(descriptor)) {}
    ControlSourceDescriptor(PadControlDescriptor descriptor) : value(descriptor) {}

    // The pad descriptor when the source is a pad, else null.
    const PadControlDescriptor* pad() const { return std::get_if<PadControlDescriptor>(&value); }

    // Agrees with ==: texts hash by their composed form, modifiers as a set.
    std::size_t hash() const;

    friend bool operator==(const ControlSourceDescriptor&, const ControlSourceDescriptor&) = default;

    void encode(Encoder& encoder) const;
    static ControlSourceDescriptor decode(const Decoder& decoder);
};

} // namespace QRVNShowCore

template <> struct std::hash<QRVNShowCore::ControlSourceDescriptor> {
    std::size_t operator()(const QRVNShowCore::ControlSourceDescriptor& source) const noexcept {
        return source.hash();
    }
};
