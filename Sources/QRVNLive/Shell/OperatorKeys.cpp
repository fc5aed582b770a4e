/*
 * Turns key presses into engine commands and selection moves before the focused widget handles
 * them. eventFilter() picks the one delivery of a key that counts, situation() records the state
 * of windows, focus and model, and handle() asks OperatorKeyboard::action() what the key means and
 * carries it out. A true result swallows the key; false lets it go on to the widget. The filter
 * also watches dialogs hide and, if no visible window has the keys afterwards, activates the
 * nearest one beneath.
 */
#include "QRVNLive/Shell/OperatorKeys.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellCommands.hpp"
#include "QRVNLiveModel/Control/OperatorKeyboard.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace QRVNLive {

using QRVNLiveModel::OperatorKeyAction;
using QRVNLiveModel::OperatorKeyboard;

namespace {
// The S key's X11 key code (evdev 31 + 8), the same in every layout.
constexpr quint32 scanCodeS = 39;
} // namespace

// Maps a Qt key to the codes OperatorKeyboard knows, or unnamedKeyCode for the rest. S goes by its
// place on the keyboard: scan code 39 gives keyS whatever letter the layout puts there, and Key_S
// from another scan code falls through to unnamedKeyCode. Only an event without a scan code, such
// as a synthetic one, is judged by its letter.
std::uint16_t operatorKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode) {
    if (nativeScanCode != 0) {
        if (nativeScanCode == scanCodeS) {
            return OperatorKeyboard::keyS;
        }
    } else if (qtKey == Qt::Key_S) {
        return OperatorKeyboard::keyS;
    }
    switch (qtKey) {
    case Qt::Key_Escape: return OperatorKeyboard::keyEscape;
    case Qt::Key_Space: return OperatorKeyboard::keySpace;
    case Qt::Key_Return: return OperatorKeyboard::keyReturn;
    case Qt::Key_Enter:
        // Enter without the keypad flag counts as the ordinary Return key.
        return modifiers.testFlag(Qt::KeypadModifier) ? OperatorKeyboard::keyKeypadEnter : OperatorKeyboard::keyReturn;
    case Qt::Key_Right: return OperatorKeyboard::keyRightArrow;
    case Qt::Key_Left: return OperatorKeyboard::keyLeftArrow;
    case Qt::Key_Down: return OperatorKeyboard::keyDownArrow;
    case Qt::Key_Up: return OperatorKeyboard::keyUpArrow;
    case Qt::Key_PageDown: return OperatorKeyboard::keyPageDown;
    case Qt::Key_PageUp: return OperatorKeyboard::keyPageUp;
    case Qt::Key_Period: return OperatorKeyboard::keyFullStop;
    default: return unnamedKeyCode;
    }
}

