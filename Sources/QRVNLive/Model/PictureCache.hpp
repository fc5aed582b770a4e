#pragma once

// The app model's picture caches: library thumbnails by file name, made-slide pages by path.
// Main thread only.

#include <QImage>

#include <filesystem>
#include <map>
#include <string>

namespace QRVNLive {

class PictureCache {
public:
    std::map<std::string, QImage> thumbnails;
    std::map<std::filesystem::path, QImage> slideImages;

    // The picture in a file, at most `longerSide` px on its longer side when given: decoded at
    // that size where the format can (JPEG), so a camera photo never fills memory at full size.
    // Null when the file is no picture Qt reads.
    static QImage read(const std::filesystem::path& file, int longerSide = 0);
};

} // namespace QRVNLive
