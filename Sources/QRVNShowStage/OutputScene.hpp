#pragma once

#include "QRVNSupport/UUID.hpp"

#include <QImage>

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

// The one description of a picture that every output draws: a background colour and layers of
// colour, video or still content with placement, scaling, opacity, dissolve, rotation and an
// optional corner pin. Plain values, compared exactly, safe to hand between threads.
namespace QRVNShowStage {

using QRVNSupport::UUID;

struct SceneColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Each component is limited to 0 … 1; a value that is not a number becomes 0.
    constexpr SceneColor(double red, double green, double blue, double alpha)
        : red(unitInterval(red)), green(unitInterval(green)), blue(unitInterval(blue)),
          alpha(unitInterval(alpha)) {}
    static const SceneColor black;

    static constexpr double unitInterval(double value) {
        if (value != value || value < 0) // not a number, or negative
            return 0;
        return value > 1 ? 1 : value;
    }

    friend bool operator==(const SceneColor&, const SceneColor&) = default;
};

// Fractions of the output: x from the left edge, y upward from the lower edge. Never limited.
struct SceneRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static const SceneRect full;

    friend bool operator==(const SceneRect&, const SceneRect&) = default;
};

enum class SceneScaling { fit, fill, stretch };

std::string_view textValue(SceneScaling scaling);
// Exactly "fit", "fill" or "stretch" (case matters); any other text gives no value.
std::optional<SceneScaling> sceneScaling(std::string_view text);

// An immutable picture shared by reference, so that a large picture is not copied with every
// scene. Two stills are the same picture when their ids are equal, whatever their pixels: a
// picture that changes must come with a new id.
class StillImage {
public:
    StillImage(UUID id, QImage image) : id_(id), image_(std::move(image)) {}
    static std::shared_ptr<const StillImage> make(UUID id, QImage image) {
        return std::make_shared<const StillImage>(id, std::move(image));
    }

    const UUID& id() const { return id_; }
    const QImage& image() const { return image_; }

private:
    UUID id_;
    QImage image_;
};

using StillImageRef = std::shared_ptr<const StillImage>;

class SceneContent {
public:
    enum class Kind { color, video, still };

    static SceneContent color(SceneColor color) { return SceneContent(Value(color)); }
    static SceneContent video(UUID surfaceID) { return SceneContent(Value(Video{surfaceID})); }
    static SceneContent still(StillImageRef image) { return SceneContent(Value(std::move(image))); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const SceneColor* ifColor() const { return std::get_if<SceneColor>(&value_); }
    const UUID* ifVideo() const;
    const StillImageRef* ifStill() const { return std::get_if<StillImageRef>(&value_); }

    // Colours by value, videos by surface id, stills by picture id (pixels are not compared).
    friend bool operator==(const SceneContent& a, const SceneContent& b);

private:
    struct Video {
        UUID surfaceID;
    };
    using Value = std::variant<SceneColor, Video, StillImageRef>;
    explicit SceneContent(Value value) : value_(std::move(value)) {}
    Value value_;
};

struct ScenePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ScenePoint&, const ScenePoint&) = default;
};

// Where each corner of a layer goes, in fractions of the layer's own size measured from its
// origin corner (the lower-left on a display, whose y grows upward).
struct SceneCornerPin {
    ScenePoint topLeft;
    ScenePoint topRight;
    ScenePoint bottomLeft;
    ScenePoint bottomRight;

    static const SceneCornerPin identity;

    friend bool operator==(const SceneCornerPin&, const SceneCornerPin&) = default;
};

class SceneLayer {
public:
    // Limits opacity to 0 … 1 (not a number gives 0) and dissolve to 0 … 10 seconds (not a
    // number gives 10); frame, rotation and corner pin are stored as given.
    SceneLayer(UUID id, SceneContent content, SceneRect frame, SceneScaling scaling, double opacity,
               double dissolveSeconds, double rotationDegrees, std::optional<SceneCornerPin> cornerPin);

    // Identity across successive scenes: renderers match layers by it.
    const UUID& id() const { return id_; }

    SceneContent content;
    SceneRect frame;
    SceneScaling scaling;
    double opacity;
    double dissolveSeconds;
    // About the centre of the frame; positive turns counter-clockwise as seen on the output.
    double rotationDegrees;
    std::optional<SceneCornerPin> cornerPin;

    friend bool operator==(const SceneLayer&, const SceneLayer&) = default;

private:
    UUID id_;
};

inline constexpr SceneColor SceneColor::black{0, 0, 0, 1};
inline constexpr SceneRect SceneRect::full{0, 0, 1, 1};
inline constexpr SceneCornerPin SceneCornerPin::identity{{0, 0}, {1, 0}, {0, 1}, {1, 1}};

struct OutputScene {
    UUID destinationID;
    SceneColor background = SceneColor::black;
    // Bottom first; layer ids within one scene are distinct.
    std::vector<SceneLayer> layers;

    friend bool operator==(const OutputScene&, const OutputScene&) = default;
};

} // namespace QRVNShowStage
