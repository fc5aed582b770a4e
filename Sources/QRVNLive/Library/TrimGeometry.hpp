#pragma once

// The cue trim strip's arithmetic: where a time sits on the strip, the shaded and faded parts,
// the waveform as one path, and what a handle drag does. Plain values, tested without widgets.

#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"

#include <QLineF>
#include <QRectF>
#include <QVector>

#include <functional>
#include <optional>
#include <vector>

namespace QRVNLive::Library {

// The trim rules of the engine (in at least 0.1 s before out, out absent at the end), handed in
// so the views need not link the engine.
struct TrimRules {
    std::function<double(double proposed, std::optional<double> outPoint, std::optional<double> duration)> inPoint;
    std::function<std::optional<double>(std::optional<double> proposed, double inPoint, std::optional<double> duration)> outPoint;
};

struct TrimScale {
    static constexpr double inset = 22;
    double width = 0;       // W
    double durationSeconds; // > 0 where the inspector builds a strip

    double usable() const;            // max(W − 44, 1)
    double x(double seconds) const;   // 22 + U × r, r within 0...1
    double seconds(double x) const;   // within 0...duration
};

// The values a strip draws: the stored marks, or the dragged ones while a handle moves.
struct TrimMarks {
    double inPoint = 0;
    std::optional<double> outPoint;
    double durationSeconds = 0;
    std::optional<double> draggingIn;
    std::optional<double> draggingOut;

    double effectiveIn() const;
    double effectiveOut() const;
};

struct TrimShapes {
    double headWidth = 0;  // shade from 0
    double tailX = 0;      // shade from here to the right edge
    double tailWidth = 0;
    std::optional<QLineF> fadeIn;
    std::optional<QLineF> fadeOut;
    double inX = 0;
    double outX = 0;
    double playheadLeft = 0; // a 2-point bar
};
TrimShapes trimShapes(const TrimScale& scale, const TrimMarks& marks, double height, double fadeIn, double fadeOut,
                      double playheadSeconds);

// All bars, drawn as one shape in one call: slot w = width / n, bar i at w·i, max((height − 12) ×
// peak, 1) high, centred, max(w − 0.5, 1) wide. Empty without peaks. (Qt's rasterizer fills
// a path of 500 rectangles some 250 times slower than the same rectangles as one drawRects.)
QVector<QRectF> waveformBars(const std::vector<float>& peaks, double width, double height);

// What a handle drag asks of the preview and of the cue. The strip performs the steps in order.
struct TrimStep {
    enum class Kind { pause, seekQuick, seekPrecise, setIn, setOut };
    Kind kind;
    std::optional<double> seconds;
    friend bool operator==(const TrimStep&, const TrimStep&) = default;
};

class TrimDrag {
public:
    enum class Handle { in, out };

    // A change of the drag at pointer x; nothing in Show Mode.
    std::vector<TrimStep> change(Handle handle, double pointerX, const TrimScale& scale, TrimMarks& marks,
                                 bool showMode, const TrimRules& rules) const;
    // The end of the drag: stores what was dragged, lands the preview on it, and forgets it.
    std::vector<TrimStep> end(Handle handle, TrimMarks& marks, const TrimRules& rules) const;
};

// The first run of the cue in the engine's order, none without an engine state or a run.
std::optional<QRVNLiveModel::RunningCue> liveRun(const QRVNLiveModel::EngineState* state, const QRVNSupport::UUID& cueID);

// The live controls' buttons: title, whether it shows the play icon, and the command it sends.
struct LiveButton {
    QString title;
    enum class Glyph { none, pause, play } glyph = Glyph::none;
    QRVNLiveModel::EngineCommand command;
};
std::vector<LiveButton> liveButtons(const QRVNLiveModel::RunningCue& run);
QString liveElapsed(const QRVNLiveModel::RunningCue& run);
// "0:12 – 1:40 of 2:00", always the stored values.
QString trimHeader(double inPoint, std::optional<double> outPoint, double durationSeconds);

} // namespace QRVNLive::Library
