#pragma once

#include "QRVNShowCore/Media/NativeSlideImage.hpp"
#include "QRVNShowCore/Media/NativeSlideText.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace QRVNShowCore {

// Where content is meant to stay: an inset from each canvas edge as a fraction of the canvas.
struct NativeSlideSafeArea {
    static constexpr double maximumInset = 0.5;

    double top = 0.05;
    double leading = 0.05;
    double bottom = 0.05;
    double trailing = 0.05;

    static constexpr NativeSlideSafeArea standard() { return NativeSlideSafeArea{}; }

    // The stored-document rule: each inset finite and within 0...0.5.
    bool isWithinLimits() const;

    friend bool operator==(const NativeSlideSafeArea&, const NativeSlideSafeArea&) = default;

    void encode(Encoder& encoder) const;
    static NativeSlideSafeArea decode(const Decoder& decoder);
};

// The content of a slide made in the program: text boxes drawn over image boxes over an optional
// background image over the background colour.
struct NativeSlideDocument {
    std::string backgroundHex;
    std::optional<QRVNSupport::UUID> backgroundAssetID;
    std::vector<NativeSlideText> textElements;
    std::vector<NativeSlideImage> imageElements;
    NativeSlideSafeArea safeArea = NativeSlideSafeArea::standard();

    friend bool operator==(const NativeSlideDocument&, const NativeSlideDocument&) = default;

    void encode(Encoder& encoder) const;
    static NativeSlideDocument decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
