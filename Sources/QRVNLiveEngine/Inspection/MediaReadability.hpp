#pragma once

#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace QRVNLiveEngine {

// Whether a library file can be shown or played: an empty, garbage or cut-off picture, video or
// sound file is imported all the same, so the importer warns and the ready check lists it.
class MediaReadability {
public:
    static constexpr std::size_t rememberedLimit = 8192;
    // Blocks (reads the file's header and, for a picture, decodes it small); any thread. Nothing
    // when the file can be shown or played, else the sentence that says why not. Never throws.
    static std::optional<std::string> problem(const std::filesystem::path& file, QRVNLiveModel::MediaKind kind);
    // The same, remembered for the process while the file's size and time stay the same, so a
    // ready check asks each file once; the rememberedLimit files asked about last are.
    static std::optional<std::string> rememberedProblem(const std::filesystem::path& file,
                                                        QRVNLiveModel::MediaKind kind);
    // The answer last remembered for the file, without looking at it: none when never asked (not
    // checked yet, which is no answer that the file is fine).
    static std::optional<std::optional<std::string>> knownProblem(const std::filesystem::path& file,
                                                                  QRVNLiveModel::MediaKind kind);
    // Blocks (reads the file's start); any thread. The sentence that refuses a picture too large
    // to show, judged by its header; none for any other picture or a file that can't be read.
    static std::optional<std::string> pictureTooLarge(const std::filesystem::path& file);
};

} // namespace QRVNLiveEngine
