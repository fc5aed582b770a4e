/*
 * Builds the small widgets the window's bars are made of and keeps them in step with the model.
 * Model signals lead to a refresh or a repaint, and colours are held as functions of the palette,
 * resolved at paint time, so a change of palette needs no new widget. Widths are measured from
 * font metrics before painting and the paint code repeats the same sums, so the two have to change
 * together. Renaming the show is the path with real state: a click opens a field, and Return, an
 * outside click, lost focus or a switch of show all end in one finish step that may send an edit
 * to the model.
 */
#include "QRVNLive/Shell/ShellParts.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellCommands.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

// Width and design are chosen independently, so a font may be condensed and monospaced at once.
QFont shellFont(double sizePoints, QFont::Weight weight, bool monospaced, bool condensed) {
    using namespace QRVNShowStage::FontAliases;
    return systemFont(sizePoints, weight, condensed ? Width::condensed : Width::standard,
                      monospaced ? Design::monospaced : Design::standard);
}

// MARK: text line

TextLine* shellLine(const QFont& font, ColorRole color, Qt::TextElideMode elide, QWidget* parent) {
    auto* line = new TextLine({}, font, std::move(color), parent);
    line->setElideMode(elide);
    line->setFullTextTip(elide != Qt::ElideNone);
    if (elide != Qt::ElideNone) {
        // A cut line takes the room that is left, never more.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // Rounded up, so a font height of 18.4 gives a line of 19 and the lowest pixels are not cut
    // off.
    line->setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(font).height())));
    return line;
}

// Looks for the first occurrence of the part and passes its position on. For "Saved to /a/b" with
// "/a/b" that is position 9 and length 4. An empty part is ruled out beforehand, because indexOf
// finds an empty string at 0 and it would count as a match.
void showStatusText(TextLine& line, const QString& text, const QString& shortened) {
    line.setText(text);
    const qsizetype at = shortened.isEmpty() ? -1 : text.indexOf(shortened);
    if (at < 0) {
        // Set even when there is no part, so that a range left from an earlier sentence does not
        // apply to this one.
        line.setShortenedPart(0, -1);
    } else {
        line.setShortenedPart(at, shortened.size(), Qt::ElideMiddle);
    }
}

// MARK: glyph

Glyph::Glyph(Icon::Kind kind, double sizePoints, ColorRole color, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(sizePoints), color_(std::move(color)) {
    // The widget is rounded up to whole pixels while the glyph keeps its exact size: 12.5 gives a
    // widget of 13 by 13 with a 12.5 glyph in it.
    const int side = static_cast<int>(std::ceil(sizePoints));
    setFixedSize(side, side);
}

// The size is not changed here, so a repaint is enough and the surrounding layout stays as it is.
void Glyph::set(Icon::Kind kind, ColorRole color) {
    kind_ = kind;
    color_ = std::move(color);
    update();
}

void Glyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icon::paint(painter, kind_, QRectF(rect()), size_, color_(treePalette(this)));
}

// MARK: chips

namespace {
// Shared by sizeHint() and paintEvent(). A number written into only one of them would leave the
// caption cut or off its padding.
constexpr double chipTextSize = 13;
constexpr int chipHeight = 30;
constexpr int chipPadding = 10;
constexpr double dotSide = 7;
} // namespace

