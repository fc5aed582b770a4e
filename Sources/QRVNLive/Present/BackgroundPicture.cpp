/*
 * Draws a still of a presentation background: the base colour is filled first and a picture is
 * laid over it once one is there. Loading goes through reload(), which is reached when the widget
 * is shown, when its background changes, when the model changes, and from a paint that finds the
 * request key moved. Pictures come from the model's thumbnails or from the installed poster
 * source, and both end in image_, update() and imageChanged. Two awaited file names remember what
 * the model is still reading, so that its next signal can finish the load. A hidden widget loads
 * nothing and catches up when shown.
 */
#include "QRVNLive/Present/BackgroundPicture.hpp"

#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/PresentLogic.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>

#include <utility>

namespace QRVNLive {

namespace {

// One slot for the whole process, made on first use, so the setter and every picture share the
// same source.
PosterSource& posterSlot() {
    static PosterSource source;
    return source;
}

// The picture stands in for words that its tile or card already gives: it is no stop of its own.
class PictureAccessible final : public QAccessibleWidget {
public:
    // NoRole, the invisible state and the empty text work together: a reader finds nothing here to
    // announce or focus.
    explicit PictureAccessible(QWidget* picture) : QAccessibleWidget(picture, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt asks each installed factory by class name; nullptr passes the object on to the next one. The
// string must match the class's full name with its namespace, or the plain interface is used
// without any error.
QAccessibleInterface* pictureAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QRVNLive::PresentationBackgroundPicture") && object && object->isWidgetType()) {
        return new PictureAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

// Pictures already on screen are not loaded again by this; they use the new source at their next
// reload().
void setPresentationPosterSource(PosterSource source) { posterSlot() = std::move(source); }
const PosterSource& presentationPosterSource() { return posterSlot(); }

PresentationBackgroundPicture::PresentationBackgroundPicture(AppModel& model, Backdrop background,
                                                             QWidget* parent)
    : QWidget(parent), model_(model), background_(std::move(background)),
      scaled_(new ScaledPictures(4, this)) {
    // The picture scaled for a size it is drawn at arrived.
    connect(scaled_, &ScaledPictures::ready, this, [this] {
        // Both are needed: update() redraws this widget, while a card that borrows the picture
        // through paintInto() hears of the sharper copy only by the signal.
        update();
        emit imageChanged();
    });
    // A function's static is set up once, so the factory is installed with the first picture and
    // not again with each later one.
    static const bool installed = [] {
        QAccessible::installFactory(pictureAccessible);
        return true;
    }();
    (void)installed;
    // Qt no longer clears the widget before a paint, so paintInto() has to fill the whole
    // rectangle before it draws the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hidden pictures skip this, as showEvent() reloads them anyway.
    connect(&model_, &AppModel::showChanged, this, [this] {
        if (isVisible()) {
            reload();
        }
    });
    connect(&model_, &AppModel::packageChanged, this, [this] {
        if (isVisible()) {
            reload();
        }
    });
    connect(&model_, &AppModel::thumbnailsChanged, this, [this] {
        // The signal names no file, so the wait ends only when the model no longer lists this one
        // as pending.
        if (!awaitedThumbnail_.empty() && !model_.isThumbnailPending(awaitedThumbnail_)) {
            // Emptied before the signal goes out, so a listener never finds the picture still
            // waiting. A thumbnail that could not be made is a null image and leaves the base
            // colour.
            const std::string file = std::exchange(awaitedThumbnail_, std::string());
            image_ = model_.thumbnail(file);
            update();
            emit imageChanged();
        }
        if (!awaitedFile_.empty() && !model_.isMediaFilePending(awaitedFile_)) {
            awaitedFile_.clear();
            // Loaded again under the same key, now that the model knows the file.
            task_.cancel();
            reload();
        }
    });
}

void PresentationBackgroundPicture::setBackground(Backdrop background) {
    if (background == background_) {
        return;
    }
    background_ = std::move(background);
    if (isVisible()) {
        reload();
    }
    update();
}

// Whatever the picture depends on goes into the key: background, show, package and the folder of
// rendered loops. Comparing it with the key of the last load tells whether that load still holds.
QString PresentationBackgroundPicture::requestKey() const {
    return Present::qs(Present::requestKey(background_, model_.currentShow(), model_.currentPackage(),
                                           QRVNShowStage::BackdropLoops::folder()));
}

void PresentationBackgroundPicture::followKey() const {
    // A built-in loop that finished rendering since the last load changes the key: the next turn
    // loads its first frame. Never from inside a paint, which must not change what it paints.
    if (reloadPosted_ || !isVisible() || requestKey() == task_.key()) {
        return;
    }
    // One flag for all paints until the queued call runs, so several redraws in a row post a
    // single reload.
    reloadPosted_ = true;
    QMetaObject::invokeMethod(
        const_cast<PresentationBackgroundPicture*>(this),
        [self = QPointer(const_cast<PresentationBackgroundPicture*>(this))] {
            if (self) {
                // Cleared even when the widget was hidden meanwhile, or no later paint could post
                // again.
                self->reloadPosted_ = false;
                if (self->isVisible()) {
                    self->reload();
                }
            }
        },
        Qt::QueuedConnection);
}

void PresentationBackgroundPicture::reload() {
    // A refused restart means this key's load already stands, so the present picture stays.
    if (!task_.restart(requestKey())) {
        return;
    }
    awaitedThumbnail_.clear();
    awaitedFile_.clear();
    // Dropped at once, so the old background's picture is not drawn over the new base colour while
    // the load runs.
    image_ = QImage();
    update();
    emit imageChanged();
    // The answer comes back through the task, which ties it to the key of this load. A null image
    // is stored like any other and shows as the base colour alone.
    const auto done = task_.deliver<QImage>(this, [this](QImage image) {
        image_ = std::move(image);
        update();
        emit imageChanged();
    });
    const auto& poster = presentationPosterSource();
    switch (background_.kind()) {
    case Backdrop::Case::color:
    case Backdrop::Case::none:
        return;
    case Backdrop::Case::builtIn: {
        const auto backdrop = std::get<QRVNLiveModel::BuiltInBackdrop>(background_.value);
        const auto folder = QRVNShowStage::BackdropLoops::folder();
        // Never starts rendering a loop: only one already on disk gives a picture.
        if (poster && QRVNShowStage::BackdropLoops::isReady(backdrop, folder)) {
            poster(QRVNShowStage::BackdropLoops::url(backdrop, folder), 0, done);
        }
        return;
    }
    case Backdrop::Case::media: {
        const auto& show = model_.currentShow();
        const auto* item = show ? show->media(std::get<Backdrop::Media>(background_.value).mediaID) : nullptr;
        // The media may have been removed from the show; the base colour stays.
        if (!item) {
            return;
        }
        if (item->kind == QRVNLiveModel::MediaKind::image) {
            // A thumbnail at hand is used right away. A null one is waited for only while the
            // model says it is pending; otherwise there is nothing to come.
            image_ = model_.thumbnail(item->fileName);
            update();
            emit imageChanged();
            if (image_.isNull() && model_.isThumbnailPending(item->fileName)) {
                awaitedThumbnail_ = item->fileName; // a large picture, read on the model's worker
            }
            return;
        }
        if (poster) {
            // Looked up on the model's worker and confined to the package's Media folder; a path
            // that leads outside is never read.
            if (const auto file = model_.mediaFile(item->fileName)) {
                poster(*file, item->posterSeconds.value_or(0), done);
            } else if (model_.isMediaFilePending(item->fileName)) {
                awaitedFile_ = item->fileName;
            }
        }
        return;
    }
    }
}

void PresentationBackgroundPicture::paintInto(QPainter& painter, const QRectF& rect) const {
    // Checked here rather than in paintEvent(), so a card that borrows the picture notices a moved
    // key too.
    followKey();
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, Present::rgbColor(Present::baseColor(background_)));
    if (!image_.isNull()) {
        // Scaled to cover, then centred, with the clip cutting what hangs over. A 400 × 200
        // picture in a 100 × 100 rectangle at the origin becomes 200 × 100 and starts at x = 50 -
        // 100 = -50, so 50 are lost on each side.
        const QSizeF cover = QSizeF(image_.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - cover.width() / 2, rect.center().y() - cover.height() / 2, cover.width(),
                            cover.height());
        scaled_->draw(painter, target, image_);
    }
    painter.restore();
}

void PresentationBackgroundPicture::setFrame(QColor color, double widthPoints) {
    frameColor_ = color;
    frameWidth_ = widthPoints;
    update();
}

void PresentationBackgroundPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintInto(painter, rect());
    if (frameWidth_ > 0) {
        // A pen paints half its width to each side of the line. Drawn 2 inside the edge, a frame 4
        // wide covers exactly the outer 4 points and none of it is cut off.
        const double half = frameWidth_ / 2;
        painter.setPen(QPen(frameColor_, frameWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
}

void PresentationBackgroundPicture::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void PresentationBackgroundPicture::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // An answer still under way is dropped, and the next showEvent() starts a load afresh even
    // under the same key.
    task_.cancel();
}

} // namespace QRVNLive
