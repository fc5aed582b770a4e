/*
 * Hashes and codes the variant that holds one of five kinds of control source. The variant index
 * drives all of it: it seeds the hash, picks the case name on writing, and is matched by the
 * name's position on reading. The chosen descriptor then codes itself under "_0", so the checks
 * its own decode makes apply here too.
 */
#include "QRVNShowCore/Control/ControlSourceDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/UnicodeText.hpp"

#include <array>
#include <string_view>

namespace QRVNShowCore {

namespace {

// Must follow the order of the alternatives in Value and the case numbers in decode: "midi" is 2
// in all three.
constexpr std::array<std::string_view, 5> caseNames = {"keyboard", "clicker", "midi", "osc", "pad"};

// The running seed is shifted into each step, so the sequence of fields matters: swapping page and
// slot identifiers normally gives another hash. Unsigned overflow simply wraps.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The descriptors compare text by canonical equivalence, so a plain byte hash would give equal
// sources different hashes and break lookups.
std::size_t textHash(const std::string& text) {
    return QRVNSupport::Unicode::canonicalHash(text);
}

} // namespace

std::size_t ControlSourceDescriptor::hash() const {
    std::size_t seed = value.index();
    if (const auto* keyboard = std::get_if<KeyboardControlDescriptor>(&value)) {
        seed = combine(seed, textHash(keyboard->key));
        std::size_t mask = 0;
        for (const ControlModifier modifier : keyboard->modifiers) {
            // One bit per modifier: command (0) with shift (3) gives 1 | 8 = 9.
            mask |= std::size_t{1} << static_cast<unsigned>(modifier);
        }
        seed = combine(seed, mask);
    } else if (const auto* clicker = std::get_if<ClickerControlDescriptor>(&value)) {
        seed = combine(seed, textHash(clicker->persistentDeviceIdentity));
        seed = combine(seed, textHash(clicker->key));
    } else if (const auto* midi = std::get_if<MIDIControlDescriptor>(&value)) {
        seed = combine(seed, textHash(midi->persistentDeviceIdentity));
        // Each field has its own bits, since type and number both fit in eight: channel 1,
        // controlChange (2), number 7 gives 65536 + 512 + 7 = 66055.
        seed = combine(seed, (std::size_t{midi->channel} << 16) |
                                 (static_cast<std::size_t>(midi->messageType) << 8) | midi->number);
    } else if (const auto* osc = std::get_if<OSCControlDescriptor>(&value)) {
        seed = combine(seed, textHash(osc->path));
        // Adding 1 keeps an alias whose hash is 0 apart from a missing alias.
        seed = combine(seed, osc->readableAlias ? textHash(*osc->readableAlias) + 1 : 0);
    } else if (const auto* padSource = std::get_if<PadControlDescriptor>(&value)) {
        seed = combine(seed, std::hash<QRVNSupport::UUID>{}(padSource->pageID));
        seed = combine(seed, std::hash<QRVNSupport::UUID>{}(padSource->slotID));
    }
    return seed;
}

void ControlSourceDescriptor::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(caseNames[value.index()]);
    std::visit([&payload](const auto& descriptor) { payload.encode("_0", descriptor); }, value);
}

ControlSourceDescriptor ControlSourceDescriptor::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(caseNames, "ControlSourceDescriptor");
    switch (found.index) {
    case 0:
        return found.payload.decode<KeyboardControlDescriptor>("_0");
    case 1:
        return found.payload.decode<ClickerControlDescriptor>("_0");
    case 2:
        return found.payload.decode<MIDIControlDescriptor>("_0");
    case 3:
        return found.payload.decode<OSCControlDescriptor>("_0");
    // Index 4, the pad, is the default so that every path returns a value.
    default:
        return found.payload.decode<PadControlDescriptor>("_0");
    }
}

} // namespace QRVNShowCore
