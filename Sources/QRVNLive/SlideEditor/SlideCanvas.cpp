/*
 * Draws one made slide with its boxes and turns pointer, key and menu input into edits of those
 * boxes. An edit goes out through changeSlide to the app model; the canvas's own slide_ is
 * replaced only when setSlide brings the slide back in. A drag is a pixel offset kept in the
 * widget until the release writes it once. Typing lays a text field over the box: each text change
 * stages a pending edit, and finishTyping withdraws it and writes the words itself. The selection
 * is read and set through two callbacks, which must both be callable.
 */
#include "QRVNLive/SlideEditor/SlideCanvas.hpp"

#include "QRVNLive/Controls/PendingMark.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QToolTip>

#include <cmath>

namespace QRVNLive {

using namespace SlideEditing;

// The words of one box typed on the slide, in the slide's own font, colour and alignment.
class SlideTypingField final : public QPlainTextEdit {
public:
    explicit SlideTypingField(SlideCanvas& canvas) : QPlainTextEdit(&canvas), canvas_(canvas) {
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With neither frame nor margin the text starts at the field's edge, so placeTypingField
        // can work from the box rectangle alone.
        document()->setDocumentMargin(0);
        // Tab leaves the field, which ends typing through focusOutEvent, instead of adding a tab
        // character to the words.
        setTabChangesFocus(true);
        setObjectName(QStringLiteral("slideTypingField"));
    }
    void setTopInset(double inset) { setViewportMargins(0, static_cast<int>(std::lround(inset)), 0, 0); }

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        // A menu or another window takes the focus only for a while; typing goes on after it.
        if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
            // finishTyping only schedules the field's deletion, so this object still exists when
            // the call returns.
            canvas_.finishTyping();
        }
    }

private:
    SlideCanvas& canvas_;
};

namespace {

// The border over the field, which takes no clicks.
class TypingBorder final : public QWidget {
public:
    explicit TypingBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(treePalette(this).hl, 2));
        // A pen 2 wide reaches 1 pixel to each side of its line, so the inset of 1 keeps the whole
        // border inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

class CanvasAccessible final : public QAccessibleWidget {
public:
    explicit CanvasAccessible(SlideCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::Graphic) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return static_cast<SlideCanvas*>(widget())->selectedWords();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Qt offers the factory a class name, and a null answer leaves the object to other factories. The
// string must match the class's full meta-object name, so renaming the class or its namespace
// means changing it here too.
QAccessibleInterface* canvasAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QRVNLive::SlideCanvas") && object && object->isWidgetType()) {
        return new CanvasAccessible(static_cast<SlideCanvas*>(object));
    }
    return nullptr;
}

} // namespace

