/*
 * Keeps the show's output routing in one of two forms and answers questions about it in terms of
 * screens. While usesLogicalScreens is off, the display fields and feeds decide, and screens are
 * computed from them on request; once it is on, the stored screens decide. materializeScreens
 * makes that switch, and effectiveScreens and effectiveFeeds hide the difference, so readers
 * should ask them instead of the fields. What a screen shows then comes from resolvedLook: its
 * chosen look, or its own layers and lyric limit.
 */
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

#include <algorithm>

namespace QRVNLiveModel {

using QRVNSupport::UUID;

std::string_view name(ScreenRole role) {
    // Indexed by the enum's number, so a role that is added or moved has to be matched here.
    static constexpr std::array<std::string_view, 4> names{"Audience", "Stage", "Stream", "Lobby"};
    return names[static_cast<std::size_t>(role)];
}

std::string_view name(OutputTestPattern pattern) {
    // Also indexed by the enum's number; a fifth pattern without a name here would read past the
    // array.
    static constexpr std::array<std::string_view, 4> names{"Color bars", "Alignment grid", "White", "Black"};
    return names[static_cast<std::size_t>(pattern)];
}

ScreenDestination ScreenDestination::readJSON(const ShowJSONReader& in) {
    // The order of the names has to match Case, because the index is cast straight to it.
    const auto [index, box] = in.readCase("ScreenDestination", {"display", "ndi", "placeholder"});
    switch (static_cast<Case>(index)) {
    case Case::display:
        return display(box.required<std::string>("_0"));
    case Case::ndi:
        return ndi(box.required<UUID>("_0"));
    case Case::placeholder:
        break;
    }
    return placeholder();
}

void ScreenDestination::writeJSON(ShowJSONWriter& out) const {
    switch (kind()) {
    case Case::display:
        out.putCase("display", asDisplay()->displayID);
        break;
    case Case::ndi:
        out.putCase("ndi", asNDI()->feedID);
        break;
    case Case::placeholder:
        out.openCase("placeholder");
        break;
    }
}

// lookID isn't checked against any list of looks; resolvedLook copes with an id that matches none.
// The screen's own layers are kept beside it for that situation.
LogicalScreen::LogicalScreen(std::string id, std::string name, ScreenRole role, ScreenDestination destination,
                             std::vector<LayerKind> layers, std::optional<std::int64_t> lyricLines,
                             std::optional<UUID> lookID)
    : id(std::move(id)), name(std::move(name)), role(role), destination(std::move(destination)),
      layers(std::move(layers)), lyricLines(NumberLimits::lyricLines(lyricLines)), lookID(lookID) {}

LogicalScreen LogicalScreen::readJSON(const ShowJSONReader& in) {
    LogicalScreen screen;
    screen.id = in.required<std::string>("id");
    screen.name = in.required<std::string>("name");
    screen.role = in.required<ScreenRole>("role");
    screen.destination = in.required<ScreenDestination>("destination");
    screen.layers = in.required<std::vector<LayerKind>>("layers");
    // Kept as stored; resolvedLook applies the limit when the screen's own value is used.
    screen.lyricLines = in.optional<std::int64_t>("lyricLines");
    screen.lookID = in.optional<UUID>("lookID");
    return screen;
}

void LogicalScreen::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("name", name);
    out.put("role", role);
    out.put("destination", destination);
    out.put("layers", layers);
    out.putOptional("lyricLines", lyricLines);
    out.putOptional("lookID", lookID);
}

OutputLook::OutputLook(UUID id, std::string name, std::vector<LayerKind> layers,
                       std::optional<std::int64_t> lyricLines)
    : id(id), name(std::move(name)), layers(std::move(layers)),
      lyricLines(NumberLimits::lyricLines(lyricLines)) {}

OutputLook OutputLook::readJSON(const ShowJSONReader& in) {
    OutputLook look;
    look.id = in.required<UUID>("id");
    look.name = in.required<std::string>("name");
    look.layers = in.required<std::vector<LayerKind>>("layers");
    look.lyricLines = in.optional<std::int64_t>("lyricLines");
    return look;
}

