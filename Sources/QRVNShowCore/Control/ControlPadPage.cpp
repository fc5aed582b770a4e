/*
 * Compares and codes on-screen pads and the pages that hold them. A page writes its slots as a
 * nested list and each slot nests its target, so a page carries everything its pads operate. The
 * key strings are repeated in each encode and decode pair and must change together.
 */
#include "QRVNShowCore/Control/ControlPadPage.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

bool operator==(const ControlPadSlot& a, const ControlPadSlot& b) {
    // Canonical equivalence makes "é" as one code point equal to "e" plus a combining accent.
    return a.id == b.id && QRVNSupport::Unicode::canonicallyEquivalent(a.title, b.title) &&
           a.order == b.order && a.target == b.target;
}

void ControlPadSlot::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("order", order);
    object.encode("target", target);
}

ControlPadSlot ControlPadSlot::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    auto id = object.decode<QRVNSupport::UUID>("id");
    auto title = object.decode<std::string>("title");
    auto order = object.decode<SortRank>("order");
    auto target = object.decode<ControlTarget>("target");
    // ControlTarget has no default constructor, so a slot cannot be created first and filled later
    // as a page is; these values follow the struct's field order.
    return ControlPadSlot{id, std::move(title), std::move(order), target};
}

bool operator==(const ControlPadPage& a, const ControlPadPage& b) {
    // Slots compare by position: the same pads listed in another sequence make the pages unequal,
    // even if their order ranks are unchanged.
    return a.id == b.id && QRVNSupport::Unicode::canonicallyEquivalent(a.title, b.title) &&
           a.order == b.order && a.isFavoritesEmergency == b.isFavoritesEmergency && a.slots == b.slots;
}

void ControlPadPage::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("order", order);
    object.encode("isFavoritesEmergency", isFavoritesEmergency);
    object.encode("slots", slots);
}

ControlPadPage ControlPadPage::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ControlPadPage page;
    page.id = object.decode<QRVNSupport::UUID>("id");
    page.title = object.decode<std::string>("title");
    page.order = object.decode<SortRank>("order");
    page.isFavoritesEmergency = object.decode<bool>("isFavoritesEmergency");
    page.slots = object.decode<std::vector<ControlPadSlot>>("slots");
    return page;
}

} // namespace QRVNShowCore
