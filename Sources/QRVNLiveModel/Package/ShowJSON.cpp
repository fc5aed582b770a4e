/*
 * Parses text into a JSON tree, moves typed values between that tree and the program, and turns
 * failed checks into errors that say where in the document they arose. Parsing refuses excessive
 * nesting first, then feeds a SAX builder that keeps whole numbers exact for the integer reader
 * later on. Readers and writers step down the tree one key or index at a time, each child linked
 * to its parent. No path is kept along the way: it is rebuilt from those links when an error needs
 * it, so every ancestor must still be alive then.
 */
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/JSONNesting.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <cmath>
#include <limits>

namespace QRVNLiveModel {

namespace {

// The three stored number forms share one wording, because which of them a number has depends on
// how it was parsed or set, not on anything the user wrote wrongly.
std::string describeForm(const JSON& json) {
    switch (json.type()) {
    case JSON::value_t::null:
        return "null";
    case JSON::value_t::boolean:
        return "true or false";
    case JSON::value_t::string:
        return "text";
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float:
        return "a number";
    case JSON::value_t::array:
        return "a list";
    case JSON::value_t::object:
        return "an object";
    default:
        return "an unknown value";
    }
}

// Being noreturn lets callers end on it without a return value, as the default branch of the
// integer reader does.
[[noreturn]] void mismatch(const ShowJSONReader& in, std::string_view expected) {
    in.fail(ShowJSONError::Kind::typeMismatch,
            "Expected " + std::string(expected) + " but found " + describeForm(in.json()) + ".");
}

// Keys are joined by dots and indexes are bracketed without one: "cues", 3, "name" becomes
// cues[3].name. A dot needs text before it, so a path that starts with a key has no leading dot,
// and the root gives an empty string.
std::string joinPath(const std::vector<CodingPathItem>& path) {
    std::string text;
    for (const auto& item : path) {
        if (const auto* key = std::get_if<std::string>(&item)) {
            if (!text.empty())
                text += '.';
            text += *key;
        } else {
            text += '[' + std::to_string(std::get<std::size_t>(item)) + ']';
        }
    }
    return text;
}

// A failure at the root has no path to show, so its message stays without the "(at ...)" suffix.
std::string composeMessage(const std::vector<CodingPathItem>& path, const std::string& description) {
    if (path.empty())
        return description;
    return description + " (at " + joinPath(path) + ")";
}

} // namespace

// The base class is initialised before the members, so composeMessage reads the path and
// description before they are moved from.
ShowJSONError::ShowJSONError(Kind kind, std::vector<CodingPathItem> codingPath, std::string description,
                             std::string typeName)
    : std::runtime_error(composeMessage(codingPath, description)), kind_(kind),
      codingPath_(std::move(codingPath)), description_(std::move(description)),
      typeName_(std::move(typeName)) {}

std::string ShowJSONError::pathText() const {
    return joinPath(codingPath_);
}

// MARK: reader

std::vector<CodingPathItem> ShowJSONReader::codingPath() const {
    std::vector<CodingPathItem> path;
    // The walk runs from this node up to the root, so the steps come out last first and are
    // reversed on return. The root itself adds no step. Keys are copied into strings, which lets
    // the path outlive the readers and their views.
    for (const ShowJSONReader* node = this; node != nullptr; node = node->parent_) {
        if (node->step_ == Step::key)
            path.emplace_back(std::string(node->key_));
        else if (node->step_ == Step::index)
            path.emplace_back(node->index_);
    }
    return {path.rbegin(), path.rend()};
}

void ShowJSONReader::fail(ShowJSONError::Kind kind, std::string description) const {
    throw ShowJSONError(kind, codingPath(), std::move(description));
}

void ShowJSONReader::expectObject() const {
    if (!json_->is_object())
        mismatch(*this, "an object");
}

std::size_t ShowJSONReader::arraySize() const {
    // The check has to come before size(), which nlohmann also answers for other forms: an object
    // with three members would pass for a list of three.
    if (!json_->is_array())
        mismatch(*this, "a list");
    return json_->size();
}

// The child keeps only a view of the key and a pointer to this reader, so both must outlive it.
ShowJSONReader ShowJSONReader::at(std::string_view key) const {
    expectObject();
    const auto& object = json_->get_ref<const JSON::object_t&>();
    const auto it = object.find(key);
    if (it == object.end()) {
        // This reader has no value behind it. It exists so that the path in the error ends with
        // the missing key, and fail() uses nothing but the path.
        ShowJSONReader(nullptr, this, key)
            .fail(ShowJSONError::Kind::keyNotFound,
                  "The required key \"" + std::string(key) + "\" is missing.");
    }
    // Built before the null check so that the error names this key. Null gets a kind of its own,
    // apart from a missing key.
    ShowJSONReader child(&it->second, this, key);
    if (it->second.is_null())
        child.fail(ShowJSONError::Kind::valueNotFound,
                   "The required key \"" + std::string(key) + "\" holds null.");
    return child;
}

std::optional<ShowJSONReader> ShowJSONReader::find(std::string_view key) const {
    expectObject();
    const auto& object = json_->get_ref<const JSON::object_t&>();
    const auto it = object.find(key);
    if (it == object.end() || it->second.is_null())
        return std::nullopt;
    return ShowJSONReader(&it->second, this, key);
}

// Unlike find(), a value that is not an object gives false here instead of an error.
bool ShowJSONReader::contains(std::string_view key) const {
    if (!json_->is_object())
        return false;
    const auto& object = json_->get_ref<const JSON::object_t&>();
    const auto it = object.find(key);
    return it != object.end() && !it->second.is_null();
}

ShowJSONReader ShowJSONReader::element(std::size_t index) const {
    // The const subscript checks no bounds, and on a value that is not a list nlohmann throws its
    // own exception without a path. Calling arraySize() first, as the list readers do, rules out
    // both.
    return ShowJSONReader(&(*json_)[index], this, index);
}

ShowJSONCase ShowJSONReader::readCase(std::string_view typeName,
                                      std::initializer_list<std::string_view> caseNames) const {
    if (!json_->is_object())
        mismatch(*this, "an object for " + std::string(typeName));
    const auto& object = json_->get_ref<const JSON::object_t&>();
    std::size_t found = 0;
    std::size_t caseIndex = 0;
    const JSON* payload = nullptr;
    std::string_view caseKey;
    std::size_t index = 0;
    // The loop runs over all names to count matches instead of stopping at the first. With the
    // names dot, box, none, an object holding "box" and "note" gives found 1 and caseIndex 1; one
    // holding "dot" and "box" gives found 2 and is refused.
    for (const std::string_view name : caseNames) {
        const auto it = object.find(name);
        if (it != object.end()) {
            ++found;
            caseIndex = index;
            payload = &it->second;
            caseKey = name;
        }
        ++index;
    }
    // Passing this check also guarantees that payload is set, since it stays null when nothing
    // matched. The error is thrown directly because fail() takes no type name.
    if (found != 1)
        throw ShowJSONError(ShowJSONError::Kind::typeMismatch, codingPath(),
                            "Invalid number of keys found, expected one.", std::string(typeName));
    // The view in caseKey comes from the caller's case names, so their characters must outlive the
    // returned reader. Failing through box puts the case key in the path.
    ShowJSONReader box(payload, this, caseKey);
    if (!payload->is_object())
        mismatch(box, "an object for the case \"" + std::string(caseKey) + "\" of " + std::string(typeName));
    return ShowJSONCase{caseIndex, box};
}

// MARK: writer

std::vector<CodingPathItem> ShowJSONWriter::codingPath() const {
    std::vector<CodingPathItem> path;
    for (const ShowJSONWriter* node = this; node != nullptr; node = node->parent_) {
        if (node->step_ == Step::key)
            path.emplace_back(std::string(node->key_));
        else if (node->step_ == Step::index)
            path.emplace_back(node->index_);
    }
    return {path.rbegin(), path.rend()};
}

void ShowJSONWriter::fail(ShowJSONError::Kind kind, std::string description) const {
    throw ShowJSONError(kind, codingPath(), std::move(description));
}

ShowJSONWriter ShowJSONWriter::member(std::string_view key) {
    // A node that is not yet an object is replaced by an empty one, and whatever it held is lost.
    if (!json_->is_object())
        *json_ = JSON::object();
    auto& object = json_->get_ref<JSON::object_t&>();
    auto it = object.find(key);
    // An existing member is reset to null rather than kept, so putting the same key twice leaves
    // the last value.
    if (it == object.end())
        it = object.emplace(std::string(key), JSON()).first;
    else
        it->second = JSON();
    return ShowJSONWriter(&it->second, this, key);
}

ShowJSONWriter ShowJSONWriter::element(std::size_t index) {
    // On a list, the mutable subscript grows the array when the index is past its end, which can
    // move the elements that other writers point to. List writers therefore resize the array
    // before asking for elements.
    return ShowJSONWriter(&(*json_)[index], this, index);
}

ShowJSONWriter ShowJSONWriter::openCase(std::string_view caseName) {
    *json_ = JSON::object();
    ShowJSONWriter box = member(caseName);
    // A new member starts as null, but readCase() accepts only an object under the case key, even
    // for a case without payload.
    box.json() = JSON::object();
    return box;
}

// MARK: value forms

bool JSONCoding<bool>::read(const ShowJSONReader& in) {
    if (!in.json().is_boolean())
        mismatch(in, "true or false");
    return in.json().get<bool>();
}

std::string JSONCoding<std::string>::read(const ShowJSONReader& in) {
    if (!in.json().is_string())
        mismatch(in, "text");
    return in.json().get_ref<const std::string&>();
}

std::int64_t JSONCoding<std::int64_t>::read(const ShowJSONReader& in) {
    const JSON& json = in.json();
    // nlohmann's parser stores plain non-negative integers as unsigned and negative ones as
    // signed, so both forms turn up in ordinary documents.
    switch (json.type()) {
    case JSON::value_t::number_integer:
        return json.get<std::int64_t>();
    case JSON::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        // 9223372036854775807 passes; one more would turn negative in the cast below.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            in.fail(ShowJSONError::Kind::dataCorrupted,
                    "The number " + std::to_string(value) + " does not fit in a 64-bit integer.");
        return static_cast<std::int64_t>(value);
    }
    case JSON::value_t::number_float: {
        // Whole numbers written with a fraction or an exponent that fit arrive as integers from
        // parse(); a whole double this large may be a rounded text (-9223372036854775809 rounds to
        // the lowest 64-bit integer), so it is no proof of the number written.
        const double value = json.get<double>();
        // A double put into a tree by toJSON() stays a double, so 3.0 arrives here and reads as 3,
        // while 3.5 differs from its truncation, 3, and fails.
        if (!std::isfinite(value) || value != std::trunc(value))
            in.fail(ShowJSONError::Kind::dataCorrupted,
                    "Expected a whole number but found a number with a fraction.");
        if (std::fabs(value) >= QRVNSupport::NumberText::exactWholeDoubleLimit)
            in.fail(ShowJSONError::Kind::dataCorrupted, "The number does not fit in a 64-bit integer.");
        return static_cast<std::int64_t>(value);
    }
    default:
        mismatch(in, "a whole number");
    }
}

