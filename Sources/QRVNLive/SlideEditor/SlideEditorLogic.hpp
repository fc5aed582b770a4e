#pragma once

// The slide editor's rules apart from any widget: the slide list operations, the single-slide
// change, the canvas geometry and box changes, the typing field's look, and what each control of
// the panel writes. The widgets only call these. Main thread only where the app model is involved.

#include "QRVNLiveModel/Songs/MadeSlide.hpp"
#include "QRVNLiveModel/Songs/SlideTemplate.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveModel {
struct Cue;
struct Show;
} // namespace QRVNLiveModel

namespace QRVNLive {

class AppModel;

namespace SlideEditing {

using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::TextBox;
using QRVNSupport::UUID;
using SlideChange = std::function<void(MadeSlide&)>;
using BoxChange = std::function<void(TextBox&)>;

// MARK: the slide list

enum class NewSlide { plain, black, copy };
enum class Placement { before, after };

// The first slide with the id; 0 for a stale or missing id when there are slides, none without.
std::optional<std::size_t> currentIndex(const std::vector<MadeSlide>& slides, const std::optional<UUID>& selected);

// The slide an insertion makes next to `base` (none in an empty deck), with the id given.
MadeSlide newSlide(const std::optional<MadeSlide>& base, NewSlide kind, const UUID& id);
// Inserts next to `current` and gives the new slide's id. `slides` is the list as the app model
// hands it; the new slide goes at the end when the list is shorter than its place.
UUID addSlide(std::vector<MadeSlide>& slides, std::optional<std::size_t> current, NewSlide kind,
              Placement placement, const UUID& id);
// Exchanges the slides at the two places; nothing when either lies outside or they are equal.
void swapSlides(std::vector<MadeSlide>& slides, std::size_t index, std::ptrdiff_t offset);
// The slide that becomes current when the one at `index` goes: the next, or the one before the last.
std::optional<UUID> deletionNeighbour(const std::vector<MadeSlide>& slides, std::size_t index);
// A pasted slide: the copy with a fresh id, after row `row`, or at the end of a shorter list.
void pasteSlide(std::vector<MadeSlide>& slides, MadeSlide copied, std::size_t row, const UUID& id);

// "12 slides · changes show up at once, even live".
QString slideCountText(std::size_t count);

struct BarState {
    bool moveDown = false;
    bool moveUp = false;
    bool remove = false;
};
BarState barState(std::size_t count, std::optional<std::size_t> current);

// A row of a menu as data: a title with its enabled state, or a divider.
struct MenuEntry {
    enum class Action {
        newBefore, newAfter, blackBefore, blackAfter, duplicate, copy, paste, moveUp, moveDown, remove, showNow,
        divider
    };
    Action action;
    QString title;
    bool enabled = true;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
std::vector<MenuEntry> insertionMenu();
std::vector<MenuEntry> slideMenu(std::size_t row, std::size_t count, bool hasCopiedSlide, bool hasDeckCue);

// The first cue of the run of show, in order, that plays the deck.
const QRVNLiveModel::Cue* deckCue(const QRVNLiveModel::Show& show, const UUID& deckID);

// MARK: the single-slide change

// Finds the slide, gives it its effective boxes when it stores none, and applies the change;
// false when no slide has the id.
bool applySlideChange(std::vector<MadeSlide>& slides, const UUID& slideID, const SlideChange& change);
// The same through the app model's slide update: one undoable edit, nothing when unchanged.
void changeSlide(AppModel& model, const UUID& deckID, const UUID& slideID, const SlideChange& change);

// MARK: boxes

// The box "Add text box" makes.
TextBox newTextBox(const UUID& id);
// The first of the slide's effective boxes with the id.
std::optional<TextBox> selectedBox(const MadeSlide& slide, const std::optional<UUID>& boxID);

// Box list changes on the stored boxes (nothing when the slide stores none).
void appendBox(MadeSlide& slide, const TextBox& box);
void removeBox(MadeSlide& slide, const UUID& boxID);
// Applies the change to the first box with the id, clamped after when `clamp`.
enum class Clamp { no, yes };
void changeBox(MadeSlide& slide, const UUID& boxID, const BoxChange& change, Clamp clamp);
void reorderBox(MadeSlide& slide, const UUID& boxID, int offset);

TextBox duplicatedBox(const TextBox& box, const UUID& id);
void centerBox(TextBox& box);

// MARK: the canvas

// The canvas's size in a pane: 16:9 fitted with 20 points around it, at least 100 × 56.
QSizeF canvasSize(const QSizeF& pane);
// The canvas's rectangle centred in the pane.
QRectF canvasRect(const QSizeF& pane);
// A box's rectangle on a canvas, following the drag offsets (which only a selected box takes).
QRectF boxRect(const TextBox& box, const QSizeF& canvas, const QPointF& moving = {}, const QPointF& resizing = {});
// A move or resize that ended, in canvas points, as a change of the stored box.
void moveBy(TextBox& box, const QPointF& translation, const QSizeF& canvas);
void resizeBy(TextBox& box, const QPointF& translation, const QSizeF& canvas);
enum class Arrow { left, right, up, down };
void nudge(TextBox& box, Arrow arrow, bool shift);

// MARK: typing on the canvas

// The top inset that centres the typed lines in the box; 0 for bullet points.
double typingTopInset(const TextBox& box, double scale, double pointSize, const QString& typed);
QColor slideColor(std::int64_t rgb);
QColor typingTextColor(const TextBox& box, const MadeSlide& slide);
// The slide's colour behind the field: opaque, or at 85 % over a background picture.
QColor typingBackground(const MadeSlide& slide);

// MARK: the panel

inline constexpr std::array<std::int64_t, 10> backgroundColors{0x0B0B0D, 0x24242A, 0x0B1633, 0x10261C, 0x2E0B12,
                                                                0xD7261C, 0xF2B01E, 0x2B5CE6, 0xF2F0EA, 0xFFFFFF};
inline constexpr std::array<std::int64_t, 7> textColors{0xFFFFFF, 0x0B0B0D, 0xF2B01E, 0xD7261C,
                                                         0x2B5CE6, 0x9BE3C4, 0xB9B9C0};
inline constexpr std::int64_t sizeLow = 8;
inline constexpr std::int64_t sizeHigh = 400;

// "Color FFFFFF": the accessible name of a swatch.
QString swatchName(std::int64_t rgb);
// The size the number box shows: halves away from zero.
std::int64_t displayedSize(double size);
// A committed size within 8…400.
double committedSize(std::int64_t value);

bool backgroundSelected(const MadeSlide& slide, std::int64_t rgb);
void chooseBackgroundColor(MadeSlide& slide, std::int64_t rgb);
void chooseImage(MadeSlide& slide, const UUID& imageID);
void clearImage(MadeSlide& slide);
void setTransparent(MadeSlide& slide, bool on);
// The template's boxes carrying the words of the first two boxes shown.
void applyTemplate(MadeSlide& slide, QRVNLiveModel::SlideTemplate slideTemplate);
QString templateTitle(QRVNLiveModel::SlideTemplate slideTemplate);
inline constexpr std::array<QRVNLiveModel::SlideTemplate, 8> templates{
    QRVNLiveModel::SlideTemplate::title,        QRVNLiveModel::SlideTemplate::titleAndText,
    QRVNLiveModel::SlideTemplate::statement,    QRVNLiveModel::SlideTemplate::speakerIntro,
    QRVNLiveModel::SlideTemplate::agenda,       QRVNLiveModel::SlideTemplate::thankYou,
    QRVNLiveModel::SlideTemplate::quote,        QRVNLiveModel::SlideTemplate::solid};

QString transparencyExplanation(const MadeSlide& slide);
// Warn only while the slide covers what the audience sees on the background layer.
bool explanationWarns(const MadeSlide& slide, bool backgroundLayerShows);

// A deck name as typed: trimmed of spaces and tabs; none (with the sentence) for a blank one.
std::optional<std::string> deckName(const QString& typed);
inline constexpr const char* blankDeckName = "Give this deck a name.";
inline constexpr const char* sizeRefusal = "Enter a whole number from 8 to 400.";
// A size as typed: a whole number clamped into 8…400; none for text that is no whole number.
std::optional<std::int64_t> typedSize(const QString& typed);

} // namespace SlideEditing
} // namespace QRVNLive
