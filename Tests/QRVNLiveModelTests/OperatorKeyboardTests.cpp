/*
 * Tests which operator action a key code triggers, given the state of the window it was pressed
 * in. One test runs through the whole 16-bit key range in the plain main window. The other changes
 * that state one flag at a time and watches two keys, the panic key 53 and the go key 49. Together
 * they show that panic stays available in more situations than go.
 */
#include "QRVNLiveModel/Control/OperatorKeyboard.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace QRVNLiveModel;

namespace {

// The baseline: a show is open, the main window has the key, and nothing holds keys back.
std::optional<OperatorKeyAction> inMainWindow(std::uint16_t key) {
    return OperatorKeyboard::action(key, true, true, false, false, false, false);
}

TEST(OperatorKeyboardTest, KeyTableInTheMainWindow) {
    const std::map<std::uint16_t, OperatorKeyAction> table = {
        {49, OperatorKeyAction::go},
        {53, OperatorKeyAction::panic},
        {36, OperatorKeyAction::armNext},
        {76, OperatorKeyAction::armNext},
        {124, OperatorKeyAction::nextSlide},
        {121, OperatorKeyAction::nextSlide},
        {123, OperatorKeyAction::previousSlide},
        {116, OperatorKeyAction::previousSlide},
        {47, OperatorKeyAction::toggleSafeSlide},
        {1, OperatorKeyAction::toggleSafeSlide},
        {125, OperatorKeyAction::selectNext},
        {126, OperatorKeyAction::selectPrevious},
    };
    // The counter is wider than the key code because a 16-bit one would wrap from 0xFFFF to 0 and
    // never end the loop.
    for (std::uint32_t key = 0; key <= 0xFFFF; ++key) {
        const auto code = static_cast<std::uint16_t>(key);
        const auto found = table.find(code);
        // A key outside the table still gives an action, sectionShortcut, and not an empty result.
        const OperatorKeyAction expected = found == table.end() ? OperatorKeyAction::sectionShortcut : found->second;
        // ASSERT stops at the first wrong key instead of reporting thousands.
        ASSERT_EQ(inMainWindow(code), expected) << key;
    }
}

struct Situation {
    const char* label;
    bool hasShow, isMainWindow, isSlideEditor, isEditingText, hasNativeDialog, hasCommandModifier;
    std::optional<OperatorKeyAction> escape, space;
};

TEST(OperatorKeyboardTest, SituationsThatHoldKeysBack) {
    const auto panic = OperatorKeyAction::panic;
    const auto go = OperatorKeyAction::go;
    // Each row differs from the last one in a single flag. The first three silence both keys; the
    // next three still let 53 panic but hold 49 back.
    const std::vector<Situation> situations = {
        {"no show", false, true, false, false, false, false, std::nullopt, std::nullopt},
        {"modifier held", true, true, false, false, false, true, std::nullopt, std::nullopt},
        {"sheet or popover", true, true, false, false, true, false, std::nullopt, std::nullopt},
        {"slide editor", true, true, true, false, false, false, panic, std::nullopt},
        {"text field", true, true, false, true, false, false, panic, std::nullopt},
        {"other window", true, false, false, false, false, false, panic, std::nullopt},
        {"main window", true, true, false, false, false, false, panic, go},
    };
    for (const Situation& s : situations) {
        EXPECT_EQ(OperatorKeyboard::action(53, s.hasShow, s.isMainWindow, s.isSlideEditor, s.isEditingText,
                                           s.hasNativeDialog, s.hasCommandModifier),
                  s.escape)
            << s.label;
        EXPECT_EQ(OperatorKeyboard::action(49, s.hasShow, s.isMainWindow, s.isSlideEditor, s.isEditingText,
                                           s.hasNativeDialog, s.hasCommandModifier),
                  s.space)
            << s.label;
    }
}

} // namespace
