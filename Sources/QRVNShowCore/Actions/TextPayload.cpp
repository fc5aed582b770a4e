/*
 * Checks text content and codes the payload as a keyed object. Reading and checking are separate
 * steps: decode accepts an empty text or a size of 0, so code that needs valid content must call
 * hasValidContent itself.
 */
#include "QRVNShowCore/Actions/TextPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

// Both size limits are inclusive: 1 and 512 pass, 0.5 and 513 fail. A default-constructed payload
// fails, with its empty text and size 0.
bool TextPayload::hasValidContent() const {
    return !text.empty() && std::isfinite(fontSize) && fontSize >= minimumFontSize &&
           fontSize <= maximumFontSize;
}

void TextPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("text", text);
    object.encode("fontName", fontName);
    object.encode("fontSize", fontSize);
    object.encode("foregroundHex", foregroundHex);
    object.encodeIfPresent("backgroundHex", backgroundHex);
    object.encode("alignment", alignment);
    object.encode("placement", placement);
    object.encodeIfPresent("transitionID", transitionID);
}

TextPayload TextPayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    TextPayload payload;
    payload.text = object.decode<std::string>("text");
    payload.fontName = object.decode<std::string>("fontName");
    payload.fontSize = object.decode<double>("fontSize");
    payload.foregroundHex = object.decode<std::string>("foregroundHex");
    // An absent background stays distinct from an empty text, which is kept as a value.
    payload.backgroundHex = object.decodeIfPresent<std::string>("backgroundHex");
    payload.alignment = object.decode<TextAlignment>("alignment");
    payload.placement = object.decode<VisualPlacement>("placement");
    payload.transitionID = object.decodeIfPresent<QRVNSupport::UUID>("transitionID");
    return payload;
}

} // namespace QRVNShowCore
