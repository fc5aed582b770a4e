/*
 * Lets the operator set the background of one deck: the picker builds a column of buttons, and the
 * window floats it below the button that asked for it. Each choice is a PlainButton subclass whose
 * click runs choose(), which writes to the model under the item's id and then calls the close
 * callback given by the window. The fixed choices are built once in the constructor, while the
 * library tiles are replaced on every showChanged. `buttons_` lists them in display order and must
 * hold only PlainButtons, because choices() casts to that type.
 */
#include "QRVNLive/Present/BackgroundPicker.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/BackgroundPicture.hpp"
#include "QRVNLive/Present/PresentLogic.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScreen>
#include <QVBoxLayout>

namespace QRVNLive {

using Backdrop = QRVNLiveModel::CountdownLook::Backdrop;
using Present::qs;

namespace {

// A button without chrome whose look is painted by its owner.
class PlainButton : public QAbstractButton {
public:
    PlainButton(QString label, QString help, bool marked, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), marked_(marked) {
        setAccessibleName(label);
        setToolTip(help);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    bool marked() const { return marked_; }

protected:
    bool marked_;
};

class Swatch final : public PlainButton {
public:
    Swatch(std::int64_t rgb, bool marked, std::function<void()> action, QWidget* parent)
        : PlainButton(qs(Present::swatchLabel(rgb)), qs(Present::swatchHelp(rgb)), marked, std::move(action), parent),
          rgb_(rgb) {
        setFixedSize(42, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        // The mask keeps the low 24 bits, so 0xFF336699 is painted as 0x336699.
        painter.fillRect(rect(), Present::rgbColor(static_cast<std::uint32_t>(rgb_) & 0xFFFFFFu));
        // A pen straddles its path by half its width. Insetting by width / 2, 1 px when marked and
        // 0.5 otherwise, keeps the whole stroke inside the swatch instead of clipping its outer
        // half.
        const double width = marked_ ? 2 : 1;
        painter.setPen(QPen(marked_ ? palette.hl : withOpacity(palette.ink, 0.35), width));
        painter.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    std::int64_t rgb_;
};

// A picture of the background at 16:9 over its name.
class ChoiceTile final : public PlainButton {
public:
    ChoiceTile(AppModel& model, Backdrop background, const QString& name, bool marked, std::function<void()> action,
               QWidget* parent)
        : PlainButton(name, qs(Present::choiceHelp(name.toStdString())), marked, std::move(action), parent),
          name_(name) {
        picture_ = new PresentationBackgroundPicture(model, std::move(background), this);
        // The picture covers most of the tile, so it must let presses through for the button to
        // receive them.
        picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {100, heightFor(100)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }

protected:
    void resizeEvent(QResizeEvent*) override {
        picture_->setGeometry(0, 0, width(), width() * 9 / 16);
        // Pins the height to the width the grid handed out. The resize this causes keeps the
        // width, so the next pass asks for the same height and stops there.
        setFixedHeight(heightFor(width()));
    }
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        picture_->setFrame(marked_ ? palette.hl : withOpacity(palette.ink, 0.18), marked_ ? 2 : 1);
        QPainter painter(this);
        painter.setFont(Present::systemFont(11));
        painter.setPen(palette.text);
        const QRect text(0, width() * 9 / 16 + 4, width(), height() - width() * 9 / 16 - 4);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop,
                         painter.fontMetrics().elidedText(name_, Qt::ElideRight, width()));
    }

private:
    // Picture, a gap of 4 and a text line of 16: 102 wide gives 57 + 4 + 16 = 77, with the
    // division rounding down. resizeEvent() and paintEvent() repeat the picture part of this sum,
    // so they have to change together.
    static int heightFor(int width) { return width * 9 / 16 + 4 + 16; }
    PresentationBackgroundPicture* picture_;
    QString name_;
};

class NoBackgroundRow final : public PlainButton {
public:
    NoBackgroundRow(bool marked, std::function<void()> action, QWidget* parent)
        : PlainButton(QStringLiteral("Use backgrounds from Cues"),
                      QStringLiteral("Remove this deck's background and keep using independently fired background cues"),
                      marked, std::move(action), parent) {
        // 36 px in all; paintEvent() insets 8 on each side, which leaves 20 for the 16 px icon and
        // the text.
        setFixedHeight(16 + 20);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect inner = rect().adjusted(8, 8, -8, -8);
        Icon::paint(painter, Icon::Kind::video, QRectF(inner.left(), inner.center().y() - 8, 16, 16), 16, palette.bright);
        painter.setFont(Present::systemFont(13));
        painter.setPen(palette.text);
        // 24 clears the 16 px icon and a gap of 8; 22 reserves the 14 px check mark and its gap
        // even when unmarked, so the text area is the same in both states.
        painter.drawText(inner.adjusted(24, 0, -22, 0), Qt::AlignLeft | Qt::AlignVCenter, accessibleName());
        if (marked_) {
            Icon::paint(painter, Icon::Kind::check, QRectF(inner.right() - 14, inner.center().y() - 7, 14, 14), 14,
                        palette.hl);
        }
    }
};

} // namespace

PresentationBackgroundPicker::PresentationBackgroundPicker(AppModel& model, QRVNLiveModel::MediaItem item,
                                                           std::vector<std::int64_t> colors, std::function<void()> close,
                                                           QWidget* parent)
    : QWidget(parent), model_(model), item_(std::move(item)), close_(std::move(close)) {
    setObjectName(QStringLiteral("backgroundPicker"));
    setFixedWidth(354);
    // An item without a deck and a deck without a background both give nullopt here, the value the
    // "Use backgrounds from Cues" row stands for.
    const std::optional<Backdrop> current = item_.deck ? item_.deck->background : std::nullopt;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new Caps(QStringLiteral("Presentation background"), 13, std::nullopt, this));
    header->addStretch(1);
    header->addWidget(new IconButton(Icon::Kind::close, QStringLiteral("Close background picker"), 28, false,
                                     [this] { close_(); }, this));
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(490);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* intro = new MoodLabel(QStringLiteral("One background behind this whole song or deck."), Present::systemFont(12),
                                MoodLabel::Role::muted, content);
    intro->setWordWrap(true);
    stack->addWidget(intro);
    auto* none = new NoBackgroundRow(Present::isMarked(current, std::nullopt), [this] { choose(std::nullopt); }, content);
    // Pushed in the order shown: this row, colours, motion, then library. rebuildLibrary() drops
    // and appends only the last group, so the order holds.
    buttons_.push_back(none);
    stack->addWidget(none);

    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    for (const auto rgb : colors) {
        const auto value = Backdrop::color(rgb);
        auto* swatch = new Swatch(rgb, Present::isMarked(current, value), [this, value] { choose(value); }, content);
        buttons_.push_back(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    stack->addLayout(swatches);

    stack->addWidget(new Caps(QStringLiteral("Motion backgrounds"), 11, treePalette(this).muted, content));
    auto* motion = new QGridLayout;
    motion->setHorizontalSpacing(8);
    motion->setVerticalSpacing(8);
    int index = 0;
    for (const auto backdrop : {QRVNLiveModel::BuiltInBackdrop::drift, QRVNLiveModel::BuiltInBackdrop::ember,
                                QRVNLiveModel::BuiltInBackdrop::mono, QRVNLiveModel::BuiltInBackdrop::dawn,
                                QRVNLiveModel::BuiltInBackdrop::forest, QRVNLiveModel::BuiltInBackdrop::ocean}) {
        const auto value = Backdrop::builtIn(backdrop);
        auto* tile = new ChoiceTile(model_, value, qs(Present::backdropName(backdrop)), Present::isMarked(current, value),
                                    [this, value] { choose(value); }, content);
        buttons_.push_back(tile);
        // Three per row: index 1 goes to row 0, column 1, and index 3 starts row 1.
        motion->addWidget(tile, index / 3, index % 3);
        ++index;
    }
    stack->addLayout(motion);

    libraryCaption_ = new Caps(QStringLiteral("From this show's library"), 11, treePalette(this).muted, content);
    stack->addWidget(libraryCaption_);
    libraryGrid_ = new QWidget(content);
    libraryLayout_ = new QGridLayout(libraryGrid_);
    libraryLayout_->setContentsMargins(0, 0, 0, 0);
    libraryLayout_->setVerticalSpacing(8);
    stack->addWidget(libraryGrid_);

    import_ = new CapsButton(QStringLiteral("Import media…"), Icon::Kind::folder, ButtonTone::plain, 28,
                             ButtonWidth::natural, [this] { model_.importPanel(); }, content);
    // Set once here for an import already running; the isImportingChanged connection below keeps
    // it current.
    import_->setEnabled(!model_.isImporting());
    stack->addWidget(import_, 0, Qt::AlignLeft);
    auto* footnote = new MoodLabel(QStringLiteral("Videos loop silently. Text slides show the background; imported pages "
                                                  "and blank slides keep their own picture."),
                                   Present::systemFont(11), MoodLabel::Role::muted, content);
    footnote->setWordWrap(true);
    stack->addWidget(footnote);
    scroll->setWidget(content);
    // setWidget() switches on the content's background fill, so clearing has to come after it for
    // the surface colour from paintEvent() to show.
    Present::clearScrollBackground(*scroll);
    column->addWidget(scroll);

    // The first fill is done by hand, after the caption, grid and layout exist, since the signal
    // reports only later changes.
    rebuildLibrary();
    connect(&model_, &AppModel::showChanged, this, &PresentationBackgroundPicker::rebuildLibrary);
    connect(&model_, &AppModel::isImportingChanged, this, [this] { import_->setEnabled(!model_.isImporting()); });
}

void PresentationBackgroundPicker::rebuildLibrary() {
    // The library follows the open show while the picker is open; the marks keep the opening copy.
    const std::optional<Backdrop> current = item_.deck ? item_.deck->background : std::nullopt;
    // takeAt() returns null once the layout is empty, which ends the loop. It hands over the
    // layout item but not the widget, so the two are freed separately.
    while (auto* child = libraryLayout_->takeAt(0)) {
        if (auto* widget = child->widget()) {
            // Taken out of the list before it goes, or choices() would later read a deleted tile.
            buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), widget), buttons_.end());
            // Deferred, because showChanged may be set off by a click on this very tile, whose
            // handler is then still running.
            widget->deleteLater();
        }
        delete child;
    }
    const auto media = Present::pickerMedia(model_.currentShow());
    int index = 0;
    for (const auto& item : media) {
        const auto value = Backdrop::media(item.id);
        auto* tile = new ChoiceTile(model_, value, titleBeginning(item.name), Present::isMarked(current, value),
                                    [this, value] { choose(value); }, libraryGrid_);
        buttons_.push_back(tile);
        libraryLayout_->addWidget(tile, index / 2, index % 2);
        ++index;
    }
    libraryCaption_->setVisible(!media.empty());
    libraryGrid_->setVisible(!media.empty());
}

std::vector<PresentationBackgroundPicker::Choice> PresentationBackgroundPicker::choices() const {
    std::vector<Choice> all;
    for (auto* button : buttons_) {
        all.push_back({button->accessibleName(), button->toolTip(), static_cast<PlainButton*>(button)->marked(), button});
    }
    return all;
}

// The model is updated before close_(), which starts the teardown of the window holding this
// picker. Keep that call last, so that nothing here touches members after it.
void PresentationBackgroundPicker::choose(const std::optional<Backdrop>& background) {
    model_.setPresentationBackground(background, item_.id);
    close_();
}

void PresentationBackgroundPicker::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

// Each call makes a new window. It deletes itself on closing, so a caller that keeps the pointer
// needs to guard it.
BackgroundPickerWindow* BackgroundPickerWindow::open(AppModel& model, const QRVNLiveModel::MediaItem& item,
                                                     QWidget& anchor) {
    auto* window = new BackgroundPickerWindow(model, item, anchor);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

BackgroundPickerWindow::BackgroundPickerWindow(AppModel& model, const QRVNLiveModel::MediaItem& item, QWidget& anchor)
    : QWidget(anchor.window(), Qt::Tool | Qt::FramelessWindowHint) {
    // Qt carries out this deletion with deleteLater(), so a choice button whose click closed the
    // window can still finish its handler.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("backgroundPickerWindow"));
    // This is a separate window with its own properties, so the mood is copied over. That precedes
    // the picker, whose constructor already reads treePalette() for its captions.
    setProperty("qrvnMood", anchor.window()->property("qrvnMood"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    picker_ = new PresentationBackgroundPicker(model, item, Present::pickerColors, [this] { close(); }, this);
    layout->addWidget(picker_);
    adjustSize();
    const QPoint below = anchor.mapToGlobal(QPoint(0, anchor.height() + 4));
    move(below);
    // Presses outside go to other widgets, so a filter on the application is needed to see them.
    // Qt drops the filter when this object is destroyed.
    qApp->installEventFilter(this);
}

bool BackgroundPickerWindow::eventFilter(QObject* watched, QEvent* event) {
    // The application filter also receives events for objects that are not widgets, such as
    // QWindow, so the type is checked before the cast.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A press in another window of ours closes the picker; one in a dialog it opened doesn't.
        if (widget->window() != this && !QApplication::activeModalWidget() && widget->window() == parentWidget()) {
            // Only presses in the window that holds the anchor count, and none while a modal
            // dialog is up.
            close();
        }
    }
    // The press is not consumed: it still reaches the widget under the pointer, so one click both
    // closes the picker and acts there.
    return QWidget::eventFilter(watched, event);
}

void BackgroundPickerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace QRVNLive
