/*
 * Stores and restores a text box and tests its values against the limits declared with the type.
 * Reading fills in defaults for the later style keys but does not test the result, so
 * hasValidValues is a separate call. That test stops at the first rule broken and does not look at
 * the colour text.
 */
#include "QRVNShowCore/Media/NativeSlideText.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

bool NativeSlideText::hasValidValues() const {
    if (text.empty() || fontName.empty()) {
        return false;
    }
    // NaN fails both range comparisons, so only the finite test stops it. The limits themselves
    // are allowed: a size of 512 passes and 512.5 does not.
    if (!std::isfinite(fontSize) || fontSize < minimumFontSize || fontSize > maximumFontSize) {
        return false;
    }
    if (!std::isfinite(lineSpacing) || lineSpacing < minimumLineSpacing || lineSpacing > maximumLineSpacing) {
        return false;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        return false;
    }
    return width > 0 && height > 0;
}

void NativeSlideText::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("text", text);
    object.encode("x", x);
    object.encode("y", y);
    object.encode("width", width);
    object.encode("height", height);
    object.encode("fontName", fontName);
    object.encode("fontSize", fontSize);
    object.encode("foregroundHex", foregroundHex);
    object.encode("weight", weight);
    object.encode("alignment", alignment);
    object.encode("lineSpacing", lineSpacing);
    object.encode("listStyle", listStyle);
    object.encode("overflowBehavior", overflowBehavior);
}

NativeSlideText NativeSlideText::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    NativeSlideText box;
    box.id = object.decode<QRVNSupport::UUID>("id");
    box.text = object.decode<std::string>("text");
    box.x = object.decode<double>("x");
    box.y = object.decode<double>("y");
    box.width = object.decode<double>("width");
    box.height = object.decode<double>("height");
    box.fontName = object.decode<std::string>("fontName");
    box.fontSize = object.decode<double>("fontSize");
    box.foregroundHex = object.decode<std::string>("foregroundHex");
    // These last five keys may be missing, unlike those above. The fallbacks repeat the member
    // initialisers of the struct, so a default changed in one place must be changed in the other
    // to keep new and stored boxes alike.
    box.weight = object.decode("weight", NativeTextWeight::regular);
    box.alignment = object.decode("alignment", NativeTextAlignment::leading);
    box.lineSpacing = object.decode("lineSpacing", 1.0);
    box.listStyle = object.decode("listStyle", NativeTextListStyle::none);
    box.overflowBehavior = object.decode("overflowBehavior", NativeTextOverflowBehavior::warn);
    return box;
}

} // namespace QRVNShowCore