SlideCanvas::SlideCanvas(AppModel& model, const UUID& deckID, const MadeSlide& slide,
                         std::optional<std::string> page, BoxSelection selection, QWidget* parent)
    : QWidget(parent), model_(model), deckID_(deckID), slide_(slide), page_(std::move(page)),
      selection_(std::move(selection)) {
    // A function-local static runs once per process, so the factory is installed with the first
    // canvas and not again with later ones.
    static const bool installed = [] {
        QAccessible::installFactory(canvasAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("slideCanvas"));
    setAccessibleName(QStringLiteral("Slide canvas"));
    // Tab reaches the canvas; a click takes the focus only where the canvas asks for it (a box, the
    // end of a move or of typing), so a click on the bare picture leaves typing going on.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(false);
    // Less the 40 pixels of margin that canvasSize takes off, this leaves 100 by 56, the smallest
    // canvas it returns.
    setMinimumSize(140, 96);
    // The page picture is read on the model's worker; it shows once it lands.
    connect(&model_, &AppModel::slideImagesChanged, this, qOverload<>(&QWidget::update));
}

SlideCanvas::~SlideCanvas() {
    // The field goes with the canvas; a pending edit holds no canvas and may still run.
    if (field_) {
        // Keeps a late textChanged from calling typed() while the canvas is being torn down.
        field_->blockSignals(true);
    }
}

void SlideCanvas::setSlide(const MadeSlide& slide, std::optional<std::string> page) {
    slide_ = slide;
    page_ = std::move(page);
    if (typingBoxID_ && !selectedBox(slide_, typingBoxID_)) {
        // The box went (an undo, another screen): what was typed into it has nowhere to go.
        endTypingWithoutWriting();
    }
    // The box may have moved or changed its style, so the field follows it. The words in the field
    // are not reloaded from the slide.
    placeTypingField();
    update();
}

void SlideCanvas::selectionChanged() { update(); }

QRectF SlideCanvas::canvasRect() const { return SlideEditing::canvasRect(QSizeF(size())); }

QRectF SlideCanvas::boxRect(const TextBox& box) const {
    const QRectF canvas = canvasRect();
    // The running drag is added for the selected box alone. That is enough, because a move selects
    // its box as it starts and the resize handle belongs to the selected box.
    const bool selected = selection_.get() == box.id;
    return SlideEditing::boxRect(box, canvas.size(), selected ? moving_ : QPointF(), selected ? resizing_ : QPointF())
        .translated(canvas.topLeft());
}

QWidget* SlideCanvas::typingField() const { return field_.data(); }

QString SlideCanvas::selectedWords() const {
    const auto box = selectedBox(slide_, selection_.get());
    return box ? QString::fromStdString(box->text) : QString();
}

// MARK: box operations

void SlideCanvas::addBox() {
    const TextBox box = newTextBox(UUID::random());
    changeSlide(model_, deckID_, slide_.id, [&](MadeSlide& slide) { appendBox(slide, box); });
    // Selected after the box is appended, so the selection does not name the new id ahead of its
    // box.
    selection_.set(box.id);
}

void SlideCanvas::duplicateBox(const TextBox& box) {
    const TextBox copy = duplicatedBox(box, UUID::random());
    changeSlide(model_, deckID_, slide_.id, [&](MadeSlide& slide) { appendBox(slide, copy); });
    selection_.set(copy.id);
}

// The selection is left as it is, so callers that remove the selected box clear it themselves, as
// the menu and the Delete key do.
void SlideCanvas::removeBox(const UUID& boxID) {
    changeSlide(model_, deckID_, slide_.id, [&](MadeSlide& slide) { SlideEditing::removeBox(slide, boxID); });
}

void SlideCanvas::reorder(const UUID& boxID, int offset) {
    changeSlide(model_, deckID_, slide_.id, [&](MadeSlide& slide) { reorderBox(slide, boxID, offset); });
}

// Changes made through here are clamped after they are applied, so callers may push a box past the
// slide's edge and leave the limit to TextBox::clamped.
void SlideCanvas::changeBox(const UUID& boxID, const BoxChange& change) {
    changeSlide(model_, deckID_, slide_.id,
                [&](MadeSlide& slide) { SlideEditing::changeBox(slide, boxID, change, Clamp::yes); });
}

// MARK: typing

void SlideCanvas::startTyping(const TextBox& box) {
    if (model_.isLocked()) {
        return;
    }
    // Words typed into an earlier box are written before typed_ and typingBoxID_ are overwritten
    // for the new one.
    finishTyping();
    selection_.set(box.id);
    typed_ = QString::fromStdString(box.text);
    typingBoxID_ = box.id;
    auto* field = new SlideTypingField(*this);
    field_ = field;
    fieldBorder_ = new TypingBorder(this);
    // Filled before textChanged is connected, so opening a box stages no edit.
    field->setPlainText(typed_);
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
        // A signal from a field that has already been let go is dropped.
        if (field_ == field) {
            typed(field->toPlainText());
        }
    });
    placeTypingField();
    field->show();
    fieldBorder_->show();
    // The border must lie above the field, which covers the same rectangle.
    fieldBorder_->raise();
    field->setFocus(Qt::OtherFocusReason);
    field->moveCursor(QTextCursor::End);
    update();
}

void SlideCanvas::typed(const QString& text) {
    typed_ = text;
    // The top inset depends on the number of lines, so the field is laid out again with each text
    // change.
    placeTypingField();
    if (!typingBoxID_) {
        return;
    }
    // Copies only: the write may run after this canvas is gone.
    model_.stagePendingEdit(this, [model = &model_, deckID = deckID_, slideID = slide_.id, boxID = *typingBoxID_,
                                   words = text.toStdString()] {
        changeSlide(*model, deckID, slideID, [&](MadeSlide& slide) {
            // Unclamped, so only the words are altered here. The write in finishTyping goes
            // through changeBox and is clamped.
            SlideEditing::changeBox(slide, boxID, [&](TextBox& box) { box.text = words; }, Clamp::no);
        });
    });
}

