#pragma once

#include "QRVNLiveModel/Show/CueKind.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

// How a cue starts.
enum class Follow { manual, withPrevious, afterPrevious };
template <> struct RawEnum<Follow> {
    static constexpr std::string_view typeName = "Follow";
    static constexpr std::array<std::string_view, 3> rawValues{"manual", "withPrevious", "afterPrevious"};
};

// What music that is already playing does when a cue starts.
enum class MusicHandoff { crossfade, cut };
template <> struct RawEnum<MusicHandoff> {
    static constexpr std::string_view typeName = "MusicHandoff";
    static constexpr std::array<std::string_view, 2> rawValues{"crossfade", "cut"};
};

// The centre view a slides cue asks the operator screen to show.
enum class CueOperatorView { cues, slides };
template <> struct RawEnum<CueOperatorView> {
    static constexpr std::string_view typeName = "CueOperatorView";
    static constexpr std::array<std::string_view, 2> rawValues{"cues", "slides"};
};

// Where a visual cue's picture sits on an output. Values read from show.json are kept unclamped.
struct CueGeometry {
    double scale = 1;    // share of the output, 0.05...4
    double x = 0;        // centre offset, share of the width, -1...1, positive to the right
    double y = 0;        // centre offset, share of the height, -1...1, positive upwards
    double rotation = 0; // degrees, not limited
    double opacity = 1;  // 0...1

    CueGeometry() = default;
    // Clamps each value into its range; NaN gives the lower bound (rotation is kept as passed).
    CueGeometry(double scale, double x, double y, double rotation, double opacity);

    static CueGeometry full() { return CueGeometry(); }
    bool isFull() const { return scale == 1 && x == 0 && y == 0 && rotation == 0 && opacity == 1; }

    // The rectangle the picture covers in unit output coordinates (y grows upwards).
    struct Frame {
        double x, y, width, height;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    Frame frame() const;

    static CueGeometry readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const CueGeometry&, const CueGeometry&) = default;
};

// One cue of the run of show.
struct Cue {
    QRVNSupport::UUID id;
    std::string name;
    std::string notes;
    CueKind kind;
    Follow follow = Follow::manual;
    double preWait = 0; // seconds; a value read from show.json is kept, negative included
    bool isEnabled = true;
    std::optional<MusicHandoff> musicHandoff;                  // absent counts as crossfade
    std::optional<CueGeometry> geometry;                       // absent: the full frame
    std::optional<bool> keepOnScreen;                          // absent counts as false
    std::optional<CueOperatorView> operatorView;               // absent keeps the current view
    std::optional<std::vector<std::string>> visualOutputIDs;   // absent: default routing; empty: none
    std::optional<std::string> audioDeviceID;                  // "system" is the default output
    std::optional<std::string> descriptionOverride;
    std::optional<double> groupDuration;                       // seconds inside a playback group

    Cue() = default;
    // Stores every value as passed, except a preWait below 0 or not a number, which gives 0, and a
    // groupDuration that is not finite, which is left absent.
    Cue(QRVNSupport::UUID id, std::string name, std::string notes, CueKind kind, Follow follow, double preWait,
        bool isEnabled, std::optional<MusicHandoff> musicHandoff, std::optional<CueGeometry> geometry,
        std::optional<bool> keepOnScreen, std::optional<CueOperatorView> operatorView,
        std::optional<std::vector<std::string>> visualOutputIDs, std::optional<std::string> audioDeviceID,
        std::optional<std::string> descriptionOverride, std::optional<double> groupDuration);

    static Cue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const Cue&, const Cue&) = default;
};

} // namespace QRVNLiveModel
