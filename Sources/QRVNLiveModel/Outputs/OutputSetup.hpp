#pragma once

#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLiveModel {

// What a logical screen is for.
enum class ScreenRole { audience, stage, stream, lobby };
template <> struct RawEnum<ScreenRole> {
    static constexpr std::string_view typeName = "ScreenRole";
    static constexpr std::array<std::string_view, 4> rawValues{"audience", "stage", "stream", "lobby"};
};
std::string_view name(ScreenRole role); // "Audience", "Stage", "Stream", "Lobby"

// Where a logical screen's picture goes.
struct ScreenDestination {
    struct Display {
        std::string displayID; // "test-window" is the local audience test window
        friend bool operator==(const Display&, const Display&) = default;
    };
    struct NDI {
        QRVNSupport::UUID feedID;
        friend bool operator==(const NDI&, const NDI&) = default;
    };
    struct Placeholder {
        friend bool operator==(const Placeholder&, const Placeholder&) = default;
    };
    enum class Case { display, ndi, placeholder };

    std::variant<Display, NDI, Placeholder> value;

    static ScreenDestination display(std::string displayID) { return {Display{std::move(displayID)}}; }
    static ScreenDestination ndi(QRVNSupport::UUID feedID) { return {NDI{feedID}}; }
    static ScreenDestination placeholder() { return {Placeholder{}}; }

    Case kind() const { return static_cast<Case>(value.index()); }
    const Display* asDisplay() const { return std::get_if<Display>(&value); }
    const NDI* asNDI() const { return std::get_if<NDI>(&value); }

    static ScreenDestination readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const ScreenDestination&, const ScreenDestination&) = default;
};

inline constexpr std::string_view testWindowDisplayID = "test-window";

// A named screen with its role and destination.
struct LogicalScreen {
    std::string id;
    std::string name;
    ScreenRole role = ScreenRole::audience;
    ScreenDestination destination = ScreenDestination::placeholder();
    std::vector<LayerKind> layers;
    std::optional<std::int64_t> lyricLines;
    std::optional<QRVNSupport::UUID> lookID; // followed instead of layers and lyricLines

    LogicalScreen() = default;
    // Clamps lyricLines to 1...8.
    LogicalScreen(std::string id, std::string name, ScreenRole role, ScreenDestination destination,
                  std::vector<LayerKind> layers, std::optional<std::int64_t> lyricLines,
                  std::optional<QRVNSupport::UUID> lookID);

    static LogicalScreen readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const LogicalScreen&, const LogicalScreen&) = default;
};

// A named, reusable layer set and lyric line limit that screens can follow.
struct OutputLook {
    QRVNSupport::UUID id;
    std::string name;
    std::vector<LayerKind> layers;
    std::optional<std::int64_t> lyricLines;

    OutputLook() = default;
    // Clamps lyricLines to 1...8.
    OutputLook(QRVNSupport::UUID id, std::string name, std::vector<LayerKind> layers,
               std::optional<std::int64_t> lyricLines);

    static OutputLook readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const OutputLook&, const OutputLook&) = default;
};

// Test pictures the output manager can put on a screen; not part of the show.
enum class OutputTestPattern { colorBars, grid, white, black };
template <> struct RawEnum<OutputTestPattern> {
    static constexpr std::string_view typeName = "OutputTestPattern";
    static constexpr std::array<std::string_view, 4> rawValues{"colorBars", "grid", "white", "black"};
};
std::string_view name(OutputTestPattern pattern);

template <class T> using TextMap = std::map<std::string, T, std::less<>>;

// Where a show's pictures go. Holds the older display fields and the logical screens side by
// side; usesLogicalScreens says which are in force, and readers go through effectiveScreens()
// and effectiveFeeds().
struct OutputSetup {
    bool usesLogicalScreens = false;
    std::vector<LogicalScreen> screens;
    std::vector<OutputLook> looks;
    std::vector<std::string> audienceDisplayIDs;
    std::optional<std::string> confidenceDisplayID;
    bool audienceWindowForTesting = true;
    TextMap<std::vector<LayerKind>> screenLayers;
    std::vector<NetworkFeed> feeds;
    TextMap<std::int64_t> screenLyricLines;
    std::optional<std::vector<std::string>> defaultVisualOutputIDs;

    // A new show's setup: no displays, the audience test window on.
    OutputSetup() = default;
    // usesLogicalScreens becomes true when passed true or when screens is not empty.
    OutputSetup(std::vector<std::string> audienceDisplayIDs, std::optional<std::string> confidenceDisplayID,
                bool audienceWindowForTesting, TextMap<std::vector<LayerKind>> screenLayers = {},
                std::vector<NetworkFeed> feeds = {}, TextMap<std::int64_t> screenLyricLines = {},
                std::optional<std::vector<std::string>> defaultVisualOutputIDs = std::nullopt,
                std::vector<LogicalScreen> screens = {}, std::vector<OutputLook> looks = {},
                bool usesLogicalScreens = false);

    // The logical screens in force: stored ones, or those the older display fields describe.
    std::vector<LogicalScreen> effectiveScreens() const;
    // The feeds in force: all of them, or with logical screens only those a screen sends to.
    std::vector<NetworkFeed> effectiveFeeds() const;
    // Stores the screens the older fields describe and points each feed at its own screen.
    void materializeScreens();
    // The look a screen shows: its look when that exists, else one made from its own settings.
    OutputLook resolvedLook(const LogicalScreen& screen) const;
    // Deletes a look; screens that followed it keep showing what it showed.
    void removeLook(const QRVNSupport::UUID& lookID);
    // The lyric line limits of every effective screen and feed.
    std::set<std::int64_t> lyricLineLimits() const;

    // The older per-display settings.
    void setLyricLines(std::optional<std::int64_t> lines, const std::string& displayID);
    LayerSet layers(const std::string& displayID) const;
    void setLayers(const LayerSet& layers, const std::string& displayID);

    // Reads older files: only audienceDisplayIDs and audienceWindowForTesting are required.
    static OutputSetup readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const OutputSetup&, const OutputSetup&) = default;

private:
    std::vector<LogicalScreen> screensFromDisplayFields() const;
};

} // namespace QRVNLiveModel