void SlideCanvas::endTypingWithoutWriting() {
    // Cleared before the field is hidden: hiding a focused field can send it a focus-out, and the
    // nested finishTyping then returns at once.
    typingBoxID_.reset();
    // Without this the staged words could still be written after typing has ended.
    model_.withdrawPendingEdit(this);
    if (field_) {
        auto* field = field_.data();
        field_ = nullptr;
        field->blockSignals(true);
        field->hide();
        // Deleted later, because this may be running inside the field's own focus-out handler.
        field->deleteLater();
    }
    if (fieldBorder_) {
        fieldBorder_->deleteLater();
        fieldBorder_ = nullptr;
    }
}

void SlideCanvas::finishTyping() {
    if (!typingBoxID_) {
        return;
    }
    // The id, the words and the focus state are read first, since endTypingWithoutWriting clears
    // the id and lets go of the field.
    const UUID boxID = *typingBoxID_;
    const std::string words = typed_.toStdString();
    const bool fieldHadFocus = field_ && field_->hasFocus();
    endTypingWithoutWriting();
    if (fieldHadFocus || !focusWidget() || focusWidget() == this) {
        // With the focus here, arrows and Delete act on the selected box straight after typing.
        setFocus(Qt::OtherFocusReason);
    }
    // Written after the typing state is cleared, so a setSlide that answers this change finds no
    // box being typed. The words are written even if they equal the old ones.
    changeBox(boxID, [&](TextBox& box) { box.text = words; });
    update();
}

// Matches the field to its box in place, font, colour and alignment. It runs on each change of the
// slide, the widget's size or the typed text, and does nothing when no typing is under way or the
// box is not on the slide.
void SlideCanvas::placeTypingField() {
    if (!field_ || !typingBoxID_) {
        return;
    }
    const auto box = selectedBox(slide_, typingBoxID_);
    if (!box) {
        return;
    }
    const QRectF canvas = canvasRect();
    // Font sizes are meant for a slide 1920 wide. On a canvas 960 wide the scale is 0.5, so a size
    // of 64 is typed at 32.
    const double scale = canvas.width() / 1920;
    const QFont font = QRVNShowStage::SlideMaker::font(box->font, scale * box->size, box->bold);
    const QRectF at(canvas.left() + canvas.width() * box->x, canvas.top() + canvas.height() * box->y,
                    canvas.width() * box->width, canvas.height() * box->height);
    field_->setFont(font);
    QPalette colors = field_->palette();
    colors.setColor(QPalette::Text, typingTextColor(*box, slide_));
    // The background that paintEvent fills in behind the box shows through the field.
    colors.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(colors);
    QTextOption option = field_->document()->defaultTextOption();
    option.setAlignment(box->align == TextBox::Align::left    ? Qt::AlignLeft
                        : box->align == TextBox::Align::right ? Qt::AlignRight
                                                              : Qt::AlignHCenter);
    field_->document()->setDefaultTextOption(option);
    // pixelSize is -1 for a font that was set in points, and the point size is used then.
    const double points = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    field_->setTopInset(typingTopInset(*box, scale, points, typed_));
    // toAlignedRect grows to whole pixels: an edge at 10.4 goes to 10 on the left, and one at 50.2
    // goes to 51 on the right.
    field_->setGeometry(at.toAlignedRect());
    if (fieldBorder_) {
        fieldBorder_->setGeometry(at.toAlignedRect());
    }
}

// MARK: drawing

