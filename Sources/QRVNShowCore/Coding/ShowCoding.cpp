/*
 * Turns JSON text into typed values and back, with errors that name the place of the fault.
 * parseJSON builds the tree; a Decoder views one value in it, object() opens that value by key,
 * and a child Decoder extends the path. Encoders walk the same way but fill the tree, which
 * writeJSON turns into text. Path nodes link to their parents and become a stored path when an
 * error needs one. Decoders point into the tree, so it must outlive them.
 */
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/JSONNesting.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <utility>

namespace QRVNShowCore {

namespace {

// The three number kinds share one wording, since how a number is stored means nothing to the
// reader of an error.
std::string_view describe(const Json& json) {
    switch (json.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a Boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "an unsupported value";
    }
}

std::string numberText(const Json& json) {
    if (json.is_number_float()) {
        const double value = json.get<double>();
        // A whole double this large is a rounded text: its decimal digits would claim more than is known.
        if (std::fabs(value) >= QRVNSupport::NumberText::exactWholeDoubleLimit) {
            // Scientific form gives the shortest digits that read back to the same double: 2^63
            // becomes 9.223372036854776e+18. That form of a double is far shorter than 64
            // characters, so the result needs no error check.
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
            return std::string(buffer, written.ptr);
        }
        return QRVNSupport::NumberText::shortest(value);
    }
    return json.dump();
}

// nlohmann's own tree builder, but a number written with a fraction or an exponent that is exactly
// a whole number becomes an integer read from its digits, so an integer key sees the number written
// and never a rounded double.
class TreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    bool number_float(double value, const std::string& text) {
        // 1.5e1 arrives here as text and is stored as the integer 15, while 0.5 has no whole value
        // and stays a double.
        if (const auto whole = QRVNSupport::NumberText::exactWholeNumber(text)) {
            if (!whole->negative) {
                return number_unsigned(whole->magnitude);
            }
            // The magnitude is at most 2^63, so its negation is a 64-bit integer.
            return number_integer(static_cast<std::int64_t>(0 - whole->magnitude));
        }
        return json_sax_dom_parser::number_float(value, text);
    }
};

} // namespace

// Joins keys with dots and puts indexes in brackets with no dot before them: cues, 2, title
// becomes cues[2].title.
std::string codingPathText(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            text += "[" + std::to_string(*key.intValue) + "]";
        } else {
            if (!text.empty()) {
                text += ".";
            }
            text += key.stringValue;
        }
    }
    return text;
}

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string description,
                             std::exception_ptr underlyingError)
    : kind_(kind), codingPath_(std::move(codingPath)), description_(std::move(description)),
      underlying_(std::move(underlyingError)) {}

std::string DecodingError::debugDescription() const {
    const std::string path = codingPathText(codingPath_);
    // An empty path means the document's root value, which has no key to show.
    return description_ + " (at " + (path.empty() ? std::string("the top level") : path) + ")";
}

EncodingError::EncodingError(CodingPath codingPath, std::string description)
    : codingPath_(std::move(codingPath)), description_(std::move(description)) {}

// Climbs from the innermost node to the root, then reverses the result into reading order. The
// root adds no key. Key texts are copied, so the returned path stays valid after the nodes are
// gone, but the nodes must be alive during the call.
CodingPath CodingPathNode::materialize() const {
    CodingPath reversed;
    for (const CodingPathNode* node = this; node != nullptr && !node->isRoot; node = node->parent) {
        reversed.push_back(node->index ? CodingKey::index(*node->index) : CodingKey::key(std::string(node->key)));
    }
    return CodingPath(reversed.rbegin(), reversed.rend());
}

// ---- Decoder ----

KeyedDecoder Decoder::object() const {
    // Null gets its own error kind, so a missing value can be told apart from a value of the wrong
    // type.
    if (!value_->is_object()) {
        if (value_->is_null()) {
            valueNotFound("an object");
        }
        typeMismatch("an object");
    }
    return KeyedDecoder(*value_, node_);
}

bool Decoder::decodeBool() const {
    if (!value_->is_boolean()) {
        typeMismatch("a Boolean");
    }
    return value_->get<bool>();
}

std::string Decoder::decodeString() const {
    if (!value_->is_string()) {
        typeMismatch("a string");
    }
    return value_->get_ref<const std::string&>();
}

double Decoder::decodeDouble() const {
    // Integers are accepted too: 3 reads as 3.0. Those beyond a double's precision are rounded.
    if (!value_->is_number()) {
        typeMismatch("a number");
    }
    const double value = value_->get<double>();
    if (!std::isfinite(value)) {
        dataCorrupted("Parsed JSON number does not fit in Double.");
    }
    return value;
}

