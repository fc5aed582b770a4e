/*
 * Holds one playback command as a tagged value: a variant of small payload structs, with a
 * matching enum and name table. A sender builds the value through a static factory; a receiver
 * asks kind() which case it is and reads the payload with get, which returns null for another
 * case. The variant's index is the only tag, so the variant, the enum and the name table must list
 * the cases in the same order. Nothing here checks a payload's range.
 */
#pragma once

#include "QRVNLiveModel/Show/MessageCue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace QRVNLiveModel {

// The one vocabulary of playback commands: every button, key, MIDI message and agent call
// reaches the engine as one of these values. Plain values compared by case and payload; never
// coded or stored.
struct EngineCommand {
    // Takes the id of a cue, whereas Stop, Pause, Resume and Seek take the id of a run. Both are
    // plain UUIDs, so the compiler won't catch one passed for the other.
    struct Fire {
        QRVNSupport::UUID cueID;
        friend bool operator==(const Fire&, const Fire&) = default;
    };
    // An absent id is a value of its own and equals only another absent id, so a command to set no
    // cue can be told from one that names a cue.
    struct SetNext {
        std::optional<QRVNSupport::UUID> cueID;
        friend bool operator==(const SetNext&, const SetNext&) = default;
    };
    struct Stop {
        QRVNSupport::UUID runID;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct Pause {
        QRVNSupport::UUID runID;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    struct Resume {
        QRVNSupport::UUID runID;
        friend bool operator==(const Resume&, const Resume&) = default;
    };
    // Seconds are stored as given and compared exactly; a NaN would make the command unequal even
    // to itself.
    struct Seek {
        QRVNSupport::UUID runID;
        double seconds{};
        friend bool operator==(const Seek&, const Seek&) = default;
    };
    // Both fields are value-initialised, so a Clear made without arguments has a fade of 0, not an
    // indeterminate number.
    struct Clear {
        ClearTarget target{};
        double fade{};
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    // Carries the wanted state, unlike ToggleHold, which has no payload; the same holds for
    // SetMuted and SetTalkOver.
    struct SetHolding {
        bool on{};
        friend bool operator==(const SetHolding&, const SetHolding&) = default;
    };
    // Names no cue, so the receiver must know which deck is meant; GoToDeckSlide carries the cue
    // along. The index is signed and kept unchecked, so a negative one gets as far as the
    // receiver.
    struct GoToSlide {
        std::int64_t index{};
        friend bool operator==(const GoToSlide&, const GoToSlide&) = default;
    };
    struct GoToDeckSlide {
        QRVNSupport::UUID cueID;
        std::int64_t index{};
        friend bool operator==(const GoToDeckSlide&, const GoToDeckSlide&) = default;
    };
    struct ShowDeckBackground {
        QRVNSupport::UUID cueID;
        friend bool operator==(const ShowDeckBackground&, const ShowDeckBackground&) = default;
    };
    // The level isn't clamped here; 1.5 or -1 is carried unchanged.
    struct SetMasterLevel {
        double level{};
        friend bool operator==(const SetMasterLevel&, const SetMasterLevel&) = default;
    };
    struct SetMuted {
        bool muted{};
        friend bool operator==(const SetMuted&, const SetMuted&) = default;
    };
    struct SetTalkOver {
        bool on{};
        friend bool operator==(const SetTalkOver&, const SetTalkOver&) = default;
    };
    // The sign is kept, so -30 and 30 are different commands.
    struct AdjustTimer {
        double seconds{};
        friend bool operator==(const AdjustTimer&, const AdjustTimer&) = default;
    };
    struct SendMessage {
        std::string text;
        MessageTarget target{};
        friend bool operator==(const SendMessage&, const SendMessage&) = default;
    };
    struct ClearMessage {
        MessageTarget target{};
        friend bool operator==(const ClearMessage&, const ClearMessage&) = default;
    };
    // As with SetNext, no id is a distinct choice, and it differs from an id that is an empty
    // string.
    struct SelectProgramOutput {
        std::optional<std::string> outputID;
        friend bool operator==(const SelectProgramOutput&, const SelectProgramOutput&) = default;
    };
    // Commands from here to SkipTrack have no payload: two of one type are always equal, and the
    // type alone tells, say, Go from Panic.
    struct Go {
        friend bool operator==(const Go&, const Go&) = default;
    };
    struct PauseAll {
        friend bool operator==(const PauseAll&, const PauseAll&) = default;
    };
    struct ResumeAll {
        friend bool operator==(const ResumeAll&, const ResumeAll&) = default;
    };
    struct ToggleHold {
        friend bool operator==(const ToggleHold&, const ToggleHold&) = default;
    };
    struct Panic {
        friend bool operator==(const Panic&, const Panic&) = default;
    };
    struct NextSlide {
        friend bool operator==(const NextSlide&, const NextSlide&) = default;
    };
    struct PreviousSlide {
        friend bool operator==(const PreviousSlide&, const PreviousSlide&) = default;
    };
    struct ToggleTimerPause {
        friend bool operator==(const ToggleTimerPause&, const ToggleTimerPause&) = default;
    };
    struct ResetTimer {
        friend bool operator==(const ResetTimer&, const ResetTimer&) = default;
    };
    struct SkipTrack {
        friend bool operator==(const SkipTrack&, const SkipTrack&) = default;
    };
    // Each enumerator's number must be the position of its struct in Value, because kind() casts
    // the index. Seek is the sixth alternative, index 5, and Case::seek is 5 too. A case inserted
    // in one list but not at the same place in the others would still compile, yet report the
    // wrong kind or name.
    enum class Case {
        fire,
        setNext,
        stop,
        pause,
        resume,
        seek,
        clear,
        setHolding,
        goToSlide,
        goToDeckSlide,
        showDeckBackground,
        setMasterLevel,
        setMuted,
        setTalkOver,
        adjustTimer,
        sendMessage,
        clearMessage,
        selectProgramOutput,
        go,
        pauseAll,
        resumeAll,
        toggleHold,
        panic,
        nextSlide,
        previousSlide,
        toggleTimerPause,
        resetTimer,
        skipTrack,
    };
    // Indexed by the variant's index as well. The size is written out: raising it without adding a
    // name leaves an empty name at the end, while more names than 28 don't compile.
    static constexpr std::array<std::string_view, 28> caseNames{
        "fire",
        "setNext",
        "stop",
        "pause",
        "resume",
        "seek",
        "clear",
        "setHolding",
        "goToSlide",
        "goToDeckSlide",
        "showDeckBackground",
        "setMasterLevel",
        "setMuted",
        "setTalkOver",
        "adjustTimer",
        "sendMessage",
        "clearMessage",
        "selectProgramOutput",
        "go",
        "pauseAll",
        "resumeAll",
        "toggleHold",
        "panic",
        "nextSlide",
        "previousSlide",
        "toggleTimerPause",
        "resetTimer",
        "skipTrack",
    };

    using Value = std::variant<Fire, SetNext, Stop, Pause, Resume, Seek, Clear, SetHolding, GoToSlide, GoToDeckSlide, ShowDeckBackground, SetMasterLevel, SetMuted, SetTalkOver, AdjustTimer, SendMessage, ClearMessage, SelectProgramOutput, Go, PauseAll, ResumeAll, ToggleHold, Panic, NextSlide, PreviousSlide, ToggleTimerPause, ResetTimer, SkipTrack>;
    // The whole state of a command. It is public, so a receiver can also use std::visit on it,
    // which makes the compiler demand that each alternative is handled.
    Value value;

    // The factories share their names with the enumerators without a clash because Case is scoped.
    // Each wraps its struct in the outer braces that initialise value, which selects the
    // alternative by type.
    static EngineCommand fire(QRVNSupport::UUID cueID) { return {Fire{cueID}}; }
    static EngineCommand setNext(std::optional<QRVNSupport::UUID> cueID) { return {SetNext{std::move(cueID)}}; }
    static EngineCommand stop(QRVNSupport::UUID runID) { return {Stop{runID}}; }
    static EngineCommand pause(QRVNSupport::UUID runID) { return {Pause{runID}}; }
    static EngineCommand resume(QRVNSupport::UUID runID) { return {Resume{runID}}; }
    static EngineCommand seek(QRVNSupport::UUID runID, double seconds) { return {Seek{runID, seconds}}; }
    static EngineCommand clear(ClearTarget target, double fade) { return {Clear{target, fade}}; }
    static EngineCommand setHolding(bool on) { return {SetHolding{on}}; }
    static EngineCommand goToSlide(std::int64_t index) { return {GoToSlide{index}}; }
    static EngineCommand goToDeckSlide(QRVNSupport::UUID cueID, std::int64_t index) { return {GoToDeckSlide{cueID, index}}; }
    static EngineCommand showDeckBackground(QRVNSupport::UUID cueID) { return {ShowDeckBackground{cueID}}; }
    static EngineCommand setMasterLevel(double level) { return {SetMasterLevel{level}}; }
    static EngineCommand setMuted(bool muted) { return {SetMuted{muted}}; }
    static EngineCommand setTalkOver(bool on) { return {SetTalkOver{on}}; }
    static EngineCommand adjustTimer(double seconds) { return {AdjustTimer{seconds}}; }
    // The text is taken by value and moved on, so a caller that passes a temporary pays for no
    // copy.
    static EngineCommand sendMessage(std::string text, MessageTarget target) { return {SendMessage{std::move(text), target}}; }
    static EngineCommand clearMessage(MessageTarget target) { return {ClearMessage{target}}; }
    static EngineCommand selectProgramOutput(std::optional<std::string> outputID) { return {SelectProgramOutput{std::move(outputID)}}; }
    static EngineCommand go() { return {Go{}}; }
    static EngineCommand pauseAll() { return {PauseAll{}}; }
    static EngineCommand resumeAll() { return {ResumeAll{}}; }
    static EngineCommand toggleHold() { return {ToggleHold{}}; }
    static EngineCommand panic() { return {Panic{}}; }
    static EngineCommand nextSlide() { return {NextSlide{}}; }
    static EngineCommand previousSlide() { return {PreviousSlide{}}; }
    static EngineCommand toggleTimerPause() { return {ToggleTimerPause{}}; }
    static EngineCommand resetTimer() { return {ResetTimer{}}; }
    static EngineCommand skipTrack() { return {SkipTrack{}}; }

    // The cast is valid only while Case and Value keep the same order.
    Case kind() const { return static_cast<Case>(value.index()); }
    // The view points at static text, so it stays valid after the command is gone.
    std::string_view caseName() const { return caseNames[value.index()]; }
    // The payload when the command is of that case: command.get<EngineCommand::Seek>().
    template <class T> const T* get() const { return std::get_if<T>(&value); }

    // The variant compares the index first and then the payload, so Pause and Resume of the same
    // run are unequal.
    friend bool operator==(const EngineCommand&, const EngineCommand&) = default;
};

} // namespace QRVNLiveModel