void OutputLook::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("name", name);
    out.put("layers", layers);
    out.putOptional("lyricLines", lyricLines);
}

// Passing any screen turns logical screens on, even with the flag false. The emptiness test must
// run before the parameter is moved from, and members are initialised in declaration order, so
// usesLogicalScreens has to stay declared ahead of screens.
OutputSetup::OutputSetup(std::vector<std::string> audienceDisplayIDs,
                         std::optional<std::string> confidenceDisplayID, bool audienceWindowForTesting,
                         TextMap<std::vector<LayerKind>> screenLayers, std::vector<NetworkFeed> feeds,
                         TextMap<std::int64_t> screenLyricLines,
                         std::optional<std::vector<std::string>> defaultVisualOutputIDs,
                         std::vector<LogicalScreen> screens, std::vector<OutputLook> looks,
                         bool usesLogicalScreens)
    : usesLogicalScreens(usesLogicalScreens || !screens.empty()), screens(std::move(screens)),
      looks(std::move(looks)), audienceDisplayIDs(std::move(audienceDisplayIDs)),
      confidenceDisplayID(std::move(confidenceDisplayID)), audienceWindowForTesting(audienceWindowForTesting),
      screenLayers(std::move(screenLayers)), feeds(std::move(feeds)),
      screenLyricLines(std::move(screenLyricLines)),
      defaultVisualOutputIDs(std::move(defaultVisualOutputIDs)) {}

// Builds the screens in a fixed order: audience displays, or else the test window, then the stage
// display, then the feeds. Each id is the display's or feed's own, so repeated calls on unchanged
// fields give equal screens.
std::vector<LogicalScreen> OutputSetup::screensFromDisplayFields() const {
    std::vector<LogicalScreen> result;
    for (std::size_t i = 0; i < audienceDisplayIDs.size(); ++i) {
        const std::string& displayID = audienceDisplayIDs[i];
        // A display without an entry gets the default layers, and one without a line entry gets no
        // lyric limit.
        const auto layersEntry = screenLayers.find(displayID);
        const auto linesEntry = screenLyricLines.find(displayID);
        LogicalScreen screen;
        screen.id = displayID;
        // Numbered by position from 1, so removing the first display turns "Audience 2" into
        // "Audience 1" while its id stays the same.
        screen.name = "Audience " + std::to_string(i + 1);
        screen.role = ScreenRole::audience;
        screen.destination = ScreenDestination::display(displayID);
        screen.layers = layersEntry != screenLayers.end() ? layersEntry->second : defaultLayers();
        if (linesEntry != screenLyricLines.end())
            screen.lyricLines = NumberLimits::lyricLines(linesEntry->second);
        result.push_back(std::move(screen));
    }
    // The test window stands in only when no audience display is chosen; with one chosen, the flag
    // has no effect here.
    if (audienceDisplayIDs.empty() && audienceWindowForTesting) {
        LogicalScreen screen;
        screen.id = std::string(testWindowDisplayID);
        screen.name = "Audience test window";
        screen.role = ScreenRole::audience;
        screen.destination = ScreenDestination::display(std::string(testWindowDisplayID));
        screen.layers = defaultLayers();
        result.push_back(std::move(screen));
    }
    if (confidenceDisplayID) {
        LogicalScreen screen;
        screen.id = *confidenceDisplayID;
        screen.name = "Stage";
        screen.role = ScreenRole::stage;
        screen.destination = ScreenDestination::display(*confidenceDisplayID);
        screen.layers = defaultLayers();
        result.push_back(std::move(screen));
    }
    for (const NetworkFeed& feed : feeds) {
        LogicalScreen screen;
        // The feed's UUID as text; resolvedLook parses it back when it builds a look for this
        // screen.
        screen.id = feed.id.string();
        screen.name = feed.name;
        // A feed of the stage picture gets the stage role; audience and single-screen sources both
        // count as stream.
        screen.role =
            feed.source.kind() == NetworkFeedSource::Case::stage ? ScreenRole::stage : ScreenRole::stream;
        screen.destination = ScreenDestination::ndi(feed.id);
        screen.layers = feed.layers;
        screen.lyricLines = NumberLimits::lyricLines(feed.lyricLines);
        result.push_back(std::move(screen));
    }
    return result;
}

