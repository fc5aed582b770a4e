/*
 * Describes network feeds: which picture each carries, how it sends transparency and at what rate,
 * with the JSON form of each. alphaMode and frameRate hold the real settings, while isTransparent
 * and framesPerSecond are simpler values derived from them. Reading prefers the detailed keys and
 * falls back to the simple ones; writing puts out both. A feed can hold a size or rate that is out
 * of range, so hasValidFormat has to be asked before its format is relied on.
 */
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"
#include "QRVNSupport/NumberText.hpp"

namespace QRVNLiveModel {

using QRVNSupport::UUID;

NetworkFeedSource NetworkFeedSource::readJSON(const ShowJSONReader& in) {
    // The index counts into this list of names, so their order has to match Case. box holds the
    // value of the chosen case, here the screen's id under "_0".
    const auto [index, box] = in.readCase("NetworkFeedSource", {"audience", "stage", "screen"});
    switch (static_cast<Case>(index)) {
    case Case::audience:
        break;
    case Case::stage:
        return stage();
    case Case::screen:
        return screen(box.required<std::string>("_0"));
    }
    return audience();
}

void NetworkFeedSource::writeJSON(ShowJSONWriter& out) const {
    switch (kind()) {
    case Case::audience:
        out.openCase("audience");
        break;
    case Case::stage:
        out.openCase("stage");
        break;
    case Case::screen:
        // asScreen can't be null here, because kind() reads the same variant.
        out.putCase("screen", asScreen()->screenID);
        break;
    }
}

std::string_view name(NDIAlphaMode mode) {
    // Indexed by the enum's number, so the order has to match NDIAlphaMode.
    static constexpr std::array<std::string_view, 3> names{"Off", "Straight", "Premultiplied"};
    return names[static_cast<std::size_t>(mode)];
}

double VideoFrameRate::value() const {
    if (denominator < 1)
        return 0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

bool VideoFrameRate::isValid() const {
    const double rate = value();
    // The parts and the quotient are both checked: 120000/1 has parts in range but far too high a
    // rate, while 30000/1001 is about 29.97 and passes.
    return numerator >= 1 && numerator <= 120000 && denominator >= 1 && denominator <= 120000 && rate >= 1 &&
           rate <= 120;
}

std::string VideoFrameRate::name() const {
    // Only a denominator of 1 gives the short form; 60/2 reads "30.000".
    if (denominator == 1)
        return std::to_string(numerator);
    return QRVNSupport::NumberText::fixed(value(), 3);
}

const std::vector<VideoFrameRate>& VideoFrameRate::presets() {
    // The fractions over 1001 are the NTSC rates: about 23.976, 29.970 and 59.940. Rounded
    // decimals could not hold them exactly.
    static const std::vector<VideoFrameRate> rates{{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                                   {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    return rates;
}

VideoFrameRate VideoFrameRate::readJSON(const ShowJSONReader& in) {
    return VideoFrameRate(in.required<std::int64_t>("numerator"), in.required<std::int64_t>("denominator"));
}

void VideoFrameRate::writeJSON(ShowJSONWriter& out) const {
    out.put("numerator", numerator);
    out.put("denominator", denominator);
}

NetworkFeed::NetworkFeed(UUID id, std::string name, const LayerSet& layers, bool isTransparent,
                         std::int64_t framesPerSecond, std::int64_t width, std::int64_t height,
                         std::optional<std::int64_t> lyricLines, NetworkFeedSource source,
                         std::optional<VideoFrameRate> frameRate, std::optional<NDIAlphaMode> alphaMode)
    : id(id), name(std::move(name)), layers(layers.begin(), layers.end()), source(std::move(source)),
      width(width), height(height), lyricLines(NumberLimits::lyricLines(lyricLines)) {
    // An explicit mode wins over isTransparent. The parameter hides the member of the same name,
    // hence this->.
    this->alphaMode = alphaMode.value_or(isTransparent ? NDIAlphaMode::straight : NDIAlphaMode::off);
    if (frameRate) {
        this->frameRate = *frameRate;
    } else {
        // Any other rate has to come in through frameRate: 24 given as framesPerSecond becomes
        // 30/1.
        const bool kept = framesPerSecond == 25 || framesPerSecond == 50 || framesPerSecond == 60;
        this->frameRate = VideoFrameRate(kept ? framesPerSecond : 30, 1);
    }
}

void NetworkFeed::setTransparent(bool transparent) {
    if (!transparent)
        alphaMode = NDIAlphaMode::off;
    else if (alphaMode == NDIAlphaMode::off)
        alphaMode = NDIAlphaMode::straight;
}

std::int64_t NetworkFeed::framesPerSecond() const {
    if (!frameRate.isValid())
        return 30;
    // Loses the fraction, so 30000/1001 and 30/1 both report 30; compare frameRate itself to tell
    // them apart.
    return static_cast<std::int64_t>(QRVNSupport::NumberText::roundHalfAwayFromZero(frameRate.value()));
}

bool NetworkFeed::hasValidFormat() const {
    return width >= 16 && width <= 8192 && width % 2 == 0 && height >= 16 && height <= 8192 &&
           frameRate.isValid();
}

NetworkFeed NetworkFeed::readJSON(const ShowJSONReader& in) {
    NetworkFeed feed;
    feed.id = in.required<UUID>("id");
    feed.name = in.required<std::string>("name");
    feed.layers = in.required<std::vector<LayerKind>>("layers");
    feed.width = in.required<std::int64_t>("width");
    feed.height = in.required<std::int64_t>("height");
    feed.lyricLines = NumberLimits::lyricLines(in.optional<std::int64_t>("lyricLines"));
    feed.sendsSound = in.optional<bool>("sendsSound");
    feed.source = in.optional<NetworkFeedSource>("source").value_or(NetworkFeedSource::audience());
    // The simple flag is looked at only when alphaMode is absent, and with neither key the feed is
    // opaque.
    if (auto mode = in.optional<NDIAlphaMode>("alphaMode"))
        feed.alphaMode = *mode;
    else
        feed.alphaMode =
            in.optional<bool>("isTransparent").value_or(false) ? NDIAlphaMode::straight : NDIAlphaMode::off;
    // Unlike the constructor, this keeps whatever whole rate is stored: 24 gives 24/1. With
    // neither key the rate is 30/1.
    if (auto rate = in.optional<VideoFrameRate>("frameRate"))
        feed.frameRate = *rate;
    else
        feed.frameRate = VideoFrameRate(in.optional<std::int64_t>("framesPerSecond").value_or(30), 1);
    return feed;
}

void NetworkFeed::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("name", name);
    out.put("layers", layers);
    out.put("width", width);
    out.put("height", height);
    out.putOptional("lyricLines", lyricLines);
    out.put("source", source);
    out.put("alphaMode", alphaMode);
    out.put("frameRate", frameRate);
    // Derived for readers of the simple keys. Premultiplied becomes just true and 29.97 becomes
    // 30, but readJSON loses nothing because it looks at alphaMode and frameRate first.
    out.put("isTransparent", isTransparent());
    out.put("framesPerSecond", framesPerSecond());
    out.putOptional("sendsSound", sendsSound);
}

} // namespace QRVNLiveModel
