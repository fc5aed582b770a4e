#pragma once

// What a record header needs to declare its show.json coding: the reader and writer by name, the
// error, and the text enumerations. The coding itself (ShowJSON.hpp and nlohmann-json) is for the
// .cpp files that read and write.

#include "QRVNSupport/Shared.hpp"
#include "QRVNSupport/UUID.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace QRVNLiveModel {

using JSON = nlohmann::json;

// One step of a coding path: an object key or a list position.
using CodingPathItem = std::variant<std::string, std::size_t>;

// A reading or writing failure of show.json, with the path from the top of the document.
class ShowJSONError : public std::runtime_error {
public:
    enum class Kind {
        dataCorrupted, // not JSON, bad UUID, unknown raw value, number out of range
        keyNotFound,   // a required key is missing
        valueNotFound, // a required key holds null
        typeMismatch,  // a value of the wrong form, or a payload enumeration without exactly one case
        invalidValue,  // writing: a number that is not finite
    };

    ShowJSONError(Kind kind, std::vector<CodingPathItem> codingPath, std::string description,
                  std::string typeName = {});

    Kind kind() const { return kind_; }
    const std::vector<CodingPathItem>& codingPath() const { return codingPath_; }
    // The sentence that says what was wrong, without the path.
    const std::string& description() const { return description_; }
    // The path as text: sections[0].cues[2].kind
    std::string pathText() const;
    // The type that could not be read, where the failure names one ("CueKind"); else empty.
    const std::string& typeName() const { return typeName_; }

private:
    Kind kind_;
    std::vector<CodingPathItem> codingPath_;
    std::string description_;
    std::string typeName_;
};

// Text enumerations specialise this with typeName and rawValues (indexed by the enumerator value).
template <class E> struct RawEnum;

template <class E>
concept RawEnumeration = std::is_enum_v<E> && requires {
    RawEnum<E>::typeName;
    RawEnum<E>::rawValues;
};

template <RawEnumeration E> constexpr std::string_view rawValue(E value) {
    return RawEnum<E>::rawValues[static_cast<std::size_t>(value)];
}

template <RawEnumeration E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& values = RawEnum<E>::rawValues;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == text)
            return static_cast<E>(i);
    return std::nullopt;
}

template <RawEnumeration E> constexpr auto allCases() {
    std::array<E, RawEnum<E>::rawValues.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

class ShowJSONReader;
class ShowJSONWriter;

} // namespace QRVNLiveModel
