#pragma once

#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLiveModel {

// Which picture a network feed carries.
struct NetworkFeedSource {
    struct Audience {
        friend bool operator==(const Audience&, const Audience&) = default;
    };
    struct Stage {
        friend bool operator==(const Stage&, const Stage&) = default;
    };
    struct Screen {
        std::string screenID; // a logical screen's id
        friend bool operator==(const Screen&, const Screen&) = default;
    };
    enum class Case { audience, stage, screen };

    std::variant<Audience, Stage, Screen> value;

    static NetworkFeedSource audience() { return {Audience{}}; }
    static NetworkFeedSource stage() { return {Stage{}}; }
    static NetworkFeedSource screen(std::string screenID) { return {Screen{std::move(screenID)}}; }

    Case kind() const { return static_cast<Case>(value.index()); }
    const Screen* asScreen() const { return std::get_if<Screen>(&value); }

    static NetworkFeedSource readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const NetworkFeedSource&, const NetworkFeedSource&) = default;
};

// How a feed sends transparency.
enum class NDIAlphaMode { off, straight, premultiplied };
template <> struct RawEnum<NDIAlphaMode> {
    static constexpr std::string_view typeName = "NDIAlphaMode";
    static constexpr std::array<std::string_view, 3> rawValues{"off", "straight", "premultiplied"};
};
std::string_view name(NDIAlphaMode mode); // "Off", "Straight", "Premultiplied"

// Frames per second as a fraction: numerator frames per denominator seconds.
struct VideoFrameRate {
    std::int64_t numerator = 30;
    std::int64_t denominator = 1;

    VideoFrameRate() = default;
    VideoFrameRate(std::int64_t numerator, std::int64_t denominator)
        : numerator(numerator), denominator(denominator) {}

    // numerator / denominator; 0 when the denominator is below 1.
    double value() const;
    // Both parts in 1...120000 and the rate in 1...120.
    bool isValid() const;
    // "30" for a whole rate, else three decimals ("29.970").
    std::string name() const;
    // The eight rates offered for a feed, 23.976 to 60.
    static const std::vector<VideoFrameRate>& presets();

    static VideoFrameRate readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const VideoFrameRate&, const VideoFrameRate&) = default;
};

// One NDI picture output sent under a name.
struct NetworkFeed {
    QRVNSupport::UUID id;
    std::string name;
    std::vector<LayerKind> layers;
    NetworkFeedSource source;
    NDIAlphaMode alphaMode = NDIAlphaMode::off;
    VideoFrameRate frameRate;
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    std::optional<std::int64_t> lyricLines; // 1...8
    std::optional<bool> sendsSound;         // absent: pictures only

    NetworkFeed() = default;
    // Layers in stacking order; lyricLines clamped to 1...8; without an alpha mode, isTransparent
    // gives straight or off; without a frame rate, 25, 50 and 60 keep their rate and every other
    // number gives 30 over 1. sendsSound stays absent.
    NetworkFeed(QRVNSupport::UUID id, std::string name, const LayerSet& layers, bool isTransparent,
                std::int64_t framesPerSecond, std::int64_t width, std::int64_t height,
                std::optional<std::int64_t> lyricLines,
                NetworkFeedSource source = NetworkFeedSource::audience(),
                std::optional<VideoFrameRate> frameRate = std::nullopt,
                std::optional<NDIAlphaMode> alphaMode = std::nullopt);

    bool isTransparent() const { return alphaMode != NDIAlphaMode::off; }
    // true turns off into straight and keeps the other modes; false sets off.
    void setTransparent(bool transparent);
    // The rate rounded half away from zero when valid, else 30.
    std::int64_t framesPerSecond() const;
    void setFramesPerSecond(std::int64_t framesPerSecond) { frameRate = VideoFrameRate(framesPerSecond, 1); }
    LayerSet layerSet() const { return LayerSet(layers.begin(), layers.end()); }
    // Width 16...8192 and even, height 16...8192, and a valid frame rate.
    bool hasValidFormat() const;

    // Reads older files too: "isTransparent" for alphaMode, "framesPerSecond" for frameRate.
    static NetworkFeed readJSON(const ShowJSONReader& in);
    // Writes the older keys beside the new ones.
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const NetworkFeed&, const NetworkFeed&) = default;
};

} // namespace QRVNLiveModel

template <> struct std::hash<QRVNLiveModel::VideoFrameRate> {
    std::size_t operator()(const QRVNLiveModel::VideoFrameRate& rate) const noexcept {
        return std::hash<std::int64_t>()(rate.numerator) * 31 + std::hash<std::int64_t>()(rate.denominator);
    }
};
