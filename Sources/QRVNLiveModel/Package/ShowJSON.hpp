#pragma once

// How a record codes itself in show.json
// -------------------------------------
// Every record gets a static reader and a const writer; the kit does the value forms (strict
// integers, UUIDs, optionals, lists, maps, text enumerations) and keeps the key path for errors.
//
//   struct FadeNote {                                           // an illustration, not a show record
//       Direction direction = Direction::out;                   // a text enumeration, below
//       double seconds = 0;
//       std::optional<QRVNSupport::UUID> cueID;
//
//       static FadeNote readJSON(const ShowJSONReader& in) {    // `in` is already checked to be an object
//           FadeNote note;                                      // read values are stored unclamped
//           note.direction = in.required<Direction>("direction");
//           note.seconds = in.required<double>("seconds");     // missing or null fails
//           note.cueID = in.optional<QRVNSupport::UUID>("cueID"); // missing or null: absent
//           return note;
//       }
//       void writeJSON(ShowJSONWriter& out) const {              // `out` is already an empty object
//           out.put("direction", direction);
//           out.put("seconds", seconds);                         // refuses NaN and infinities
//           out.putOptional("cueID", cueID);                     // absent: key left out, never null
//       }
//       friend bool operator==(const FadeNote&, const FadeNote&) = default;
//   };
//
// A text enumeration declares its raw values once, in declaration order:
//   enum class Direction { in, out };
//   template <> struct RawEnum<Direction> {
//       static constexpr std::string_view typeName = "Direction";
//       static constexpr std::array<std::string_view, 2> rawValues{"in", "out"};
//   };
// and then reads, writes, and offers rawValue(x), fromRawValue<E>(text) and allCases<E>().
//
// An enumeration with payload writes {"case": {"_0": value}} or {"case": {"label": ...}}:
//   out.putCase("dot", 2.5);                                    // {"dot":{"_0":2.5}}
//   ShowJSONWriter box = out.openCase("box"); box.put("width", std::int64_t{4});
//   out.openCase("none");                                       // {"none":{}}
// and reads with
//   const auto [index, box] = in.readCase("Shape", {"dot", "box", "none"});
//   // index is the position of the one case key (other keys are ignored; none or several fail
//   // with "Invalid number of keys found, expected one."); box reads the case's object:
//   box.required<double>("_0") or box.required<std::int64_t>("width")
//
// Big lists that a show copies on every edit: hold them as QRVNSupport::SharedList<T> (copy-on-write,
// QRVNSupport/Shared.hpp); it codes as a JSON array, like std::vector<T>.
//
// Entry points: ShowJSON::decode<T>(text), ShowJSON::encode(value) (pretty, sorted keys),
// ShowJSON::toJSON / fromJSON for trees. Every failure is a ShowJSONError with its key path.
//
// Readers and writers point at their parent for the key path: keep a child only while its
// parent lives (use them in a chain or as locals, never store them).

