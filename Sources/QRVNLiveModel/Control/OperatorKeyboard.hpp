#pragma once

// The operator's single-key map on hardware key codes (US layout names). The application turns
// its key events into these codes and gathers the facts of the moment.

#include <cstdint>
#include <optional>

namespace QRVNLiveModel {

enum class OperatorKeyAction {
    go,
    panic,
    armNext,
    nextSlide,
    previousSlide,
    toggleSafeSlide,
    selectNext,
    selectPrevious,
    sectionShortcut,
};

struct OperatorKeyboard {
    OperatorKeyboard() = delete;

    // Key codes the map knows by name.
    static constexpr std::uint16_t keyS = 1;
    static constexpr std::uint16_t keyReturn = 36;
    static constexpr std::uint16_t keyFullStop = 47;
    static constexpr std::uint16_t keySpace = 49;
    static constexpr std::uint16_t keyEscape = 53;
    static constexpr std::uint16_t keyKeypadEnter = 76;
    static constexpr std::uint16_t keyPageUp = 116;
    static constexpr std::uint16_t keyPageDown = 121;
    static constexpr std::uint16_t keyLeftArrow = 123;
    static constexpr std::uint16_t keyRightArrow = 124;
    static constexpr std::uint16_t keyDownArrow = 125;
    static constexpr std::uint16_t keyUpArrow = 126;

    // Absent: the key goes on to the window. hasCommandModifier means Ctrl, Alt or the system
    // key is held (Shift does not count).
    static std::optional<OperatorKeyAction> action(std::uint16_t keyCode, bool hasShow, bool isMainWindow,
                                                   bool isSlideEditor, bool isEditingText, bool hasNativeDialog,
                                                   bool hasCommandModifier);
};

} // namespace QRVNLiveModel
