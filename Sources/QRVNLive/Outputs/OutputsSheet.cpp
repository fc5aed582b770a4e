/*
 * Stacks the settings blocks in one scroll area above a fixed Done row, and sees to it that an
 * edit still being typed reaches the show before the sheet goes. Return and Enter are caught by a
 * filter on the whole application and lead to done, which commits the focused field, runs the
 * model's pending edit and then clears the model's sheet. Other ways of closing pass through
 * hideEvent, which runs the pending edit as well. The embedded pages and the main-screen question
 * sit in static slots shared by all sheets.
 */
#include "QRVNLive/Outputs/OutputsSheet.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/OutputPanels.hpp"
#include "QRVNLive/Outputs/OutputsPage.hpp"
#include "QRVNLive/Settings/HoldingEditor.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Settings/SoundSettingsContent.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace QRVNLive {

namespace {

// Holds the one question shared by the process, built on first use. It is returned by reference so
// that setMainScreenQuestion can replace it.
std::function<bool()>& mainScreenQuestion() {
    static std::function<bool()> ask = [] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Quorvane"),
                        QStringLiteral("Use this computer's main screen for show output?"), QMessageBox::NoButton,
                        QApplication::activeWindow());
        box.setInformativeText(QStringLiteral("This output will cover Quorvane on this screen, full screen and above the "
                                              "menu bar. To try things on one screen, use the local test window."));
        auto* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        auto* use = box.addButton(QStringLiteral("Use This Screen"), QMessageBox::AcceptRole);
        // Cancel is both the default and the escape button, so neither Return nor Escape lets the
        // output cover the screen. That takes a deliberate press of the other button.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == use;
    };
    return ask;
}

} // namespace

// The constructor calls these factories once per sheet, so a replacement must be in place before
// the sheet is made.
OutputsSheetPages& outputsSheetPages() {
    static OutputsSheetPages pages{makePane<SoundSettingsContent>, makePane<HoldingEditor>};
    return pages;
}

bool OutputsSheet::confirmMainScreen() {
    const auto& ask = mainScreenQuestion();
    // An empty function counts as a refusal, so without a question the main screen is not used.
    return ask && ask();
}

void OutputsSheet::setMainScreenQuestion(std::function<bool()> ask) { mainScreenQuestion() = std::move(ask); }

OutputsSheet::OutputsSheet(AppModel& model, QWidget* parent) : OutputsSheet(model, std::nullopt, parent) {}

OutputsSheet::OutputsSheet(AppModel& model, std::optional<std::vector<QRVNLiveModel::DisplayInfo>> previewDisplays,
                           QWidget* parent)
    : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Outputs and sound"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto* title = new QLabel(QStringLiteral("OUTPUTS AND SOUND"), this);
    title->setFont(QRVNShowStage::FontAliases::systemFont(34, QFont::Black, QRVNShowStage::FontAliases::Width::condensed));
    layout->addWidget(title);
    notice_ = new ShowSettingsNotice(model, this);
    layout->addWidget(notice_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(24);
    outputs_ = new OutputSettingsContent(model, std::move(previewDisplays), content);
    column->addWidget(outputs_);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, content));
    column->addWidget(outputsSheetPages().sound(model, content));
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, content));
    safeSlide_ = outputsSheetPages().safeSlide(model, content);
    column->addWidget(safeSlide_);
    scroll->setWidget(content);
    // The scroll area fills what it holds; the sheet's own surface shows through instead.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    done_ = new CapsButton(QStringLiteral("Done"), std::nullopt, ButtonTone::highlight, 40, ButtonWidth::natural,
                           [this] { done(); }, this);
    row->addWidget(done_);
    layout->addLayout(row);

    connect(&model, &AppModel::historyChanged, this, &OutputsSheet::refreshLock);
    refreshLock();
    // A filter on the application sees events for all its objects, which lets Return work
    // whichever field has focus. It is also why eventFilter has to narrow them down so carefully.
    qApp->installEventFilter(this);
}

OutputsSheet::~OutputsSheet() { qApp->removeEventFilter(this); }

// Covers the safe slide editor alone. The outputs page follows the same model signal with its own
// refreshLock.
void OutputsSheet::refreshLock() {
    const bool locked = model_.isLocked();
    safeSlide_->setEnabled(!locked);
}

void OutputsSheet::done() {
    // A field's commit first, so the name typed last reaches the show before the sheet goes.
    if (auto* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        focus->clearFocus();
    }
    // Comes after the focus is cleared, since that commit may leave an edit waiting, and before
    // the sheet is closed.
    model_.runPendingEdit();
    model_.setSheet(std::nullopt);
}

bool OutputsSheet::eventFilter(QObject* watched, QEvent* event) {
    // The type check must come first, because the cast below is valid for key events only.
    // Returning false lets the event go on to its target.
    if (event->type() != QEvent::KeyPress || !isVisible()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier, so that one is masked out. Return with Shift
    // or another modifier is not taken as Done.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    // Qt also delivers key presses to the window's QWindow object, which is not a widget. The cast
    // gives null there and the event passes on.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys for this sheet's window, and not while a menu or a prompt of its own is up.
    if (!widget || widget->window() != window() || QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
        return false;
    }
    // The sheet may share its window with other widgets, and Return pressed in one of those must
    // not close it.
    if (widget != this && !isAncestorOf(widget)) {
        return false;
    }
    done();
    // Returning true stops the key here, so the focused field does not handle it a second time
    // after done has committed its text.
    return true;
}

void OutputsSheet::hideEvent(QHideEvent* event) {
    // Closed by Escape or the shell: what is being typed still reaches the show.
    model_.runPendingEdit();
    QWidget::hideEvent(event);
}

void OutputsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), treePalette(this).surface);
}

} // namespace QRVNLive