void SlideCanvas::paintEvent(QPaintEvent*) {
    const Palette colors = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF canvas = canvasRect();
    painter.fillRect(canvas, Qt::black);
    if (page_) {
        // Looked up and read on the model's worker: never a look at the disk from a paint.
        const QImage image = model_.slidePage(*page_);
        // A null image with no read pending leaves the canvas black.
        if (!image.isNull()) {
            // The page keeps its shape and is centred. A 1024 by 768 page on a 960 by 540 canvas
            // is drawn 720 by 540, with 120 pixels of black on either side.
            QSizeF fitted = QSizeF(image.size()).scaled(canvas.size(), Qt::KeepAspectRatio);
            const QRectF target(canvas.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.drawImage(target, image);
        } else if (model_.isSlidePagePending(*page_)) {
            paintPendingMark(painter, canvas.center());
        }
    }
    const auto selected = selection_.get();
    // Boxes are drawn in list order, so later ones cover earlier ones; boxAt searches from the
    // back to match.
    for (const auto& box : slide_.effectiveBoxes()) {
        if (typingBoxID_ == box.id) {
            // The slide's colour hides the words of the picture while they are retyped.
            const QRectF at(canvas.left() + canvas.width() * box.x, canvas.top() + canvas.height() * box.y,
                            canvas.width() * box.width, canvas.height() * box.height);
            painter.fillRect(at, typingBackground(slide_));
            continue;
        }
        const QRectF rect = boxRect(box);
        if (selected == box.id) {
            painter.setPen(QPen(colors.hl, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(1, 1, -1, -1));
            // The handle is centred on the corner: a corner at (300, 200) gives a square from
            // (294, 194) to (306, 206). onHandle and the tooltip in event build the same square,
            // so all three must change together.
            painter.fillRect(QRectF(rect.bottomRight() - QPointF(6, 6), QSizeF(12, 12)), colors.hl);
        } else {
            QPen pen(withOpacity(colors.ink, 0.35), 1);
            pen.setDashPattern({5, 4});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    painter.setPen(QPen(withOpacity(colors.ink, 0.2), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(canvas.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The box is stored in fractions of the canvas, so an open field needs a new pixel rectangle and
// font size whenever the widget changes size.
void SlideCanvas::resizeEvent(QResizeEvent*) { placeTypingField(); }

// MARK: pointer

std::optional<QRVNLiveModel::TextBox> SlideCanvas::boxAt(const QPointF& point) const {
    const auto boxes = slide_.effectiveBoxes();
    // The last drawn lies on top.
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box) {
        // The box being typed is passed over because the field lies on it; another box under the
        // same point can still be found.
        if (typingBoxID_ != box->id && boxRect(*box).contains(point)) {
            return *box;
        }
    }
    return std::nullopt;
}

bool SlideCanvas::onHandle(const QPointF& point) const {
    const auto box = selectedBox(slide_, selection_.get());
    // No handle is painted on the box being typed, so none can be grabbed.
    if (!box || typingBoxID_ == box->id) {
        return false;
    }
    const QRectF rect = boxRect(*box);
    return QRectF(rect.bottomRight() - QPointF(6, 6), QSizeF(12, 12)).contains(point);
}

QString SlideCanvas::helpAt(const QPointF& point) const {
    return onHandle(point) ? QStringLiteral("Drag to resize") : QString();
}

bool SlideCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The painted resize handle has its help; the rest of the canvas has none.
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // helpAt gives text only where onHandle found a selected box, so box holds a value
            // here.
            const auto box = selectedBox(slide_, selection_.get());
            const QRectF handle(boxRect(*box).bottomRight() - QPointF(6, 6), QSizeF(12, 12));
            // Given the handle's rectangle, Qt hides the tip once the pointer leaves it.
            QToolTip::showText(help->globalPos(), text, this, handle.toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

void SlideCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressAt_ = event->position();
    pressOnHandle_ = onHandle(pressAt_);
    // The handle wins over whatever lies under it, since it reaches 6 pixels past the corner,
    // where boxAt would find another box or none.
    const auto box = pressOnHandle_ ? selectedBox(slide_, selection_.get()) : boxAt(pressAt_);
    pressBox_ = box ? std::optional<UUID>(box->id) : std::nullopt;
    // A press alone settles nothing: enough movement turns it into a drag, and a release before
    // that makes it a click.
    drag_ = box ? Drag::pending : Drag::none;
    if (!box) {
        // A click on the picture drops the selection; typing goes on.
        selection_.set(std::nullopt);
        update();
    }
}

void SlideCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::none || !pressBox_) {
        return;
    }
    // Measured from the press and not from the last event, so each move replaces the stored offset
    // and nothing adds up.
    const QPointF translation = event->position() - pressAt_;
    const double distance = std::hypot(translation.x(), translation.y());
    // A resize starts after 1 pixel and a move after 2, so a slip of (1, 1), about 1.41 long,
    // resizes by the handle but still counts as a click on a box. Once started, a drag goes on
    // even if the pointer returns to where it began.
    if (drag_ == Drag::pending) {
        if (pressOnHandle_ && distance >= 1) {
            drag_ = Drag::resizing;
        } else if (!pressOnHandle_ && distance >= 2) {
            drag_ = Drag::moving;
            // boxRect adds the offset only to the selected box, so without this the dragged box
            // would not follow the pointer.
            selection_.set(pressBox_);
        } else {
            return;
        }
    }
    (drag_ == Drag::moving ? moving_ : resizing_) = translation;
    update();
}

void SlideCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressBox_) {
        drag_ = Drag::none;
        return;
    }
    const UUID boxID = *pressBox_;
    const Drag drag = drag_;
    const QSizeF canvas = canvasRect().size();
    const QPointF translation = event->position() - pressAt_;
    drag_ = Drag::none;
    pressBox_.reset();
    // The preview offsets go before the change is written; otherwise the box would be drawn at its
    // new place with the drag added a second time.
    moving_ = {};
    resizing_ = {};
    if (drag == Drag::moving) {
        changeBox(boxID, [&](TextBox& box) { moveBy(box, translation, canvas); });
        // If a field is still open, this takes its focus and so finishes its typing.
        setFocus(Qt::MouseFocusReason);
    } else if (drag == Drag::resizing) {
        changeBox(boxID, [&](TextBox& box) { resizeBy(box, translation, canvas); });
    } else {
        if (typingBoxID_ != boxID) {
            // A click on another box writes the words typed so far before the selection moves on.
            finishTyping();
        }
        selection_.set(boxID);
        setFocus(Qt::MouseFocusReason);
    }
    update();
}

void SlideCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto box = boxAt(event->position())) {
        // The release that follows a double click then finds no pressed box and returns, so it
        // does not take the focus from the new field.
        drag_ = Drag::none;
        pressBox_.reset();
        startTyping(*box);
    }
}

QMenu* SlideCanvas::makeContextMenu(const QPointF& at) {
    // The canvas is the parent, but the caller is expected to delete the menu after use, or menus
    // would pile up until the canvas goes.
    auto* menu = new QMenu(this);
    if (const auto box = boxAt(at)) {
        // Copied into the actions, so Duplicate uses the box as it was when the menu opened. The
        // other actions keep only the id and look the box up when they run.
        const TextBox chosen = *box;
        menu->addAction(QStringLiteral("Duplicate"), this, [this, chosen] { duplicateBox(chosen); });
        menu->addAction(QStringLiteral("Center on slide"), this,
                        [this, id = chosen.id] { changeBox(id, [](TextBox& b) { centerBox(b); }); });
        // A later place in the list is drawn on top, so +1 brings a box forward and -1 sends it
        // back.
        menu->addAction(QStringLiteral("Bring forward"), this, [this, id = chosen.id] { reorder(id, 1); });
        menu->addAction(QStringLiteral("Send back"), this, [this, id = chosen.id] { reorder(id, -1); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete"), this, [this, id = chosen.id] {
            removeBox(id);
            selection_.set(std::nullopt);
        });
    } else if (!slide_.importedPage) {
        // On a bare spot of a slide with an imported page the menu stays empty, and
        // contextMenuEvent then does not open it.
        menu->addAction(QStringLiteral("Add text box"), this, [this] { addBox(); });
    }
    return menu;
}

void SlideCanvas::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(event->pos());
    if (!menu->actions().isEmpty()) {
        menu->exec(event->globalPos());
    }
    menu->deleteLater();
}