// Hands out a copy in both cases, so changing the result doesn't change the setup.
std::vector<LogicalScreen> OutputSetup::effectiveScreens() const {
    if (usesLogicalScreens)
        return screens;
    return screensFromDisplayFields();
}

// With logical screens on, a feed counts only while some screen has it as its destination: with
// feeds A and B and one screen sending to B, the result is just B. A stays in feeds and returns
// once a screen is assigned to it.
std::vector<NetworkFeed> OutputSetup::effectiveFeeds() const {
    if (!usesLogicalScreens)
        return feeds;
    std::vector<NetworkFeed> result;
    for (const NetworkFeed& feed : feeds) {
        const bool sent = std::any_of(screens.begin(), screens.end(), [&](const LogicalScreen& screen) {
            const auto* ndi = screen.destination.asNDI();
            return ndi && ndi->feedID == feed.id;
        });
        if (sent)
            result.push_back(feed);
    }
    return result;
}

// Turns the computed screens into stored ones that can then be edited one by one. A second call
// does nothing, which keeps it from overwriting those edits.
void OutputSetup::materializeScreens() {
    if (usesLogicalScreens)
        return;
    // Has to come before the loop below, because screensFromDisplayFields reads each feed's source
    // to choose the role. A stage feed already pointed at a screen would come out as stream.
    screens = screensFromDisplayFields();
    usesLogicalScreens = true;
    for (NetworkFeed& feed : feeds) {
        const auto screen = std::find_if(screens.begin(), screens.end(), [&](const LogicalScreen& candidate) {
            const auto* ndi = candidate.destination.asNDI();
            return ndi && ndi->feedID == feed.id;
        });
        // From here on the feed carries the picture of its own screen, so edits to that screen's
        // look reach the feed.
        if (screen != screens.end())
            feed.source = NetworkFeedSource::screen(screen->id);
    }
}

// Finds the look a screen really uses. A lookID that matches no look is not an error: the screen
// falls back to its own layers and lyric limit, just as without a lookID.
OutputLook OutputSetup::resolvedLook(const LogicalScreen& screen) const {
    if (screen.lookID) {
        const auto look = std::find_if(looks.begin(), looks.end(), [&](const OutputLook& candidate) {
            return candidate.id == *screen.lookID;
        });
        if (look != looks.end())
            return *look;
    }
    OutputLook look;
    // A screen made from a feed gets the feed's UUID back. An id that isn't a UUID gives a
    // default-constructed one, so several "Custom" looks can share an id and must not be told
    // apart by it.
    look.id = UUID::parse(screen.id).value_or(UUID());
    look.name = "Custom";
    look.layers = screen.layers;
    look.lyricLines = NumberLimits::lyricLines(screen.lyricLines);
    return look;
}

// Deletes a look without changing what the screens show: each screen that used it first receives
// the look's layers and lyric limit as its own. An unknown id changes nothing.
void OutputSetup::removeLook(const UUID& lookID) {
    const auto look = std::find_if(looks.begin(), looks.end(),
                                   [&](const OutputLook& candidate) { return candidate.id == lookID; });
    if (look == looks.end())
        return;
    const OutputLook removed = *look;
    for (LogicalScreen& screen : screens) {
        if (screen.lookID == lookID) {
            screen.layers = removed.layers;
            screen.lyricLines = removed.lyricLines;
            // With the reference cleared, resolvedLook takes the values just copied.
            screen.lookID.reset();
        }
    }
    // Removes every look with this id, while the copied values came from the first match, the one
    // resolvedLook would have found too.
    std::erase_if(looks, [&](const OutputLook& candidate) { return candidate.id == lookID; });
}

