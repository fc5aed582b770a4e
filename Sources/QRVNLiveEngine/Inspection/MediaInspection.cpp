/*
 * Answers the media views in two ways: details opens a file and reads its facts on the calling
 * thread, while posterPNG queues a job on a worker and hands the PNG or the error back through the
 * executor. The job looks in a poster cache it shares with the other jobs, and decodes and encodes
 * only when nothing is stored for that file and time. A shared flag, cleared on destruction,
 * decides whether an answer is still delivered.
 */
#include "QRVNLiveEngine/Inspection/MediaInspection.hpp"

#include "QRVNLiveEngine/Media/FileLane.hpp"
#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <QBuffer>

#include <sys/stat.h>

#include <cmath>
#include <system_error>

namespace QRVNLiveEngine {

namespace fs = std::filesystem;

namespace {

// Drops the sign, since a rotated or mirrored picture gives negative extents, then rounds halves
// up: -1079.6 becomes 1080. The limit of 9.0e18 lies below the largest 64-bit integer, so the cast
// is always defined.
std::optional<std::int64_t> roundedPixels(double size) {
    const double magnitude = std::fabs(size);
    // A size that is not finite or does not fit leaves the picture's size unknown.
    if (!std::isfinite(magnitude) || magnitude >= 9.0e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::floor(magnitude + 0.5));
}

std::unique_ptr<MediaFile> openMedia(const fs::path& file) {
    std::string error;
    auto media = MediaFile::open(file, error);
    if (!media) {
        throw MediaInspectionError(error);
    }
    return media;
}

} // namespace

MediaDetails MediaInspection::details(const fs::path& file) {
    const auto media = openMedia(file);
    const MediaFileInfo& info = media->inspection();
    MediaDetails details;
    details.duration = std::isfinite(info.durationSeconds) && info.durationSeconds >= 0 ? info.durationSeconds : 0;
    details.hasAudio = info.audioStream >= 0;
    std::error_code code;
    const auto bytes = fs::file_size(file, code);
    details.fileBytes = code ? 0 : static_cast<std::int64_t>(bytes);
    if (info.videoStream >= 0) {
        // The display matrix applied to the coded size, as a row vector.
        const double width = info.codedWidth * info.transform[0] + info.codedHeight * info.transform[2];
        const double height = info.codedWidth * info.transform[1] + info.codedHeight * info.transform[3];
        const auto w = roundedPixels(width);
        const auto h = roundedPixels(height);
        // Both sides or neither: one known side alone is never reported.
        if (w && h) {
            details.width = w;
            details.height = h;
        }
        details.framesPerSecond = static_cast<float>(info.nominalFrameRate);
    }
    return details;
}

double MediaInspection::posterPosition(double seconds, double duration) {
    const double time = std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
    if (std::isfinite(duration) && duration > 0) {
        // In a 10 s file a request for 12 s becomes about 9.967 s; a file shorter than 1/30 s
        // gives 0 instead of a negative time.
        return std::min(time, std::max(0.0, duration - 1.0 / 30.0));
    }
    return time;
}

MediaInspection::MediaInspection(QRVNSupport::Executor& executor, FrameSource frames)
    : executor_(executor), frames_(std::move(frames)),
      worker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.inspection",
                                                         QRVNSupport::SerialQueue::StuckWork::givenUp)) {
    if (!frames_) {
        frames_ = [](const fs::path& file, double seconds, QSize bounds) {
            return FrameGrabber::frame(file, seconds, bounds, FrameGrabber::Pick::firstAtOrAfter);
        };
    }
}

MediaInspection::~MediaInspection() {
    *alive_ = false;
    worker_.reset();
}

void MediaInspection::posterPNG(const fs::path& file, double seconds, QRVNSupport::CancellationToken token,
                                PosterDone done) {
    // The job takes copies and a share of the cache, never `this`, because one that is given up
    // can outlast the inspection.
    auto work = [posters = posters_, frames = frames_, file, seconds, token]() -> QByteArray {
        struct stat attributes {};
        if (::stat(file.c_str(), &attributes) != 0) {
            throw MediaInspectionError(std::error_code(errno, std::generic_category()).message());
        }
        // Needed even when the poster is cached, because the key holds the time after clamping.
        // The opened file is closed again at the end of this statement.
        const double duration = openMedia(file)->inspection().durationSeconds;
        const double time = posterPosition(seconds, duration);
        const double modified = static_cast<double>(attributes.st_mtim.tv_sec)
                                + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
        // A changed size or modification time makes a new key, so an edited file gets a new
        // poster. Requests for 12 s and 15 s in a 10 s file share one entry.
        const std::string key = file.string() + "|" + QRVNSupport::NumberText::shortest(modified) + "|"
                                + std::to_string(attributes.st_size) + "|" + QRVNSupport::NumberText::shortest(time);
        {
            // Held for the lookup only: a decode that hangs must not keep the other jobs from the
            // cache.
            std::lock_guard lock(posters->mutex);
            if (const auto cached = posters->pngs.find(key); cached != posters->pngs.end()) {
                return cached->second;
            }
        }
        token.throwIfCancelled();
        const std::optional<QImage> frame = frames(file, time, posterBounds);
        if (!frame) {
            throw MediaInspectionError("No picture could be made from the file.");
        }
        token.throwIfCancelled();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!frame->save(&buffer, "PNG")) {
            throw MediaInspectionError("The file couldn't be opened because it isn't in the correct format.");
        }
        std::lock_guard lock(posters->mutex);
        if (posters->pngs.size() >= posterCacheLimit) {
            posters->pngs.clear();
        }
        posters->pngs[key] = png;
        return png;
    };
    worker_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), work = std::move(work),
                   done = std::move(done)]() mutable {
        std::optional<QByteArray> png;
        std::exception_ptr error;
        try {
            png = work();
        } catch (...) {
            error = std::current_exception();
        }
        if (const auto owner = alive.lock(); !owner || !*owner) {
            return;
        }
        executor.post([alive, png = std::move(png), error, done = std::move(done)] {
            // Asked again here, because the inspection may have been destroyed between the post
            // and this call.
            if (const auto owner = alive.lock(); owner && *owner) {
                done(png, error);
            }
        });
    }, fileLane(file));
}

} // namespace QRVNLiveEngine
