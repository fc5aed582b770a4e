#pragma once

// The wording and the edits of output routing: how a screen, a feed and a destination read in one
// line, and every change to the show's output setup as a pure function of the setup it starts
// from. The `AppModel&` forms read the open show, apply the pure step to a materialised copy and
// hand the result to the model as one setOutputs edit; without a show they do nothing. The setup
// views, the operator rail and the cue inspector all speak through these. Main thread only.

#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNLiveModel/Outputs/OutputHealth.hpp"
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive {

class AppModel;

using QRVNLiveModel::DisplayInfo;
using QRVNLiveModel::LayerKind;
using QRVNLiveModel::LogicalScreen;
using QRVNLiveModel::NetworkFeed;
using QRVNLiveModel::OutputSetup;
using QRVNLiveModel::ScreenDestination;
using QRVNLiveModel::ScreenRole;

// The open show's outputs, or a default setup to read without a show.
OutputSetup currentOutputs(const AppModel& model);

namespace OutputRoutingPresentation {
inline constexpr std::string_view unavailableOutput = "Saved output · unavailable";
// The effective screen's name, "Saved output · unavailable" when none has the id.
std::string name(const std::string& outputID, const OutputSetup& outputs);
// "Audience", "Stage Display", "Stream", "Lobby".
std::string roleName(ScreenRole role);
// Where the screen's picture goes, in one line.
std::string connection(const LogicalScreen& screen, const OutputSetup& outputs, const std::vector<DisplayInfo>& displays);
inline constexpr std::array<ScreenRole, 4> allRoles{ScreenRole::audience, ScreenRole::stage, ScreenRole::stream,
                                                     ScreenRole::lobby};
} // namespace OutputRoutingPresentation

namespace OutputRoutingActions {
using ScreenChange = std::function<void(LogicalScreen&)>;

// The base name, else "<base> 2", "<base> 3", … until `taken` says no (exact text).
std::string uniqueName(const std::string& base, const std::function<bool(const std::string&)>& taken);

// Pure steps: each materialises the setup first.
// The change applied to the stored screen of that id, else to `screen` appended.
OutputSetup editedScreen(OutputSetup outputs, const LogicalScreen& screen, const ScreenChange& change);
OutputSetup addedScreen(OutputSetup outputs, ScreenRole role, const std::string& newID);
OutputSetup createdFeed(OutputSetup outputs, const LogicalScreen& screen, const QRVNSupport::UUID& feedID);
// The feed shows the screen, and the screen sends to the feed.
OutputSetup assignedFeed(OutputSetup outputs, const LogicalScreen& screen, const QRVNSupport::UUID& feedID);
OutputSetup removedScreen(OutputSetup outputs, const std::string& screenID);

// One setOutputs edit each; nothing without a show.
void editScreen(const LogicalScreen& screen, AppModel& model, const ScreenChange& change);
void addScreen(ScreenRole role, AppModel& model);
void createFeed(const LogicalScreen& screen, AppModel& model);
void assignFeed(const LogicalScreen& screen, const QRVNSupport::UUID& feedID, AppModel& model);
void removeScreen(const std::string& screenID, AppModel& model);
// Hands the copy of the open show's outputs through `change` to one edit; nothing without a show.
void editOutputs(AppModel& model, const std::function<void(OutputSetup&)>& change);
} // namespace OutputRoutingActions

// MARK: screen panel
namespace ScreenSettingsLogic {
// The refusal of a committed screen name (already trimmed), none when it may be stored.
std::optional<std::string> nameRefusal(const std::string& trimmed, const std::string& screenID, const OutputSetup& outputs);
// What the screen's NDI output takes its picture from, when that is not the screen itself.
std::optional<std::string> sourceNote(const LogicalScreen& screen, const OutputSetup& outputs);
// The first stored feed the screen sends to.
const NetworkFeed* sentFeed(const LogicalScreen& screen, const OutputSetup& outputs);
inline constexpr std::string_view stageNote =
    "Stage Display shows current and next slides, notes, timers, the clock, and stage messages. Its layout follows "
    "the content currently running.";
} // namespace ScreenSettingsLogic

// Equal text under canonical equivalence; case and everything else count.
bool sameName(const std::string& a, const std::string& b);

// MARK: destination menu
namespace DestinationLogic {
struct Entry {
    enum class Kind { placeholder, testWindow, divider, heading, display, noDisplays, feed, createFeed, runtimeNote };
    Kind kind = Kind::divider;
    std::string text;
    bool enabled = true;
    std::string displayID;                   // display, testWindow
    std::optional<QRVNSupport::UUID> feedID; // feed
    bool isMain = false;                     // display: ask before using it
    friend bool operator==(const Entry&, const Entry&) = default;
};
// Whether a screen other than `screen` sends to `destination`, and " · used by <name>" then.
bool occupied(const OutputSetup& outputs, const LogicalScreen& screen, const ScreenDestination& destination);
std::string occupiedSuffix(const OutputSetup& outputs, const LogicalScreen& screen, const ScreenDestination& destination);
std::vector<Entry> entries(const OutputSetup& outputs, const LogicalScreen& screen, const std::vector<DisplayInfo>& displays,
                           bool ndiAvailable);
inline constexpr std::string_view runtimeUnavailable = "NDI runtime unavailable · configuration can be saved";
} // namespace DestinationLogic

// MARK: look
namespace LookLogic {
// The set in LayerKind order.
std::vector<LayerKind> ordered(const QRVNLiveModel::LayerSet& layers);
// The set a toggle gives, none when switching off the last layer.
std::optional<QRVNLiveModel::LayerSet> toggled(const QRVNLiveModel::LayerSet& layers, LayerKind kind, bool on);
// "Whole slides", "1 line at a time", "<n> lines at a time".
std::string lyricLabel(const std::optional<std::int64_t>& lines);
// The layer summary on the picker's face.
std::string layerSummary(const QRVNLiveModel::LayerSet& layers);
// A new look under a unique name, the screen pointed at it; none for a blank name.
std::optional<OutputSetup> savedLook(OutputSetup outputs, const LogicalScreen& screen, const std::string& name,
                                     const QRVNSupport::UUID& lookID);
OutputSetup deletedLook(OutputSetup outputs, const QRVNSupport::UUID& lookID);
} // namespace LookLogic

// MARK: network feed
namespace FeedLogic {
struct Update {
    enum class Outcome { nothing, refused, send };
    Outcome outcome = Outcome::nothing;
    std::string error;   // refused
    OutputSetup outputs; // send
};
inline constexpr std::string_view oddWidth = "Use an even width.";
inline constexpr std::string_view badFormat =
    "Use 16–8192 pixels per side and a valid frame-rate ratio from 1 to 120 fps.";
inline constexpr std::string_view notWhole = "Use whole numbers for the custom format.";
inline constexpr std::string_view blankName = "Give this output a name.";
inline constexpr std::string_view clashingName = "Choose a name different from your other NDI outputs.";
inline constexpr std::array<std::string_view, 4> formatKeys{"Width", "Height", "Rate numerator", "Rate denominator"};

// The change applied to the stored feed of that id in a materialised copy, checked.
Update update(const OutputSetup* outputs, const QRVNSupport::UUID& feedID, const std::function<void(NetworkFeed&)>& change);
// The refusal of a committed feed name (trimmed), none when it may be stored.
std::optional<std::string> nameRefusal(const std::string& trimmed, const QRVNSupport::UUID& feedID, const OutputSetup* outputs);
// The four custom numbers from the drafts (the feed's own value where none was typed).
std::optional<std::array<std::int64_t, 4>> customFormat(const std::map<std::string, std::string>& drafts,
                                                        const NetworkFeed& feed);
std::int64_t formatValue(const NetworkFeed& feed, std::size_t key);
std::string sourceName(const NetworkFeed& feed, const LogicalScreen& screen, const OutputSetup& outputs);
struct SourceEntry {
    std::string text; // empty: a divider
    std::optional<QRVNLiveModel::NetworkFeedSource> source;
};
std::vector<SourceEntry> sourceEntries(const LogicalScreen& screen, const OutputSetup& outputs);
std::string sizeFace(const NetworkFeed& feed);
std::string rateFace(const QRVNLiveModel::VideoFrameRate& rate);
std::string alphaFace(QRVNLiveModel::NDIAlphaMode mode);
std::string alphaHelp(QRVNLiveModel::NDIAlphaMode mode);
} // namespace FeedLogic

// MARK: connection status
namespace StatusLogic {
struct Lines {
    std::string summary;
    bool healthy = false;
    std::optional<std::string> figures;
    std::optional<std::string> error;
    std::optional<std::string> detail;
    friend bool operator==(const Lines&, const Lines&) = default;
};
// The first health entry for the screen's id.
std::optional<QRVNLiveModel::OutputHealth> health(const std::string& screenID, const QRVNLiveModel::EngineState* state);
Lines lines(const LogicalScreen& screen, const std::optional<QRVNLiveModel::OutputHealth>& health);
// Whose displays a page lists: this computer's, or a fixed preview list that stands in for them.
enum class DisplaySource { connected, preview };
// The health a page shows. The engine knows only this computer's displays, so among preview
// displays a display screen sent to one of the list reads as connected, with no detail of the engine's.
std::optional<QRVNLiveModel::OutputHealth> shownHealth(const LogicalScreen& screen,
                                                       std::optional<QRVNLiveModel::OutputHealth> health,
                                                       const std::vector<DisplayInfo>& displays, DisplaySource source);
} // namespace StatusLogic

// MARK: output tests
namespace TestLogic {
inline constexpr std::array<QRVNLiveModel::OutputTestPattern, 4> patterns{
    QRVNLiveModel::OutputTestPattern::colorBars, QRVNLiveModel::OutputTestPattern::grid,
    QRVNLiveModel::OutputTestPattern::white, QRVNLiveModel::OutputTestPattern::black};
std::string patternEntry(QRVNLiveModel::OutputTestPattern pattern, const std::string& screenName);
std::string returnEntry(const std::string& screenName);
std::string covering(QRVNLiveModel::OutputTestPattern pattern, const std::string& screenName);
} // namespace TestLogic

// MARK: default picture output
namespace DefaultRoutesLogic {
// Effective screens that are not stage screens, in order.
std::vector<std::string> visualDestinations(const OutputSetup& outputs);
std::vector<std::string> choices(const OutputSetup& outputs);
std::size_t ownChoiceCount(const QRVNLiveModel::Show* show);
std::string ownChoiceSentence(std::size_t count);
OutputSetup everyScreen(OutputSetup outputs, bool on);
OutputSetup chosen(OutputSetup outputs, const std::string& id, bool on);
} // namespace DefaultRoutesLogic

} // namespace QRVNLive
