#pragma once

// The app model's picture caches: library thumbnails by file name, made-slide pages by path.
// Main thread only; the pictures themselves are read on the model's picture worker.

#include "QRVNSupport/Clock.hpp"

#include <QImage>

#include <cstdint>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace QRVNLive {

template <class Key> struct PictureShelf {
    std::map<Key, QImage> pictures;
    // Being read on the worker, and read there without a picture (not tried again while this
    // cache lives: each loaded show has its own).
    std::set<Key> pending;
    std::set<Key> unreadable;
    // Looked for on the worker and not there, and when: looked for again at a call once
    // AppModel::missingLookAgain has passed, or after the show changed.
    std::map<Key, QRVNSupport::MonotonicTime> missing;
};

class PictureCache {
public:
    PictureShelf<std::string> thumbnails;
    PictureShelf<std::filesystem::path> slideImages;
    // Counts the show's changes: a file found missing before one may be there since.
    std::uint64_t showChanges = 0;
    // Library files found there, by name, and those being looked up; one whose name leads
    // nowhere or outside Media is missing, looked for again as a missing picture is.
    std::map<std::string, std::filesystem::path> mediaFiles;
    std::set<std::string> mediaFilesPending;
    struct MissingMediaFile {
        QRVNSupport::MonotonicTime since;
        std::optional<std::filesystem::path> where; // inside Media; none when the name leads out
    };
    std::map<std::string, MissingMediaFile> mediaFilesMissing;
    // Sounds whose waveform waits for their file's look-up.
    std::set<std::string> waveformsAwaitingFile;

    // The picture in a file, at most `longerSide` px on its longer side when given: decoded at
    // that size where the format can (JPEG), so a camera photo never fills memory at full size.
    // Null when the file is no picture Qt reads. Slow for a large picture: never on the main thread.
    static QImage read(const std::filesystem::path& file, int longerSide = 0);
};

} // namespace QRVNLive
