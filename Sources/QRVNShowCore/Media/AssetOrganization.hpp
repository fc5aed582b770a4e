#pragma once

#include "QRVNShowCore/Media/ShowAsset.hpp"
#include "QRVNShowCore/Outputs/ShowDestination.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// Filing assets the way an operator thinks of them (title, bin, background), kept in the asset's
// metadata, and the background layer of a destination. Setting operations return a changed copy.
class AssetOrganization {
public:
    AssetOrganization() = delete;

    static constexpr std::string_view titleKey = "assetTitle";
    static constexpr std::string_view binKey = "bin";
    static constexpr std::string_view categoryKey = "category";
    static constexpr std::string_view backgroundCategory = "background";
    static constexpr std::string_view backgroundLayerName = "Background";
    static SortRank backgroundLayerOrder() { return SortRank("A0"); }

    // The title as stored, else the original file name, else the first 10 characters of the hash.
    static std::string displayTitle(const ShowAsset& asset);
    // None when the asset has no bin or an empty one.
    static std::optional<std::string> bin(const ShowAsset& asset);
    static bool isBackground(const ShowAsset& asset);

    // The setters trim; a value that trims to nothing removes the key.
    static ShowAsset settingTitle(const ShowAsset& asset, std::string_view title);
    static ShowAsset settingBin(const ShowAsset& asset, const std::optional<std::string>& bin);
    static ShowAsset settingBackground(const ShowAsset& asset, bool isBackground);

    // The first layer named exactly "Background", or a new one inserted in front of all layers.
    static VisualLayerDefinition ensureBackgroundLayer(ShowDestination& destination);
};

} // namespace QRVNShowCore
