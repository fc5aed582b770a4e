#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// The picture layers of an output, in stacking order (background behind everything).
enum class LayerKind { background, media, slides, graphics, holding, messages };

template <> struct RawEnum<LayerKind> {
    static constexpr std::string_view typeName = "LayerKind";
    static constexpr std::array<std::string_view, 6> rawValues{"background", "media",   "slides",
                                                               "graphics",   "holding", "messages"};
};

using LayerSet = std::set<LayerKind>;

// The operator's label of a layer.
std::string_view name(LayerKind layer);
// All six layers in stacking order: the layer set of a screen that names none.
const std::vector<LayerKind>& defaultLayers();

// The four usual layer sets; never stored.
enum class ScreenPreset { everything, clean, overlay, backdrop };

template <> struct RawEnum<ScreenPreset> {
    static constexpr std::string_view typeName = "ScreenPreset";
    static constexpr std::array<std::string_view, 4> rawValues{"everything", "clean", "overlay", "backdrop"};
};

std::string_view name(ScreenPreset preset);
const LayerSet& layers(ScreenPreset preset);
// The preset whose layer set equals `layers` exactly.
std::optional<ScreenPreset> screenPreset(const LayerSet& layers);
// The operator text for a layer set: a preset's name, else the layers' names in stacking order.
std::string summary(const LayerSet& layers);

} // namespace QRVNLiveModel
