/*
 * Compares a binding field by field and codes it as a flat list of six keys, with the nested parts
 * handled by their own codings.
 */
#include "QRVNShowCore/Control/ControlBinding.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

bool operator==(const ControlBinding& a, const ControlBinding& b) {
    return a.id == b.id && QRVNSupport::Unicode::canonicallyEquivalent(a.title, b.title) &&
           a.source == b.source && a.target == b.target && a.behavior == b.behavior &&
           a.isEnabled == b.isEnabled;
}

void ControlBinding::encode(Encoder& encoder) const {
    // Keys appear in the text in this order, so moving a line changes the written output.
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("source", source);
    object.encode("target", target);
    object.encode("behavior", behavior);
    object.encode("isEnabled", isEnabled);
}

ControlBinding ControlBinding::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    // With both "title" and "target" missing, the error names "title", since the first failed read
    // throws.
    auto id = object.decode<QRVNSupport::UUID>("id");
    auto title = object.decode<std::string>("title");
    auto source = object.decode<ControlSourceDescriptor>("source");
    auto target = object.decode<ControlTarget>("target");
    auto behavior = object.decode<ControlBindingBehavior>("behavior");
    // Without a fallback, a missing or null key fails instead of taking the struct's default of
    // true.
    const bool isEnabled = object.decode<bool>("isEnabled");
    return ControlBinding{id, std::move(title), std::move(source), target, behavior, isEnabled};
}

} // namespace QRVNShowCore
