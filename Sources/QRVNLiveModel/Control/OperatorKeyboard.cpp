/*
 * Maps a key press to an operator action, or to none when the key should be left alone. The tests
 * run from the broadest block to the narrowest, and their order decides which keys work where.
 */
#include "QRVNLiveModel/Control/OperatorKeyboard.hpp"

namespace QRVNLiveModel {

std::optional<OperatorKeyAction> OperatorKeyboard::action(std::uint16_t keyCode, bool hasShow, bool isMainWindow,
                                                          bool isSlideEditor, bool isEditingText,
                                                          bool hasNativeDialog, bool hasCommandModifier) {
    if (!hasShow || hasNativeDialog || hasCommandModifier)
        return std::nullopt;
    // Panic works from every window, text fields and the slide editor included.
    if (keyCode == keyEscape)
        return OperatorKeyAction::panic;
    // Has to stay below the Escape test. From here on, keys act only in the main window, so typing
    // a space into a text field doesn't fire GO.
    if (!isMainWindow || isSlideEditor || isEditingText)
        return std::nullopt;
    switch (keyCode) {
    case keySpace:
        return OperatorKeyAction::go;
    case keyReturn:
    case keyKeypadEnter:
        return OperatorKeyAction::armNext;
    case keyRightArrow:
    case keyPageDown:
        return OperatorKeyAction::nextSlide;
    case keyLeftArrow:
    case keyPageUp:
        return OperatorKeyAction::previousSlide;
    case keyFullStop:
    case keyS:
        return OperatorKeyAction::toggleSafeSlide;
    case keyDownArrow:
        return OperatorKeyAction::selectNext;
    case keyUpArrow:
        return OperatorKeyAction::selectPrevious;
    // Every unlisted key ends up here, so the caller still has to find out whether it matches a
    // section.
    default:
        return OperatorKeyAction::sectionShortcut;
    }
}

} // namespace QRVNLiveModel
