#pragma once

#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace QRVNLiveEngine {

// A file's duration, picture, sound and size, as the media library shows them.
struct MediaDetails {
    double duration = 0; // 0 when the file states none that is finite and not negative
    std::optional<std::int64_t> width;  // as displayed (rotation applied); none without video
    std::optional<std::int64_t> height;
    std::optional<float> framesPerSecond; // nominal; may be 0
    bool hasAudio = false;
    std::int64_t fileBytes = 0; // 0 when the size can't be read

    friend bool operator==(const MediaDetails&, const MediaDetails&) = default;
};

// A media file that could not be opened or decoded; what() is FFmpeg's description or the file
// system's.
class MediaInspectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Details and poster frames of media files for the views. Posters are PNGs of at most 640 × 360,
// kept in a cache of 96 that the inspection's jobs share and is emptied whole when full.
class MediaInspection {
public:
    static constexpr std::size_t posterCacheLimit = 96;
    static inline const QSize posterBounds{640, 360};

    // How a poster's frame is decoded; the default is the frame grabber's first frame at or after
    // the time. Called on the worker.
    using FrameSource = std::function<std::optional<QImage>(const std::filesystem::path&, double seconds, QSize bounds)>;
    using PosterDone = std::function<void(std::optional<QByteArray> png, std::exception_ptr error)>;

    explicit MediaInspection(QRVNSupport::Executor& executor, FrameSource frames = {});
    // Waits for the work already on the worker; its answers are dropped.
    ~MediaInspection();
    MediaInspection(const MediaInspection&) = delete;
    MediaInspection& operator=(const MediaInspection&) = delete;

    // Blocks; any thread. Reads the file again on every call. Throws MediaInspectionError.
    static MediaDetails details(const std::filesystem::path& file);

    // Executor thread. The poster PNG of `file` at `seconds`, made on the worker; `done` runs on
    // the executor with the PNG or the error (QRVNSupport::CancellationError once `token` is
    // cancelled before or after the decode; nothing is stored then).
    void posterPNG(const std::filesystem::path& file, double seconds, QRVNSupport::CancellationToken token,
                   PosterDone done);

    // The time a poster shows: the request when finite and not negative (else 0), kept 1/30 s
    // before the end of a file with a duration.
    static double posterPosition(double seconds, double duration);

private:
    QRVNSupport::Executor& executor_;
    FrameSource frames_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Shared by the worker's jobs: one stuck in a file that doesn't answer is given up, and the
    // next runs beside it.
    struct Posters {
        std::mutex mutex;
        std::map<std::string, QByteArray> pngs;
    };
    std::shared_ptr<Posters> posters_ = std::make_shared<Posters>();
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace QRVNLiveEngine
