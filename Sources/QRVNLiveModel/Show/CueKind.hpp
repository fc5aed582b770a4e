#pragma once

#include "QRVNLiveModel/Show/MediaCues.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Show/StreamTrackCue.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace QRVNLiveModel {

// What a cue does when it fires: one of twelve kinds, each with its payload. spotifyTrack and
// musicTrack carry the same payload type; only the case tells which application plays it.
class CueKind {
public:
    enum class Case {
        slides,
        video,
        image,
        audio,
        playlist,
        spotifyTrack,
        spotifyPlaylist,
        musicTrack,
        timer,
        message,
        graphic,
        clear,
    };
    static constexpr std::array<std::string_view, 12> caseNames{
        "slides",          "video",      "image", "audio",   "playlist", "spotifyTrack",
        "spotifyPlaylist", "musicTrack", "timer", "message", "graphic",  "clear"};
    // Alternatives in Case order.
    using Payload =
        std::variant<SlidesCue, VideoCue, ImageCue, AudioCue, PlaylistCue, StreamTrackCue, StreamPlaylistCue,
                     StreamTrackCue, TimerCue, MessageCue, GraphicCue, ClearCue>;

    CueKind() : payload_(std::in_place_index<static_cast<std::size_t>(Case::clear)>) {}

    static CueKind slides(SlidesCue p) { return make<Case::slides>(std::move(p)); }
    static CueKind video(VideoCue p) { return make<Case::video>(std::move(p)); }
    static CueKind image(ImageCue p) { return make<Case::image>(std::move(p)); }
    static CueKind audio(AudioCue p) { return make<Case::audio>(std::move(p)); }
    static CueKind playlist(PlaylistCue p) { return make<Case::playlist>(std::move(p)); }
    static CueKind spotifyTrack(StreamTrackCue p) { return make<Case::spotifyTrack>(std::move(p)); }
    static CueKind spotifyPlaylist(StreamPlaylistCue p) { return make<Case::spotifyPlaylist>(std::move(p)); }
    static CueKind musicTrack(StreamTrackCue p) { return make<Case::musicTrack>(std::move(p)); }
    static CueKind timer(TimerCue p) { return make<Case::timer>(std::move(p)); }
    static CueKind message(MessageCue p) { return make<Case::message>(std::move(p)); }
    static CueKind graphic(GraphicCue p) { return make<Case::graphic>(std::move(p)); }
    static CueKind clear(ClearCue p) { return make<Case::clear>(std::move(p)); }

    Case kind() const { return static_cast<Case>(payload_.index()); }
    std::string_view caseName() const { return caseNames[payload_.index()]; }
    const Payload& payload() const { return payload_; }

    // The payload of case C, or null for another case: kind.get<CueKind::Case::video>().
    template <Case C> const auto* get() const { return std::get_if<static_cast<std::size_t>(C)>(&payload_); }
    template <Case C> auto* get() { return std::get_if<static_cast<std::size_t>(C)>(&payload_); }

    // The song payload of a Spotify or Music song cue.
    const StreamTrackCue* streamTrack() const;

    // The operator label of the kind ("Lower third" for graphic).
    std::string_view label() const;
    // The deck of a slides cue, the item of a video, image or audio cue; nothing otherwise.
    std::optional<QRVNSupport::UUID> mediaID() const;
    // mediaID as a list, or a playlist's items as stored (order and repeats kept).
    std::vector<QRVNSupport::UUID> mediaIDs() const;
    bool isPicture() const;  // slides, video, image
    bool isMusic() const;    // audio, playlist and the three music-application kinds
    bool isPlaylist() const; // the music application's playlist only

    static CueKind readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const CueKind&, const CueKind&) = default;

private:
    template <Case C, class P> static CueKind make(P&& payload) {
        CueKind kind;
        kind.payload_.template emplace<static_cast<std::size_t>(C)>(std::forward<P>(payload));
        return kind;
    }

    Payload payload_;
};

} // namespace QRVNLiveModel
