#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNSupport {

// The one identifier type: written as 36 upper-case characters, read in either case.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default; // the nil UUID
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A random version 4 UUID from the kernel's generator.
    static UUID random();
    // 8-4-4-4-12 hexadecimal digits in either case; anything else gives no value.
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const { return bytes_; }
    bool isNil() const { return *this == UUID(); }

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

} // namespace QRVNSupport

template <> struct std::hash<QRVNSupport::UUID> {
    std::size_t operator()(const QRVNSupport::UUID& uuid) const noexcept;
};