// The action decides what kind of chip this is for its whole life; setFace() changes only the
// looks. It is tested before it is moved into the connection, since a moved-from function can no
// longer be relied on.
Chip::Chip(Face face, std::function<void()> action, QWidget* parent) : QAbstractButton(parent), face_(std::move(face)) {
    setFixedHeight(chipHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(face_.text);
    setFocusPolicy(action ? Qt::StrongFocus : Qt::NoFocus);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    } else {
        // Without an action the chip is a mere label: presses go to the widget beneath it, and it
        // is left out of the tab order.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// A new caption usually needs another width. The size policy is fixed, so the layout has to be
// told to ask sizeHint() again.
void Chip::setFace(Face face) {
    face_ = std::move(face);
    setAccessibleName(face_.text);
    updateGeometry();
    update();
}

// Measures the caption in capitals, as it is painted. A 40 wide caption with a dot and spacing 7
// gives 20 + 40 + 7 + 7 = 74; with an icon and spacing 6 it gives 20 + 40 + 13 + 6 = 79. If a face
// has both, the icon wins, here and in paintEvent().
QSize Chip::sizeHint() const {
    const QFontMetricsF metrics(capsFont(chipTextSize));
    double width = 2 * chipPadding + std::ceil(metrics.horizontalAdvance(face_.text.toUpper()));
    if (face_.icon) {
        width += chipTextSize + face_.spacing;
    } else if (face_.dot) {
        width += dotSide + face_.spacing;
    }
    return {static_cast<int>(std::ceil(width)), chipHeight};
}

// Walks x from left to right: padding, then the icon or dot with its spacing, then the caption.
// These steps are the ones sizeHint() adds up.
void Chip::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = face_.color(palette);
    double x = chipPadding;
    const double middle = height() / 2.0;
    if (face_.icon) {
        Icon::paint(painter, *face_.icon, QRectF(x, middle - chipTextSize / 2, chipTextSize, chipTextSize), chipTextSize,
                    color);
        x += chipTextSize + face_.spacing;
    } else if (face_.dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(face_.dotColor ? face_.dotColor(palette) : color);
        painter.drawEllipse(QRectF(x, middle - dotSide / 2, dotSide, dotSide));
        x += dotSide + face_.spacing;
    }
    painter.setFont(capsFont(chipTextSize));
    painter.setPen(color);
    // The text box runs to the chip's right edge, over the right padding, so a small rounding
    // difference in the text width does not clip the last letter.
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     face_.text.toUpper());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(face_.border ? face_.border(palette) : withOpacity(color, 0.5), 1));
    // The half pixel inset puts the one pixel pen in the middle of the outermost pixels. On the
    // bare rectangle the right and bottom lines would fall outside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// The face is filled by position, so the values must follow the member order of Chip::Face: text,
// colour, dot, icon, border, spacing, dot colour. The empty action makes it a label.
Chip* makeAgentChip(QWidget* parent) {
    Chip::Face face{QStringLiteral("Agent"), [](const Palette& p) { return p.text; }, true, std::nullopt,
                    [](const Palette& p) { return withOpacity(p.hl, 0.6); }, 6, [](const Palette& p) { return p.hl; }};
    auto* chip = new Chip(std::move(face), {}, parent);
    chip->setToolTip(QStringLiteral("An AI agent is connected through agent control (Settings → Agent control)"));
    return chip;
}

// The inner chip starts with an empty face that has no colour role. The refresh at the end of the
// constructor gives it a real one before it is first painted, so that call has to stay.
ReadyChip::ReadyChip(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    chip_ = new Chip({}, [this] { model_.setSheet(Sheet::ready()); }, this);
    chip_->setToolTip(readyChipHelp);
    layout->addWidget(chip_);
    // The list the engine keeps, read when it changes: an engine publish alone costs nothing here.
    connect(&model, &AppModel::readyChanged, this, &ReadyChip::refresh);
    connect(&model, &AppModel::engineChanged, this, &ReadyChip::refresh);
    // This observer is not a Qt connection, so Qt does not drop it together with the widget. The
    // guarded pointer turns null when the chip is destroyed, and a late call then does nothing.
    // The token is kept in a member for as long as the chip lives.
    midiToken_ = model.midi().observe([chip = QPointer<ReadyChip>(this)] {
        if (chip) {
            chip->refresh();
        }
    });
    refresh();
}

