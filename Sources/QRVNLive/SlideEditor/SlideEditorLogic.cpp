/*
 * Holds the slide editor's rules as free functions that keep no state and work on the slide list,
 * slide or box they are given. Only changeSlide reaches the app model: inside the model's update,
 * applySlideChange finds the slide by id and gives it a box list before the edit runs. The box
 * functions rely on that, as they do nothing to a slide without a list. Box places and sizes are
 * fractions of the slide; canvasSize and boxRect turn them into pixels, and moveBy and resizeBy
 * turn pixel drags back.
 */
#include "QRVNLive/SlideEditor/SlideEditorLogic.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QRVNLive::SlideEditing {

using QRVNLiveModel::SlideTemplate;

std::optional<std::size_t> currentIndex(const std::vector<MadeSlide>& slides, const std::optional<UUID>& selected) {
    if (selected) {
        const auto found =
            std::find_if(slides.begin(), slides.end(), [&](const MadeSlide& slide) { return slide.id == *selected; });
        if (found != slides.end()) {
            return static_cast<std::size_t>(found - slides.begin());
        }
    }
    if (slides.empty()) {
        return std::nullopt;
    }
    // A selected id that is no longer in the list falls back to the first slide, just as no
    // selection does.
    return 0;
}

MadeSlide newSlide(const std::optional<MadeSlide>& base, NewSlide kind, const UUID& id) {
    const MadeSlide fresh(id, MadeSlide::Layout::title, "", "", 0x0B0B0D, std::nullopt, "", std::nullopt, false,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const MadeSlide& from = base ? *base : fresh;
    switch (kind) {
    case NewSlide::copy: {
        MadeSlide copy = from;
        // Only the slide gets a new id. Its boxes keep theirs, which works because boxes are
        // looked up within one slide.
        copy.id = id;
        return copy;
    }
    case NewSlide::black:
        // The box list is empty but present. With no list at all, applySlideChange would fill in
        // the effective boxes at the first edit.
        return MadeSlide(id, MadeSlide::Layout::solid, "", "", 0x000000, std::nullopt, "", std::vector<TextBox>{},
                         false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    case NewSlide::plain:
        break;
    }
    // A plain slide takes the base's colour, image and transparency but none of its words.
    return MadeSlide(id, MadeSlide::Layout::title, "", "", from.color, from.imageID, "",
                     QRVNLiveModel::boxes(SlideTemplate::title, "", ""), from.isClear.value_or(false), std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt);
}

UUID addSlide(std::vector<MadeSlide>& slides, std::optional<std::size_t> current, NewSlide kind, Placement placement,
              const UUID& id) {
    // With no current slide the last one is the anchor. An empty list gives -1, so there is no
    // base, and the position below comes out as 0 for either placement.
    const std::ptrdiff_t anchor =
        current ? static_cast<std::ptrdiff_t>(*current) : static_cast<std::ptrdiff_t>(slides.size()) - 1;
    std::optional<MadeSlide> base;
    if (anchor >= 0 && anchor < static_cast<std::ptrdiff_t>(slides.size())) {
        base = slides[static_cast<std::size_t>(anchor)];
    }
    // With slide 1 of three as the anchor, "before" inserts at 1 and "after" at 2. The upper limit
    // in the insert turns an index past the end into an append.
    const auto position =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, placement == Placement::before ? anchor : anchor + 1));
    slides.insert(slides.begin() + static_cast<std::ptrdiff_t>(std::min(position, slides.size())),
                  newSlide(base, kind, id));
    return id;
}

void swapSlides(std::vector<MadeSlide>& slides, std::size_t index, std::ptrdiff_t offset) {
    const auto target = static_cast<std::ptrdiff_t>(index) + offset;
    // The target is worked out signed, so moving row 0 up gives -1 and is refused instead of
    // wrapping round to a huge index.
    if (index >= slides.size() || target < 0 || target >= static_cast<std::ptrdiff_t>(slides.size()) || offset == 0) {
        return;
    }
    // The two slides trade places and those between them stay put, so this equals a move only for
    // an offset of 1 or -1.
    std::swap(slides[index], slides[static_cast<std::size_t>(target)]);
}

// Call this before deleting, with the index of the slide that is to go. In A, B, C, deleting B
// gives C and deleting C gives B; a lone slide has no neighbour.
std::optional<UUID> deletionNeighbour(const std::vector<MadeSlide>& slides, std::size_t index) {
    if (slides.size() < 2 || index >= slides.size()) {
        return std::nullopt;
    }
    return index + 1 < slides.size() ? slides[index + 1].id : slides[index - 1].id;
}

void pasteSlide(std::vector<MadeSlide>& slides, MadeSlide copied, std::size_t row, const UUID& id) {
    copied.id = id;
    // A row past the end appends the slide.
    const std::size_t position = std::min(row + 1, slides.size());
    slides.insert(slides.begin() + static_cast<std::ptrdiff_t>(position), std::move(copied));
}

