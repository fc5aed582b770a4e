#pragma once

// A small still picture of a presentation background: its base colour at once, a poster or
// thumbnail over it once one loads. Loads run keyed by the request key, looked at again at every
// redraw; a stale answer is dropped. Hidden from accessibility: its tile or card names it.

#include "QRVNLive/Library/KeyedTask.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

namespace QRVNLive {

class ScaledPictures;

class AppModel;

// Poster frames of videos (at most 640 × 360), answered later on the main thread with a null image
// when none can be made. The application installs the engine's; none: nothing but base colours.
using PosterSource = std::function<void(const std::filesystem::path& file, double seconds, std::function<void(QImage)> done)>;
void setPresentationPosterSource(PosterSource source);
const PosterSource& presentationPosterSource();

class PresentationBackgroundPicture final : public QWidget {
    Q_OBJECT
public:
    using Backdrop = QRVNLiveModel::CountdownLook::Backdrop;
    PresentationBackgroundPicture(AppModel& model, Backdrop background, QWidget* parent = nullptr);

    void setBackground(Backdrop background);
    const Backdrop& background() const { return background_; }
    QString requestKey() const;
    const QImage& image() const { return image_; }

    // A border drawn inside the edge, over the picture; width 0: none.
    void setFrame(QColor color, double widthPoints);
    // Draws the picture into `rect` (the slide cards borrow it), from a copy scaled to that size.
    void paintInto(QPainter& painter, const QRectF& rect) const;
    ScaledPictures& scaledPictures() const { return *scaled_; }

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    // Loads again on the next turn when the request key moved since the last load.
    void followKey() const;

    AppModel& model_;
    Backdrop background_;
    QImage image_;
    // The library file whose thumbnail the model is still reading for this picture.
    std::string awaitedThumbnail_;
    // A video's file being looked up on the model's worker: its poster is asked for once found.
    std::string awaitedFile_;
    Library::KeyedTask task_;
    QColor frameColor_;
    double frameWidth_ = 0;
    mutable bool reloadPosted_ = false;
    ScaledPictures* scaled_;
};

} // namespace QRVNLive
