/*
 * Maps trim times to strip positions and back, and turns handle drags into lists of steps for the
 * caller to perform. TrimScale does the mapping, TrimMarks puts a dragged value before the stored
 * one, and trimShapes combines the two. During a drag, TrimDrag::change writes the dragged value
 * into the marks; TrimDrag::end reads it, emits the steps that store it and clears it. The
 * remaining functions find a cue's run and build its buttons and texts.
 */
#include "QRVNLive/Library/TrimGeometry.hpp"

#include "QRVNShowStage/TimeText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive::Library {

// The floor of 1 keeps the division in seconds() valid on a strip narrower than both insets: width
// 30 would give -14.
double TrimScale::usable() const { return std::max(width - 2 * inset, 1.0); }

// At width 244 and 10 s, the time 2.5 s sits at 22 + 200 × 0.25 = 72.
double TrimScale::x(double seconds) const {
    double r = seconds / std::max(durationSeconds, 0.01);
    // A time that is not a number sits at the start; it never reaches an integer conversion.
    r = std::isnan(r) ? 0 : std::clamp(r, 0.0, 1.0);
    return inset + usable() * r;
}

double TrimScale::seconds(double x) const {
    const double s = (x - inset) / usable() * durationSeconds;
    // A pointer within an inset lands on the nearest end. The inner max keeps the clamp's bounds
    // in order if the duration is negative.
    return std::isnan(s) ? 0 : std::clamp(s, 0.0, std::max(durationSeconds, 0.0));
}

// A stored in point past the end is drawn at the end; a dragged one is taken as it is.
double TrimMarks::effectiveIn() const { return draggingIn ? *draggingIn : std::min(inPoint, durationSeconds); }

double TrimMarks::effectiveOut() const {
    if (draggingOut) {
        return *draggingOut;
    }
    return std::min(outPoint.value_or(durationSeconds), durationSeconds);
}

TrimShapes trimShapes(const TrimScale& scale, const TrimMarks& marks, double height, double fadeIn, double fadeOut,
                      double playheadSeconds) {
    TrimShapes shapes;
    const double in = marks.effectiveIn();
    const double out = marks.effectiveOut();
    shapes.inX = scale.x(in);
    shapes.outX = scale.x(out);
    shapes.headWidth = std::max(shapes.inX, 0.0);
    shapes.tailX = shapes.outX;
    shapes.tailWidth = std::max(scale.width - shapes.outX, 0.0);
    if (fadeIn > 0) {
        // Rises from the bottom edge at the in point to the top where the fade ends, never past
        // the out point: in 2, out 5 and a 10 s fade end at 5.
        shapes.fadeIn = QLineF(shapes.inX, height, scale.x(std::min(in + fadeIn, out)), 0);
    }
    if (fadeOut > 0) {
        shapes.fadeOut = QLineF(scale.x(std::max(out - fadeOut, in)), 0, shapes.outX, height);
    }
    shapes.playheadLeft = scale.x(playheadSeconds) - 1;
    return shapes;
}

QVector<QRectF> waveformBars(const std::vector<float>& peaks, double width, double height) {
    QVector<QRectF> bars;
    if (peaks.empty()) {
        return bars;
    }
    bars.reserve(qsizetype(peaks.size()));
    const double slot = width / static_cast<double>(peaks.size());
    // With more peaks than points the bars overlap instead of vanishing: 100 peaks over 50 points
    // give slots of 0.5 and bars 1 wide.
    const double barWidth = std::max(slot - 0.5, 1.0);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double peak = std::isfinite(peaks[i]) ? static_cast<double>(peaks[i]) : 0.0;
        // A full peak leaves 6 free above and below. At height 60, a peak of 0.5 is 48 × 0.5 = 24
        // high and starts at 18; a peak that is not finite counts as silence.
        const double h = std::max((height - 12) * peak, 1.0);
        bars.push_back(QRectF(slot * static_cast<double>(i), (height - h) / 2, barWidth, h));
    }
    return bars;
}

