/*
 * Checks, builds, compares and codes OSC sources, and forms the paths that address a cue or a
 * command. make() is the gate for new and decoded paths alike and either keeps the path untouched
 * or throws. The path helpers return plain strings, which a caller turns into a descriptor through
 * make().
 */
#include "QRVNShowCore/Control/OSCControlDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Control/ControlModelError.hpp"
#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

bool OSCControlDescriptor::isValid(std::string_view path) {
    namespace Unicode = QRVNSupport::Unicode;
    if (path.empty()) {
        return false;
    }
    // A "/" followed by a combining mark is another character, so the first character is taken whole.
    const std::vector<std::string> characters = Unicode::characters(path);
    if (characters.empty() || characters.front() != "/") {
        return false;
    }
    // The leading "/" counts too: 256 characters pass and 257 do not, however many bytes they
    // take.
    if (characters.size() > maximumPathCharacters) {
        return false;
    }
    // Refuses an empty segment inside the path, as in "/a//b"; "/" alone and a single trailing
    // slash pass.
    if (path.find("//") != std::string_view::npos) {
        return false;
    }
    // Goes by code point, not by character, because a format mark such as a zero-width joiner can
    // sit inside one user-perceived character.
    for (const char32_t scalar : Unicode::toUTF32(path)) {
        if (Unicode::isWhitespaceOrNewline(scalar) || Unicode::isControlOrFormat(scalar)) {
            return false;
        }
    }
    return true;
}

OSCControlDescriptor OSCControlDescriptor::make(std::string path, std::optional<std::string> readableAlias) {
    if (!isValid(path)) {
        // isValid() only viewed the path, so it is still intact here and can be moved into the
        // error.
        throw ControlModelError::invalidOSCPath(std::move(path));
    }
    return OSCControlDescriptor{std::move(path), std::move(readableAlias)};
}

std::string OSCControlDescriptor::cuePath(const QRVNSupport::UUID& cueID) {
    // Lower-casing fixes one spelling for each cue, which matters because path comparison is
    // case-sensitive.
    return "/qrvn/v1/cue/" + QRVNSupport::Unicode::lowercased(cueID.string()) + "/fire";
}

std::string OSCControlDescriptor::commandPath(ControlCommandKind command) {
    // The command name keeps its capitals, as in "/qrvn/v1/command/toggleHold".
    return "/qrvn/v1/command/" + std::string(rawValue(command));
}

bool operator==(const OSCControlDescriptor& a, const OSCControlDescriptor& b) {
    namespace Unicode = QRVNSupport::Unicode;
    if (!Unicode::canonicallyEquivalent(a.path, b.path) ||
        a.readableAlias.has_value() != b.readableAlias.has_value()) {
        return false;
    }
    // Both aliases are present or both absent by now, so testing one is enough before reading the
    // two.
    return !a.readableAlias || Unicode::canonicallyEquivalent(*a.readableAlias, *b.readableAlias);
}

void OSCControlDescriptor::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("path", path);
    object.encodeIfPresent("readableAlias", readableAlias);
}

OSCControlDescriptor OSCControlDescriptor::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    auto path = object.decode<std::string>("path");
    auto alias = object.decodeIfPresent<std::string>("readableAlias");
    return make(std::move(path), std::move(alias));
}

} // namespace QRVNShowCore
