#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>

namespace QRVNShowCore {

// The design canvas and colours of a deck; native slide positions are in its canvas units.
struct PresentationTheme {
    QRVNSupport::UUID id;
    std::string title;
    double canvasWidth = 1920;
    double canvasHeight = 1080;
    std::string backgroundHex;
    std::string foregroundHex;

    friend bool operator==(const PresentationTheme&, const PresentationTheme&) = default;

    void encode(Encoder& encoder) const;
    static PresentationTheme decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