double JSONCoding<double>::read(const ShowJSONReader& in) {
    // Integer forms must be accepted too, because parse() turns "3.0" into an integer.
    if (!in.json().is_number())
        mismatch(in, "a number");
    return in.json().get<double>();
}

void JSONCoding<double>::write(ShowJSONWriter& out, double value) {
    // nlohmann writes NaN and infinities as null, which a required field would then refuse when
    // read back.
    if (!std::isfinite(value))
        out.fail(ShowJSONError::Kind::invalidValue, "A number that is not finite cannot be written.");
    out.json() = value;
}

QRVNSupport::UUID JSONCoding<QRVNSupport::UUID>::read(const ShowJSONReader& in) {
    const std::string text = JSONCoding<std::string>::read(in);
    if (auto uuid = QRVNSupport::UUID::parse(text))
        return *uuid;
    in.fail(ShowJSONError::Kind::dataCorrupted, "\"" + text + "\" is not a UUID.");
}

// MARK: documents

namespace {

// nlohmann's own tree builder, but a number written with a fraction or an exponent that is exactly
// a whole number becomes an integer read from its digits, so an integer field sees the number
// written and never a rounded double.
class TreeBuilder : public nlohmann::detail::json_sax_dom_parser<JSON> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    // This hides the base method, which is not virtual. It takes effect because sax_parse is a
    // template that calls through the builder's own type.
    bool number_float(double value, const std::string& text) {
        // For "-3.0" the magnitude is 3; 0 - 3 wraps around in unsigned arithmetic and the cast
        // gives -3. "1e3" is stored as unsigned 1000, the same form as a plain 1000.
        if (const auto whole = QRVNSupport::NumberText::exactWholeNumber(text)) {
            if (!whole->negative)
                return number_unsigned(whole->magnitude);
            // The magnitude is at most 2^63, so its negation is a 64-bit integer.
            return number_integer(static_cast<std::int64_t>(0 - whole->magnitude));
        }
        return json_sax_dom_parser::number_float(value, text);
    }
};

