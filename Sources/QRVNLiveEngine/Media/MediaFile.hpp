#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct AVFormatContext;

namespace QRVNLiveEngine {

// What a media file holds, as read from its container without decoding.
struct MediaFileInfo {
    double durationSeconds = 0;  // not finite when the container gives none
    double startSeconds = 0;     // the container's first time stamp; media time 0 is here
    int videoStream = -1;
    int audioStream = -1;
    int codedWidth = 0;
    int codedHeight = 0;
    // The video's display matrix as a 2 × 2 transform (a b; c d) applied to the coded size.
    double transform[4] = {1, 0, 0, 1};
    double nominalFrameRate = 0;
    // Counter-clockwise quarter turns that put the decoded picture upright (0 … 3).
    int quarterTurns = 0;
};

// An FFmpeg demuxer on one local file. Only the "file" protocol and the usual movie and sound
// containers are allowed, so a file can never make FFmpeg open a network address, a device or
// a playlist that points elsewhere.
class MediaFile {
public:
    // Opens and reads the stream information; on failure returns nothing and puts FFmpeg's
    // description in `error`. `abort`, when given, interrupts the reading when set. `answers`,
    // when given, counts each time the file answered (its open, and every read that returned),
    // so that a watcher can tell a slow file from one that stopped answering.
    static std::unique_ptr<MediaFile> open(const std::filesystem::path& path, std::string& error,
        const std::atomic<bool>* abort = nullptr, std::atomic<std::uint64_t>* answers = nullptr);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    AVFormatContext* context() const { return context_; }
    const MediaFileInfo& inspection() const { return inspection_; }

    // The largest video pictures played: no more than 8192 × 4320 pixels in all, more than any
    // output shows. A larger picture takes seconds and gigabytes to decode and convert, so such a
    // file is refused before one is decoded. A side may be as long as the decoder takes: wide and
    // tall pictures (LED walls, projector blends) are ordinary and are scaled like any other.
    static constexpr long long picturePixelLimit = 8192LL * 4320;
    static bool isPictureTooLarge(long long width, long long height);
    // FFmpeg's own bound on a picture's sides, the one every video decoder checks.
    static bool decoderTakes(long long width, long long height);
    // The sentence that refuses a file whose video pictures are too large; nothing when they fit
    // or it has no video.
    static std::optional<std::string> pictureSizeProblem(const MediaFileInfo& info);

    // FFmpeg's text for an error code, e.g. "Invalid data found when processing input".
    static std::string errorText(int code);
    // The demuxers a surface may use, as FFmpeg's `format_whitelist` option.
    static const char* const formatWhitelist;

private:
    MediaFile() = default;
    void inspect();
    // FFmpeg's interrupt check, asked before every read of the file.
    static int interrupted(void* opaque);
    struct Watch {
        const std::atomic<bool>* abort = nullptr;
        std::atomic<std::uint64_t>* answers = nullptr;
    };
    AVFormatContext* context_ = nullptr;
    MediaFileInfo inspection_;
    Watch watch_;
};

} // namespace QRVNLiveEngine
