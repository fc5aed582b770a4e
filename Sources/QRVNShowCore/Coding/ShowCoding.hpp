#pragma once

// The show core's JSON coding kit.
//
// A record codes itself with two members; the kit supplies the coding of scalars, lists, optionals,
// UUIDs, dates, URLs and enumerations, keeps keys in the order they are written, and builds every
// decoding error with its coding path:
//
//     struct FadeNote {                                     // an illustration, not a record of the show
//         QRVNSupport::UUID targetCueID;
//         DurationValue fade;
//         std::optional<double> level;                      // absent: key left out
//         friend bool operator==(const FadeNote&, const FadeNote&) = default;
//
//         void encode(Encoder& encoder) const {
//             KeyedEncoder object = encoder.object();
//             object.encode("targetCueID", targetCueID);    // keys come out in the order written
//             object.encode("fade", fade);
//             object.encodeIfPresent("level", level);       // never writes null
//         }
//         static FadeNote decode(const Decoder& decoder) {
//             const KeyedDecoder object = decoder.object(); // not an object: type mismatch
//             FadeNote note;                                // read in key order: the first fault wins
//             note.targetCueID = object.decode<QRVNSupport::UUID>("targetCueID"); // missing or null fails
//             note.fade = object.decode<DurationValue>("fade");
//             note.level = object.decodeIfPresent<double>("level");              // missing or null: none
//             // object.decode("gain", 1.0) gives a default for a missing or null key.
//             return note;
//         }
//     };
//
// Enumerations with text raw values: declare `enum class E` and specialise `EnumCases<E>` with the
// type name and the case names in declaration order (see ActionConcurrencyPolicy.hpp); they then code
// as their case-name string, and rawValue(), enumFromRawValue<E>() and allEnumCases<E>() work.
//
// Enumerations with payloads code as {"caseName": {...}} (see ActionTarget.cpp):
//     const EnumCase found = decoder.decodeCase(Names, "ActionTarget");  // the one-key rule
//     switch (found.index) { ... found.payload.decode<UUID>("_0") ... }
//     KeyedEncoder payload = encoder.encodeCase("destination"); payload.encode("_0", id);
//
// A check after reading (a range, a normalisation) fails with decoder.dataCorrupted(sentence) or
// decoder.dataCorrupted(sentence, std::current_exception()) to wrap the underlying error.
// Entry points: decodeJSON<T>(text), encodeJSON(value), decodeValue<T>(json), encodeValue(value).