QString slideCountText(std::size_t count) {
    return QString::number(static_cast<qulonglong>(count)) + (count == 1 ? QStringLiteral(" slide") : QStringLiteral(" slides")) +
           QStringLiteral(" · changes show up at once, even live");
}

BarState barState(std::size_t count, std::optional<std::size_t> current) {
    BarState state;
    // Without a current slide the first one stands in for moving down, so that stays on with two
    // or more slides while moving up is off.
    const std::size_t index = current.value_or(0);
    state.moveDown = count > 0 && index + 1 < count;
    state.moveUp = current && *current > 0;
    state.remove = count >= 2;
    return state;
}

std::vector<MenuEntry> insertionMenu() {
    using A = MenuEntry::Action;
    return {{A::newBefore, QStringLiteral("New slide before")},
            {A::newAfter, QStringLiteral("New slide after")},
            {A::divider, {}},
            {A::blackBefore, QStringLiteral("Black slide before")},
            {A::blackAfter, QStringLiteral("Black slide after")}};
}

std::vector<MenuEntry> slideMenu(std::size_t row, std::size_t count, bool hasCopiedSlide, bool hasDeckCue) {
    using A = MenuEntry::Action;
    std::vector<MenuEntry> menu{{A::newBefore, QStringLiteral("New slide before")},
                                {A::newAfter, QStringLiteral("New slide after")},
                                {A::blackBefore, QStringLiteral("Black slide before")},
                                {A::blackAfter, QStringLiteral("Black slide after")},
                                {A::divider, {}},
                                {A::duplicate, QStringLiteral("Duplicate")},
                                {A::copy, QStringLiteral("Copy slide")},
                                {A::paste, QStringLiteral("Paste slide after"), hasCopiedSlide},
                                {A::divider, {}},
                                {A::moveUp, QStringLiteral("Move up"), row > 0},
                                {A::moveDown, QStringLiteral("Move down"), row + 1 < count},
                                {A::divider, {}},
                                {A::remove, QStringLiteral("Delete slide"), count >= 2}};
    // The entries above stay in the menu whatever their condition; this one is left out when the
    // deck has no cue.
    if (hasDeckCue) {
        menu.push_back({A::divider, {}});
        menu.push_back({A::showNow, QStringLiteral("Show this slide now")});
    }
    return menu;
}

const QRVNLiveModel::Cue* deckCue(const QRVNLiveModel::Show& show, const UUID& deckID) {
    for (const auto* cue : show.allCues()) {
        if (const auto* slides = cue->kind.get<QRVNLiveModel::CueKind::Case::slides>(); slides && slides->deckID == deckID) {
            // If several cues use the deck, the first in the show's order is returned.
            return cue;
        }
    }
    return nullptr;
}

bool applySlideChange(std::vector<MadeSlide>& slides, const UUID& slideID, const SlideChange& change) {
    const auto found =
        std::find_if(slides.begin(), slides.end(), [&](const MadeSlide& slide) { return slide.id == slideID; });
    if (found == slides.end()) {
        // The change does not run when the slide is gone, so a pending edit that comes too late
        // alters nothing.
        return false;
    }
    if (!found->boxes) {
        // A slide without its own list still shows effective boxes. They are stored before the
        // edit, so the change works on the boxes the operator sees.
        found->boxes = found->effectiveBoxes();
    }
    change(*found);
    return true;
}

void changeSlide(AppModel& model, const UUID& deckID, const UUID& slideID, const SlideChange& change) {
    model.updateSlides(deckID, [&](std::vector<MadeSlide>& slides) { applySlideChange(slides, slideID, change); });
}

TextBox newTextBox(const UUID& id) {
    // Centred on the slide: 0.3 + 0.4 / 2 and 0.42 + 0.16 / 2 both come to 0.5.
    return TextBox(id, "Text", 0.3, 0.42, 0.4, 0.16, std::nullopt, 64, false, std::nullopt, TextBox::Align::center,
                   false);
}

std::optional<TextBox> selectedBox(const MadeSlide& slide, const std::optional<UUID>& boxID) {
    if (!boxID) {
        return std::nullopt;
    }
    for (auto& box : slide.effectiveBoxes()) {
        if (box.id == *boxID) {
            // Returned as a copy, so it stays usable when the slide changes, and editing it does
            // not alter the slide.
            return box;
        }
    }
    return std::nullopt;
}

void appendBox(MadeSlide& slide, const TextBox& box) {
    if (slide.boxes) {
        slide.boxes->push_back(box);
    }
}

void removeBox(MadeSlide& slide, const UUID& boxID) {
    if (slide.boxes) {
        std::erase_if(*slide.boxes, [&](const TextBox& box) { return box.id == boxID; });
    }
}

