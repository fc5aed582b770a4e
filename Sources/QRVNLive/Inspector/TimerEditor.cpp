/*
 * Builds the inspector's controls for a timer cue, along with the small rules that turn a choice
 * or typed text into stored values. Edits travel outward: each control's callback hands
 * CueCommit::payload the cue's id and a change to make to the timer payload. Values travel back
 * through the callback registered with onRefresh, which copies the cue's current state into the
 * controls and shows only those that apply to its mode and audience setting. The mode kind lives
 * in one shared value that the segmented control reads and the refresh writes.
 */
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/CountdownLookEditor.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <cmath>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Show;
using QRVNLiveModel::TimerCue;
using QRVNLiveModel::TimerMode;

namespace TimerRules {

std::int64_t nextWholeHour(const QRVNSupport::WallClock& clock, const QRVNSupport::Calendar& calendar) {
    // The hour the clocks show, which on a day they change is not the hours since midnight.
    const std::int64_t hour = std::clamp<std::int64_t>(calendar.timeOfDay(clock.now()).count() / 3600, 0, 23);
    // The modulo wraps the last hour to midnight: 14:20 gives (14 + 1) % 24 = 15, so minute 900,
    // and 23:40 gives 0. At exactly 15:00 the result is 960, the following hour, never the current
    // one.
    return ((hour + 1) % 24) * 60;
}

// Picking a kind starts from these values, so a length or time set under an earlier kind is not
// carried over.
TimerMode defaultMode(TimerMode::Case kind, const QRVNSupport::WallClock& clock, const QRVNSupport::Calendar& calendar) {
    switch (kind) {
    case TimerMode::Case::countdown: return TimerMode::countdown(600);
    case TimerMode::Case::countTo: return TimerMode::countTo(nextWholeHour(clock, calendar));
    case TimerMode::Case::countUp: return TimerMode::countUp();
    }
    return TimerMode::countUp();
}

std::optional<std::string> title(const std::string& typed) {
    std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(typed);
    // Text of nothing but whitespace means no title, not an empty one.
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace TimerRules

QWidget* buildTimerEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto T = CueKind::Case::timer;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    // The cue must hold a timer payload, since the pointer is not checked. The callbacks capture
    // the id and never this reference, so they do not depend on how long the caller's cue lives.
    const TimerCue& timer = *cue.kind.get<T>();
    // Shared ownership, because the control's getter and the refresh callback both use it after
    // this function has returned.
    auto kind = std::make_shared<TimerMode::Case>(timer.mode.kind());
    auto* choice = new Segmented(
        {{QStringLiteral("Count down"), static_cast<int>(TimerMode::Case::countdown)},
         {QStringLiteral("Count to a time"), static_cast<int>(TimerMode::Case::countTo)},
         {QStringLiteral("Count up"), static_cast<int>(TimerMode::Case::countUp)}},
        [kind] { return QVariant(static_cast<int>(*kind)); },
        [&model, id](const QVariant& value) {
            const TimerMode mode = TimerRules::defaultMode(static_cast<TimerMode::Case>(value.toInt()), model.wallClock(), model.calendar());
            CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.mode = mode; });
        });
    // In the other modes 600 only fills the box, which the first refresh hides.
    const double length = timer.mode.asCountdown() != nullptr ? timer.mode.asCountdown()->seconds : 600;
    auto* lengthBox = new DurationField(model, length, 999, [&model, id](double seconds) {
        // A countdown lasts at least one second: typing 0 stores 1. Writing a length also sets the
        // mode to countdown.
        CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.mode = TimerMode::countdown(std::max(seconds, 1.0)); });
    });
    auto* lengthField = labelled(QStringLiteral("Length"), lengthBox);
    const std::int64_t minute = timer.mode.asCountTo() != nullptr ? timer.mode.asCountTo()->minuteOfDay : 0;
    auto* clockBox = new TimeOfDayField(model, minute, [&model, id](std::int64_t m) {
        CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.mode = TimerMode::countTo(m); });
    });
    auto* clockField = labelled(QStringLiteral("Counts to"), clockBox);
    auto* warnBox = new DurationField(model, timer.warnAt, 999, [&model, id](double seconds) {
        CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.warnAt = seconds > 0 ? seconds : 0; });
    });
    auto* speaker = new HouseToggle(QStringLiteral("Show to the speaker"), timer.showOnStage, [&model, id](bool on) {
        CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.showOnStage = on; });
    });
    auto* audience = new HouseToggle(QStringLiteral("Show to the audience"), timer.showOnAudience, [&model, id](bool on) {
        CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.showOnAudience = on; });
    });
    auto* titleBox = new CommitTextField(model, QString::fromStdString(timer.title.value_or("")), QStringLiteral("Time only"),
                                         FieldFace::standard, {}, [&model, id](const QString& typed) -> std::optional<QString> {
                                             const auto stored = TimerRules::title(typed.toStdString());
                                             CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.title = stored; });
                                             return std::nullopt;
                                         });
    titleBox->setFixedWidth(240);
    titleBox->setToolTip(QStringLiteral("Leave blank to show only the time. The cue name stays in your run of show and Stage Display."));
    auto* titleField = labelled(QStringLiteral("Audience title (optional)"), titleBox);
    // A cue without a look stores a whole look at its first change, even one equal to the default.
    auto* look = new CountdownLookEditor(model, timer.effectiveLook(), [&model, id](const QRVNLiveModel::CountdownLook& chosen) {
        CueCommit::payload<T>(model, id, [&](TimerCue& p) { p.look = chosen; });
    });
    // Copies the control pointers and the shared kind, as the locals are gone when this runs. The
    // cue passed in must still be a timer.
    binding.onRefresh([=](const Show&, const Cue& c) {
        const TimerCue& p = *c.kind.get<T>();
        *kind = p.mode.kind();
        // The getter reads the shared kind, so the new value has to be in place before this
        // repaint is asked for.
        choice->update();
        // Counting up has neither a length nor a target time, so both fields are hidden then.
        lengthField->setVisible(p.mode.asCountdown() != nullptr);
        if (p.mode.asCountdown() != nullptr) {
            lengthBox->setSeconds(p.mode.asCountdown()->seconds);
        }
        clockField->setVisible(p.mode.asCountTo() != nullptr);
        if (p.mode.asCountTo() != nullptr) {
            clockBox->setMinuteOfDay(p.mode.asCountTo()->minuteOfDay);
        }
        warnBox->setSeconds(p.warnAt);
        speaker->setOn(p.showOnStage);
        audience->setOn(p.showOnAudience);
        titleBox->setText(QString::fromStdString(p.title.value_or("")));
        // The title and look concern only the audience picture. Turning that off hides their
        // controls but leaves the stored values alone.
        titleField->setVisible(p.showOnAudience);
        look->setLook(p.effectiveLook());
        look->setShown(p.showOnAudience);
    });
    // Without this first run both the length and the clock field would start out showing, whatever
    // the mode.
    binding.refresh(show, cue);
    return flowOf({labelled(QStringLiteral("Timer"), choice), lengthField, clockField,
                   labelled(QStringLiteral("Warn at"), warnBox), columnOf({speaker, audience}, 8), titleField,
                   look->layoutRow(), look->backgroundRow(), look->logoRow()});
}

} // namespace QRVNLive