// Returns the number when it is whole and within the bounds, and throws otherwise. The unsigned
// branch compares with maximum alone, so minimum must be zero or less and maximum must not be
// negative.
std::int64_t Decoder::integerValue(std::int64_t minimum, std::int64_t maximum, std::string_view typeName) const {
    const Json& json = *value_;
    if (!json.is_number()) {
        typeMismatch("an integer");
    }
    // Ends in a throw, so the code after each call runs only for values that passed.
    const auto outOfRange = [&]() {
        dataCorrupted("Parsed JSON number <" + numberText(json) + "> does not fit in " + std::string(typeName) +
                      ".");
    };
    // Must come before the signed branch, because is_number_integer is true for unsigned values as
    // well. Read as signed, 2^64 - 1 would turn into -1 and could pass the bounds.
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(maximum)) {
            outOfRange();
        }
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (value < minimum || value > maximum) {
            outOfRange();
        }
        return value;
    }
    // Whole numbers written with a fraction or an exponent that fit arrive as integers from parseJSON
    // (24.0 is 24); what is left is a fraction, or a double too large to prove the number written
    // (-9223372036854775809 rounds to the lowest 64-bit integer).
    const double value = json.get<double>();
    // These tests guard the cast below, which is undefined for NaN, infinity or a double beyond 64
    // bits. 2.5 stops at the trunc comparison.
    if (!std::isfinite(value) || std::trunc(value) != value ||
        std::fabs(value) >= QRVNSupport::NumberText::exactWholeDoubleLimit) {
        outOfRange();
    }
    const auto whole = static_cast<std::int64_t>(value);
    if (whole < minimum || whole > maximum) {
        outOfRange();
    }
    return whole;
}

// Finds the one key that is a known case name and returns its position with its payload opened as
// an object. {"stopScene":{}} gives that name's index and an empty payload. Keys outside the list
// are skipped, so an extra unknown key does no harm, while no known name or two of them is an
// error.
EnumCase Decoder::decodeCase(const std::string_view* caseNames, std::size_t caseCount,
                             std::string_view typeName) const {
    (void)typeName;
    (void)object(); // not an object: a type mismatch
    const Json* found = nullptr;
    std::size_t foundIndex = 0;
    std::string_view foundKey;
    std::size_t count = 0;
    for (const auto& [key, value] : value_->get_ref<const Json::object_t&>()) {
        for (std::size_t i = 0; i < caseCount; ++i) {
            if (caseNames[i] == key) {
                ++count;
                found = &value;
                foundIndex = i;
                foundKey = caseNames[i];
                break;
            }
        }
    }
    if (count != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(),
                            "Invalid number of keys found, expected one.");
    }
    // The key text comes from caseNames, so that table must outlive the payload's path. The new
    // node also points up to this decoder's node, which must outlive the returned case.
    const Decoder payload(*found, {&node_, foundKey, std::nullopt, false});
    return EnumCase{foundIndex, payload.object()};
}

// Throws, as the two helpers below do, which is why callers have no return after them. The message
// names the kind of value found and not its content.
void Decoder::typeMismatch(std::string_view expected) const {
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(),
                        "Expected to decode " + std::string(expected) + " but found " +
                            std::string(describe(*value_)) + " instead.");
}

void Decoder::valueNotFound(std::string_view expected) const {
    throw DecodingError(DecodingError::Kind::valueNotFound, codingPath(),
                        "Expected " + std::string(expected) + " but found null instead.");
}

void Decoder::dataCorrupted(std::string description, std::exception_ptr underlying) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath(), std::move(description),
                        std::move(underlying));
}

// ---- KeyedDecoder ----

const Json* KeyedDecoder::find(std::string_view key) const {
    // The result points into the tree. A null pointer means the key is missing; a key whose value
    // is JSON null still yields a pointer.
    for (const auto& [name, value] : object_->get_ref<const Json::object_t&>()) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

bool KeyedDecoder::contains(std::string_view key) const {
    return find(key) != nullptr;
}

// For {"album":null} this is false while contains is true.
bool KeyedDecoder::hasValue(std::string_view key) const {
    const Json* value = find(key);
    return value != nullptr && !value->is_null();
}

Decoder KeyedDecoder::decoder(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        keyNotFound(key);
    }
    // A null value is passed on, leaving it to the read that follows to accept or refuse it. The
    // node refers to the caller's key text, which must stay alive as long as the decoder is used.
    return Decoder(*value, {&node_, key, std::nullopt, false});
}

