/*
 * Shows and steers the running instance of one song cue. StreamTimeline::follow copies the run and
 * the music state out of the engine's published state, then sets visibility, pause button, slider
 * and status text from those copies through the pure functions in StreamTimelineRules. Buttons
 * turn the copied run into an EngineCommand, while the slider reports scrubbed positions that are
 * held until release and then become one seek. Slider positions are seconds of the song, but seeks
 * count from the cue's start, so seekSeconds must stand between them.
 */
#include "QRVNLive/Inspector/StreamTimeline.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/TimeText.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::NowPlayingMusic;
using QRVNLiveModel::RunningCue;

namespace StreamTimelineRules {

namespace {
// Seconds the engine reports that are no number count as the song's start.
double finiteOrZero(double seconds) { return std::isfinite(seconds) ? seconds : 0; }
} // namespace

// The pointer leads into the state passed in, so a caller that keeps the run beyond that state
// must copy it, as follow does.
const RunningCue* runOf(const QRVNLiveModel::EngineState& state, const QRVNSupport::UUID& cueID) {
    const auto found = std::find_if(state.running.begin(), state.running.end(),
                                    [&](const RunningCue& run) { return run.cueID == cueID; });
    return found == state.running.end() ? nullptr : &*found;
}

bool showsSlider(const std::optional<NowPlayingMusic>& music) {
    return music && std::isfinite(music->duration) && music->duration > 0 && !music->isSimulated;
}

// A start of 30 in a song of 200 seconds gives 30 to 200. A start of 250 gives 200 to 250.001: the
// lower end drops to the song's end and the added thousandth keeps the span above zero.
SliderRange sliderRange(double startAt, double duration) {
    startAt = finiteOrZero(startAt);
    duration = finiteOrZero(duration);
    return {std::min(startAt, duration), std::max(startAt + 0.001, duration)};
}

// A held scrub wins over the player's position, so state updates arriving during a drag do not
// pull the thumb away.
double sliderValue(double startAt, const NowPlayingMusic& music, std::optional<double> scrubPosition) {
    if (scrubPosition) {
        return *scrubPosition;
    }
    startAt = finiteOrZero(startAt);
    // A position that is no number shows the cue's start; an endless one, the song's end.
    const double position = std::isnan(music.position) ? startAt : music.position;
    // The song's end is applied last and so wins over the start: with start 250, length 200 and
    // position 210 the result is 200, which is the low end of sliderRange for the same figures.
    return std::min(std::max(startAt, position), finiteOrZero(music.duration));
}

// With a start of 30, a scrub to 95 seeks to 65, and one to 20 seeks to 0.
double seekSeconds(double scrubPosition, double startAt) {
    return std::max(finiteOrZero(scrubPosition) - finiteOrZero(startAt), 0.0);
}

// An elapsed time of 3 gives 0 rather than -2.
double backSeconds(double elapsed) { return std::max(finiteOrZero(elapsed) - 5, 0.0); }

double forwardSeconds(double elapsed) { return finiteOrZero(elapsed) + 5; }

QString pauseTitle(bool isPaused) { return isPaused ? QStringLiteral("Resume live") : QStringLiteral("Pause live"); }

Icon::Kind pauseIcon(bool isPaused) { return isPaused ? Icon::Kind::play : Icon::Kind::pause; }

EngineCommand pauseCommand(const RunningCue& run) {
    return run.isPaused ? EngineCommand::resume(run.id) : EngineCommand::pause(run.id);
}

// Unlike showsSlider this does not ask whether the player is simulated, so a simulated one with a
// length still shows its times, without a slider.
StatusText status(const RunningCue& run, const std::optional<NowPlayingMusic>& music) {
    if (music && std::isfinite(music->duration) && music->duration > 0) {
        return {QRVNShowStage::TimeText::duration(music->position) + QStringLiteral(" / ") +
                    QRVNShowStage::TimeText::duration(music->duration),
                true};
    }
    return {run.detail.empty() ? waitingText : QString::fromStdString(run.detail), false};
}

} // namespace StreamTimelineRules

namespace Rules = StreamTimelineRules;

namespace {

// The heading in the live colour of whichever mood its window wears.
class LiveHeading final : public QWidget {
public:
    explicit LiveHeading(const QString& text) : text_(text) {
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Measures the upper-case text because that is what paintEvent draws; rounding up and the two
    // extra pixels keep the last letter from being cut.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(capsFont(11));
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_.toUpper()))) + 2,
                static_cast<int>(std::ceil(metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(capsFont(11));
        painter.setPen(treePalette(this).live);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_.toUpper());
    }