// MARK: keys

void SlideCanvas::keyPressEvent(QKeyEvent* event) {
    const auto selected = selection_.get();
    const auto arrow = [&]() -> std::optional<Arrow> {
        switch (event->key()) {
        case Qt::Key_Left: return Arrow::left;
        case Qt::Key_Right: return Arrow::right;
        case Qt::Key_Up: return Arrow::up;
        case Qt::Key_Down: return Arrow::down;
        default: return std::nullopt;
        }
    }();
    if (arrow) {
        if (!selected) {
            // An ignored key goes on to the parent widget, so arrows stay free for other uses
            // while no box is selected.
            event->ignore();
            return;
        }
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        // Each key press, repeats included, is a change of its own, and clamping stops the box at
        // its limits.
        changeBox(*selected, [&](TextBox& box) { nudge(box, *arrow, shift); });
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const auto box = selectedBox(slide_, selected);
        // While typing, Return does not open the box a second time.
        if (box && !typingBoxID_) {
            startTyping(*box);
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    // Some key events carry the delete character, 0x7F, as their text, so that is accepted beside
    // the two key codes.
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                           event->text() == QString(QChar(0x7F));
    if (deleteKey) {
        // A key the field ignores is passed up to the canvas as its parent; the typing check keeps
        // it from removing the box whose words are being typed.
        if (!typingBoxID_ && selected) {
            removeBox(*selected);
            selection_.set(std::nullopt);
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    event->ignore();
}

} // namespace QRVNLive