// The tree builder of a parse that may be told to stop: every object's end counts, and every
// few thousand the builder asks; false ends the parse where it is.
class StoppableTreeBuilder : public TreeBuilder {
public:
    StoppableTreeBuilder(JSON& json, const std::function<bool()>& stop) : TreeBuilder(json), stop_(stop) {}

    bool end_object() {
        // Only closed objects count, so the first question comes at the 2048th, and a long list of
        // plain numbers asks none.
        if (++objects_ % askEvery == 0 && stop_()) {
            stopped = true;
            return false;
        }
        return TreeBuilder::end_object();
    }

    // Tells a requested stop apart from a finished parse; syntax errors arrive as exceptions
    // instead.
    bool stopped = false;

private:
    static constexpr std::size_t askEvery = 2048;
    const std::function<bool()>& stop_;
    std::size_t objects_ = 0;
};

// The path is empty because no reader exists yet. Bytes count from one, as in nlohmann's
// parse_error, hence the one added to the nesting check's result.
[[noreturn]] void notJSON(std::size_t byte) {
    throw ShowJSONError(ShowJSONError::Kind::dataCorrupted, {},
                        "The data is not valid JSON (near byte " + std::to_string(byte) + ").");
}

} // namespace

JSON ShowJSON::parse(std::string_view text) {
    // Refused before anything is built, so a hostile document costs one pass and no memory.
    if (const auto tooDeep = QRVNSupport::JSONNesting::firstTooDeep(text))
        notJSON(*tooDeep + 1);
    JSON json;
    // parse_error derives from JSON::exception, so its handler must come first or the byte
    // position would be lost.
    try {
        TreeBuilder builder(json);
        JSON::sax_parse(text.begin(), text.end(), &builder);
    } catch (const JSON::parse_error& error) {
        notJSON(error.byte);
    } catch (const JSON::exception&) {
        // Numbers beyond the range of a double end up here.
        throw ShowJSONError(ShowJSONError::Kind::dataCorrupted, {}, "The data is not valid JSON.");
    }
    return json;
}

