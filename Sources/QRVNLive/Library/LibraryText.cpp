/*
 * Makes the library's text lines: textLine joins the system font from libraryFont with the colour
 * function from roleColor, which looks its role up in whatever palette it is handed later.
 */
#include "QRVNLive/Library/LibraryText.hpp"

#include "QRVNShowStage/FontAliases.hpp"

namespace QRVNLive::Library {

QFont libraryFont(double sizePoints, QFont::Weight weight, bool condensed, bool mono) {
    using namespace QRVNShowStage::FontAliases;
    return systemFont(sizePoints, weight, condensed ? Width::condensed : Width::standard,
                      mono ? Design::monospaced : Design::standard);
}

TextColor roleColor(TextRole role) {
    // The role is captured by value, so the function outlives this call and can be asked again
    // with another palette.
    return [role](const Palette& palette) {
        switch (role) {
        case TextRole::text: return palette.text;
        case TextRole::muted: return palette.muted;
        case TextRole::warn: return palette.warn;
        case TextRole::bright: return palette.bright;
        case TextRole::live: return palette.live;
        case TextRole::hl: return palette.hl;
        }
        // Reached only by a value outside the enum.
        return palette.text;
    };
}

TextLine* textLine(const QString& text, double sizePoints, TextRole role, QFont::Weight weight, QWidget* parent) {
    return new TextLine(text, libraryFont(sizePoints, weight), roleColor(role), parent);
}

} // namespace QRVNLive::Library
