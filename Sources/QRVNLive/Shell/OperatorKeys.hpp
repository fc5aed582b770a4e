#pragma once

// The operator's single keys, through one application key filter: it gathers the situation of
// the moment, asks the operator key map and carries the action out through the model.

#include <QObject>

#include <cstdint>
#include <optional>

class QKeyEvent;
class QWidget;

namespace QRVNLive {

class AppModel;

// The facts the key map needs, read at the moment of the key.
struct KeySituation {
    bool hasShow = false;
    bool isMainWindow = false;      // the active window's name begins with "main"
    bool isSlideEditor = false;     // the active window is a slide editor
    bool isEditingText = false;     // focus in a text field or an editable spin or combo box
    bool hasNativeDialog = false;   // a modal, a popup or one of the model's sheets is up
    bool hasCommandModifier = false; // Ctrl, Alt or the system key held; Shift does not count

    bool operator==(const KeySituation&) const = default;
};

// Windows that are slide editors carry this property set to true.
inline constexpr const char* slideEditorProperty = "qrvnSlideEditor";

// The key map's code for a Qt key: the S key by its position where the platform tells the scan
// code, else by Qt::Key_S. Keys the map doesn't name get a code it never names.
std::uint16_t operatorKeyCode(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode);
inline constexpr std::uint16_t unnamedKeyCode = 0xFFFF;
// Ctrl, Alt or Meta: Shift, Keypad and Group switch don't count.
bool hasCommandModifier(Qt::KeyboardModifiers modifiers);
bool isEditingText(const QWidget* focus);

class OperatorKeyFilter final : public QObject {
    Q_OBJECT
public:
    explicit OperatorKeyFilter(AppModel& model, QObject* parent = nullptr);

    KeySituation situation(const QKeyEvent& event) const;
    // True when the key was an operator key and was carried out.
    bool handle(const QKeyEvent& event, const KeySituation& situation);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Once `dialog` has gone, the window it stood over takes the keys where no window has them.
    void keysBackFrom(const QWidget& dialog);

    AppModel& model_;
};

} // namespace QRVNLive