// Replaces the whole face rather than only the caption, so the colour, icon and border of the
// previous state cannot linger. The dot colour stays empty since both faces carry an icon.
void ReadyChip::refresh() {
    const TopBarReadyChip face = readyChipFace(model_.lastReadyItems());
    if (face.toFix > 0) {
        chip_->setFace({face.caption, [](const Palette& p) { return p.warn; }, false, Icon::Kind::warning,
                        [](const Palette& p) { return withOpacity(p.warn, 0.55); }, 6, {}});
    } else {
        chip_->setFace({face.caption, [](const Palette& p) { return p.text; }, false, Icon::Kind::check,
                        [](const Palette& p) { return withOpacity(p.ink, 0.18); }, 6, {}});
    }
}

// MARK: clock

ClockView::ClockView(QWidget* parent, Now now, QLocale locale)
    : QWidget(parent), now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })),
      locale_(std::move(locale)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // With a monospaced face the digits are equally wide, so the line does not shift its
    // neighbours as the seconds change.
    line_ = shellLine(shellFont(19, QFont::Medium, true), [](const Palette& p) { return p.text; }, Qt::ElideNone, this);
    layout->addWidget(line_);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ClockView::tick);
    timer_->start();
    // Shows the time at once; the timer's first timeout comes only after a full second.
    tick();
}

// Asks for the time anew instead of counting seconds, so a timer that fires late or skips a beat
// does not make the clock drift.
void ClockView::tick() { line_->setText(clockText(now_().time(), locale_)); }

// MARK: Show Mode switch

namespace {

// One half of the switch. It stores no selection: whether it is selected is worked out from the
// model's lock. One option is built with false and the other with true, so exactly one of the pair
// matches at any moment.
class LockOption final : public QAbstractButton {
public:
    LockOption(AppModel& model, bool showMode, int widthPoints, QWidget* parent)
        : QAbstractButton(parent), model_(model), showMode_(showMode) {
        // The given width, or wider where this system's condensed face needs more room.
        const QString title = (showMode ? QStringLiteral("Show Mode") : QStringLiteral("Edit")).toUpper();
        // Glyph 12, gap 7 and 16 to spare around them. A title 80 wide needs 115, so a given width
        // of 104 grows to 115 while 120 stays as it is.
        const int needed = static_cast<int>(std::ceil(QFontMetricsF(capsFont(13)).horizontalAdvance(title))) + 12 + 7 + 16;
        setFixedSize(std::max(widthPoints, needed), 32);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(showMode ? QStringLiteral("Show Mode") : QStringLiteral("Edit"));
        setToolTip(showMode ? QStringLiteral("Show Mode — editing panels are hidden; playback stays active (Ctrl+L)")
                            : QStringLiteral("Edit — change anything, even while the show is running (Ctrl+L)"));
        // Sets the lock first, then the centre. Pressing Show Mode while it is already on still
        // asks for the cues, which ShellView does only when the lock changes. Edit leaves the
        // centre where it was.
        connect(this, &QAbstractButton::clicked, this, [this] {
            model_.setLocked(showMode_);
            if (showMode_) {
                model_.setCenter(CenterView::cues);
            }
        });
    }

    bool isSelectedOption() const { return model_.isLocked() == showMode_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        const bool selected = isSelectedOption();
        QColor ink = palette.muted;
        if (selected) {
            painter.fillRect(rect(), showMode_ ? palette.warn : palette.hl);
            ink = showMode_ ? QColor(Qt::black) : palette.hlInk;
        }
        const QString title = (showMode_ ? QStringLiteral("Show Mode") : QStringLiteral("Edit")).toUpper();
        const QFont font = capsFont(13);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(title);
        // Centres glyph, gap and title as one group. In a width of 120 with a title of 77 the
        // group is 96 wide, so the glyph starts at 12 and the title at 31.
        const double total = 12 + 7 + textWidth;
        double x = (width() - total) / 2;
        painter.setRenderHint(QPainter::Antialiasing);
        Icon::paint(painter, showMode_ ? Icon::Kind::lock : Icon::Kind::unlock, QRectF(x, (height() - 12) / 2.0, 12, 12),
                    12, ink);
        x += 19;
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (hasFocus()) {
            painter.setPen(QPen(palette.hl, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    AppModel& model_;
    bool showMode_;
};

// The fill shows through the unselected option, which paints no background, and as a thin frame in
// the row's margins of 2.
class RaisedRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), treePalette(this).raised); }
};

} // namespace