#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNShowCore/Document/ShowURL.hpp"
#include "QRVNSupport/Shared.hpp"
#include "QRVNSupport/UUID.hpp"

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QRVNShowCore {

// A node of the path being coded. Nodes live on the stack of the coding calls, so that a path
// costs nothing until an error needs it.
struct CodingPathNode {
    const CodingPathNode* parent = nullptr;
    std::string_view key;          // used when index is none
    std::optional<std::size_t> index;
    bool isRoot = true;

    CodingPath materialize() const;
};


class KeyedDecoder;
struct EnumCase;

// Reads one JSON value at one coding path.
class Decoder {
public:
    explicit Decoder(const Json& value, CodingPathNode node = {}) : value_(&value), node_(node) {}

    const Json& json() const { return *value_; }
    CodingPath codingPath() const { return node_.materialize(); }
    const CodingPathNode& pathNode() const { return node_; }

    // The value as an object; anything else is a type mismatch.
    KeyedDecoder object() const;

    // The value as T; null is refused (use std::optional<T> to allow it).
    template <class T> T decode() const;

    // Scalars, strict: a Boolean is only true or false, an integer has no fraction and fits T,
    // a number is finite.
    bool decodeBool() const;
    std::string decodeString() const;
    double decodeDouble() const;
    template <class Int> Int decodeInteger() const;

    // An enumeration with payloads: exactly one key of the object must be a case name (other keys
    // are ignored), and its value must be an object.
    EnumCase decodeCase(const std::string_view* caseNames, std::size_t caseCount,
                        std::string_view typeName) const;
    template <std::size_t N>
    EnumCase decodeCase(const std::array<std::string_view, N>& caseNames, std::string_view typeName) const;

    [[noreturn]] void typeMismatch(std::string_view expected) const;
    [[noreturn]] void valueNotFound(std::string_view expected) const;
    [[noreturn]] void dataCorrupted(std::string description, std::exception_ptr underlying = nullptr) const;

private:
    std::int64_t integerValue(std::int64_t minimum, std::int64_t maximum, std::string_view typeName) const;

    const Json* value_;
    CodingPathNode node_;
};

// Reads the keys of one JSON object.
class KeyedDecoder {
public:
    KeyedDecoder(const Json& object, CodingPathNode node) : object_(&object), node_(node) {}

    const Json& json() const { return *object_; }
    CodingPath codingPath() const { return node_.materialize(); }

    bool contains(std::string_view key) const;
    // Present and not null.
    bool hasValue(std::string_view key) const;

    // A required key: missing fails with keyNotFound, null with valueNotFound.
    template <class T> T decode(std::string_view key) const;
    // An optional key: missing and null both give none.
    template <class T> std::optional<T> decodeIfPresent(std::string_view key) const;
    // A key with a default: missing and null both give the fallback.
    template <class T> T decode(std::string_view key, T fallback) const;

    // The decoder of a required key's value (null allowed), for values read by hand.
    Decoder decoder(std::string_view key) const;

    [[noreturn]] void dataCorrupted(std::string description, std::exception_ptr underlying = nullptr) const;

private:
    const Json* find(std::string_view key) const;
    [[noreturn]] void keyNotFound(std::string_view key) const;

    const Json* object_;
    CodingPathNode node_;
};

struct EnumCase {
    std::size_t index;
    KeyedDecoder payload;
};

class KeyedEncoder;

// Writes one JSON value at one coding path.
class Encoder {
public:
    explicit Encoder(Json& value, CodingPathNode node = {}) : value_(&value), node_(node) {}

    Json& json() { return *value_; }
    CodingPath codingPath() const { return node_.materialize(); }
    const CodingPathNode& pathNode() const { return node_; }

    // Makes the value an empty object and returns its writer.
    KeyedEncoder object();
    // Makes the value {"caseName": {}} and returns the writer of the inner object.
    KeyedEncoder encodeCase(std::string_view caseName);

    template <class T> void encode(const T& value);
    void encodeBool(bool value) { *value_ = value; }
    void encodeString(std::string_view value) { *value_ = std::string(value); }
    // Refuses a number that is not finite.
    void encodeDouble(double value);
    void encodeInteger(std::int64_t value) { *value_ = value; }
    void encodeUnsigned(std::uint64_t value) { *value_ = value; }

    [[noreturn]] void invalidValue(std::string description) const;

private:
    Json* value_;
    CodingPathNode node_;
};

class KeyedEncoder {
public:
    KeyedEncoder(Json& object, CodingPathNode node) : object_(&object), node_(node) {}

    template <class T> void encode(std::string_view key, const T& value);
    // Leaves the key out when the value is absent.
    template <class T> void encodeIfPresent(std::string_view key, const std::optional<T>& value);

private:
    Json* object_;
    CodingPathNode node_;
};

// ---- Entry points ----

// Parses JSON text; text that is not JSON, or nests deeper than QRVNSupport::JSONNesting::maximumDepth,
// is a dataCorrupted error at the top level. A number written with a fraction or an exponent that is
// exactly a whole number within 64 bits ("24.0", "1e2") is held as an integer.
Json parseJSON(std::string_view text);
// Compact JSON text; a text value that is not UTF-8 is an encoding error.
std::string writeJSON(const Json& json);

template <class T> T decodeValue(const Json& json) {
    return Decoder(json).decode<T>();
}
template <class T> Json encodeValue(const T& value) {
    Json json;
    Encoder(json).encode(value);
    return json;
}
template <class T> T decodeJSON(std::string_view text) {
    const Json json = parseJSON(text);
    return decodeValue<T>(json);
}
template <class T> std::string encodeJSON(const T& value) {
    return writeJSON(encodeValue(value));
}

// ---- Codings of the kit's own types ----

template <class T, class Enable> struct Coding {
    // Records: static T decode(const Decoder&) and void encode(Encoder&) const.
    static T decode(const Decoder& decoder) { return T::decode(decoder); }
    static void encode(Encoder& encoder, const T& value) { value.encode(encoder); }
};

template <> struct Coding<bool> {
    static bool decode(const Decoder& decoder) { return decoder.decodeBool(); }
    static void encode(Encoder& encoder, bool value) { encoder.encodeBool(value); }
};

template <> struct Coding<std::string> {
    static std::string decode(const Decoder& decoder) { return decoder.decodeString(); }
    static void encode(Encoder& encoder, const std::string& value) { encoder.encodeString(value); }
};

template <> struct Coding<double> {
    static double decode(const Decoder& decoder) { return decoder.decodeDouble(); }
    static void encode(Encoder& encoder, double value) { encoder.encodeDouble(value); }
};

template <class Int>
struct Coding<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
    static Int decode(const Decoder& decoder) { return decoder.decodeInteger<Int>(); }
    static void encode(Encoder& encoder, Int value) {
        if constexpr (std::is_signed_v<Int>) {
            encoder.encodeInteger(value);
        } else {
            encoder.encodeUnsigned(value);
        }
    }
};