void KeyedDecoder::keyNotFound(std::string_view key) const {
    // The path is that of the enclosing object, so the message itself has to name the missing key.
    throw DecodingError(DecodingError::Kind::keyNotFound, codingPath(),
                        "No value associated with key \"" + std::string(key) + "\".");
}

void KeyedDecoder::dataCorrupted(std::string description, std::exception_ptr underlying) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath(), std::move(description),
                        std::move(underlying));
}

// ---- Encoder ----

KeyedEncoder Encoder::object() {
    *value_ = Json::object();
    return KeyedEncoder(*value_, node_);
}

KeyedEncoder Encoder::encodeCase(std::string_view caseName) {
    *value_ = Json::object();
    // The payload encoder writes through this reference, so the outer object must not be replaced
    // while it is in use. A case without values still gets {}, which decodeCase requires.
    Json& inner = (*value_)[std::string(caseName)];
    inner = Json::object();
    // Case names are static texts, so the node may keep a view of it.
    return KeyedEncoder(inner, {&node_, caseName, std::nullopt, false});
}

void Encoder::encodeDouble(double value) {
    // JSON has no form for NaN or infinity, and nlohmann would write null in their place, which a
    // number key could not read back.
    if (!std::isfinite(value)) {
        invalidValue("Unable to encode a number that is not finite.");
    }
    *value_ = value;
}

void Encoder::invalidValue(std::string description) const {
    throw EncodingError(codingPath(), std::move(description));
}

// ---- Entry points ----

Json parseJSON(std::string_view text) {
    // Refused before anything is built, so a hostile document costs one pass and no memory.
    if (QRVNSupport::JSONNesting::firstTooDeep(text)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    }
    Json json;
    try {
        TreeBuilder builder(json);
        // The builder throws on a syntax fault, so the returned flag is not needed. Text left over
        // after the first value is a fault too.
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception&) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.",
                            std::current_exception());
    }
    return json;
}

std::string writeJSON(const Json& json) {
    try {
        // dump throws on a string that is not valid UTF-8. It is caught here so that callers see
        // the kit's own error type.
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        throw EncodingError({}, "Unable to encode a text that is not valid UTF-8.");
    }
}

// ---- Codings of the kit's own types ----

QRVNSupport::UUID Coding<QRVNSupport::UUID>::decode(const Decoder& decoder) {
    const std::string text = decoder.decodeString();
    if (const auto uuid = QRVNSupport::UUID::parse(text)) {
        return *uuid;
    }
    // Throws with the decoder's path, so a bad id deep in a show can be located.
    decoder.dataCorrupted("Attempted to decode UUID from invalid UUID string.");
}

void Coding<QRVNSupport::UUID>::encode(Encoder& encoder, const QRVNSupport::UUID& value) {
    encoder.encodeString(value.string());
}

ShowDate Coding<ShowDate>::decode(const Decoder& decoder) {
    // A date is stored as a bare number of seconds, with no object around it.
    return ShowDate{decoder.decodeDouble()};
}

void Coding<ShowDate>::encode(Encoder& encoder, const ShowDate& value) {
    encoder.encodeDouble(value.secondsSinceReferenceDate);
}

ShowURL Coding<ShowURL>::decode(const Decoder& decoder) {
    const std::string text = decoder.decodeString();
    if (auto url = ShowURL::parse(text)) {
        return std::move(*url);
    }
    decoder.dataCorrupted("Invalid URL string.");
}

void Coding<ShowURL>::encode(Encoder& encoder, const ShowURL& value) {
    encoder.encodeString(value.absoluteString());
}

std::map<std::string, std::string> Coding<std::map<std::string, std::string>>::decode(const Decoder& decoder) {
    // Opening the object comes first because it reports a value of another type with its path;
    // get_ref alone would throw a nlohmann error.
    const KeyedDecoder object = decoder.object();
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : decoder.json().get_ref<const Json::object_t&>()) {
        (void)value;
        // Reading through the keyed decoder puts the key in the path: {"a":1} fails at a. An empty
        // object gives an empty map.
        result[key] = object.decode<std::string>(key);
    }
    return result;
}

void Coding<std::map<std::string, std::string>>::encode(Encoder& encoder,
                                                       const std::map<std::string, std::string>& values) {
    // Creates the object before the loop, so an empty map is written as {} and can be read back.
    KeyedEncoder object = encoder.object();
    for (const auto& [key, value] : values) {
        object.encode(key, value);
    }
}

} // namespace QRVNShowCore