void changeBox(MadeSlide& slide, const UUID& boxID, const BoxChange& change, Clamp clamp) {
    if (!slide.boxes) {
        return;
    }
    for (auto& box : *slide.boxes) {
        if (box.id == boxID) {
            change(box);
            if (clamp == Clamp::yes) {
                // Clamped after the change, so the limits apply to its result.
                box = box.clamped();
            }
            return;
        }
    }
}

void reorderBox(MadeSlide& slide, const UUID& boxID, int offset) {
    if (!slide.boxes || slide.boxes->empty()) {
        return;
    }
    auto& boxes = *slide.boxes;
    const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const TextBox& box) { return box.id == boxID; });
    if (found == boxes.end()) {
        return;
    }
    const auto i = found - boxes.begin();
    // The target stops at either end. For the last of three boxes, +1 gives j = 2 again, and the
    // box is swapped with itself.
    const auto j = std::clamp<std::ptrdiff_t>(i + offset, 0, static_cast<std::ptrdiff_t>(boxes.size()) - 1);
    std::swap(boxes[static_cast<std::size_t>(i)], boxes[static_cast<std::size_t>(j)]);
}

TextBox duplicatedBox(const TextBox& box, const UUID& id) {
    TextBox copy = box;
    copy.id = id;
    // The small shift keeps the copy from hiding its original; clamping may reduce it near an
    // edge.
    copy.x += 0.03;
    copy.y += 0.03;
    return copy.clamped();
}

void centerBox(TextBox& box) {
    box.x = (1 - box.width) / 2;
    box.y = (1 - box.height) / 2;
}

QSizeF canvasSize(const QSizeF& pane) {
    // Leaves 20 pixels on each side and takes the tighter direction. A pane of 1000 by 600 allows
    // 960 by width and about 995 by height, so the canvas is 960 by 540.
    const double fitted = std::min(pane.width() - 40, (pane.height() - 40) * 16 / 9);
    // The lower limits keep tiny panes from giving a zero or negative size, which moveBy and
    // resizeBy would divide by.
    return {std::max(fitted, 100.0), std::max(fitted * 9 / 16, 56.0)};
}

QRectF canvasRect(const QSizeF& pane) {
    const QSizeF size = canvasSize(pane);
    return {QPointF((pane.width() - size.width()) / 2, (pane.height() - size.height()) / 2), size};
}

QRectF boxRect(const TextBox& box, const QSizeF& canvas, const QPointF& moving, const QPointF& resizing) {
    // The least size of 20 by 14 pixels applies to the drawn rectangle alone and does not change
    // the stored box.
    return {canvas.width() * box.x + moving.x(), canvas.height() * box.y + moving.y(),
            std::max(canvas.width() * box.width + resizing.x(), 20.0),
            std::max(canvas.height() * box.height + resizing.y(), 14.0)};
}

// A drag of 96 pixels on a canvas 960 wide adds 0.1 to x. Nothing is limited here; the canvas
// clamps through changeBox.
void moveBy(TextBox& box, const QPointF& translation, const QSizeF& canvas) {
    box.x += translation.x() / canvas.width();
    box.y += translation.y() / canvas.height();
}

void resizeBy(TextBox& box, const QPointF& translation, const QSizeF& canvas) {
    box.width += translation.x() / canvas.width();
    box.height += translation.y() / canvas.height();
}

void nudge(TextBox& box, Arrow arrow, bool shift) {
    const double step = shift ? 0.05 : 0.01;
    switch (arrow) {
    case Arrow::left: box.x -= step; break;
    case Arrow::right: box.x += step; break;
    case Arrow::up: box.y -= step; break;
    case Arrow::down: box.y += step; break;
    }
}

// Centres the typed lines in the box, while bulleted text starts at the top. At scale 0.5 a box of
// height 0.4 is 216 pixels high; two lines at size 32 take 76.8, so the inset is 69.6. Only line
// breaks are counted, not wrapped lines, and text taller than the box gets 0.
double typingTopInset(const TextBox& box, double scale, double pointSize, const QString& typed) {
    if (box.bullets) {
        return 0;
    }
    const double lines = static_cast<double>(typed.count(QLatin1Char('\n')) + 1);
    return std::max(0.0, (scale * 1080 * box.height - lines * 1.2 * pointSize) / 2);
}

QColor slideColor(std::int64_t rgb) {
    // Only 0xRRGGBB is ever stored; anything wider shows its low 24 bits.
    const auto value = static_cast<std::uint32_t>(rgb & 0xFFFFFF);
    return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                           static_cast<int>(value & 0xFF));
}