template <> struct Coding<QRVNSupport::UUID> {
    static QRVNSupport::UUID decode(const Decoder& decoder);
    static void encode(Encoder& encoder, const QRVNSupport::UUID& value);
};

template <> struct Coding<ShowDate> {
    static ShowDate decode(const Decoder& decoder);
    static void encode(Encoder& encoder, const ShowDate& value);
};

template <> struct Coding<ShowURL> {
    static ShowURL decode(const Decoder& decoder);
    static void encode(Encoder& encoder, const ShowURL& value);
};

template <class E> struct Coding<E, std::enable_if_t<IsRawEnum<E>::value>> {
    static E decode(const Decoder& decoder) {
        const std::string text = decoder.decodeString();
        if (const auto value = enumFromRawValue<E>(text)) {
            return *value;
        }
        decoder.dataCorrupted("Cannot initialize " + std::string(EnumCases<E>::typeName) +
                              " from invalid String value \"" + text + "\".");
    }
    static void encode(Encoder& encoder, E value) { encoder.encodeString(rawValue(value)); }
};

template <class T> struct Coding<std::optional<T>> {
    static std::optional<T> decode(const Decoder& decoder) {
        if (decoder.json().is_null()) {
            return std::nullopt;
        }
        return Coding<T>::decode(decoder);
    }
    static void encode(Encoder& encoder, const std::optional<T>& value) {
        if (value) {
            Coding<T>::encode(encoder, *value);
        } else {
            encoder.json() = nullptr;
        }
    }
};

// A list codes as an array, each element's index in the coding path. List is any list type with
// value_type, reserve, push_back, size and iteration (std::vector, the shared copy-on-write list).
template <class List> struct ArrayCoding {
    using Element = typename List::value_type;

    static List decode(const Decoder& decoder) {
        const Json& json = decoder.json();
        if (!json.is_array()) {
            decoder.typeMismatch("an array");
        }
        List result;
        result.reserve(json.size());
        std::size_t index = 0;
        for (const Json& element : json) {
            const Decoder elementDecoder(element, {&decoder.pathNode(), {}, index, false});
            result.push_back(elementDecoder.decode<Element>());
            ++index;
        }
        return result;
    }
    static void encode(Encoder& encoder, const List& values);
};

template <class T> struct Coding<std::vector<T>> : ArrayCoding<std::vector<T>> {};
template <class T> struct Coding<QRVNSupport::SharedList<T>> : ArrayCoding<QRVNSupport::SharedList<T>> {};

// A set codes as an array; repeated elements collapse to one when read.
template <class T> struct Coding<std::set<T>> {
    static std::set<T> decode(const Decoder& decoder) {
        const std::vector<T> elements = Coding<std::vector<T>>::decode(decoder);
        return std::set<T>(elements.begin(), elements.end());
    }
    static void encode(Encoder& encoder, const std::set<T>& values) {
        Coding<std::vector<T>>::encode(encoder, std::vector<T>(values.begin(), values.end()));
    }
};

