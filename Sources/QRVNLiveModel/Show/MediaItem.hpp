#pragma once

#include "QRVNLiveModel/Songs/DeckInfo.hpp"
#include "QRVNLiveModel/Songs/MadeSlide.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

enum class MediaKind { video, image, audio, deck };

template <> struct RawEnum<MediaKind> {
    static constexpr std::string_view typeName = "MediaKind";
    static constexpr std::array<std::string_view, 4> rawValues{"video", "image", "audio", "deck"};
};

// The operator's word for the kind: "Sound", not "Audio".
std::string_view displayName(MediaKind kind);

// The live NDI source that a library item plays.
struct NDISourceReference {
    std::string name; // as announced on the network
    std::optional<std::string> url;

    NDISourceReference() = default;
    NDISourceReference(std::string name, std::optional<std::string> url)
        : name(std::move(name)), url(std::move(url)) {}

    static NDISourceReference readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const NDISourceReference&, const NDISourceReference&) = default;
};

// One entry of the show's media library. A song item is a deck item with both `deck` and `song`;
// a live NDI source is a video item with `ndiSource`.
struct MediaItem {
    QRVNSupport::UUID id;
    MediaKind kind = MediaKind::video;
    std::string name;     // may be a machine name (a bare UUID)
    std::string fileName; // relative to Media; "made" for made decks and songs, "ndi" for NDI sources
    std::optional<double> duration;
    std::optional<double> posterSeconds;
    std::optional<std::string> bin;
    std::optional<DeckInfo> deck;
    std::optional<Song> song;
    std::optional<NDISourceReference> ndiSource;

    MediaItem() = default;
    MediaItem(QRVNSupport::UUID id, MediaKind kind, std::string name, std::string fileName,
              std::optional<double> duration, std::optional<double> posterSeconds,
              std::optional<std::string> bin, std::optional<DeckInfo> deck, std::optional<Song> song,
              std::optional<NDISourceReference> ndiSource)
        : id(id), kind(kind), name(std::move(name)), fileName(std::move(fileName)),
          duration(finiteOrAbsent(duration)), posterSeconds(finiteOrAbsent(posterSeconds)),
          bin(std::move(bin)), deck(std::move(deck)), song(std::move(song)), ndiSource(std::move(ndiSource)) {
    }

    // A time that is not finite never enters the library: it counts as not measured.
    static std::optional<double> finiteOrAbsent(std::optional<double> seconds) {
        return seconds && std::isfinite(*seconds) ? seconds : std::nullopt;
    }

    // A name that is only a UUID in its 36-character form, in either case.
    static bool isMachineName(std::string_view name);
    // The kind's display word for a machine name, else the name.
    static std::string readableName(std::string_view name, MediaKind kind);

    // Lyric slides (see SongSlideUpdate.cpp).
    // The item with `song` and its slides regenerated, keeping what the operator changed by hand.
    MediaItem updatingSong(const Song& newSong) const;
    // Gives an older song deck its lyric sources once; true when the item changed.
    bool prepareSongSlidesForEditing();
    // Each generated slide takes the identity of the old slide it replaces.
    static std::vector<MadeSlide> reconcileGenerated(std::vector<MadeSlide> generated,
                                                     const std::vector<LyricSlideSource>& sources);

    // The item with a presentation background behind its deck; absent removes it.
    MediaItem applyingPresentationBackground(const std::optional<CountdownLook::Backdrop>& background) const;

    static MediaItem readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

} // namespace QRVNLiveModel
