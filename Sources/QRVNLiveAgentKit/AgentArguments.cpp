/*
 * Checks a JSON value against a schema by walking both together, and throws InvalidArguments at
 * the first failure. The check starts at the path "arguments"; validate applies anyOf, or else
 * enum, type and the rules for the value's own kind. Array elements go back into validate, as do
 * object members by way of validateObject, and the path grows at each step so that the sentence
 * names the place. An absent keyword puts no limit on the value.
 */
#include "QRVNLiveAgentKit/AgentArguments.hpp"

#include "QRVNSupport/NumberText.hpp"

#include <cmath>
#include <optional>
#include <vector>

namespace QRVNLiveAgentKit::AgentArguments {

namespace {

// Reads a keyword that may be one string or an array of strings. Array elements that are not
// strings are dropped, and any other kind gives an empty list, which validate takes as no type
// limit.
std::vector<std::string> namesFrom(const JSONValue* member)
{
    std::vector<std::string> names;
    if (member == nullptr) {
        return names;
    }
    if (const auto* array = member->arrayValue()) {
        for (const auto& element : *array) {
            if (auto text = element.stringValue()) {
                names.push_back(std::move(*text));
            }
        }
    } else if (auto text = member->stringValue()) {
        names.push_back(std::move(*text));
    }
    return names;
}

bool matchesType(const JSONValue& value, const std::string& name)
{
    switch (value.kind()) {
    case JSONValue::Kind::boolean: return name == "boolean";
    case JSONValue::Kind::number: {
        double number = *value.ifNumber();
        if (name == "number") {
            return std::isfinite(number);
        }
        if (name == "integer") {
            // The upper limit is exclusive because 2^63 fits a double but not a signed 64-bit
            // integer. 3.0 passes as an integer, 3.5 fails the trunc test.
            return std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0
                && number < 9223372036854775808.0;
        }
        return false;
    }
    case JSONValue::Kind::string: return name == "string";
    case JSONValue::Kind::array: return name == "array";
    case JSONValue::Kind::object: return name == "object";
    case JSONValue::Kind::null: return name == "null";
    }
    return false;
}

// A bound may be written as a number or as decimal text; any other kind counts as no bound.
std::optional<double> boundFrom(const JSONValue* member)
{
    if (member == nullptr) {
        return std::nullopt;
    }
    if (const double* number = member->ifNumber()) {
        return *number;
    }
    if (const std::string* text = member->ifString()) {
        return QRVNSupport::NumberText::parseDecimal(*text);
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the unsigned subtraction would wrap for a suffix longer
    // than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Where unknown names are refused, they are reported before missing ones, so a misspelt required
// field is named as it was given. Values are checked last.
void validateObject(const JSONValue::Object& members, const JSONValue& schema, const std::string& path,
    const std::string& tool)
{
    const JSONValue* propertiesMember = schema.member("properties");
    static const JSONValue::Object none;
    const JSONValue::Object& properties =
        propertiesMember != nullptr && propertiesMember->objectValue() != nullptr ? *propertiesMember->objectValue() : none;
    // Top-level members go by their bare name, such as tempo; deeper ones keep the full path, such
    // as arguments.clip.tempo.
    auto displayName = [&](const std::string& name) { return path == "arguments" ? name : path + "." + name; };

    const JSONValue* additional = schema.member("additionalProperties");
    // Only a literal false closes the object; if this is absent, true or a schema, unknown members
    // pass and are not checked further.
    if (additional != nullptr && additional->ifBool() != nullptr && !*additional->ifBool()) {
        // Both maps iterate in code-point order.
        for (const auto& [name, value] : members) {
            if (properties.count(name) != 0) {
                continue;
            }
            std::string hint;
            for (const auto& [known, knownSchema] : properties) {
                // Catches a known name given with a prefix: track_id ends with _id, so the hint
                // offers id. The first match in map order wins.
                if (endsWith(name, "_" + known)) {
                    hint = " Did you mean \"" + known + "\"?";
                    break;
                }
            }
            if (hint.empty()) {
                std::vector<std::string> fields;
                for (const auto& entry : properties) {
                    fields.push_back(entry.first);
                }
                hint = " Valid fields: " + joined(fields, ", ") + ".";
            }
            throw InvalidArguments("Unknown parameter \"" + displayName(name) + "\" for " + tool + "." + hint);
        }
    }
    if (const JSONValue* required = schema.member("required"); required != nullptr && required->arrayValue() != nullptr) {
        for (const auto& name : namesFrom(required)) {
            // Presence is all that counts here: a member given as null passes, and its value is
            // left to the loop below.
            if (members.find(name) == members.end()) {
                throw InvalidArguments("Give " + displayName(name) + " for " + tool + ".");
            }
        }
    }
    // Members in ascending name order.
    for (const auto& [name, value] : members) {
        auto property = properties.find(name);
        if (property != properties.end()) {
            validate(value, property->second, path + "." + name, tool);
        }
    }
}

} // namespace

void validate(const JSONValue& value, const JSONValue& schema, const std::string& path, const std::string& tool)
{
    if (const JSONValue* anyOf = schema.member("anyOf"); anyOf != nullptr && anyOf->arrayValue() != nullptr) {
        for (const auto& alternative : *anyOf->arrayValue()) {
            try {
                validate(value, alternative, path, tool);
                // One fitting alternative settles the matter: enum, type and bounds beside anyOf
                // are not looked at.
                return;
            } catch (const InvalidArguments&) {
                // The alternatives' own failures are not reported.
            }
        }
        throw InvalidArguments(path + " has an unsupported value for " + tool + ".");
    }
    if (const JSONValue* allowed = schema.member("enum"); allowed != nullptr && allowed->arrayValue() != nullptr) {
        bool found = false;
        for (const auto& candidate : *allowed->arrayValue()) {
            if (candidate == value) {
                found = true;
                break;
            }
        }
        if (!found) {
            std::vector<std::string> texts;
            for (const auto& candidate : *allowed->arrayValue()) {
                texts.push_back(candidate.text());
            }
            throw InvalidArguments(path + " must be one of: " + joined(texts, ", ") + ".");
        }
    }
    std::vector<std::string> types = namesFrom(schema.member("type"));
    if (!types.empty()) {
        bool matched = false;
        for (const auto& name : types) {
            if (matchesType(value, name)) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            throw InvalidArguments(path + " must be " + joined(types, " or ") + " for " + tool + ".");
        }
    }
    // The value's kind picks the rules, not the schema's type, so a minimum has no effect on a
    // string value.
    switch (value.kind()) {
    case JSONValue::Kind::number: {
        double number = *value.ifNumber();
        // Both bounds are inclusive: with minimum 1, the value 1 passes and 0.5 throws.
        if (auto minimum = boundFrom(schema.member("minimum")); minimum && *minimum > number) {
            throw InvalidArguments(path + " must be at least " + JSONNumberText::describeKeepingFraction(*minimum)
                + " for " + tool + ".");
        }
        if (auto maximum = boundFrom(schema.member("maximum")); maximum && *maximum < number) {
            throw InvalidArguments(path + " must be at most " + JSONNumberText::describeKeepingFraction(*maximum)
                + " for " + tool + ".");
        }
        return;
    }
    case JSONValue::Kind::array: {
        const JSONValue* items = schema.member("items");
        if (items == nullptr) {
            return;
        }
        const auto& elements = *value.arrayValue();
        for (std::size_t index = 0; index < elements.size(); ++index) {
            // The index counts from zero, so the third element of arguments.notes is named
            // arguments.notes[2].
            validate(elements[index], *items, path + "[" + std::to_string(index) + "]", tool);
        }
        return;
    }
    case JSONValue::Kind::object: validateObject(*value.objectValue(), schema, path, tool); return;
    default: return;
    }
}

void validate(const JSONValue& arguments, const AgentTool& tool)
{
    // validateObject compares the path with this same word to recognise the top level, so the two
    // must change together.
    validate(arguments, tool.inputSchema, "arguments", tool.name);
}

} // namespace QRVNLiveAgentKit::AgentArguments
