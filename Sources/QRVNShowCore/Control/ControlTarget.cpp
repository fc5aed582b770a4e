/*
 * Codes control targets and reads the identifier out of them. A target is a variant whose index
 * doubles as its Case, and the index also selects the written name. A cue, slot or command puts
 * its bare value under "_0", while a focus target nests a second coded case there. Reading maps
 * the index back to Case and rebuilds the target through the factories.
 */
#include "QRVNShowCore/Control/ControlTarget.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <array>
#include <string_view>

namespace QRVNShowCore {

namespace {
// The order is shared with both Case and the alternatives of Value; a new target kind must take
// the same position in all three.
constexpr std::array<std::string_view, 4> targetCases = {"cue", "command", "slot", "focus"};
constexpr std::array<std::string_view, 1> focusCases = {"presentation"};
} // namespace

void ControlFocusTarget::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(focusCases[0]);
    payload.encode("_0", presentationID);
}

ControlFocusTarget ControlFocusTarget::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(focusCases, "ControlFocusTarget");
    // With a single focus case there is no index to branch on.
    return ControlFocusTarget{found.payload.decode<QRVNSupport::UUID>("_0")};
}

// Cue and slot identifiers come back in the same form, so a caller that must tell them apart also
// needs targetCase().
std::optional<QRVNSupport::UUID> ControlTarget::identifier() const {
    if (const auto* target = std::get_if<CueTarget>(&value_)) {
        return target->id;
    }
    if (const auto* target = std::get_if<SlotTarget>(&value_)) {
        return target->id;
    }
    if (const auto* target = std::get_if<ControlFocusTarget>(&value_)) {
        return target->presentationID;
    }
    return std::nullopt;
}

void ControlTarget::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(targetCases[value_.index()]);
    if (const auto* target = std::get_if<CueTarget>(&value_)) {
        payload.encode("_0", target->id);
    } else if (const auto* kind = std::get_if<ControlCommandKind>(&value_)) {
        payload.encode("_0", *kind);
    } else if (const auto* target = std::get_if<SlotTarget>(&value_)) {
        payload.encode("_0", target->id);
    } else if (const auto* target = std::get_if<ControlFocusTarget>(&value_)) {
        // Gives two levels: {"focus": {"_0": {"presentation": {"_0": id}}}}.
        payload.encode("_0", *target);
    }
}

ControlTarget ControlTarget::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(targetCases, "ControlTarget");
    switch (static_cast<Case>(found.index)) {
    case Case::cue:
        return cue(found.payload.decode<QRVNSupport::UUID>("_0"));
    case Case::command:
        return command(found.payload.decode<ControlCommandKind>("_0"));
    case Case::slot:
        return slot(found.payload.decode<QRVNSupport::UUID>("_0"));
    case Case::focus:
        break;
    }
    // Focus is handled after the switch so that every path returns a value.
    return focus(found.payload.decode<ControlFocusTarget>("_0"));
}

} // namespace QRVNShowCore
