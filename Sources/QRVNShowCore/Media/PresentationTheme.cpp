/*
 * Stores and restores a deck's theme under six keys, the same set in both directions.
 */
#include "QRVNShowCore/Media/PresentationTheme.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void PresentationTheme::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("canvasWidth", canvasWidth);
    object.encode("canvasHeight", canvasHeight);
    object.encode("backgroundHex", backgroundHex);
    object.encode("foregroundHex", foregroundHex);
}

// The 1920 by 1080 canvas of a new theme is no fallback here, as both sizes are read without a
// default. Sizes and colours are taken as stored, so a caller that needs a positive canvas must
// test for it.
PresentationTheme PresentationTheme::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    PresentationTheme theme;
    theme.id = object.decode<QRVNSupport::UUID>("id");
    theme.title = object.decode<std::string>("title");
    theme.canvasWidth = object.decode<double>("canvasWidth");
    theme.canvasHeight = object.decode<double>("canvasHeight");
    theme.backgroundHex = object.decode<std::string>("backgroundHex");
    theme.foregroundHex = object.decode<std::string>("foregroundHex");
    return theme;
}

} // namespace QRVNShowCore