LockSwitch::LockSwitch(AppModel& model, bool compact, QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new RaisedRow(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    // The widths are lower limits, since an option widens itself when its title needs more. They
    // are chosen once: `compact` is not kept, so a later change would need a new switch.
    edit_ = new LockOption(model, false, compact ? 72 : 88, row);
    showMode_ = new LockOption(model, true, compact ? 104 : 120, row);
    layout->addWidget(edit_);
    layout->addWidget(showMode_);
    outer->addWidget(row);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The options read the lock while painting, so they only need a repaint. Both are updated,
    // because one loses its fill as the other gains it.
    connect(&model, &AppModel::historyChanged, this, [this] {
        edit_->update();
        showMode_->update();
    });
}

// MARK: show title

namespace {

// Built on the first call and not at program start, because fonts need the application object to
// exist. The button and the field share it, so the name keeps its typeface when it turns into a
// field.
const QFont& titleFont() {
    static const QFont font = shellFont(18, QFont::ExtraBold, false, true);
    return font;
}

// Draws the show's name with a pencil behind it while the pointer is over it in Edit. Its text is
// set by ShowTitle::refresh(), already shortened and in capitals.
class TitleButton final : public QAbstractButton {
public:
    TitleButton(AppModel& model, QWidget* parent) : QAbstractButton(parent), model_(model) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Makes Qt send the hover events that event() below turns into repaints; without them the
        // pencil would not come and go with the pointer.
        setAttribute(Qt::WA_Hover);
    }

    // The pencil's room, a gap of 8 and a glyph of 12, is counted even while it is hidden, so
    // hovering does not change the width and move the bar.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(titleFont());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 8 + 12,
                static_cast<int>(std::ceil(metrics.height()))};
    }
    // Lets a crowded bar squeeze the name far below its full width; the paint code then cuts it
    // with an ellipsis.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }
    bool pencilShown() const { return underMouse() && !model_.isLocked(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setFont(titleFont());
        painter.setPen(palette.text);
        const int pencilRoom = 8 + 12;
        // In a width of 200 the name gets 180. The pencil then starts at 188 at the furthest and
        // ends within the button.
        const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() - pencilRoom);
        const int textWidth = painter.fontMetrics().horizontalAdvance(shown);
        painter.drawText(QRect(0, 0, width() - pencilRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (pencilShown()) {
            painter.setRenderHint(QPainter::Antialiasing);
            Icon::paint(painter, Icon::Kind::pencil, QRectF(textWidth + 8, (height() - 12) / 2.0, 12, 12), 12,
                        palette.muted);
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette.hl, 1));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            update();
        }
        return QAbstractButton::event(event);
    }

private:
    AppModel& model_;
};

} // namespace

ShowTitle::ShowTitle(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    button_ = new TitleButton(model, this);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Show name"));
    field_->setFont(titleFont());
    field_->setFixedWidth(320);
    field_->setAccessibleName(QStringLiteral("Show name"));
    // Losing focus is an event of the field and not a signal, so it is caught in eventFilter().
    field_->installEventFilter(this);
    stack->addWidget(button_);
    stack->addWidget(field_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outsideClick_ = new CommitOnOutsideClick(*field_, [this] { finish(true); });
    // The lock is tested here, on the click. beginEditing() does not test it, so other callers
    // have to do so themselves.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (!model_.isLocked()) {
            beginEditing();
        }
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { finish(true); });
    // The name comes from the show, the tooltip depends on the lock, and the package is part of
    // the identity a draft is tied to, hence three signals for one refresh.
    connect(&model, &AppModel::showChanged, this, &ShowTitle::refresh);
    connect(&model, &AppModel::historyChanged, this, &ShowTitle::refresh);
    connect(&model, &AppModel::packageChanged, this, &ShowTitle::refresh);
    refresh();
}