// A map from text to text codes as an object.
template <> struct Coding<std::map<std::string, std::string>> {
    static std::map<std::string, std::string> decode(const Decoder& decoder);
    static void encode(Encoder& encoder, const std::map<std::string, std::string>& values);
};

// ---- Template definitions ----

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// What a value of T looks like in JSON, for error sentences ("an object", "a string").
template <class T> constexpr std::string_view expectedJSON() {
    if constexpr (std::is_same_v<T, bool>) {
        return "a Boolean";
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, QRVNSupport::UUID> ||
                         std::is_same_v<T, ShowURL> || IsRawEnum<T>::value) {
        return "a string";
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, ShowDate>) {
        return "a number";
    } else if constexpr (std::is_integral_v<T>) {
        return "an integer";
    } else {
        return "a value";
    }
}

template <class T> T Decoder::decode() const {
    if constexpr (!IsOptional<T>::value) {
        if (value_->is_null()) {
            valueNotFound(expectedJSON<T>());
        }
    }
    return Coding<T>::decode(*this);
}

template <class Int> Int Decoder::decodeInteger() const {
    static_assert(sizeof(Int) <= 8 && !std::is_same_v<Int, std::uint64_t>, "64-bit unsigned is not coded");
    std::string_view name;
    if constexpr (std::is_same_v<Int, std::uint8_t>) {
        name = "UInt8";
    } else if constexpr (std::is_same_v<Int, std::uint16_t>) {
        name = "UInt16";
    } else if constexpr (std::is_same_v<Int, std::uint32_t>) {
        name = "UInt32";
    } else if constexpr (std::is_same_v<Int, std::int8_t>) {
        name = "Int8";
    } else if constexpr (std::is_same_v<Int, std::int16_t>) {
        name = "Int16";
    } else if constexpr (std::is_same_v<Int, std::int32_t>) {
        name = "Int32";
    } else {
        name = "Int64";
    }
    const auto minimum = static_cast<std::int64_t>(std::numeric_limits<Int>::min());
    const auto maximum = static_cast<std::int64_t>(std::numeric_limits<Int>::max());
    return static_cast<Int>(integerValue(minimum, maximum, name));
}

template <std::size_t N>
EnumCase Decoder::decodeCase(const std::array<std::string_view, N>& caseNames, std::string_view typeName) const {
    return decodeCase(caseNames.data(), N, typeName);
}

template <class T> T KeyedDecoder::decode(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        keyNotFound(key);
    }
    const Decoder child(*value, {&node_, key, std::nullopt, false});
    return child.decode<T>();
}

template <class T> std::optional<T> KeyedDecoder::decodeIfPresent(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    const Decoder child(*value, {&node_, key, std::nullopt, false});
    return child.decode<T>();
}

template <class T> T KeyedDecoder::decode(std::string_view key, T fallback) const {
    if (auto value = decodeIfPresent<T>(key)) {
        return std::move(*value);
    }
    return fallback;
}

template <class T> void Encoder::encode(const T& value) {
    Coding<T>::encode(*this, value);
}

template <class T> void KeyedEncoder::encode(std::string_view key, const T& value) {
    Json& child = (*object_)[std::string(key)];
    Encoder encoder(child, {&node_, key, std::nullopt, false});
    encoder.encode(value);
}

template <class T>
void KeyedEncoder::encodeIfPresent(std::string_view key, const std::optional<T>& value) {
    if (value) {
        encode(key, *value);
    }
}

template <class List> void ArrayCoding<List>::encode(Encoder& encoder, const List& values) {
    Json& json = encoder.json();
    json = Json::array();
    json.get_ref<Json::array_t&>().reserve(values.size());
    std::size_t index = 0;
    for (const Element& value : values) {
        json.push_back(Json());
        Encoder elementEncoder(json.back(), {&encoder.pathNode(), {}, index, false});
        elementEncoder.encode(value);
        ++index;
    }
}

} // namespace QRVNShowCore
