#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace QRVNShowCore {

// The operator-facing state of one cue, kept by the session; codes as its case name.
enum class CueExecutionState { draft, ready, next, running, held, done, warning, failed, stopped };

template <> struct EnumCases<CueExecutionState> {
    static constexpr std::string_view typeName = "CueExecutionState";
    static constexpr std::array<std::string_view, 9> names = {"draft", "ready",   "next",   "running", "held",
                                                              "done",  "warning", "failed", "stopped"};
};

// The result of a pre-fire check of one cue: only `blocked` refuses the fire.
class CuePreflightState {
public:
    enum class Case { caution, blocked, offlineSubstituteReady, ready };

    CuePreflightState() = default; // ready
    static CuePreflightState caution(std::string text) { return CuePreflightState(Case::caution, std::move(text)); }
    static CuePreflightState blocked(std::string reason) { return CuePreflightState(Case::blocked, std::move(reason)); }
    static CuePreflightState offlineSubstituteReady(std::string text) {
        return CuePreflightState(Case::offlineSubstituteReady, std::move(text));
    }
    static CuePreflightState ready() { return CuePreflightState(); }

    Case stateCase() const { return case_; }
    // The text of every case but ready (empty there).
    const std::string& text() const { return text_; }

    friend bool operator==(const CuePreflightState&, const CuePreflightState&) = default;

private:
    CuePreflightState(Case stateCase, std::string text) : case_(stateCase), text_(std::move(text)) {}

    Case case_ = Case::ready;
    std::string text_;
};

} // namespace QRVNShowCore
