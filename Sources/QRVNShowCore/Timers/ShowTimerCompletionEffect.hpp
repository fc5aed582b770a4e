/*
 * Carries the outcome of a timer's completion as a plain value: a case, the timer concerned and,
 * depending on the case, a second id or a control target. The constructor is private, so the
 * factories decide which payload goes with which case. A reader checks effectCase() first and then
 * uses the accessor that belongs to it.
 */
#pragma once

#include "QRVNShowCore/Control/ControlTarget.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <ostream>

namespace QRVNShowCore {

// What a timer's completion asks of whoever runs the timers; the runtime carries none of it out.
class ShowTimerCompletionEffect {
public:
    enum class Case { changeStyle, fireCue, sendControl, none };

    static ShowTimerCompletionEffect changeStyle(const QRVNSupport::UUID& timerID, const QRVNSupport::UUID& styleID) {
        return ShowTimerCompletionEffect(Case::changeStyle, timerID, styleID, std::nullopt);
    }
    static ShowTimerCompletionEffect fireCue(const QRVNSupport::UUID& timerID, const QRVNSupport::UUID& cueID) {
        return ShowTimerCompletionEffect(Case::fireCue, timerID, cueID, std::nullopt);
    }
    // The second id is left at its default here; styleID() and cueID() both return nullopt for
    // this case, so it is not exposed.
    static ShowTimerCompletionEffect sendControl(const QRVNSupport::UUID& timerID, ControlTarget target) {
        return ShowTimerCompletionEffect(Case::sendControl, timerID, {}, std::move(target));
    }
    static ShowTimerCompletionEffect none() { return ShowTimerCompletionEffect(Case::none, {}, {}, std::nullopt); }

    Case effectCase() const { return case_; }
    // The timer of every case but none.
    const QRVNSupport::UUID& timerID() const { return timerID_; }
    // The style of changeStyle, the cue of fireCue; none otherwise.
    std::optional<QRVNSupport::UUID> styleID() const {
        return case_ == Case::changeStyle ? std::optional(id_) : std::nullopt;
    }
    std::optional<QRVNSupport::UUID> cueID() const { return case_ == Case::fireCue ? std::optional(id_) : std::nullopt; }
    // Filled for sendControl alone, as the other factories pass nullopt.
    const std::optional<ControlTarget>& controlTarget() const { return target_; }

    friend bool operator==(const ShowTimerCompletionEffect&, const ShowTimerCompletionEffect&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const ShowTimerCompletionEffect& effect);

private:
    ShowTimerCompletionEffect(Case effectCase, QRVNSupport::UUID timerID, QRVNSupport::UUID id,
                              std::optional<ControlTarget> target)
        : case_(effectCase), timerID_(timerID), id_(id), target_(std::move(target)) {}

    Case case_;
    QRVNSupport::UUID timerID_;
    // Means a style or a cue depending on case_, which is why both accessors test the case before
    // returning it.
    QRVNSupport::UUID id_;
    std::optional<ControlTarget> target_;
};

} // namespace QRVNShowCore
