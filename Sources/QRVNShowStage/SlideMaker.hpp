#pragma once

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Show/TextBox.hpp"
#include "QRVNLiveModel/Songs/MadeSlide.hpp"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Slides made in the program, drawn as 1920 × 1080 pages (one slide point is one page pixel)
// and named by their content. Main thread.
namespace QRVNSupport {
class FolderTree;
}

namespace QRVNShowStage::SlideMaker {

class SlideMakerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int width = 1920;
inline constexpr int height = 1080;

// The font choices offered for text boxes; no value is the system font.
const std::vector<std::optional<std::string>>& fonts();

// "Slides/<deck id>/<64 hex digits>.png": SHA-256 of "slide-v2" and the slide's compact JSON
// with sorted keys, so any change to a slide gives a new file and identical slides share one.
std::string pageName(const QRVNSupport::UUID& deckID, const QRVNLiveModel::MadeSlide& slide);

// The page; no value when no bitmap could be made. A clear slide is transparent around its
// shadowed white text; any other slide is opaque.
std::optional<QImage> render(const QRVNLiveModel::MadeSlide& slide, const std::optional<QImage>& background);

// Makes sure every made slide of the item's deck has its page file in the package (drawing only
// the missing ones and those cut short; pages are written without a flush of their own) and returns the item with the deck's pages, notes and groups rebuilt from its
// made slides. An item without made slides comes back unchanged. Throws SlideMakerError when a page
// cannot be drawn, and the package's errors when it cannot be written. `slideDone` is called after
// each slide, drawn or found drawn.
QRVNLiveModel::MediaItem update(const QRVNLiveModel::MediaItem& item,
                                const QRVNLiveModel::ShowPackage& package,
                                const std::vector<QRVNLiveModel::MediaItem>& library,
                                const std::function<void()>& slideDone = {});
// The item with the deck's pages, notes and groups rebuilt from its made slides, as update()
// returns it, drawing and writing nothing. An item without made slides comes back unchanged.
QRVNLiveModel::MediaItem withPageNames(const QRVNLiveModel::MediaItem& item);
// Deletes the ".png" page files below Media/Slides and Media/made that no deck with made slides
// lists, then the folders left empty; returns how many files it deleted. Never follows a
// symbolic link and deletes only regular files inside the package's own Media folder. `stop` is
// asked between the entries listed; once it answers true nothing more is deleted. `files`, when
// given, is the package folder as the open looked at it (QRVNSupport::FolderTree, rooted at the
// package), so its page folders are not listed again.
int prunePages(const QRVNLiveModel::ShowPackage& package,
               const std::vector<QRVNLiveModel::MediaItem>& library, const std::function<bool()>& stop = {},
               const QRVNSupport::FolderTree* files = nullptr);

// Whether the slide's default ink is white: over a picture, or on a dark colour.
bool usesLightText(const QRVNLiveModel::MadeSlide& slide);
// A text box's font, through the shared font alias table.
QFont font(const std::optional<std::string>& name, double size, bool bold);
// A text box as it is drawn: each shown line (wrapped to the box, the last that fits cut with an
// ellipsis) with its place, the area the lines are clipped to, and the box's own colour if it has
// one. An empty box, or one without text, shows no lines.
struct BoxText {
    QFont font;
    QRectF area;
    int flags = 0; // the lines' alignment for QPainter::drawText
    std::optional<std::int64_t> color;
    std::vector<std::pair<QRectF, QString>> lines;
};
BoxText layOut(const QRVNLiveModel::TextBox& box);
// Draws the laid-out lines in the box's colour, or else in `ink`.
void paint(QPainter& painter, const BoxText& text, const QColor& ink);
// The white text of a clear slide on a transparent page, before its shadow is put under it.
QImage clearText(const QRVNLiveModel::MadeSlide& slide);
// The soft shadow of everything drawn on `layer`: black at 0.85 of its alpha blurred by three box
// passes of 13 pixels each way, moved 3 pixels down.
QImage shadowOf(const QImage& layer);
// PNG bytes of a picture, made for speed (PagePNG); no value when it cannot be encoded.
std::optional<QByteArray> png(const QImage& image);
// The rectangle that covers the page with an image, centred and cropped evenly (y-down pixels).
QRectF fill(const QSizeF& image);

} // namespace QRVNShowStage::SlideMaker
