#pragma once

#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace QRVNLiveModel {

// What a video with sound does to the music that is playing.
enum class VideoMusicRule { fadeOut, dip, leave };
template <> struct RawEnum<VideoMusicRule> {
    static constexpr std::string_view typeName = "VideoMusicRule";
    static constexpr std::array<std::string_view, 3> rawValues{"fadeOut", "dip", "leave"};
};

// Music plays one at a time; an effect plays on top.
enum class SoundRole { music, effect };
template <> struct RawEnum<SoundRole> {
    static constexpr std::string_view typeName = "SoundRole";
    static constexpr std::array<std::string_view, 2> rawValues{"music", "effect"};
};

namespace SoundRoles {
inline constexpr double musicThresholdSeconds = 60;
// Music when the duration is absent or above 60 seconds; an effect otherwise (NaN included).
SoundRole automatic(std::optional<double> durationSeconds);
} // namespace SoundRoles

enum class AudioBus { house, headphones };
template <> struct RawEnum<AudioBus> {
    static constexpr std::string_view typeName = "AudioBus";
    static constexpr std::array<std::string_view, 2> rawValues{"house", "headphones"};
};

// Constructors clamp as noted; fields set directly and values read from show.json are kept as they are.

struct SlidesCue {
    QRVNSupport::UUID deckID;
    std::int64_t startSlide = 0;    // counted from 0
    std::optional<double> dissolve; // seconds; absent: the show's slide dissolve

    SlidesCue() = default;
    // startSlide below 0 gives 0; a present dissolve is clamped into 0...10 (NaN gives 0).
    SlidesCue(QRVNSupport::UUID deckID, std::int64_t startSlide, std::optional<double> dissolve);

    static SlidesCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const SlidesCue&, const SlidesCue&) = default;
};

struct VideoCue {
    QRVNSupport::UUID mediaID;
    LayerKind layer = LayerKind::media;
    double inPoint = 0;
    std::optional<double> outPoint;
    bool loops = false;
    std::optional<bool> crossfadesLoop;
    bool holdLastFrame = false;
    double fadeIn = 0;
    double fadeOut = 0;
    double level = 1;
    std::optional<VideoMusicRule> musicRule;

    VideoCue() = default;
    // inPoint and fades below 0 give 0, level is clamped into 0...1, outPoint is kept (absent when
    // not finite); crossfadesLoop stays absent.
    VideoCue(QRVNSupport::UUID mediaID, LayerKind layer, double inPoint, std::optional<double> outPoint,
             bool loops, bool holdLastFrame, double fadeIn, double fadeOut, double level,
             std::optional<VideoMusicRule> musicRule);

    VideoMusicRule effectiveMusicRule() const { return musicRule.value_or(VideoMusicRule::fadeOut); }

    static VideoCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const VideoCue&, const VideoCue&) = default;
};

struct ImageCue {
    QRVNSupport::UUID mediaID;
    LayerKind layer = LayerKind::media;
    double fadeIn = 0;

    ImageCue() = default;
    ImageCue(QRVNSupport::UUID mediaID, LayerKind layer, double fadeIn);

    static ImageCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const ImageCue&, const ImageCue&) = default;
};

struct AudioCue {
    QRVNSupport::UUID mediaID;
    double inPoint = 0;
    std::optional<double> outPoint;
    double fadeIn = 0;
    double fadeOut = 0;
    double level = 1;
    bool loops = false;
    std::optional<bool> crossfadesLoop;
    AudioBus bus = AudioBus::house;
    std::optional<SoundRole> role; // absent: automatic by the file's length

    AudioCue() = default;
    AudioCue(QRVNSupport::UUID mediaID, double inPoint, std::optional<double> outPoint, double fadeIn,
             double fadeOut, double level, bool loops, AudioBus bus, std::optional<SoundRole> role);

    static AudioCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const AudioCue&, const AudioCue&) = default;
};

struct PlaylistCue {
    std::vector<QRVNSupport::UUID> mediaIDs; // playing order; repeats allowed
    bool shuffle = false;
    bool repeats = false;
    double crossfade = 0; // seconds, 0...20
    double fadeIn = 0;
    double level = 1;
    AudioBus bus = AudioBus::house;

    PlaylistCue() = default;
    PlaylistCue(std::vector<QRVNSupport::UUID> mediaIDs, bool shuffle, bool repeats, double crossfade,
                double fadeIn, double level, AudioBus bus);

    static PlaylistCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const PlaylistCue&, const PlaylistCue&) = default;
};

} // namespace QRVNLiveModel
