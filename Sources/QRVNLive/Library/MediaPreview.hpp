#pragma once

// The library's preview surfaces: the transport under a preview, the picture of a preview
// player, and the preview panel of one library item. The views own their players; the
// audition registry holds them weakly.

#include "QRVNLive/Library/KeyedTask.hpp"

#include <QPointer>
#include "QRVNLive/Library/LibraryServices.hpp"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QSlider;

namespace QRVNLive {
class AppModel;
class CapsButton;
} // namespace QRVNLive

namespace QRVNLive::Library {

class Audition;

// Play or pause, back to the beginning, sound on the Headphones output at `volume`, the playhead
// and the lines about sound, loading and the player's error. It never loads or stops its player.
// Sound that is on is muted only when the show's Headphones or House device changes;
// `soundDevices` keeps the devices last seen across the transports a preview makes in turn.
class PreviewTransport final : public QWidget {
    Q_OBJECT
public:
    PreviewTransport(PreviewPlaying& player, AppModel& model, LibraryServices& services, float volume,
                     QWidget* parent = nullptr, std::shared_ptr<QString> soundDevices = nullptr);

    const QString& headphonesName() const { return headphonesName_; }
    bool sharesHouse() const { return sharesHouse_; }
    // Re-reads the player's state into the controls.
    void refresh();

private:
    void checkDevices();

    PreviewPlaying& player_;
    AppModel& model_;
    LibraryServices& services_;
    float volume_;
    KeyedTask deviceCheck_;
    std::shared_ptr<QString> soundDevices_;
    QString headphonesName_ = QStringLiteral("System output (default)");
    bool sharesHouse_ = true;
    bool dragging_ = false;
    CapsButton* play_ = nullptr;
    CapsButton* beginning_ = nullptr;
    CapsButton* sound_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* soundLine_ = nullptr;
    QLabel* sharedWarning_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* error_ = nullptr;
};

// The player's picture, aspect-fit on black, painted with QPainter so captures show it.
class VideoFrame final : public QWidget {
    Q_OBJECT
public:
    explicit VideoFrame(const PreviewPlaying* player, QWidget* parent = nullptr);
    int heightForWidth(int width) const override { return width * 9 / 16; }
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PreviewPlaying* player_;
};

// The preview of one library item with its details and actions; it empties itself when the item
// leaves the show, and its player is stopped when the panel closes or goes.
class MediaLibraryPreview final : public QWidget {
    Q_OBJECT
public:
    struct Operations {
        std::function<void(const MediaItem&)> addCue;          // makeCue + add
        std::function<void(const UUID&, int)> openSlideEditor;
        std::function<QImage(const std::string&)> thumbnail;   // a file relative to Media
        std::function<void()> dismiss;
    };

    MediaLibraryPreview(AppModel& model, LibraryServices& services, Audition& audition, UUID mediaID,
                        Operations operations, QWidget* parent = nullptr);
    ~MediaLibraryPreview() override;

    const PreviewPlaying& player() const { return *player_; }
    QString note() const;
    bool isEmpty() const { return empty_; }
    // The playhead becomes the video's poster time.
    void usePlayheadAsThumbnail();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void load();

    AppModel& model_;
    LibraryServices& services_;
    Audition& audition_;
    UUID mediaID_;
    Operations operations_;
    std::shared_ptr<PreviewPlaying> player_;
    KeyedTask loadTask_;
    std::optional<FileDetails> details_;
    QString note_;
    bool empty_ = true;
    // The picture shown is still being read on the model's worker.
    bool awaitingPicture_ = false;
    // The file is being looked up on the model's worker: loaded once it answers.
    bool awaitingFile_ = false;
    // The file whose look-up's answer is loaded.
    std::string answeredFile_;
    QWidget* body_ = nullptr;
    PreviewTransport* transport_ = nullptr;
    QPointer<QWidget> thumbnail_;
    std::shared_ptr<QString> soundDevices_ = std::make_shared<QString>();
};

} // namespace QRVNLive::Library
