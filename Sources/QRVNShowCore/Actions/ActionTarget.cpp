/*
 * Hashes an action's target and codes it as an object keyed by its case name. The case decides how
 * many ids take part: none has no id, visualLayer has two, and the other cases keep one in first_
 * under "_0".
 */
#include "QRVNShowCore/Actions/ActionTarget.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

namespace {

// Indexed by Case when writing and cast back to it when reading, so the order must match the enum.
constexpr std::array<std::string_view, 7> targetNames = {"none",           "destination", "audioBus", "visualLayer",
                                                         "providerPlayer", "timer",       "control"};

// Feeds the seed's own shifted bits back in, so the order of calls matters: swapping a
// visualLayer's two ids generally gives another hash.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

} // namespace

// Starts from the case's position, so a timer (5) and a control (6) with the same id begin from
// different seeds. Only ids the case carries are mixed in; none hashes to 0.
std::size_t ActionTarget::hash() const {
    std::size_t seed = static_cast<std::size_t>(case_);
    if (case_ != Case::none) {
        combine(seed, std::hash<QRVNSupport::UUID>()(first_));
    }
    if (case_ == Case::visualLayer) {
        combine(seed, std::hash<QRVNSupport::UUID>()(second_));
    }
    return seed;
}

void ActionTarget::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(targetNames[static_cast<std::size_t>(case_)]);
    switch (case_) {
    case Case::none:
        break;
    case Case::visualLayer:
        payload.encode("destinationID", first_);
        payload.encode("layerID", second_);
        break;
    default:
        payload.encode("_0", first_);
        break;
    }
}

ActionTarget ActionTarget::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(targetNames, "ActionTarget");
    const auto targetCase = static_cast<Case>(found.index);
    switch (targetCase) {
    case Case::none:
        return none();
    case Case::visualLayer: {
        // Read into a local first because C++ leaves the evaluation order of arguments open; this
        // way a bad destinationID is always met before a bad layerID.
        const auto destinationID = found.payload.decode<QRVNSupport::UUID>("destinationID");
        return visualLayer(destinationID, found.payload.decode<QRVNSupport::UUID>("layerID"));
    }
    default:
        return ActionTarget(targetCase, found.payload.decode<QRVNSupport::UUID>("_0"));
    }
}

} // namespace QRVNShowCore
