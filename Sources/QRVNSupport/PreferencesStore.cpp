/*
 * Keeps preferences in a map in memory, storing each text as given without checking that it is
 * JSON.
 */
#include "QRVNSupport/PreferencesStore.hpp"

namespace QRVNSupport {

std::optional<std::string> InMemoryPreferencesStore::value(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void InMemoryPreferencesStore::setValue(std::string_view key, std::string jsonText) {
    // Adds the key or replaces its text.
    values_.insert_or_assign(std::string(key), std::move(jsonText));
}

void InMemoryPreferencesStore::removeValue(std::string_view key) {
    const auto found = values_.find(key);
    // Removing an unset key does nothing.
    if (found != values_.end())
        values_.erase(found);
}

} // namespace QRVNSupport
