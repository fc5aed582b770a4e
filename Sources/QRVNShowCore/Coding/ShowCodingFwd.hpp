#pragma once

// What a record header of the show core needs to declare its coding: the coders by name, the
// errors, and the text enumerations. The coding itself (ShowCoding.hpp and nlohmann-json) is for
// the .cpp files that read and write.

#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNShowCore/Document/ShowURL.hpp"
#include "QRVNSupport/UUID.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QRVNShowCore {

// Objects keep their keys in insertion order, so a writer's key order is the text's key order.
using Json = nlohmann::ordered_json;

// One step of a coding path: an object key, or an array index.
struct CodingKey {
    std::string stringValue;
    std::optional<std::size_t> intValue;

    static CodingKey key(std::string name) { return {std::move(name), std::nullopt}; }
    static CodingKey index(std::size_t position) { return {{}, position}; }
    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

using CodingPath = std::vector<CodingKey>;

// "acts[0].scenes[2].title"; the empty path is the top level.
std::string codingPathText(const CodingPath& path);

class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string description,
                  std::exception_ptr underlyingError = nullptr);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    // One complete sentence; what() gives the same.
    const std::string& description() const { return description_; }
    // The error that caused this one, if any (a value check, a nested decoding error).
    std::exception_ptr underlyingError() const { return underlying_; }
    // The description followed by the coding path, for logs.
    std::string debugDescription() const;

    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string description_;
    std::exception_ptr underlying_;
};

class EncodingError : public std::exception {
public:
    EncodingError(CodingPath codingPath, std::string description);
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    CodingPath codingPath_;
    std::string description_;
};

class Decoder;
class Encoder;
class KeyedDecoder;
class KeyedEncoder;
struct EnumCase;
template <class T, class Enable = void> struct Coding;

// ---- Enumerations with text raw values ----

// Specialise with: static constexpr std::string_view typeName; static constexpr std::array names.
template <class E> struct EnumCases;

template <class E> constexpr std::string_view rawValue(E value) {
    return EnumCases<E>::names[static_cast<std::size_t>(value)];
}

template <class E> constexpr std::optional<E> enumFromRawValue(std::string_view text) {
    const auto& names = EnumCases<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

template <class E> std::vector<E> allEnumCases() {
    std::vector<E> cases;
    for (std::size_t i = 0; i < EnumCases<E>::names.size(); ++i) {
        cases.push_back(static_cast<E>(i));
    }
    return cases;
}

template <class E, class = void> struct IsRawEnum : std::false_type {};
template <class E>
struct IsRawEnum<E, std::void_t<decltype(EnumCases<E>::names)>> : std::true_type {};

} // namespace QRVNShowCore
