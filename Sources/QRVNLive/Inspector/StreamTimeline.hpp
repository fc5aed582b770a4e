#pragma once

// The live transport of a running Spotify or Apple Music song cue: where the song is, a scrub to
// another point, and pause, resume, restart, five seconds either way and stop. Every control acts
// on the running show. The widget follows the engine's published state itself and is hidden
// while no run of its cue is in progress. Main thread only.

#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QString>
#include <QWidget>

#include <optional>

namespace QRVNLive {

class AppModel;
class CapsButton;
class EditorBinding;
class MoodLabel;

namespace StreamTimelineRules {

inline const QString heading = QStringLiteral("Live transport \u00b7 the room hears these controls");
inline const QString waitingText = QStringLiteral("Waiting for provider position\u2026");
inline const QString sliderName = QStringLiteral("Live song position");

// The first run of this cue the engine reports, paused or not.
const QRVNLiveModel::RunningCue* runOf(const QRVNLiveModel::EngineState& state, const QRVNSupport::UUID& cueID);

// The position slider stands only for a real player that reports a length.
bool showsSlider(const std::optional<QRVNLiveModel::NowPlayingMusic>& music);

// Song seconds the slider spans; never empty, so a start beyond the song's end still draws.
struct SliderRange {
    double low = 0;
    double high = 0;
    friend bool operator==(const SliderRange&, const SliderRange&) = default;
};
SliderRange sliderRange(double startAt, double duration);
// The scrubbed position while one is held, else the player's position within the cue's part of the song.
double sliderValue(double startAt, const QRVNLiveModel::NowPlayingMusic& music, std::optional<double> scrubPosition);
// A scrub ends in a seek counted from the cue's own start; before the start is the start.
double seekSeconds(double scrubPosition, double startAt);
// The five-second skips count from the run's elapsed time, not the player's position.
double backSeconds(double elapsed);
double forwardSeconds(double elapsed);

QString pauseTitle(bool isPaused);
Icon::Kind pauseIcon(bool isPaused);
QRVNLiveModel::EngineCommand pauseCommand(const QRVNLiveModel::RunningCue& run);

struct StatusText {
    QString text;
    bool monospaced = false;
    friend bool operator==(const StatusText&, const StatusText&) = default;
};
// Position and length while the player reports a length, else the run's detail or the wait.
StatusText status(const QRVNLiveModel::RunningCue& run, const std::optional<QRVNLiveModel::NowPlayingMusic>& music);

} // namespace StreamTimelineRules

// The song's position as a slider over the cue's part of the song; dragging only moves the thumb,
// the release hands the scrubbed position on.
class SongPositionSlider final : public QWidget {
    Q_OBJECT
public:
    explicit SongPositionSlider(QWidget* parent = nullptr);
    void setRange(StreamTimelineRules::SliderRange range);
    StreamTimelineRules::SliderRange range() const { return range_; }
    void setValue(double seconds);
    double value() const { return value_; }
    // The track's x range in widget coordinates, for tests.
    QRectF trackRect() const;
    QSize sizeHint() const override { return {420, 22}; }

signals:
    void scrubbed(double seconds);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double secondsAt(double x) const;

    StreamTimelineRules::SliderRange range_{0, 1};
    double value_ = 0;
    bool dragging_ = false;
};

class StreamTimeline final : public QWidget {
    Q_OBJECT
public:
    StreamTimeline(AppModel& model, QRVNSupport::UUID cueID, double startAt, QWidget* parent = nullptr);

    void setStartAt(double seconds);

    // For tests: what is shown now.
    SongPositionSlider* positionSlider() const { return slider_; }
    CapsButton* pauseButton() const { return pause_; }
    CapsButton* button(const QString& title) const;
    QString statusText() const;
    std::optional<double> scrubPosition() const { return scrub_; }

private:
    void follow();
    void send(QRVNLiveModel::EngineCommand (*make)(const QRVNLiveModel::RunningCue&));

    AppModel& model_;
    QRVNSupport::UUID cueID_;
    double startAt_;
    std::optional<QRVNLiveModel::RunningCue> run_;
    std::optional<QRVNLiveModel::NowPlayingMusic> music_;
    std::optional<double> scrub_;
    SongPositionSlider* slider_;
    CapsButton* pause_;
    MoodLabel* status_;
};

// The timeline for the song editor's cue, following the stored start of the song.
StreamTimeline* buildStreamTimeline(EditorBinding& binding, double startAt);

} // namespace QRVNLive