std::vector<TrimStep> TrimDrag::change(Handle handle, double pointerX, const TrimScale& scale, TrimMarks& marks,
                                       bool showMode, const TrimRules& rules) const {
    using K = TrimStep::Kind;
    std::vector<TrimStep> steps;
    if (showMode) {
        return steps;
    }
    const std::optional<double> duration = marks.durationSeconds;
    if (handle == Handle::in) {
        // An empty dragged value marks the first change of a drag, so the preview is paused once.
        // This test must come before the value is set below.
        if (!marks.draggingIn) {
            steps.push_back({K::pause, std::nullopt});
        }
        const double t = rules.inPoint(scale.seconds(pointerX), marks.effectiveOut(), duration);
        marks.draggingIn = t;
        steps.push_back({K::seekQuick, t});
    } else {
        if (!marks.draggingOut) {
            steps.push_back({K::pause, std::nullopt});
        }
        // The rule may answer none, but the drag and the seek need a number, so the duration
        // stands in.
        const double t = rules.outPoint(scale.seconds(pointerX), marks.effectiveIn(), duration).value_or(marks.durationSeconds);
        marks.draggingOut = t;
        steps.push_back({K::seekQuick, t});
    }
    return steps;
}

std::vector<TrimStep> TrimDrag::end(Handle handle, TrimMarks& marks, const TrimRules& rules) const {
    using K = TrimStep::Kind;
    std::vector<TrimStep> steps;
    if (handle == Handle::in) {
        // Without a dragged value, as after a drag in Show Mode, no steps come out and the cue
        // keeps its mark.
        if (marks.draggingIn) {
            const double v = *marks.draggingIn;
            steps.push_back({K::setIn, v});
            steps.push_back({K::seekPrecise, v});
        }
        marks.draggingIn.reset();
    } else {
        if (marks.draggingOut) {
            const double v = *marks.draggingOut;
            // The rule runs again because the drag kept a plain number: an out point at the end
            // can become none again, while the seek still gets the time.
            steps.push_back({K::setOut, rules.outPoint(v, marks.inPoint, marks.durationSeconds)});
            steps.push_back({K::seekPrecise, v});
        }
        marks.draggingOut.reset();
    }
    return steps;
}

std::optional<QRVNLiveModel::RunningCue> liveRun(const QRVNLiveModel::EngineState* state, const QRVNSupport::UUID& cueID) {
    if (!state) {
        return std::nullopt;
    }
    for (const auto& run : state->running) {
        if (run.cueID == cueID) {
            return run;
        }
    }
    return std::nullopt;
}

std::vector<LiveButton> liveButtons(const QRVNLiveModel::RunningCue& run) {
    using QRVNLiveModel::EngineCommand;
    std::vector<LiveButton> buttons;
    if (run.isPaused) {
        buttons.push_back({QStringLiteral("Resume live"), LiveButton::Glyph::play, EngineCommand::resume(run.id)});
    } else {
        buttons.push_back({QStringLiteral("Pause live"), LiveButton::Glyph::pause, EngineCommand::pause(run.id)});
    }
    buttons.push_back({QStringLiteral("Restart live"), LiveButton::Glyph::none, EngineCommand::seek(run.id, 0)});
    // Seek takes a time within the cue, so both jumps are reckoned from the elapsed time in this
    // run record. At 3 s the step back goes to 0, not to -2.
    buttons.push_back({QStringLiteral("\u2212" "5 s"), LiveButton::Glyph::none,
                       EngineCommand::seek(run.id, std::max(run.elapsed - 5, 0.0))});
    buttons.push_back({QStringLiteral("+5 s"), LiveButton::Glyph::none, EngineCommand::seek(run.id, run.elapsed + 5)});
    return buttons;
}

QString liveElapsed(const QRVNLiveModel::RunningCue& run) {
    return QRVNShowStage::TimeText::duration(run.elapsed) + QStringLiteral(" into cue");
}

QString trimHeader(double inPoint, std::optional<double> outPoint, double durationSeconds) {
    using QRVNShowStage::TimeText::duration;
    // An absent out point reads as the end: in 12 and duration 120 give "0:12 – 2:00 of 2:00".
    return duration(inPoint) + QStringLiteral(" \u2013 ") + duration(std::min(outPoint.value_or(durationSeconds), durationSeconds)) +
           QStringLiteral(" of ") + duration(durationSeconds);
}

} // namespace QRVNLive::Library
