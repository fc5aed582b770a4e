/*
 * Builds the strip that fires cues, and the separate Clear button with its menu. In TransportBar,
 * refresh() runs on four model signals, copies the published engine state into state_, updates
 * enabling, help and descriptions, and asks the buttons to repaint. The paint functions then read
 * state_ together with the model's current show and selection, so picture and descriptions come
 * from the same data. Clicks go out as engine commands. ClearMenu keeps no state: each menu entry
 * carries the clear it sends.
 */
#include "QRVNLive/Rail/TransportBar.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

using RailLogic::Face;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::Show;

namespace {

// Upper-cases before eliding, so the text measured is the text drawn. The painter is left with
// this font and colour, so callers set their own again before drawing other text.
void drawCaps(QPainter& painter, const QRectF& box, const QString& text, double size, const QColor& color,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    painter.setFont(capsFont(size));
    painter.setPen(color);
    painter.drawText(box, int(alignment), QFontMetricsF(painter.font()).elidedText(text.toUpper(), Qt::ElideRight, box.width()));
}

void frame(QPainter& painter, const QRectF& bounds, const QColor& color, double width) {
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // The path is pulled in by half the pen's width so the stroke stays inside the bounds: with a
    // width of 2 on a box 88 wide it runs from 1 to 87 and covers 0 to 88.
    painter.drawRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

// Measures with the same font and upper-casing as drawCaps, so the two must change together.
// Callers draw into a box one wider than this, so an exact fit is not elided.
double captionWidth(const QString& text, double size) {
    return QFontMetricsF(capsFont(size)).horizontalAdvance(text.toUpper());
}

} // namespace

TransportBar::TransportBar(AppModel& model, Form form, QWidget* parent) : QWidget(parent), model_(model), form_(form) {
    const bool compact = form_ == Form::compact;
    go_ = new PaintedButton(
        QSize(compact ? 210 : 240, 64),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton& button) {
            p.fillRect(b, palette.hl);
            if (button.hasFocus()) {
                // The house mark is drawn in the highlight, which GO is filled with: ring it in ink.
                p.setPen(QPen(palette.hlInk, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(b.adjusted(5, 5, -5, -5));
            }
            p.setPen(palette.hlInk);
            p.setFont(RailLogic::railFont(34, QFont::Black, Face::condensed));
            const QFontMetricsF big(p.font());
            const QFont small = RailLogic::railFont(10, QFont::DemiBold, Face::mono);
            const QFontMetricsF line(small);
            // Placed by the word's capital height, not the font's line height: a black condensed
            // face carries deep leading that would push the next line out of a 64-point button.
            const double word = big.capHeight();
            const double gap = 7;
            // Centres the word, the gap and the small line as one block. With a capital height of
            // 24 and a small line of 10 up and 3 down, top is (64 - 24 - 7 - 13) / 2 = 10.
            // drawText at a point places the baseline, so the word is drawn at 34 and the small
            // line at 34 + 7 + 10 = 51.
            const double top = (b.height() - word - gap - line.ascent() - line.descent()) / 2;
            p.drawText(QPointF(b.center().x() - big.horizontalAdvance("GO") / 2, top + word), "GO");
            p.setFont(small);
            // The current show may be absent, and the rail logic takes a pointer, so an absent
            // show is passed as null. The same conversion recurs below.
            const auto text = RailLogic::nextLine(model_.currentShow() ? &*model_.currentShow() : nullptr, state_);
            const QString shown = line.elidedText(text, Qt::ElideRight, b.width() - 16);
            p.drawText(QPointF(b.center().x() - line.horizontalAdvance(shown) / 2, top + word + gap + line.ascent()), shown);
        },
        [this] { model_.perform(EngineCommand::go()); }, this);
    go_->setMinimumHint(QSize(compact ? 150 : 170, 64));
    go_->setMaximumWidth(260);
    go_->setHelp("GO — fire the next cue (Space)");
    go_->setAccessibleName("GO");

    goCue_ = new PaintedButton(
        QSize(compact ? 210 : 230, 29),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const Show* show = model_.currentShow() ? &*model_.currentShow() : nullptr;
            // The click handler and refresh() ask the same question, so the button looks armed, is
            // enabled and fires under one rule.
            const bool armed = RailLogic::goCueTarget(show, model_.selectedCueID(), state_) != nullptr;
            const QColor accent = armed ? palette.hl : palette.dim;
            frame(p, b, armed ? palette.hl : withOpacity(palette.ink, 0.12), 1);
            double x = b.left() + 12;
            Icon::paint(p, Icon::Kind::play, QRectF(x, (b.height() - 11) / 2, 11, 11), 11, accent);
            x += 11 + 8;
            const double caption = captionWidth("Go cue", 13);
            drawCaps(p, QRectF(x, 0, caption + 1, b.height()), "Go cue", 13, accent);
            x += caption + 8;
            p.setFont(RailLogic::railFont(11, QFont::DemiBold, Face::mono));
            p.setPen(armed ? palette.text : palette.dim);
            const auto label = RailLogic::goCueLabel(show, model_.selectedCueID(), state_);
            // Clamped because a narrow button can have its right padding begin before x, which
            // would give a negative width.
            const double room = std::max(0.0, b.right() - 12 - x);
            p.drawText(QRectF(x, 0, room, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(label, Qt::ElideRight, room));
        },
        [this] {
            const Show* show = model_.currentShow() ? &*model_.currentShow() : nullptr;
            // Looked up afresh at the click, since the show or the selection may have moved since
            // the last paint. Without a target nothing is fired and the selection stays.
            const auto* target = RailLogic::goCueTarget(show, model_.selectedCueID(), state_);
            if (!target) {
                return;
            }
            model_.perform(EngineCommand::fire(target->id));
            if (model_.engine()) {
                // Read after the fire and from the engine itself, because state_ changes only in
                // refresh(). The selection moves on to the cue now next; at the end of the show
                // there is none and it stays put.
                if (const auto next = model_.engine()->state().nextCueID) {
                    model_.setSelectedCueID(next);
                }
            }
        },
        this);
    goCue_->setMinimumHint(QSize(compact ? 150 : 170, 29));
    goCue_->setAccessibleName("Go cue");

    safeSlide_ = new PaintedButton(
        QSize(compact ? 210 : 230, 29),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const bool on = state_.holdingOn;
            if (on) {
                p.fillRect(b, palette.warn);
            }
            frame(p, b, on ? palette.warn : withOpacity(palette.ink, 0.25), 1);
            // The lit button is filled with the warning colour, so its icon and text switch to
            // black.
            const QColor ink = on ? QColor(Qt::black) : palette.bright;
            double x = b.left() + 12;
            Icon::paint(p, Icon::Kind::holding, QRectF(x, (b.height() - 12) / 2, 12, 12), 12, ink);
            x += 12 + 8;
            const double hint = captionWidth("S", 10);
            // The caption gets what is left after the key hint, its gap and the padding. In a
            // button 230 wide with a hint of 7 it starts at 32 and has 230 - 12 - 7 - 8 - 32 =
            // 171; a longer caption is cut rather than run into the hint.
            drawCaps(p, QRectF(x, 0, b.right() - 12 - hint - 8 - x, b.height()), on ? "Safe slide up" : "Safe slide", 12, ink);
            drawCaps(p, QRectF(b.right() - 12 - hint - 1, 0, hint + 1, b.height()), "S", 10,
                     on ? QColor(0, 0, 0, 153) : palette.muted);
        },
        [this] { model_.perform(EngineCommand::setHolding(!state_.holdingOn)); }, this);
    safeSlide_->setMinimumHint(QSize(compact ? 150 : 170, 29));
    safeSlide_->setHelp("Cover the screens with the safe slide instead of black (. or S)");
    safeSlide_->setAccessibleName("Safe slide");

    panic_ = new PaintedButton(
        QSize(compact ? 80 : 88, 64),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            if (!state_.panic.isIdle()) {
                p.fillRect(b, withOpacity(palette.live, 0.14));
            }
            frame(p, b, palette.live, 2);
            p.setFont(RailLogic::railFont(20, QFont::Black, Face::condensed));
            const QFontMetricsF word(p.font());
            const double hintHeight = QFontMetricsF(capsFont(10)).height();
            // Here the two lines are centred by full line height, unlike GO: a word line of 24 and
            // a hint of 12 give (64 - 24 - 2 - 12) / 2 = 13.
            const double top = (b.height() - word.height() - 2 - hintHeight) / 2;
            p.setPen(palette.live);
            p.drawText(QRectF(b.left(), top, b.width(), word.height()), Qt::AlignCenter, "PANIC");
            drawCaps(p, QRectF(b.left(), top + word.height() + 2, b.width(), hintHeight), RailLogic::panicHint(state_.panic), 10,
                     withOpacity(palette.live, 0.85), Qt::AlignCenter);
        },
        [this] { model_.perform(EngineCommand::panic()); }, this);
    // Fixed, so a narrow bar takes its room from the other buttons and PANIC keeps its full size.
    panic_->setFixedSize(compact ? 80 : 88, 64);
    panic_->setHelp("Panic — fade out everything on screen and all sound (Esc). Press again to stop at once.");
    panic_->setAccessibleName("PANIC");

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(goCue_);
    column->addWidget(safeSlide_);
    // A widget rather than a bare layout, because the minimum and maximum widths below need a
    // widget to be set on.
    auto* columnBox = new QWidget(this);
    columnBox->setLayout(column);
    // Wide enough, past its usual 260 points, for the go-cue button's own hints ("· Select a cue
    // first", "· Selected cue is next — use GO") to read whole; a long cue name is cut at its end.
    // Fixed, so the bar never changes width as the selection moves.
    const QFontMetricsF label(RailLogic::railFont(11, QFont::DemiBold, Face::mono));
    // A made-up state whose next cue is also passed as the selected one, which brings out the
    // "selected cue is next" hint without a show.
    QRVNLiveModel::EngineState selectedIsNext;
    selectedIsNext.nextCueID = QRVNSupport::UUID::random();
    const double hints =
        std::max(label.horizontalAdvance(RailLogic::goCueLabel(nullptr, std::nullopt, {})),
                 label.horizontalAdvance(RailLogic::goCueLabel(nullptr, selectedIsNext.nextCueID, selectedIsNext)));
    // Adds up the same paddings, icon and gaps as the go-cue paint function, so a change there
    // belongs here too. With a caption of 50 and hints of 200 it is 301 + 1 = 302; with hints of
    // 120 it is 222, and the wide form keeps 230.
    const int wanted = std::max(compact ? 210 : 230, int(std::ceil(12 + 11 + 8 + captionWidth("Go cue", 13) + 8 + hints + 12)) + 1);
    goCue_->setHint(QSize(wanted, 29));
    safeSlide_->setHint(QSize(wanted, 29));
    columnBox->setMinimumWidth(wanted);
    // When the hints need more than 260, minimum and maximum meet and the column has one fixed
    // width.
    columnBox->setMaximumWidth(std::max(260, wanted));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch factors share spare width at 240 to 230 between GO and the column, up to the
    // maximum of each.
    row->addWidget(go_, 240);
    row->addWidget(columnBox, 230);
    row->addSpacing(6);
    row->addWidget(panic_, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    for (auto signal : {&AppModel::engineStateChanged, &AppModel::engineChanged, &AppModel::showChanged,
                        &AppModel::selectedCueIDChanged}) {
        connect(&model_, signal, this, &TransportBar::refresh);
    }
    // Fills in the first state, and must come after the four buttons exist.
    refresh();
}

void TransportBar::refresh() {
    // Comes first, because the lines below and the paint functions read state_.
    state_ = publishedState(model_);
    const Show* show = model_.currentShow() ? &*model_.currentShow() : nullptr;
    const bool armed = RailLogic::goCueTarget(show, model_.selectedCueID(), state_) != nullptr;
    goCue_->setEnabled(armed);
    goCue_->setHelp(armed ? "Fire the selected cue now; the show continues from there"
                          : "Select a cue in the run of show to fire it out of order");
    goCue_->setAccessibleDescription(RailLogic::goCueLabel(show, model_.selectedCueID(), state_));
    go_->setAccessibleDescription(RailLogic::nextLine(show, state_));
    safeSlide_->setAccessibleDescription(state_.holdingOn ? "Safe slide up" : "Safe slide");
    panic_->setAccessibleDescription(RailLogic::panicHint(state_.panic));
    for (QWidget* button : {static_cast<QWidget*>(go_), static_cast<QWidget*>(goCue_), static_cast<QWidget*>(safeSlide_),
                            static_cast<QWidget*>(panic_)}) {
        // The buttons draw from state_, which they cannot see changing, so each is told to
        // repaint.
        button->update();
    }
}

ClearMenu::ClearMenu(AppModel& model, double heightPoints, QWidget* parent) : QWidget(parent) {
    // Sizes the button and is captured by value for painting, which happens after the constructor
    // has returned. A caption of 40 gives a width of 8 + 40 + 5 + 8 + 8 = 69.
    const double caption = captionWidth("Clear", 11);
    button_ = new PaintedButton(
        QSize(int(std::ceil(8 + caption + 5 + 8 + 8)), int(heightPoints)),
        [caption](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            frame(p, b, withOpacity(palette.ink, 0.18), 1);
            drawCaps(p, QRectF(b.left() + 8, 0, caption + 1, b.height()), "Clear", 11, palette.bright);
            Icon::paint(p, Icon::Kind::chevronDown, QRectF(b.left() + 8 + caption + 5, (b.height() - 8) / 2, 8, 8), 8,
                        palette.bright);
        },
        {}, this);
    button_->setHelp("Clear one layer, fade the music, or clear everything");
    button_->setAccessibleName("Clear");
    menu_ = new QMenu(this);
    for (const auto& entry : RailLogic::clearEntries()) {
        if (entry.dividerBefore) {
            menu_->addSeparator();
        }
        auto* action = menu_->addAction(entry.title);
        // The entry is captured by value because the loop variable ends with each pass. The model
        // is captured by reference and so must outlive this menu.
        connect(action, &QAction::triggered, this, [&model, entry] {
            model.perform(EngineCommand::clear(entry.target, entry.fadeSeconds));
        });
    }
    // The button was built with an empty click handler, so this connection is what opens the menu.
    connect(button_, &QAbstractButton::clicked, this, [this] { popUnder(*menu_, *button_); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace QRVNLive
