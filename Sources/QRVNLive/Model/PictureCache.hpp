#pragma once

// The app model's picture caches: library thumbnails by file name, made-slide pages by path.
// Main thread only.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace QRVNLive {

class PictureCache {
public:
    std::map<std::string, QImage> thumbnails;
    // Library files whose thumbnail is being read on the worker, and those it could not read.
    std::set<std::string> pendingThumbnails;
    std::set<std::string> unreadableThumbnails;
    std::map<std::filesystem::path, QImage> slideImages;

    // The picture in a file, at most `longerSide` px on its longer side when given: decoded at
    // that size where the format can (JPEG), so a camera photo never fills memory at full size.
    // Null when the file is no picture Qt reads.
    static QImage read(const std::filesystem::path& file, int longerSide = 0);
    // How many pixels decoding the picture at most `longerSide` px on its longer side works
    // through, told from its header alone (JPEG decodes at 1/2, 1/4 or 1/8 size; PNG and the
    // rest decode whole); -1 when it can't be told.
    static std::int64_t decodeCost(const std::filesystem::path& file, int longerSide);
};

} // namespace QRVNLive