private:
    QString text_;
};

} // namespace

// MARK: position slider

SongPositionSlider::SongPositionSlider(QWidget* parent) : QWidget(parent) {
    setAccessibleName(Rules::sliderName);
    setMinimumWidth(160);
    setFixedHeight(sizeHint().height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The current value is not clamped again here, so set the range first and the value after it, as
// follow does.
void SongPositionSlider::setRange(Rules::SliderRange range) {
    range_ = range;
    update();
}

// Emits no signal, so follow can set the value without it being taken for a scrub. A value that is
// no finite number falls to the low end.
void SongPositionSlider::setValue(double seconds) {
    value_ = std::isfinite(seconds) ? std::clamp(seconds, range_.low, range_.high) : range_.low;
    setAccessibleDescription(QRVNShowStage::TimeText::duration(value_));
    update();
}

// Leaves 7 pixels free at either side; a width of 420 gives a track from 7 to 413. The minimum of
// 1 keeps secondsAt from dividing by zero in a very narrow widget.
QRectF SongPositionSlider::trackRect() const { return {7, 0, std::max(width() - 14.0, 1.0), double(height())}; }

// On that 406-pixel track with a range of 30 to 200, x 210 is halfway and gives 115 seconds.
// Points beyond the track count as its ends.
double SongPositionSlider::secondsAt(double x) const {
    const QRectF track = trackRect();
    const double fraction = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    return range_.low + fraction * (range_.high - range_.low);
}

// The thumb jumps to the pressed point and the value is reported at once, so a plain click without
// movement also counts as a scrub.
void SongPositionSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    setValue(secondsAt(event->position().x()));
    emit scrubbed(value_);
}

void SongPositionSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        setValue(secondsAt(event->position().x()));
        emit scrubbed(value_);
    }
}

// The signal carries no position; the receiver uses the last one it got from scrubbed.
void SongPositionSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        emit released();
    }
}

// No released signal is sent from here, so hiding the slider does not cause a seek.
void SongPositionSlider::hideEvent(QHideEvent* event) {
    // A run that ends mid-drag hides the slider, and its release never comes.
    dragging_ = false;
    QWidget::hideEvent(event);
}

void SongPositionSlider::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double span = range_.high - range_.low;
    const double fraction = span > 0 ? std::clamp((value_ - range_.low) / span, 0.0, 1.0) : 0.0;
    paintSliderTrack(painter, *this, trackRect(), fraction, palette.live);
}

// MARK: timeline