#include "QRVNSupport/Shared.hpp"
#include "QRVNSupport/UUID.hpp"

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace QRVNLiveModel {

template <class T> struct JSONCoding;
struct ShowJSONCase;

// Reads one value of the document; knows where it stands for error messages.
class ShowJSONReader {
public:
    explicit ShowJSONReader(const JSON& root) : json_(&root) {}

    const JSON& json() const { return *json_; }
    bool isNull() const { return json_->is_null(); }

    // Decode this value as T.
    template <class T> T read() const { return JSONCoding<T>::read(*this); }

    // A required member: missing or null fails.
    ShowJSONReader at(std::string_view key) const;
    // An optional member: missing or null gives nothing. Fails when this value is not an object.
    std::optional<ShowJSONReader> find(std::string_view key) const;
    // True when the member is present and not null.
    bool contains(std::string_view key) const;
    // A list element; the caller keeps index below arraySize().
    ShowJSONReader element(std::size_t index) const;

    template <class T> T required(std::string_view key) const { return at(key).read<T>(); }
    template <class T> std::optional<T> optional(std::string_view key) const {
        if (auto child = find(key))
            return child->read<T>();
        return std::nullopt;
    }

    // Form checks that fail with a type mismatch naming what was found.
    void expectObject() const;
    std::size_t arraySize() const; // expects a list

    // The one case key of a payload enumeration among caseNames (other keys ignored), and a reader
    // of the object that the case key holds.
    ShowJSONCase readCase(std::string_view typeName, std::initializer_list<std::string_view> caseNames) const;

    [[noreturn]] void fail(ShowJSONError::Kind kind, std::string description) const;
    std::vector<CodingPathItem> codingPath() const;

    // Calls body(key, reader) for every member of an object, in key order.
    template <class F> void forEachMember(F&& body) const {
        expectObject();
        for (auto it = json_->begin(); it != json_->end(); ++it) {
            const ShowJSONReader child(&it.value(), this, it.key());
            body(std::string_view(it.key()), child);
        }
    }

private:
    ShowJSONReader(const JSON* json, const ShowJSONReader* parent, std::string_view key)
        : json_(json), parent_(parent), key_(key), step_(Step::key) {}
    ShowJSONReader(const JSON* json, const ShowJSONReader* parent, std::size_t index)
        : json_(json), parent_(parent), index_(index), step_(Step::index) {}

    enum class Step { root, key, index };
    const JSON* json_;
    const ShowJSONReader* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    Step step_ = Step::root;
};

// The case of a payload enumeration: the position of its one case key among the case names, and a
// reader of the object under that key.
struct ShowJSONCase {
    std::size_t index;
    ShowJSONReader payload;
};

// Writes one value of the document into a JSON tree.
class ShowJSONWriter {
public:
    explicit ShowJSONWriter(JSON& root) : json_(&root) {}

    JSON& json() const { return *json_; }

    // Writes value as this node.
    template <class T> void write(const T& value) { JSONCoding<T>::write(*this, value); }

    // Sets a member of this object.
    template <class T> void put(std::string_view key, const T& value) {
        ShowJSONWriter child = member(key);
        child.write(value);
    }
    // Leaves the key out when absent.
    template <class T> void putOptional(std::string_view key, const std::optional<T>& value) {
        if (value)
            put(key, *value);
    }

    // A payload enumeration case with one unlabelled value: {caseName: {"_0": payload}}.
    template <class T> void putCase(std::string_view caseName, const T& payload) {
        ShowJSONWriter box = openCase(caseName);
        box.put("_0", payload);
    }
    // A payload enumeration case: makes this node {caseName: {}} and returns the inner object
    // for labelled values (or leaves it empty for a case without payload).
    ShowJSONWriter openCase(std::string_view caseName);

    // A member of this object, as a writer of its own (the member starts as null).
    ShowJSONWriter member(std::string_view key);
    // An element of this list node, which must already hold that many elements.
    ShowJSONWriter element(std::size_t index);

    [[noreturn]] void fail(ShowJSONError::Kind kind, std::string description) const;
    std::vector<CodingPathItem> codingPath() const;

private:
    ShowJSONWriter(JSON* json, const ShowJSONWriter* parent, std::string_view key)
        : json_(json), parent_(parent), key_(key), step_(Step::key) {}
    ShowJSONWriter(JSON* json, const ShowJSONWriter* parent, std::size_t index)
        : json_(json), parent_(parent), index_(index), step_(Step::index) {}

    enum class Step { root, key, index };
    JSON* json_;
    const ShowJSONWriter* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    Step step_ = Step::root;
};

// Records: a static readJSON and a const writeJSON, as in the comment at the top.
template <class T>
concept JSONRecord = requires(const T& value, const ShowJSONReader& in, ShowJSONWriter& out) {
    { T::readJSON(in) } -> std::same_as<T>;
    value.writeJSON(out);
};

template <> struct JSONCoding<bool> {
    static bool read(const ShowJSONReader& in);
    static void write(ShowJSONWriter& out, bool value) { out.json() = value; }
};

template <> struct JSONCoding<std::string> {
    static std::string read(const ShowJSONReader& in);
    static void write(ShowJSONWriter& out, const std::string& value) { out.json() = value; }
};

// Integers: whole numbers within the signed 64-bit range, judged by the digits written; 3.0 reads as
// 3, while 3.5, 2^63 and -2^63 - 1 fail.
template <> struct JSONCoding<std::int64_t> {
    static std::int64_t read(const ShowJSONReader& in);
    static void write(ShowJSONWriter& out, std::int64_t value) { out.json() = value; }
};

// Reals: any JSON number; a value that is not finite cannot be written.
template <> struct JSONCoding<double> {
    static double read(const ShowJSONReader& in);
    static void write(ShowJSONWriter& out, double value);
};

template <> struct JSONCoding<QRVNSupport::UUID> {
    static QRVNSupport::UUID read(const ShowJSONReader& in);
    static void write(ShowJSONWriter& out, const QRVNSupport::UUID& value) { out.json() = value.string(); }
};

template <RawEnumeration E> struct JSONCoding<E> {
    static E read(const ShowJSONReader& in) {
        const std::string text = JSONCoding<std::string>::read(in);
        if (auto value = fromRawValue<E>(text))
            return *value;
        in.fail(ShowJSONError::Kind::dataCorrupted,
                "\"" + text + "\" is not a value of " + std::string(RawEnum<E>::typeName) + ".");
    }
    static void write(ShowJSONWriter& out, E value) { out.json() = std::string(rawValue(value)); }
};

template <class T> struct JSONCoding<std::vector<T>> {
    static std::vector<T> read(const ShowJSONReader& in) {
        const std::size_t count = in.arraySize();
        std::vector<T> values;
        values.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(in.element(i).template read<T>());
        return values;
    }
    static void write(ShowJSONWriter& out, const std::vector<T>& values) {
        out.json() = JSON::array();
        out.json().get_ref<JSON::array_t&>().resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            out.element(i).write(values[i]);
    }
};

template <class T, class Compare> struct JSONCoding<std::map<std::string, T, Compare>> {
    using Map = std::map<std::string, T, Compare>;
    static Map read(const ShowJSONReader& in) {
        Map values;
        in.forEachMember([&](std::string_view key, const ShowJSONReader& child) {
            values.emplace(std::string(key), child.template read<T>());
        });
        return values;
    }
    static void write(ShowJSONWriter& out, const Map& values) {
        out.json() = JSON::object();
        for (const auto& [key, value] : values)
            out.put(key, value);
    }
};

// Copy-on-write holders code as what they hold: a shared list as a JSON array.
template <class T> struct JSONCoding<QRVNSupport::SharedList<T>> {
    static QRVNSupport::SharedList<T> read(const ShowJSONReader& in) {
        const std::size_t count = in.arraySize();
        QRVNSupport::SharedList<T> values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(in.element(i).template read<T>());
        return values;
    }
    static void write(ShowJSONWriter& out, const QRVNSupport::SharedList<T>& values) {
        out.json() = JSON::array();
        out.json().get_ref<JSON::array_t&>().resize(values.size());
        std::size_t i = 0;
        for (const T& value : values)
            out.element(i++).write(value);
    }
};

template <class T> struct JSONCoding<QRVNSupport::Shared<T>> {
    static QRVNSupport::Shared<T> read(const ShowJSONReader& in) {
        return QRVNSupport::Shared<T>(in.read<T>());
    }
    static void write(ShowJSONWriter& out, const QRVNSupport::Shared<T>& value) { out.write(value.get()); }
};

template <JSONRecord T> struct JSONCoding<T> {
    static T read(const ShowJSONReader& in) {
        in.expectObject();
        return T::readJSON(in);
    }
    static void write(ShowJSONWriter& out, const T& value) {
        out.json() = JSON::object();
        value.writeJSON(out);
    }
};

namespace ShowJSON {

// Parses text; anything that is not JSON fails with a data-corrupted ShowJSONError, and so does
// nesting deeper than QRVNSupport::JSONNesting::maximumDepth. A number written with a fraction or an
// exponent that is exactly a whole number within 64 bits ("3.0", "1e3") is held as an integer.
JSON parse(std::string_view text);
// The same, for a reader that may be told to stop: `stop` is asked every few thousand values, and
// once it answers true the parse ends with QRVNSupport::CancellationError and lets go of the tree.
JSON parse(std::string_view text, const std::function<bool()>& stop);
// Pretty-printed with sorted keys (two-space indent); invalid UTF-8 in text is replaced, not refused.
std::string dump(const JSON& json);

template <class T> T fromJSON(const JSON& json) {
    return ShowJSONReader(json).read<T>();
}

template <class T> JSON toJSON(const T& value) {
    JSON json;
    ShowJSONWriter(json).write(value);
    return json;
}

template <class T> T decode(std::string_view text) {
    return fromJSON<T>(parse(text));
}
template <class T> std::string encode(const T& value) {
    return dump(toJSON(value));
}

} // namespace ShowJSON

} // namespace QRVNLiveModel
