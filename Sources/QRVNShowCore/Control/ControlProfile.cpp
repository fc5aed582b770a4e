/*
 * Compares and codes a whole control profile: its identity, its name, and the nested lists of
 * bindings and pad pages. Each list element brings its own coding and equality, so a change to the
 * stored form of a binding or page changes the profile's too.
 */
#include "QRVNShowCore/Control/ControlProfile.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

bool operator==(const ControlProfile& a, const ControlProfile& b) {
    // Names match by canonical equivalence, while both lists must agree element by element in the
    // same sequence.
    return a.id == b.id && QRVNSupport::Unicode::canonicallyEquivalent(a.name, b.name) &&
           a.bindings == b.bindings && a.padPages == b.padPages;
}

void ControlProfile::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("bindings", bindings);
    object.encode("padPages", padPages);
}

ControlProfile ControlProfile::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ControlProfile profile;
    profile.id = object.decode<QRVNSupport::UUID>("id");
    profile.name = object.decode<std::string>("name");
    profile.bindings = object.decode<std::vector<ControlBinding>>("bindings");
    profile.padPages = object.decode<std::vector<ControlPadPage>>("padPages");
    return profile;
}

} // namespace QRVNShowCore
