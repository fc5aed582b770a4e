#pragma once

#include "QRVNShowCore/Media/NativeSlideDocument.hpp"
#include "QRVNShowCore/Media/PresentationTheme.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace QRVNShowPresentations {

// A text box that did not fit and asked to be warned about it.
struct NativeSlideRenderWarning {
    QRVNSupport::UUID textOverflow;
    friend bool operator==(const NativeSlideRenderWarning&, const NativeSlideRenderWarning&) = default;
};

struct NativeSlideRenderResult {
    QByteArray pngData;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // In the order of the text boxes.
    std::vector<NativeSlideRenderWarning> warnings;
    friend bool operator==(const NativeSlideRenderResult&, const NativeSlideRenderResult&) = default;
};

// Why a native slide could not be drawn. A technical error: the cases carry no sentence.
class NativeSlideRenderError : public std::exception {
public:
    enum class Kind { invalidColor, missingImage, invalidImage, invalidCanvas, renderFailed };

    static NativeSlideRenderError invalidColor(std::string text) { return {Kind::invalidColor, std::move(text), {}}; }
    static NativeSlideRenderError missingImage(QRVNSupport::UUID asset) { return {Kind::missingImage, {}, asset}; }
    static NativeSlideRenderError invalidImage(QRVNSupport::UUID asset) { return {Kind::invalidImage, {}, asset}; }
    static NativeSlideRenderError invalidCanvas() { return {Kind::invalidCanvas, {}, {}}; }
    static NativeSlideRenderError renderFailed() { return {Kind::renderFailed, {}, {}}; }

    Kind kind() const { return kind_; }
    // The colour text exactly as given.
    const std::string& colorText() const { return colorText_; }
    const QRVNSupport::UUID& assetID() const { return assetID_; }
    const char* what() const noexcept override;

    friend bool operator==(const NativeSlideRenderError& a, const NativeSlideRenderError& b) {
        return a.kind_ == b.kind_ && a.colorText_ == b.colorText_ && a.assetID_ == b.assetID_;
    }

private:
    NativeSlideRenderError(Kind kind, std::string colorText, QRVNSupport::UUID assetID)
        : kind_(kind), colorText_(std::move(colorText)), assetID_(assetID) {}

    Kind kind_;
    std::string colorText_;
    QRVNSupport::UUID assetID_;
};

// Draws a native slide into a PNG: background colour, background image, image boxes, then text
// boxes, at a scale that fits the theme's canvas into `maximumDimension` pixels and never
// enlarges it. Stateless: any thread, several at once.
namespace NativeSlideRenderer {

NativeSlideRenderResult render(const QRVNShowCore::NativeSlideDocument& document,
                               const QRVNShowCore::PresentationTheme& theme,
                               const std::map<QRVNSupport::UUID, QByteArray>& imageDataByAssetID,
                               std::int64_t maximumDimension);

// Red, green, blue and alpha in 0...1 from "#RRGGBB" or "#RRGGBBAA" (white space around allowed).
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};
// Throws invalidColor with `text` as given.
Color color(const std::string& text);

// Each line (split at line feeds only) behind "• " or "1. ", "2. "...; `none` leaves the text.
std::string listText(const std::string& text, QRVNShowCore::NativeTextListStyle style);

} // namespace NativeSlideRenderer

} // namespace QRVNShowPresentations
