/*
 * Turns layers and layer sets into operator wording, and recognises when a set equals one of the
 * usual presets. summary() first asks screenPreset(), which compares the set with what layers()
 * returns for each preset, and only without a match joins the single layer names. The sets and the
 * layer list are function-local statics: built on first use, then shared by reference and never
 * changed.
 */
#include "QRVNLiveModel/Show/LayerKind.hpp"

namespace QRVNLiveModel {

std::string_view name(LayerKind layer) {
    switch (layer) {
    case LayerKind::background:
        return "Background";
    case LayerKind::media:
        return "Video and pictures";
    case LayerKind::slides:
        return "Slides";
    case LayerKind::graphics:
        return "Lower thirds and timers";
    case LayerKind::holding:
        return "Safe slide";
    case LayerKind::messages:
        return "Messages to the audience";
    }
    // Reached only by a value that is no enumerator, such as one made by a cast.
    return "";
}

const std::vector<LayerKind>& defaultLayers() {
    static constexpr auto cases = allCases<LayerKind>();
    static const std::vector<LayerKind> all(cases.begin(), cases.end());
    return all;
}

std::string_view name(ScreenPreset preset) {
    switch (preset) {
    case ScreenPreset::everything:
        return "Everything";
    case ScreenPreset::clean:
        return "Everything but lower thirds";
    case ScreenPreset::overlay:
        return "Lower thirds and messages only";
    case ScreenPreset::backdrop:
        return "Background and video only";
    }
    return "";
}

const LayerSet& layers(ScreenPreset preset) {
    using enum LayerKind;
    // The four sets must stay different from each other, because screenPreset() returns the first
    // match and a duplicate would hide the later preset.
    static const LayerSet everything{background, media, slides, graphics, holding, messages};
    static const LayerSet clean{background, media, slides, holding};
    static const LayerSet overlay{graphics, messages};
    static const LayerSet backdrop{background, media, holding};
    switch (preset) {
    case ScreenPreset::everything:
        return everything;
    case ScreenPreset::clean:
        return clean;
    case ScreenPreset::overlay:
        return overlay;
    case ScreenPreset::backdrop:
        return backdrop;
    }
    return everything;
}

std::optional<ScreenPreset> screenPreset(const LayerSet& set) {
    for (const ScreenPreset preset : allCases<ScreenPreset>())
        if (layers(preset) == set)
            return preset;
    return std::nullopt;
}

// {graphics, messages} gives "Lower thirds and messages only"; {background, slides} matches no
// preset and gives "Background, Slides". An empty set gives empty text.
std::string summary(const LayerSet& set) {
    if (const auto preset = screenPreset(set))
        return std::string(name(*preset));
    std::string text;
    for (const LayerKind layer : allCases<LayerKind>()) {
        if (!set.contains(layer))
            continue;
        if (!text.empty())
            text += ", ";
        text += name(layer);
    }
    return text;
}

} // namespace QRVNLiveModel