// Collects the different lyric limits in use, sorted and without duplicates: screens limited to 4,
// 2 and 4 give 2 and 4. A screen or feed without a limit adds nothing, so an empty set means that
// no output is limited.
std::set<std::int64_t> OutputSetup::lyricLineLimits() const {
    std::set<std::int64_t> limits;
    for (const LogicalScreen& screen : effectiveScreens())
        if (const auto lines = resolvedLook(screen).lyricLines)
            limits.insert(*lines);
    // Feeds are asked separately because a screen's look can differ from its feed: a look with 2
    // lines on a screen whose feed says 4 adds both.
    for (const NetworkFeed& feed : effectiveFeeds())
        if (feed.lyricLines)
            limits.insert(*feed.lyricLines);
    return limits;
}

// No limit is stored as no entry, which screensFromDisplayFields reads as unlimited. Once logical
// screens are on, effectiveScreens no longer looks at this map.
void OutputSetup::setLyricLines(std::optional<std::int64_t> lines, const std::string& displayID) {
    if (lines)
        screenLyricLines[displayID] = NumberLimits::lyricLines(*lines);
    else
        screenLyricLines.erase(displayID);
}

LayerSet OutputSetup::layers(const std::string& displayID) const {
    const auto entry = screenLayers.find(displayID);
    // A missing entry means the default layers, the counterpart of setLayers erasing the entry for
    // a full set.
    if (entry == screenLayers.end())
        return LayerSet(defaultLayers().begin(), defaultLayers().end());
    return LayerSet(entry->second.begin(), entry->second.end());
}

void OutputSetup::setLayers(const LayerSet& set, const std::string& displayID) {
    // An empty set is ignored and the display keeps its previous layers.
    if (set.empty())
        return;
    // A full set is stored as no entry. Only the counts are compared, so this relies on
    // defaultLayers holding each possible layer exactly once.
    if (set.size() == defaultLayers().size()) {
        screenLayers.erase(displayID);
        return;
    }
    // A set iterates in LayerKind declaration order.
    screenLayers[displayID] = std::vector<LayerKind>(set.begin(), set.end());
}

OutputSetup OutputSetup::readJSON(const ShowJSONReader& in) {
    OutputSetup setup;
    setup.screens = in.optional<std::vector<LogicalScreen>>("screens").value_or(std::vector<LogicalScreen>());
    // Needs screens to be read first, since a file without the flag is judged by whether it has
    // any. A stored flag wins: true with an empty list stays on, so a setup whose screens were all
    // removed doesn't go back to the display fields.
    setup.usesLogicalScreens = in.optional<bool>("usesLogicalScreens").value_or(!setup.screens.empty());
    setup.looks = in.optional<std::vector<OutputLook>>("looks").value_or(std::vector<OutputLook>());
    setup.audienceDisplayIDs = in.required<std::vector<std::string>>("audienceDisplayIDs");
    setup.confidenceDisplayID = in.optional<std::string>("confidenceDisplayID");
    setup.audienceWindowForTesting = in.required<bool>("audienceWindowForTesting");
    setup.screenLayers = in.optional<TextMap<std::vector<LayerKind>>>("screenLayers")
                             .value_or(TextMap<std::vector<LayerKind>>());
    setup.feeds = in.optional<std::vector<NetworkFeed>>("feeds").value_or(std::vector<NetworkFeed>());
    setup.screenLyricLines =
        in.optional<TextMap<std::int64_t>>("screenLyricLines").value_or(TextMap<std::int64_t>());
    setup.defaultVisualOutputIDs = in.optional<std::vector<std::string>>("defaultVisualOutputIDs");
    return setup;
}

// Writes the display fields and the logical screens whichever is in use. The flag has to be
// written too, because an empty screens list alone would read back as logical screens being off.
void OutputSetup::writeJSON(ShowJSONWriter& out) const {
    out.put("usesLogicalScreens", usesLogicalScreens);
    out.put("screens", screens);
    out.put("looks", looks);
    out.put("audienceDisplayIDs", audienceDisplayIDs);
    out.putOptional("confidenceDisplayID", confidenceDisplayID);
    out.put("audienceWindowForTesting", audienceWindowForTesting);
    out.put("screenLayers", screenLayers);
    out.put("feeds", feeds);
    out.put("screenLyricLines", screenLyricLines);
    out.putOptional("defaultVisualOutputIDs", defaultVisualOutputIDs);
}

} // namespace QRVNLiveModel
