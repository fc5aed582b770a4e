/*
 * Holds the scene description's value rules: the text form of scalings, equality of contents and
 * the limits put on a new layer.
 */
#include "QRVNShowStage/OutputScene.hpp"

#include <cmath>

namespace QRVNShowStage {

namespace {

// Without the NaN test such a value would pass both comparisons, and the layer would then never
// equal even itself.
double dissolveRange(double seconds) {
    if (std::isnan(seconds) || seconds > 10)
        return 10;
    return seconds < 0 ? 0 : seconds;
}

} // namespace

std::string_view textValue(SceneScaling scaling) {
    switch (scaling) {
    case SceneScaling::fit:
        return "fit";
    case SceneScaling::fill:
        return "fill";
    case SceneScaling::stretch:
        return "stretch";
    }
    return "fit";
}

std::optional<SceneScaling> sceneScaling(std::string_view text) {
    // Compares against textValue(), so both directions share one spelling; a new scaling must join
    // this list and that switch.
    for (SceneScaling scaling : {SceneScaling::fit, SceneScaling::fill, SceneScaling::stretch}) {
        if (text == textValue(scaling))
            return scaling;
    }
    return std::nullopt;
}

const UUID* SceneContent::ifVideo() const {
    const Video* video = std::get_if<Video>(&value_);
    return video ? &video->surfaceID : nullptr;
}

// The index check comes first so that the pointers taken from b below cannot be null. An empty
// still equals only another empty still.
bool operator==(const SceneContent& a, const SceneContent& b) {
    if (a.value_.index() != b.value_.index())
        return false;
    if (const SceneColor* color = a.ifColor())
        return *color == *b.ifColor();
    if (const UUID* surface = a.ifVideo())
        return *surface == *b.ifVideo();
    const StillImageRef& left = *a.ifStill();
    const StillImageRef& right = *b.ifStill();
    if (!left || !right)
        return left == right;
    return left->id() == right->id();
}

// Limits apply only here; later assignments to the public fields are stored unchecked.
SceneLayer::SceneLayer(UUID id, SceneContent content, SceneRect frame, SceneScaling scaling, double opacity,
                       double dissolveSeconds, double rotationDegrees, std::optional<SceneCornerPin> cornerPin)
    : content(std::move(content)), frame(frame), scaling(scaling), opacity(SceneColor::unitInterval(opacity)),
      dissolveSeconds(dissolveRange(dissolveSeconds)), rotationDegrees(rotationDegrees), cornerPin(cornerPin),
      id_(id) {}

} // namespace QRVNShowStage