JSON ShowJSON::parse(std::string_view text, const std::function<bool()>& stop) {
    // Asked before any work, so a parse that is already cancelled skips even the nesting scan.
    if (stop())
        throw QRVNSupport::CancellationError();
    if (const auto tooDeep = QRVNSupport::JSONNesting::firstTooDeep(text))
        notJSON(*tooDeep + 1);
    JSON json;
    bool stopped = false;
    try {
        StoppableTreeBuilder builder(json, stop);
        JSON::sax_parse(text.begin(), text.end(), &builder);
        // Copied out because the builder ends with this block.
        stopped = builder.stopped;
    } catch (const JSON::parse_error& error) {
        notJSON(error.byte);
    } catch (const JSON::exception&) {
        throw ShowJSONError(ShowJSONError::Kind::dataCorrupted, {}, "The data is not valid JSON.");
    }
    // A stopped parse leaves a half-built tree, which must not reach the caller. This holds even
    // when the stop came at the last object.
    if (stopped)
        throw QRVNSupport::CancellationError();
    return json;
}

std::string ShowJSON::dump(const JSON& json) {
    // The false keeps non-ASCII text as UTF-8 instead of escaping it. Without the replace handler,
    // nlohmann would throw on invalid UTF-8.
    return json.dump(2, ' ', false, JSON::error_handler_t::replace);
}

} // namespace QRVNLiveModel