// finish() is not called here, so a title destroyed in the middle of an edit drops its draft.
ShowTitle::~ShowTitle() { outsideClick_->setEditing(false); }

namespace {
// Joins id and package folder, so the same id opened from another folder counts as another show.
// Without a package the part after the bar is empty, and without a show so is the whole string.
std::string showIdentity(const AppModel& model) {
    const auto& show = model.currentShow();
    const auto& package = model.currentPackage();
    return show ? show->id.string() + "|" + (package ? package->url.string() : std::string()) : std::string();
}
} // namespace

void ShowTitle::refresh() {
    // A draft typed for one show never names another: a switch of show drops it.
    if (editing_ && showIdentity(model_) != editingFor_) {
        // finish() clears `editing_` and then calls refresh() again. That inner call passes this
        // test and updates the button, so nothing is left to do here.
        finish(false);
        return;
    }
    const auto& show = model_.currentShow();
    // Only the beginning of a long title: the button measures and cuts its text at every layout.
    const QString beginning = show ? titleBeginning(show->title) : QString();
    // Only the button changes. During an edit of the same show the field keeps what has been
    // typed, even if the title changes elsewhere. The accessible name keeps the original letter
    // case.
    button_->setText(beginning.toUpper());
    button_->setAccessibleName(beginning);
    button_->setToolTip(model_.isLocked() ? QStringLiteral("Return to Edit to rename the show")
                                          : QStringLiteral("Click to rename the show"));
    button_->updateGeometry();
    button_->update();
}

// Fills the field with the full title, not with the button's shortened capitals; otherwise
// finishing without a change would save the cut name. The identity is taken at this moment, for
// refresh() to compare with later.
void ShowTitle::beginEditing() {
    const auto& show = model_.currentShow();
    field_->setText(show ? QString::fromStdString(show->title) : QString());
    editing_ = true;
    editingFor_ = showIdentity(model_);
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(field_);
    field_->setFocus(Qt::OtherFocusReason);
    outsideClick_->setEditing(true);
}

void ShowTitle::finish(bool save) {
    if (!editing_) {
        return;
    }
    // Cleared before the field is hidden or loses focus. Both can send FocusOut through
    // eventFilter(), which would otherwise call finish(true) and save a draft that was meant to be
    // dropped.
    editing_ = false;
    outsideClick_->setEditing(false);
    const QString draft = field_->text();
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(button_);
    if (field_->hasFocus()) {
        field_->clearFocus();
    }
    // Blanks only: spaces and tabs.
    qsizetype begin = 0;
    qsizetype end = draft.size();
    while (begin < end && (draft[begin] == u' ' || draft[begin] == u'\t')) {
        ++begin;
    }
    while (end > begin && (draft[end - 1] == u' ' || draft[end - 1] == u'\t')) {
        --end;
    }
    const std::string trimmed = draft.mid(begin, end - begin).toStdString();
    const auto& show = model_.currentShow();
    // A draft of blanks only, an unchanged name or a missing show produces no edit. " Gala " for a
    // show titled "Gala" counts as unchanged.
    if (save && !trimmed.empty() && show && trimmed != show->title) {
        // The edit carries title and subtitle together, so the present subtitle is handed back
        // with the new title.
        model_.edit(QRVNLiveModel::ShowEdit::setTitle(trimmed, show->subtitle));
    }
    refresh();
}

// Only watches: the event is passed on, so the field still does its own work on losing focus.
// Switching to another window also counts as losing it, and saves the draft.
bool ShowTitle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusOut && editing_) {
        finish(true);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace QRVNLive