// Shift and the keypad flag don't count, so a key pressed with Shift is still offered as an
// operator key.
bool hasCommandModifier(Qt::KeyboardModifiers modifiers) {
    return (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

// True only where typing would change something. A read-only field or a combo box without an
// editable line doesn't count, so operator keys can go on working while it has the focus.
bool isEditingText(const QWidget* focus) {
    if (!focus) {
        return false;
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(focus)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) {
        return !plain->isReadOnly();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(focus)) {
        return !spin->isReadOnly();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(focus)) {
        return combo->isEditable();
    }
    return false;
}

OperatorKeyFilter::OperatorKeyFilter(AppModel& model, QObject* parent) : QObject(parent), model_(model) {}

KeySituation OperatorKeyFilter::situation(const QKeyEvent& event) const {
    KeySituation s;
    s.hasShow = model_.currentShow().has_value();
    // Null while no window of the application is active; the three window and text flags below are
    // then all false.
    const QWidget* active = QApplication::activeWindow();
    // Matches by prefix, so any window whose object name begins with "main" counts.
    s.isMainWindow = active && active->objectName().startsWith(QStringLiteral("main"));
    s.isSlideEditor = active && active->property(slideEditorProperty).toBool();
    s.isEditingText = active && isEditingText(QApplication::focusWidget());
    // Open popups count as well as modal dialogs, so the history popup sets this too. A sheet held
    // by the model counts even with no modal widget up.
    s.hasNativeDialog = QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
                        model_.sheet().has_value();
    s.hasCommandModifier = hasCommandModifier(event.modifiers());
    return s;
}

// Returns whether the key was used up. The situation is passed in and not read here, so the
// decision depends only on the arguments until an action touches the model.
bool OperatorKeyFilter::handle(const QKeyEvent& event, const KeySituation& s) {
    const auto code = operatorKeyCode(event.key(), event.modifiers(), event.nativeScanCode());
    const auto action = OperatorKeyboard::action(code, s.hasShow, s.isMainWindow, s.isSlideEditor, s.isEditingText,
                                                 s.hasNativeDialog, s.hasCommandModifier);
    if (!action) {
        return false;
    }
    using Command = QRVNLiveModel::EngineCommand;
    switch (*action) {
    case OperatorKeyAction::panic: model_.perform(Command::panic()); return true;
    case OperatorKeyAction::go: model_.perform(Command::go()); return true;
    case OperatorKeyAction::armNext:
        // With nothing selected the key does nothing but is still used up, so it doesn't reach the
        // focused widget.
        if (const auto selected = model_.selectedCueID()) {
            model_.armCue(*selected);
        }
        return true;
    case OperatorKeyAction::nextSlide: model_.perform(Command::nextSlide()); return true;
    case OperatorKeyAction::previousSlide: model_.perform(Command::previousSlide()); return true;
    case OperatorKeyAction::toggleSafeSlide: ShellCommands::toggleSafeSlide(model_); return true;
    case OperatorKeyAction::selectNext: model_.moveSelection(1); return true;
    case OperatorKeyAction::selectPrevious: model_.moveSelection(-1); return true;
    case OperatorKeyAction::sectionShortcut: {
        const QString text = event.text();
        // The one action that may decline: if the model finds no section to jump to, the key goes
        // on. A key without text is passed as nullopt, not as an empty string.
        return model_.jumpToSection(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
    }
    }
    return false;
}

// Called while the dialog is hiding. It only schedules the check, because which window gets the
// keys is not settled yet. The parent is held in a QPointer, as it may be deleted before the timer
// runs.
void OperatorKeyFilter::keysBackFrom(const QWidget& dialog) {
    // Looked at once the question's answer has run (it may have asked another), and again once a
    // question deleted as it closes has gone, which takes the keys it held with it.
    const auto look = [this, beneath = QPointer<QWidget>(dialog.parentWidget())] {
        // With `this` as its context, the call is dropped if the filter is destroyed first.
        QTimer::singleShot(0, this, [beneath] {
            const QWindow* keys = QGuiApplication::focusWindow();
            const QWidget* modal = QApplication::activeModalWidget();
            // Something visible already has the keys or is waiting for an answer, so nothing is
            // taken from it. A window that is named here but already hidden doesn't count.
            if ((keys && keys->isVisible()) || (modal && modal->isVisible())) {
                return;
            }
            // The nearest window still shown under it: a panel the answer closed hands on to its own.
            QWidget* window = beneath ? beneath->window() : nullptr;
            // Climbs from window to parent window until one is visible. If the chain ends first,
            // `window` is null and nothing is activated.
            while (window && !window->isVisible()) {
                window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
            }
            if (window) {
                window->activateWindow();
            }
        });
    };
    look();
    if (dialog.testAttribute(Qt::WA_DeleteOnClose)) {
        // By the time destroyed() is sent the object is no longer a usable dialog; `look` holds
        // only its parent, so it can still run.
        connect(&dialog, &QObject::destroyed, this, look);
    }
}

bool OperatorKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // A question or panel going: the system may give the keys to no window (none does without a
    // window manager), and then GO and Panic wouldn't reach the window beneath.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // Only a dialog that is a window of its own can have held the keys; one embedded in
        // another widget is passed over.
        if (const auto* dialog = qobject_cast<const QDialog*>(watched); dialog && dialog->isWindow()) {
            keysBackFrom(*dialog);
        }
        // The hide is only observed, so the widget still gets its event.
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    // A key passes the filter again for each parent it propagates to; only its first receiver,
    // the focus widget (or the window without one), judges it.
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow()) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The situation is taken afresh for each key, so a change of focus, sheet or lock between two
    // presses is seen at once.
    return handle(*key, situation(*key));
}

} // namespace QRVNLive