StreamTimeline::StreamTimeline(AppModel& model, QRVNSupport::UUID cueID, double startAt, QWidget* parent)
    : QWidget(parent), model_(model), cueID_(cueID), startAt_(startAt) {
    setAccessibleName(QStringLiteral("Live transport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new LiveHeading(Rules::heading), 0, Qt::AlignLeft);
    slider_ = new SongPositionSlider;
    column->addWidget(slider_);
    // Only remembers the position; nothing goes to the engine while the drag lasts.
    connect(slider_, &SongPositionSlider::scrubbed, this, [this](double seconds) { scrub_ = seconds; });
    connect(slider_, &SongPositionSlider::released, this, [this] {
        // The held position is cleared before the command goes out, so a follow from then on shows
        // the player's position again.
        const std::optional<double> scrubbed = std::exchange(scrub_, std::nullopt);
        if (scrubbed && run_) {
            model_.perform(EngineCommand::seek(run_->id, Rules::seekSeconds(*scrubbed, startAt_)));
        }
        follow();
    });

    auto* row = new QWidget;
    auto* flow = new FlowLayout(8, 8, row);
    // The handlers are lambdas without captures, turned by the leading plus into the plain
    // function pointers that send takes. The title becomes the object name by which button() finds
    // the widget.
    auto add = [&](const QString& title, std::optional<Icon::Kind> icon, auto make) {
        auto* button = new CapsButton(title, icon, ButtonTone::plain, 30, ButtonWidth::natural, [this, make] { send(make); });
        button->setObjectName(title);
        flow->addWidget(button);
        return button;
    };
    pause_ = add(Rules::pauseTitle(false), Rules::pauseIcon(false), +[](const RunningCue& run) { return Rules::pauseCommand(run); });
    // This button's title changes with the run's state, so it gets a fixed object name instead.
    pause_->setObjectName(QStringLiteral("pauseLive"));
    // Zero is the start of the cue's part of the song, since seeks count from there.
    add(QStringLiteral("Restart cue"), std::nullopt, +[](const RunningCue& run) { return EngineCommand::seek(run.id, 0); });
    add(QStringLiteral("\u22125 s"), std::nullopt,
        +[](const RunningCue& run) { return EngineCommand::seek(run.id, Rules::backSeconds(run.elapsed)); });
    add(QStringLiteral("+5 s"), std::nullopt,
        +[](const RunningCue& run) { return EngineCommand::seek(run.id, Rules::forwardSeconds(run.elapsed)); });
    add(QStringLiteral("Stop live"), Icon::Kind::stop, +[](const RunningCue& run) { return EngineCommand::stop(run.id); });
    status_ = new MoodLabel({}, QRVNShowStage::FontAliases::systemFont(12, QFont::Normal), MoodLabel::Role::muted);
    status_->setMinimumHeight(30);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    flow->addWidget(status_);
    column->addWidget(row);

    // Both signals lead to the same full reread of the state; the direct call after them sets the
    // first appearance, hidden if nothing runs.
    connect(&model_, &AppModel::engineStateChanged, this, &StreamTimeline::follow);
    connect(&model_, &AppModel::engineChanged, this, &StreamTimeline::follow);
    follow();
}

// The start shapes both the slider's range and the seek sent on release, so the display is worked
// out again.
void StreamTimeline::setStartAt(double seconds) {
    startAt_ = seconds;
    follow();
}

CapsButton* StreamTimeline::button(const QString& title) const { return findChild<CapsButton*>(title); }

QString StreamTimeline::statusText() const { return status_->text(); }

void StreamTimeline::send(EngineCommand (*make)(const RunningCue&)) {
    // The run as last published: one that ended meanwhile is the engine's business.
    if (run_) {
        model_.perform(make(*run_));
    }
}

// Can be called at any time, as it derives everything from the model's current state and the held
// scrub.
void StreamTimeline::follow() {
    const auto state = model_.engineState();
    const RunningCue* run = state ? Rules::runOf(*state, cueID_) : nullptr;
    run_ = run ? std::optional(*run) : std::nullopt;
    music_ = state ? state->music : std::nullopt;
    setVisible(run_.has_value());
    if (!run_) {
        // A held position belongs to the run that ended; kept, it would override the position
        // shown for the next one.
        scrub_.reset();
        return;
    }
    pause_->setText(Rules::pauseTitle(run_->isPaused));
    pause_->setAccessibleName(pause_->text());
    pause_->setIcon(Rules::pauseIcon(run_->isPaused));
    const bool slider = Rules::showsSlider(music_);
    slider_->setVisible(slider);
    if (slider) {
        slider_->setRange(Rules::sliderRange(startAt_, music_->duration));
        slider_->setValue(Rules::sliderValue(startAt_, *music_, scrub_));
    }
    const Rules::StatusText status = Rules::status(*run_, music_);
    status_->setFont(status.monospaced
                         ? QRVNShowStage::FontAliases::systemFont(12, QFont::Medium, QRVNShowStage::FontAliases::Width::standard,
                                                                  QRVNShowStage::FontAliases::Design::monospaced)
                         : QRVNShowStage::FontAliases::systemFont(12, QFont::Normal));
    status_->setText(status.text);
}

// The binding's callback keeps the bare timeline pointer, so the timeline must exist whenever the
// binding refreshes.
StreamTimeline* buildStreamTimeline(EditorBinding& binding, double startAt) {
    auto* timeline = new StreamTimeline(binding.model(), binding.cueID(), startAt);
    binding.onRefresh([timeline](const QRVNLiveModel::Show&, const QRVNLiveModel::Cue& cue) {
        using QRVNLiveModel::CueKind;
        const auto* track = cue.kind.get<CueKind::Case::spotifyTrack>();
        if (track == nullptr) {
            track = cue.kind.get<CueKind::Case::musicTrack>();
        }
        // A cue of neither kind leaves the last known start in place.
        if (track != nullptr) {
            timeline->setStartAt(track->startAt);
        }
    });
    return timeline;
}

} // namespace QRVNLive