// The box's own colour comes first; without one, the slide decides between white and near-black.
QColor typingTextColor(const TextBox& box, const MadeSlide& slide) {
    if (box.color) {
        return slideColor(*box.color);
    }
    if (QRVNShowStage::SlideMaker::usesLightText(slide)) {
        return QColor(Qt::white);
    }
    return QColor::fromRgbF(0.07f, 0.07f, 0.07f);
}

QColor typingBackground(const MadeSlide& slide) {
    QColor color = slideColor(slide.color);
    if (slide.imageID) {
        // Over an image the fill is slightly see-through, so a little of the picture stays visible
        // behind the typing.
        color.setAlphaF(0.85f);
    }
    return color;
}

QString swatchName(std::int64_t rgb) {
    // Padded to six digits, so 0x0B0B0D reads "Color 0B0B0D". Only the digits are put in upper
    // case.
    return QStringLiteral("Color ") +
           QStringLiteral("%1").arg(static_cast<qulonglong>(rgb & 0xFFFFFF), 6, 16, QLatin1Char('0')).toUpper();
}

std::int64_t displayedSize(double size) {
    if (!std::isfinite(size)) {
        return sizeLow;
    }
    // Limited before the cast, since converting a double beyond the integer's range is undefined.
    return static_cast<std::int64_t>(QRVNSupport::NumberText::roundHalfAwayFromZero(std::clamp(size, -1e15, 1e15)));
}

double committedSize(std::int64_t value) { return static_cast<double>(std::clamp(value, sizeLow, sizeHigh)); }

// While an image is set, no colour counts as the background, even though the slide still stores
// one.
bool backgroundSelected(const MadeSlide& slide, std::int64_t rgb) { return !slide.imageID && slide.color == rgb; }

void chooseBackgroundColor(MadeSlide& slide, std::int64_t rgb) {
    // The image and the transparent flag are dropped with it, so that the chosen colour shows.
    slide.color = rgb;
    slide.imageID.reset();
    slide.isClear.reset();
}

void chooseImage(MadeSlide& slide, const UUID& imageID) {
    // The colour is kept underneath, so clearImage brings it back.
    slide.imageID = imageID;
    slide.isClear.reset();
}

void clearImage(MadeSlide& slide) { slide.imageID.reset(); }

// Off is stored as no value and not as false; readers take both as opaque.
void setTransparent(MadeSlide& slide, bool on) { slide.isClear = on ? std::optional<bool>(true) : std::nullopt; }

void applyTemplate(MadeSlide& slide, SlideTemplate slideTemplate) {
    // Words carry over by position: the first box gives the title and the second the text. Words
    // in further boxes are not carried over, and missing boxes count as empty.
    const auto shown = slide.effectiveBoxes();
    const std::string title = shown.size() > 0 ? shown[0].text : std::string();
    const std::string text = shown.size() > 1 ? shown[1].text : std::string();
    slide.boxes = QRVNLiveModel::boxes(slideTemplate, title, text);
}

QString templateTitle(SlideTemplate slideTemplate) {
    return QString::fromUtf8(QRVNLiveModel::name(slideTemplate).data(),
                             static_cast<qsizetype>(QRVNLiveModel::name(slideTemplate).size()));
}

QString transparencyExplanation(const MadeSlide& slide) {
    return slide.isClear.value_or(false)
               ? QStringLiteral("Only the words show; video and background loops remain visible beneath this slide.")
               : QStringLiteral("This slide's color or image covers the video and background beneath it.");
}

bool explanationWarns(const MadeSlide& slide, bool backgroundLayerShows) {
    return !slide.isClear.value_or(false) && backgroundLayerShows;
}

// Strips spaces and tabs at both ends and keeps those inside. A name with nothing else in it gives
// no value.
std::optional<std::string> deckName(const QString& typed) {
    qsizetype start = 0;
    qsizetype end = typed.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(typed[start])) {
        ++start;
    }
    while (end > start && blank(typed[end - 1])) {
        --end;
    }
    if (start == end) {
        return std::nullopt;
    }
    return typed.mid(start, end - start).toStdString();
}

// Accepts whole numbers with an optional sign. "+72" reads as 72 before clamping, while "72.5",
// "72pt" and a lone "-" give no value.
std::optional<std::int64_t> typedSize(const QString& typed) {
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = 0;
    const bool negative = trimmed[0] == QLatin1Char('-');
    if (negative || trimmed[0] == QLatin1Char('+')) {
        i = 1;
    }
    if (i == trimmed.size()) {
        return std::nullopt;
    }
    // Digits beyond what fits only push further past the range, so they clamp.
    std::int64_t value = 0;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        // With the cap, the next step reaches at most 10,000,009, so a long row of digits cannot
        // overflow. The cap must not fall below sizeHigh.
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - '0'), 1'000'000);
    }
    return std::clamp(negative ? -value : value, sizeLow, sizeHigh);
}

} // namespace QRVNLive::SlideEditing
