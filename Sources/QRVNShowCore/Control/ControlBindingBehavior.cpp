/*
 * Compares and codes the four ways a binding can read its input. Both payload fields are present
 * in every value, and behaviorCase says which one counts: trigger for momentary, minimum for
 * velocity, neither for the others. Writing emits just the field that counts, and reading goes
 * through the factories, which give the unused field its default.
 */
#include "QRVNShowCore/Control/ControlBindingBehavior.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

namespace {
// Indexed by Case when writing and cast back to Case when reading, so the order must match the
// enum: velocity is 2 in both.
constexpr std::array<std::string_view, 4> caseNames = {"momentary", "toggle", "velocity", "continuous"};
}

bool operator==(const ControlBindingBehavior& a, const ControlBindingBehavior& b) {
    if (a.behaviorCase != b.behaviorCase) {
        return false;
    }
    switch (a.behaviorCase) {
    case ControlBindingBehavior::Case::momentary:
        return a.trigger == b.trigger;
    case ControlBindingBehavior::Case::velocity:
        return a.minimum == b.minimum;
    case ControlBindingBehavior::Case::toggle:
    case ControlBindingBehavior::Case::continuous:
        // Leftover fields do not count: two toggles with minimum 0 and 64 are equal.
        break;
    }
    return true;
}

void ControlBindingBehavior::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(caseNames[static_cast<std::size_t>(behaviorCase)]);
    if (behaviorCase == Case::momentary) {
        payload.encode("trigger", trigger);
    } else if (behaviorCase == Case::velocity) {
        payload.encode("minimum", minimum);
    }
}

ControlBindingBehavior ControlBindingBehavior::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(caseNames, "ControlBindingBehavior");
    switch (static_cast<Case>(found.index)) {
    case Case::momentary:
        return momentary(found.payload.decode<ControlTriggerPhase>("trigger"));
    case Case::toggle:
        return toggle();
    case Case::velocity:
        return velocity(found.payload.decode<std::uint8_t>("minimum"));
    case Case::continuous:
        break;
    }
    return continuous();
}

} // namespace QRVNShowCore
