#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNSupport {

// The user's preferences: keys beginning with "live.", each holding one JSON value as text.
// The JSON file store lives with the JSON code; tests use the in-memory one.
// Main thread only.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // The value's JSON text, or no value when the key is not set.
    virtual std::optional<std::string> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, std::string jsonText) = 0;
    virtual void removeValue(std::string_view key) = 0;
};

class InMemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<std::string> value(std::string_view key) const override;
    void setValue(std::string_view key, std::string jsonText) override;
    void removeValue(std::string_view key) override;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace QRVNSupport
