#pragma once

// The cue trim strip the cue inspector embeds for a video or sound cue whose item has a length:
// the file's waveform with In and Out handles, the trimmed-away parts shaded, the fades drawn,
// the preview playhead, and, while the cue runs, live controls for its run. It reports marks
// only through setIn and setOut; the owner stores them and hands the new values back.

#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Library/KeyedTask.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNLive/Library/TrimGeometry.hpp"

#include "QRVNLiveModel/Show/Cue.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLive {
class AppModel;
class CapsButton;
} // namespace QRVNLive

namespace QRVNLive::Library {

class Audition;
class PreviewTransport;

struct TrimInput {
    QRVNLiveModel::Cue cue;
    std::string fileName;
    double durationSeconds = 1; // > 0
    double inPoint = 0;
    std::optional<double> outPoint;
    double fadeIn = 0;
    double fadeOut = 0;
};

// The waveform strip alone: 100 points high, handles and clicks in its own coordinates.
class TrimWaveform final : public QWidget {
    Q_OBJECT
public:
    TrimWaveform(AppModel& model, PreviewPlaying& player, TrimRules rules, QWidget* parent = nullptr);
    void setInput(const TrimInput& input);
    void setCallbacks(std::function<void(double)> setIn, std::function<void(std::optional<double>)> setOut);
    const TrimMarks& marks() const { return marks_; }
    TrimScale scale() const { return {double(width()), input_.durationSeconds}; }
    QSize sizeHint() const override { return {400, 100}; }
    // The help of the handle under a point of the strip; empty elsewhere.
    QString helpAt(const QPointF& point) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<TrimDrag::Handle> handleAt(double x) const;
    void perform(const std::vector<TrimStep>& steps);

    AppModel& model_;
    PreviewPlaying& player_;
    TrimRules rules_;
    TrimInput input_;
    TrimMarks marks_;
    TrimDrag drag_;
    std::function<void(double)> setIn_;
    std::function<void(std::optional<double>)> setOut_;
    std::optional<TrimDrag::Handle> pressedHandle_;
    QPointF pressAt_;
    bool moved_ = false;
};

class MediaStrip final : public QWidget {
    Q_OBJECT
public:
    MediaStrip(AppModel& model, LibraryServices& services, Audition& audition, TrimInput input,
               std::function<void(double)> setIn, std::function<void(std::optional<double>)> setOut,
               QWidget* parent = nullptr);
    ~MediaStrip() override;

    // New stored values after the owner stored a mark; reloads only when the file changed.
    void setInput(TrimInput input);
    const PreviewPlaying& player() const { return *player_; }
    TrimWaveform& waveform() { return *waveform_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void load();
    void layoutPicture();

    AppModel& model_;
    LibraryServices& services_;
    Audition& audition_;
    TrimInput input_;
    TrimRules rules_;
    std::function<void(double)> setIn_;
    std::function<void(std::optional<double>)> setOut_;
    std::shared_ptr<PreviewPlaying> player_;
    KeyedTask loadTask_;
    TextLine* header_ = nullptr;
    QWidget* picture_ = nullptr;
    PreviewTransport* transport_ = nullptr;
    TrimWaveform* waveform_ = nullptr;
    CapsButton* setInButton_ = nullptr;
    CapsButton* setOutButton_ = nullptr;
    CapsButton* goToIn_ = nullptr;
    QWidget* live_ = nullptr;
    TextLine* liveElapsed_ = nullptr;
    std::optional<QRVNLiveModel::RunningCue> shownRun_;
    bool wide_ = false;
    // The file is being looked up on the model's worker: loaded once it answers.
    bool awaitingFile_ = false;
    // The file whose look-up's answer is loaded.
    std::string answeredFile_;
};

} // namespace QRVNLive::Library
