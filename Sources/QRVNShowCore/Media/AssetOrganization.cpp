/*
 * Keeps an asset's title, bin and background mark as metadata entries, and finds or creates a
 * destination's background layer. The title and bin readers share a lookup that treats an empty
 * entry like a missing one, and their setters share a trimming helper. The asset setters change a
 * copy, so the caller must keep the result, while ensureBackgroundLayer changes the destination
 * passed in.
 */
#include "QRVNShowCore/Media/AssetOrganization.hpp"

#include "QRVNSupport/Unicode.hpp"

namespace QRVNShowCore {

namespace {

constexpr std::string_view originalFilenameKey = "originalFilename";
constexpr std::size_t shortHashCharacters = 10;

// The pointer leads into the asset's own metadata, so it holds only while the asset lives and the
// entry stays. A value of spaces counts as non-empty.
const std::string* nonEmptyValue(const ShowAsset& asset, std::string_view key) {
    const auto found = asset.metadata.find(std::string(key));
    if (found == asset.metadata.end() || found->second.empty()) {
        return nullptr;
    }
    return &found->second;
}

ShowAsset settingTrimmed(const ShowAsset& asset, std::string_view key, std::string_view value) {
    ShowAsset copy = asset;
    std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(value);
    if (trimmed.empty()) {
        copy.metadata.erase(std::string(key));
    } else {
        copy.metadata[std::string(key)] = std::move(trimmed);
    }
    return copy;
}

} // namespace

std::string AssetOrganization::displayTitle(const ShowAsset& asset) {
    if (const std::string* title = nonEmptyValue(asset, titleKey)) {
        return *title;
    }
    if (const std::string* filename = nonEmptyValue(asset, originalFilenameKey)) {
        return *filename;
    }
    std::string shortHash;
    std::size_t count = 0;
    for (const std::string& character : QRVNSupport::Unicode::characters(asset.contentHash)) {
        // The count is compared before it is raised, so ten characters are added and the eleventh
        // ends the loop; a shorter hash is used whole.
        if (count++ == shortHashCharacters) {
            break;
        }
        shortHash += character;
    }
    return shortHash;
}

std::optional<std::string> AssetOrganization::bin(const ShowAsset& asset) {
    if (const std::string* value = nonEmptyValue(asset, binKey)) {
        return *value;
    }
    return std::nullopt;
}

bool AssetOrganization::isBackground(const ShowAsset& asset) {
    const auto found = asset.metadata.find(std::string(categoryKey));
    return found != asset.metadata.end() && found->second == backgroundCategory;
}

ShowAsset AssetOrganization::settingTitle(const ShowAsset& asset, std::string_view title) {
    return settingTrimmed(asset, titleKey, title);
}

ShowAsset AssetOrganization::settingBin(const ShowAsset& asset, const std::optional<std::string>& bin) {
    // No bin becomes an empty view, which trims to nothing and so erases the key.
    return settingTrimmed(asset, binKey, bin ? std::string_view(*bin) : std::string_view());
}

ShowAsset AssetOrganization::settingBackground(const ShowAsset& asset, bool isBackground) {
    ShowAsset copy = asset;
    if (isBackground) {
        copy.metadata[std::string(categoryKey)] = std::string(backgroundCategory);
    } else {
        // Drops the category entry whatever its value.
        copy.metadata.erase(std::string(categoryKey));
    }
    return copy;
}

// The result is a copy, so later edits to it do not reach the destination. A layer found by name
// keeps its own order and policy.
VisualLayerDefinition AssetOrganization::ensureBackgroundLayer(ShowDestination& destination) {
    for (const VisualLayerDefinition& layer : destination.layers) {
        if (layer.name == backgroundLayerName) {
            return layer;
        }
    }
    VisualLayerDefinition layer;
    layer.id = QRVNSupport::UUID::random();
    layer.destinationID = destination.id;
    layer.name = std::string(backgroundLayerName);
    layer.order = backgroundLayerOrder();
    layer.concurrencyPolicy = ActionConcurrencyPolicy::replace;
    destination.layers.insert(destination.layers.begin(), layer);
    return layer;
}

} // namespace QRVNShowCore
