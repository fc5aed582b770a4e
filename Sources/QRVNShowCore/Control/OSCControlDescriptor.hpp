#pragma once

#include "QRVNShowCore/Control/ControlCommandKind.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// An OSC address that fires a binding. Nothing in the show core sends or receives OSC.
struct OSCControlDescriptor {
    // Counted in user-perceived characters.
    static constexpr std::size_t maximumPathCharacters = 256;

    // Stored exactly as given: never trimmed or case-mapped.
    std::string path;
    // A name for people; never tested or changed.
    std::optional<std::string> readableAlias;

    // Throws ControlModelError::invalidOSCPath carrying the path unchanged.
    static OSCControlDescriptor make(std::string path,
                                     std::optional<std::string> readableAlias = std::nullopt);

    // "/qrvn/v1/cue/<lower-case UUID>/fire".
    static std::string cuePath(const QRVNSupport::UUID& cueID);
    // "/qrvn/v1/command/<command name>".
    static std::string commandPath(ControlCommandKind command);

    friend bool operator==(const OSCControlDescriptor& a, const OSCControlDescriptor& b);

    void encode(Encoder& encoder) const;
    static OSCControlDescriptor decode(const Decoder& decoder);

private:
    static bool isValid(std::string_view path);
};

} // namespace QRVNShowCore
