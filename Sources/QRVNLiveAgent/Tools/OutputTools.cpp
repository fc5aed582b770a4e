// The output tools: set_screens and set_network_feeds build a whole new OutputSetup on a copy,
// check it as a whole and hand it to the show in one edit, so a refusal changes nothing.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <set>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;
using QRVNSupport::UUID;

namespace {

// Both sides are lowercased before comparing, so "Main" equals "MAIN". Display, look and feed
// names are matched this way here; ids are compared exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return QRVNSupport::Unicode::lowercased(a) == QRVNSupport::Unicode::lowercased(b);
}

// A missing value, a value that isn't text and text that doesn't parse all end in the same
// refusal, so callers can pass a looked-up member without checking it. The label opens the
// sentence the caller reads.
UUID outputUUID(const JSONValue* value, std::string_view label)
{
    if (const std::string* text = value ? value->ifString() : nullptr) {
        if (auto id = UUID::parse(*text)) {
            return *id;
        }
    }
    throw AgentFailure(std::string(label) + " must be a UUID from get_show.");
}

// A preset name or a list of layer names, in stacking order, each once.
std::vector<LayerKind> outputLayers(const JSONValue& value)
{
    // A set drops repeats, so a list that names one layer twice gives that layer once, and the
    // order the caller wrote has no effect on the result.
    LayerSet chosen;
    const std::string* word = value.ifString();
    // Text that isn't a preset name falls through to the array test, fails that too and reaches
    // the refusal listing the allowed words. One unknown layer name in a list refuses the whole
    // list.
    if (auto preset = word ? fromRawValue<ScreenPreset>(*word) : std::nullopt) {
        chosen = layers(*preset);
    } else if (const auto* items = value.arrayValue()) {
        for (const JSONValue& item : *items) {
            const std::string* layerName = item.ifString();
            auto layer = layerName ? fromRawValue<LayerKind>(*layerName) : std::nullopt;
            if (!layer) {
                throw AgentFailure("layer isn't one of the allowed values.");
            }
            chosen.insert(*layer);
        }
    } else {
        throw AgentFailure("Use everything, clean, overlay, backdrop, or a list of layers.");
    }
    // Catches an empty list as well as a preset that expands to nothing.
    if (chosen.empty()) {
        throw AgentFailure("A picture must show at least one layer.");
    }
    return {chosen.begin(), chosen.end()};
}

// A display's id, or the id of the one connected display with that name. An id that is not
// connected now is kept, so a display can be set up before it is plugged in.
std::string displayID(const JSONValue* value, const std::vector<DisplayInfo>& displays)
{
    std::string text = AgentReaders::text(value, "display id");
    // An exact id wins before names are looked at, so a display whose name happens to equal
    // another display's id can't take its place.
    if (std::any_of(displays.begin(), displays.end(), [&](const DisplayInfo& display) { return display.id == text; })) {
        return text;
    }
    const DisplayInfo* found = nullptr;
    for (const DisplayInfo& display : displays) {
        if (sameIgnoringCase(display.name, text)) {
            // Two displays of the same model can share a name. Picking the first would depend on
            // list order, so the second match refuses and asks for an id.
            if (found) {
                throw AgentFailure("More than one display is called " + text + ". Use its id from list_displays.");
            }
            found = &display;
        }
    }
    return found ? found->id : text;
}

ScreenDestination screenDestination(const JSONValue& value, const std::vector<DisplayInfo>& displays)
{
    const JSONValue* type = member(value, "type");
    const std::string* word = type ? type->ifString() : nullptr;
    const JSONValue* id = member(value, "id");
    // The id rule depends on the type: display and ndi require one, placeholder refuses one. Only
    // the form of an NDI id is checked here; whether such a feed exists is left to
    // validateOutputConfiguration, which sees the finished setup.
    if (word && *word == "display") {
        if (!id) {
            throw AgentFailure("A display destination needs an id.");
        }
        return ScreenDestination::display(displayID(id, displays));
    }
    if (word && *word == "ndi") {
        if (!id) {
            throw AgentFailure("An NDI destination needs a feed id.");
        }
        return ScreenDestination::ndi(outputUUID(id, "NDI destination id"));
    }
    if (word && *word == "placeholder") {
        if (id) {
            throw AgentFailure("A placeholder has no connection id.");
        }
        return ScreenDestination::placeholder();
    }
    throw AgentFailure("A screen destination must be display, ndi, or placeholder.");
}

// "look_id", "shows" and "lyric_lines" of an element; a screen that leaves its look keeps showing
// what the look showed, then takes what the element gives.
void applyScreenLook(const JSONValue& element, LogicalScreen& screen, const OutputSetup& outputs)
{
    const JSONValue* shows = member(element, "shows");
    const JSONValue* lyrics = member(element, "lyric_lines");
    const JSONValue* look = member(element, "look_id");
    // The mere presence of shows or lyric_lines makes the look custom, whatever their value. A
    // null look_id isn't a look name but a request to leave the look, so it may stand beside
    // custom settings.
    const bool custom = shows || lyrics;
    const bool namesLook = look && !look->isNull();
    if (custom && namesLook) {
        throw AgentFailure("Give a screen's look_id or its custom shows/lyric_lines, not both.");
    }
    // The look's picture is copied into the screen before lookID is cleared. Without the copy, a
    // screen given only lyric_lines would fall back to whatever layers it had stored itself
    // instead of keeping those of its look.
    if (custom || (look && look->isNull())) {
        OutputLook shown = outputs.resolvedLook(screen);
        screen.layers = shown.layers;
        screen.lyricLines = shown.lyricLines;
        screen.lookID.reset();
    }
    if (shows) {
        screen.layers = outputLayers(*shows);
    }
    if (lyrics) {
        auto lines = lyrics->intValue();
        // Zero, a negative number or a value that isn't a whole number clears the limit: 2 is
        // stored as 2, while 0 and -1 both become no value.
        screen.lyricLines = lines && *lines > 0 ? lines : std::nullopt;
    }
    // The id isn't looked up among the looks here; validateOutputConfiguration refuses a screen
    // whose look is missing.
    if (namesLook) {
        screen.lookID = outputUUID(look, "look id");
    }
}

// One element of "looks", read against the looks saved before this call.
OutputLook readLook(const JSONValue& element, const std::vector<OutputLook>& saved)
{
    // The name is read first and is needed even when an id is given, since it is also the key for
    // finding a saved look below.
    std::string name = AgentReaders::text(member(element, "name"), "look name");
    std::optional<UUID> id;
    // A given id decides which look is meant, which allows a rename. Without one, a saved look of
    // the same name lends its id, so screens that refer to that look stay connected. Otherwise the
    // look is new and gets a random id.
    if (const JSONValue* given = member(element, "id")) {
        id = outputUUID(given, "look id");
    } else {
        auto named = std::find_if(saved.begin(), saved.end(), [&](const OutputLook& look) { return sameIgnoringCase(look.name, name); });
        id = named != saved.end() ? named->id : UUID::random();
    }
    OutputLook look;
    look.id = *id;
    look.layers = defaultLayers();
    // A saved look replaces the defaults whole, so fields the element leaves out keep their saved
    // values. An id that matches no saved look is still used, for a new look with default layers.
    if (auto existing = std::find_if(saved.begin(), saved.end(), [&](const OutputLook& l) { return l.id == *id; });
        existing != saved.end()) {
        look = *existing;
    }
    // Set after the copy from the saved look, which would otherwise bring the old name back.
    look.name = name;
    if (const JSONValue* shows = member(element, "shows")) {
        look.layers = outputLayers(*shows);
    }
    if (const JSONValue* lyrics = member(element, "lyric_lines")) {
        look.lyricLines = lyrics->intValue();
    }
    return look;
}

LogicalScreen newScreen(std::string id, std::string name, ScreenRole role, ScreenDestination destination)
{
    LogicalScreen screen;
    screen.id = std::move(id);
    screen.name = std::move(name);
    screen.role = role;
    screen.destination = std::move(destination);
    screen.layers = defaultLayers();
    return screen;
}

// The older display fields, read back from the logical screens.
void syncLegacyScreenConnections(OutputSetup& outputs)
{
    // All three fields are cleared first because the loop only adds: a display no screen uses any
    // more must not linger in them.
    outputs.audienceDisplayIDs.clear();
    outputs.confidenceDisplayID.reset();
    outputs.audienceWindowForTesting = false;
    for (const LogicalScreen& screen : outputs.screens) {
        const auto* display = screen.destination.asDisplay();
        if (!display) {
            continue;
        }
        // The test window has its own flag and is kept out of the audience display list, although
        // its screen carries a display destination like the others.
        if (display->displayID == testWindowDisplayID) {
            outputs.audienceWindowForTesting = true;
        } else if (screen.role == ScreenRole::audience) {
            outputs.audienceDisplayIDs.push_back(display->displayID);
        }
        // There is room for one stage display, so the first stage screen in list order that goes
        // to a display fills it and later ones are passed over.
        if (screen.role == ScreenRole::stage && !outputs.confidenceDisplayID) {
            outputs.confidenceDisplayID = display->displayID;
        }
    }
}

// The elements become the complete new list of screens: a previous screen that no element matches
// is dropped. Elements are matched to previous screens so that fields they leave out survive.
void applyLogicalScreens(const JSONValue::Array& elements, OutputSetup& outputs, const std::vector<DisplayInfo>& displays)
{
    // Must come before the copy below, which reads outputs.screens as the state to match against.
    outputs.materializeScreens();
    // This copy stays unchanged while the new list is built and installed. The matching below and
    // the later check for feeds that kept their screen both need the state from before the call.
    const std::vector<LogicalScreen> previous = outputs.screens;
    std::vector<LogicalScreen> screens;
    for (const JSONValue& element : elements) {
        std::optional<ScreenDestination> destination;
        if (const JSONValue* given = member(element, "destination")) {
            destination = screenDestination(*given, displays);
        }
        std::optional<std::string> id;
        if (const JSONValue* given = member(element, "id")) {
            id = AgentReaders::text(given, "screen id");
        }
        // A given id settles the match alone, and an unknown id makes a new screen carrying it.
        // Without an id, the screen that already has the same destination is taken. Placeholders
        // are left out because several screens can share that destination, which would then
        // identify none of them.
        auto match = std::find_if(previous.begin(), previous.end(), [&](const LogicalScreen& screen) {
            if (id) {
                return screen.id == *id;
            }
            return destination && destination->kind() != ScreenDestination::Case::placeholder && screen.destination == *destination;
        });
        const bool isNew = match == previous.end();
        // Two elements can match the same previous screen, for instance when both name one display
        // and neither has an id. Both then carry the same screen id, and
        // validateOutputConfiguration refuses the setup.
        LogicalScreen screen = isNew ? newScreen(id.value_or(UUID::random().string()), "", ScreenRole::audience,
                                                 ScreenDestination::placeholder())
                                     : *match;
        // The role is read before the name because a new, unnamed screen is named after its final
        // role. An existing screen keeps its name even when its role changes.
        if (const JSONValue* role = member(element, "role")) {
            screen.role = AgentReaders::choice<ScreenRole>(role, "screen role");
        }
        if (const JSONValue* name = member(element, "name")) {
            screen.name = AgentReaders::text(name, "screen name");
        } else if (isNew) {
            screen.name = std::string(QRVNLiveModel::name(screen.role));
        }
        if (destination) {
            screen.destination = *destination;
        }
        // Works on the screen taken from the previous list, so its old look is resolved against
        // outputs.looks, which setScreens has already replaced when the call carried looks.
        applyScreenLook(element, screen, outputs);
        screens.push_back(std::move(screen));
    }
    outputs.screens = std::move(screens);

    // A feed newly given to a screen mirrors it; one whose screen kept it keeps its source.
    for (const LogicalScreen& screen : outputs.screens) {
        const auto* ndi = screen.destination.asNDI();
        if (!ndi) {
            continue;
        }
        auto feed = std::find_if(outputs.feeds.begin(), outputs.feeds.end(),
                                 [&](const NetworkFeed& f) { return f.id == ndi->feedID; });
        // Kept means that both the screen id and its destination are unchanged. If feed F moves
        // from screen A to screen B, no previous screen has B's id with F as destination, so F's
        // source becomes B. If A still has F, a source chosen earlier stays.
        bool kept = std::any_of(previous.begin(), previous.end(), [&](const LogicalScreen& before) {
            return before.id == screen.id && before.destination == screen.destination;
        });
        if (feed != outputs.feeds.end() && !kept) {
            feed->source = NetworkFeedSource::screen(screen.id);
        }
    }
    // Runs last because it derives the older fields from the finished list of screens.
    syncLegacyScreenConnections(outputs);
}

// Handles screens, speaker_display and test_window independently; one that is absent leaves its
// part as it was. The older fields are written in any case, while outputs.screens is changed only
// when logical screens are in use.
void applyLegacyScreens(const JSONValue& arguments, OutputSetup& outputs, const std::vector<DisplayInfo>& displays)
{
    // Taken before anything is removed. The helper below searches this snapshot, so a screen
    // erased from outputs.screens can still be put back with its id, name and look.
    const std::vector<LogicalScreen> current = outputs.effectiveScreens();
    const bool logical = outputs.usesLogicalScreens;
    // The role is part of the match, so an audience screen and a stage screen on the same display
    // aren't mistaken for each other.
    auto existing = [&](ScreenRole role, const std::string& displayID) -> std::optional<LogicalScreen> {
        for (const LogicalScreen& screen : current) {
            const auto* display = screen.destination.asDisplay();
            if (screen.role == role && display && display->displayID == displayID) {
                return screen;
            }
        }
        return std::nullopt;
    };
    // Without a display id this erases the role's screens on all displays; with one, only those on
    // that display. Screens that go to an NDI feed or are placeholders stay, since the older
    // settings can't describe them.
    auto removeDisplayScreens = [&](ScreenRole role, std::optional<std::string_view> onlyDisplay) {
        std::erase_if(outputs.screens, [&](const LogicalScreen& screen) {
            const auto* display = screen.destination.asDisplay();
            return screen.role == role && display && (!onlyDisplay || display->displayID == *onlyDisplay);
        });
    };

    const JSONValue* screensValue = member(arguments, "screens");
    if (const auto* elements = screensValue ? screensValue->arrayValue() : nullptr) {
        std::vector<std::string> ids;
        std::vector<LogicalScreen> made;
        for (std::size_t index = 0; index < elements->size(); ++index) {
            const JSONValue& element = (*elements)[index];
            std::string id = displayID(member(element, "display"), displays);
            ids.push_back(id);
            // A screen already on this display is reused with its name. Otherwise a new one is
            // named by its place in the list, counted from one: the element at index 0 becomes
            // "Audience 1".
            LogicalScreen screen = existing(ScreenRole::audience, id)
                                       .value_or(newScreen(id, "Audience " + std::to_string(index + 1), ScreenRole::audience,
                                                           ScreenDestination::display(id)));
            applyScreenLook(element, screen, outputs);
            // The same settings are also stored under the display id, because the screen made here
            // is used only when logical screens are on.
            if (const JSONValue* shows = member(element, "shows")) {
                auto chosen = outputLayers(*shows);
                outputs.setLayers(LayerSet(chosen.begin(), chosen.end()), id);
            }
            if (const JSONValue* lyrics = member(element, "lyric_lines")) {
                auto lines = lyrics->intValue();
                outputs.setLyricLines(lines && *lines > 0 ? lines : std::nullopt, id);
            }
            made.push_back(std::move(screen));
        }
        outputs.audienceDisplayIDs = std::move(ids);
        // The old audience display screens go before the new ones are added. Adding without
        // removing would leave a display connected twice, which validateOutputConfiguration
        // refuses.
        if (logical) {
            removeDisplayScreens(ScreenRole::audience, std::nullopt);
            outputs.screens.insert(outputs.screens.end(), made.begin(), made.end());
        }
    }

    // Empty text disconnects the speaker display, any other text chooses one, and a value that
    // isn't text changes nothing.
    if (const JSONValue* speaker = member(arguments, "speaker_display"); speaker && speaker->ifString()) {
        std::optional<std::string> id;
        if (!speaker->ifString()->empty()) {
            id = displayID(speaker, displays);
        }
        outputs.confidenceDisplayID = id;
        if (logical) {
            removeDisplayScreens(ScreenRole::stage, std::nullopt);
            if (id) {
                outputs.screens.push_back(
                    existing(ScreenRole::stage, *id).value_or(newScreen(*id, "Stage", ScreenRole::stage, ScreenDestination::display(*id))));
            }
        }
    }

    const JSONValue* testWindow = member(arguments, "test_window");
    if (auto on = testWindow ? testWindow->boolValue() : std::nullopt) {
        outputs.audienceWindowForTesting = *on;
    }
    // A new list of screens can also change whether the test window is needed, so this runs for
    // either argument. The window's screen is removed first and then put back if wanted, which
    // keeps it from counting as an audience display in the check below.
    if (logical && (screensValue || testWindow)) {
        removeDisplayScreens(ScreenRole::audience, testWindowDisplayID);
        // The test window stands in only while no audience screen goes to a display.
        bool audienceOnDisplay = std::any_of(outputs.screens.begin(), outputs.screens.end(), [](const LogicalScreen& screen) {
            return screen.role == ScreenRole::audience && screen.destination.asDisplay();
        });
        // With test_window true and one audience screen on a display, the flag stays on but no
        // window screen is added. Once a later call empties the screens list, the flag still
        // stands and the window's screen appears.
        if (!audienceOnDisplay && outputs.audienceWindowForTesting) {
            const std::string id(testWindowDisplayID);
            outputs.screens.push_back(existing(ScreenRole::audience, id)
                                          .value_or(newScreen(id, "Audience test window", ScreenRole::audience,
                                                              ScreenDestination::display(id))));
        }
    }
}

// One element of "feeds": a current feed changed, or a new one.
NetworkFeed buildFeed(const JSONValue& element, const std::vector<NetworkFeed>& current, std::set<std::string>& names,
                      std::set<UUID>& ids)
{
    std::string name = AgentReaders::text(member(element, "name"), "feed name");
    // The set is shared by all elements of one call and holds lowercased names, so "Main" and
    // "main" in the same list are refused.
    if (!names.insert(QRVNSupport::Unicode::lowercased(name)).second) {
        throw AgentFailure("Each NDI output needs a different name: " + name + " is repeated.");
    }
    // The random id stands only for a feed that gives no id and whose name matches no current
    // feed. A given id wins over the name, which is how a feed is renamed without losing its
    // identity.
    UUID id = UUID::random();
    if (const JSONValue* given = member(element, "id")) {
        id = outputUUID(given, "NDI feed id");
    } else if (auto named = std::find_if(current.begin(), current.end(), [&](const NetworkFeed& feed) { return sameIgnoringCase(feed.name, name); });
               named != current.end()) {
        id = named->id;
    }
    // Different names can still lead to one feed: the first element gives feed X's id with a new
    // name, and the second gives X's current name without an id. Both resolve to X, and the second
    // is refused here.
    if (!ids.insert(id).second) {
        throw AgentFailure("An NDI feed id was listed more than once.");
    }
    // Starting from the current feed means that each setting the element leaves out keeps its
    // value.
    auto existing = std::find_if(current.begin(), current.end(), [&](const NetworkFeed& feed) { return feed.id == id; });
    NetworkFeed feed = existing != current.end()
                           ? *existing
                           : NetworkFeed(id, name, LayerSet(defaultLayers().begin(), defaultLayers().end()), false, 30, 1920, 1080, std::nullopt);
    // An existing feed still carries its old name at this point, so the new one is written over
    // it.
    feed.name = name;

    const JSONValue* preset = member(element, "preset");
    const JSONValue* layerList = member(element, "layers");
    if (preset && layerList) {
        throw AgentFailure("Give preset or layers for an NDI feed, not both.");
    }
    if (preset || layerList) {
        feed.layers = outputLayers(preset ? *preset : *layerList);
    }
    const JSONValue* transparentValue = member(element, "transparent");
    std::optional<bool> transparent = transparentValue ? transparentValue->boolValue() : std::nullopt;
    if (transparent) {
        feed.setTransparent(*transparent);
    }
    if (const JSONValue* sound = member(element, "sound")) {
        if (auto on = sound->boolValue()) {
            // Sound is stored as true or as no value, so switching it off clears the field rather
            // than storing false.
            feed.sendsSound = *on ? std::optional<bool>(true) : std::nullopt;
        }
    }
    if (const JSONValue* alpha = member(element, "alpha_mode")) {
        NDIAlphaMode mode = AgentReaders::choice<NDIAlphaMode>(alpha, "alpha_mode");
        // The two settings disagree when transparent is true with mode off, or false with any
        // other mode; in both cases the two sides are equal. The test uses only what this call
        // gives, so alpha_mode alone can change a feed whatever its earlier transparency.
        if (transparent && *transparent == (mode == NDIAlphaMode::off)) {
            throw AgentFailure("transparent and alpha_mode disagree for " + name + ".");
        }
        // Written after setTransparent, so an explicit mode has the last word over what that call
        // chose.
        feed.alphaMode = mode;
    }
    // A value that isn't a whole number leaves the size as it was. Ranges and even width aren't
    // checked here but in validateOutputConfiguration.
    if (auto width = member(element, "width") ? member(element, "width")->intValue() : std::nullopt) {
        feed.width = *width;
    }
    if (auto height = member(element, "height") ? member(element, "height")->intValue() : std::nullopt) {
        feed.height = *height;
    }
    // 0 stands for no whole rate given: no rate rounds to it.
    const std::int64_t fps = member(element, "fps") ? member(element, "fps")->intValue().value_or(0) : 0;
    if (fps != 0) {
        feed.setFramesPerSecond(fps);
    }
    if (const JSONValue* ratio = member(element, "frame_rate")) {
        auto part = [&](std::string_view key) {
            const JSONValue* value = member(*ratio, key);
            // A missing or non-whole part is read as 0 and left for isValid to judge.
            return value ? value->intValue().value_or(0) : 0;
        };
        VideoFrameRate rate(part("numerator"), part("denominator"));
        if (!rate.isValid()) {
            throw AgentFailure("The frame_rate ratio for " + name + " must be from 1–120 frames per second.");
        }
        // An otherwise unused feed serves to turn the exact ratio into whole frames per second, so
        // it can be compared with fps. Given fps 30 with the ratio 60/1, the values are 30 and 60
        // and the call is refused.
        NetworkFeed rounded;
        rounded.frameRate = rate;
        if (fps != 0 && fps != rounded.framesPerSecond()) {
            throw AgentFailure("fps and frame_rate disagree for " + name + ".");
        }
        // The exact ratio replaces the rate that fps set above, so a fractional rate isn't lost to
        // the whole number.
        feed.frameRate = rate;
    }
    if (const JSONValue* lyrics = member(element, "lyric_lines")) {
        feed.lyricLines = lyrics->intValue();
    }
    // The source is either one of two words or an object with a screen id. The id isn't looked up
    // yet, because the screen may only be created by screensForFeeds after all feeds are read.
    if (const JSONValue* source = member(element, "source")) {
        const std::string* word = source->ifString();
        if (word && *word == "audience") {
            feed.source = NetworkFeedSource::audience();
        } else if (word && *word == "stage") {
            feed.source = NetworkFeedSource::stage();
        } else {
            feed.source = NetworkFeedSource::screen(AgentReaders::text(member(*source, "screen"), "source screen id"));
        }
    }
    return feed;
}

// With logical screens a feed is used only through a screen: a removed feed's screen is left as a
// placeholder, and a feed without a screen gets one (its old placeholder when there is one).
void screensForFeeds(OutputSetup& outputs, const JSONValue::Array& elements)
{
    auto isFeed = [&](const UUID& id) {
        return std::any_of(outputs.feeds.begin(), outputs.feeds.end(), [&](const NetworkFeed& feed) { return feed.id == id; });
    };
    for (LogicalScreen& screen : outputs.screens) {
        // The screen keeps its id, name and look and loses only its connection, so a feed that
        // returns can take it up again.
        if (const auto* ndi = screen.destination.asNDI(); ndi && !isFeed(ndi->feedID)) {
            screen.destination = ScreenDestination::placeholder();
        }
    }
    for (std::size_t index = 0; index < outputs.feeds.size(); ++index) {
        NetworkFeed& feed = outputs.feeds[index];
        const ScreenDestination destination = ScreenDestination::ndi(feed.id);
        // A feed that already has a screen is skipped with its source untouched, so this loop adds
        // no second screen for it.
        if (std::any_of(outputs.screens.begin(), outputs.screens.end(),
                        [&](const LogicalScreen& screen) { return screen.destination == destination; })) {
            continue;
        }
        const std::string idText = feed.id.string();
        // A screen made here has the feed's id as its own id. When the feed is removed the screen
        // becomes a placeholder with that id, and when the feed comes back under the same id it is
        // found and reconnected with its old look.
        auto placeholder = std::find_if(outputs.screens.begin(), outputs.screens.end(), [&](const LogicalScreen& screen) {
            return screen.id == idText && screen.destination.kind() == ScreenDestination::Case::placeholder;
        });
        if (placeholder != outputs.screens.end()) {
            placeholder->destination = destination;
        } else {
            // A feed that shows the stage picture gets a stage screen, any other a stream screen.
            // The feed's layers and lyric lines are copied so that the new screen starts with the
            // picture the feed was given.
            LogicalScreen screen = newScreen(idText, feed.name,
                                             feed.source.kind() == NetworkFeedSource::Case::stage ? ScreenRole::stage : ScreenRole::stream,
                                             destination);
            screen.layers = feed.layers;
            screen.lyricLines = feed.lyricLines;
            outputs.screens.push_back(std::move(screen));
        }
        // This index serves both lists, since setNetworkFeeds builds one feed per element in the
        // same order. A source the element states is respected; otherwise the newly connected feed
        // mirrors its screen.
        if (!member(elements[index], "source")) {
            feed.source = NetworkFeedSource::screen(idText);
        }
    }
}

// Picture settings given for a feed that mirrors a screen belong to that screen.
void settleMirroredSettings(OutputSetup& outputs, std::size_t index, const JSONValue& element)
{
    NetworkFeed& feed = outputs.feeds[index];
    // A feed with source audience uses its own layers, which buildFeed has already set. The stage
    // picture has no per-feed settings, so giving them is refused rather than ignored.
    switch (feed.source.kind()) {
    case NetworkFeedSource::Case::audience:
        return;
    case NetworkFeedSource::Case::stage:
        throw AgentFailure("NDI feed " + feed.name + " uses the stage picture; its preset, layers, and lyric_lines do not apply.");
    case NetworkFeedSource::Case::screen:
        break;
    }
    const std::string sourceID = feed.source.asScreen()->screenID;
    const auto effective = outputs.effectiveScreens();
    const ScreenDestination destination = ScreenDestination::ndi(feed.id);
    auto feeding = std::find_if(effective.begin(), effective.end(),
                                [&](const LogicalScreen& screen) { return screen.destination == destination; });
    // The settings may pass to a screen only when that same screen outputs to this feed and isn't
    // a stage screen. If feed F mirrors screen A but is connected to screen B, changing A through
    // F would alter another output's picture, so the call is refused.
    if (feeding == effective.end() || feeding->id != sourceID || feeding->role == ScreenRole::stage) {
        throw AgentFailure("NDI feed " + feed.name +
                           " mirrors a screen. Edit that screen's look, or choose source audience before setting feed layers or lyric_lines.");
    }
    // Without logical screens there is no stored screen to change, and the values buildFeed put on
    // the feed stand.
    if (!outputs.usesLogicalScreens) {
        return;
    }
    auto stored = std::find_if(outputs.screens.begin(), outputs.screens.end(),
                               [&](const LogicalScreen& screen) { return screen.id == sourceID; });
    if (stored == outputs.screens.end()) {
        return;
    }
    JSONValue::Object settings;
    // At most one of preset and layers is present, because buildFeed refuses both. Either is
    // passed on under the name "shows" that applyScreenLook reads.
    if (const JSONValue* shows = member(element, "preset") ? member(element, "preset") : member(element, "layers")) {
        settings["shows"] = *shows;
    }
    if (const JSONValue* lyrics = member(element, "lyric_lines")) {
        settings["lyric_lines"] = *lyrics;
    }
    // Going through applyScreenLook also detaches the screen from a saved look, so the look itself
    // and other screens using it don't change.
    applyScreenLook(JSONValue(std::move(settings)), *stored, outputs);
    // The feed takes the screen's final values, so both agree even on what the element left out,
    // such as the layers when only lyric_lines was given.
    feed.layers = stored->layers;
    feed.lyricLines = stored->lyricLines;
}

} // namespace

// Looks are checked first, since the screen checks rely on the collected look ids, and the check
// of feed sources in turn relies on the collected screen ids. The first broken rule throws; the
// setup itself is only read.
void AgentService::validateOutputConfiguration(const OutputSetup& outputs)
{
    constexpr const char* looksSentence = "Saved looks need unique ids and names.";
    std::set<UUID> lookIDs;
    for (const OutputLook& look : outputs.looks) {
        if (!lookIDs.insert(look.id).second) {
            throw AgentFailure(looksSentence);
        }
    }
    std::set<std::string> lookNames;
    for (const OutputLook& look : outputs.looks) {
        // Names are compared lowercased because readLook finds a look by name without regard to
        // case; two looks differing only in case would be ambiguous.
        if (!lookNames.insert(QRVNSupport::Unicode::lowercased(look.name)).second) {
            throw AgentFailure(looksSentence);
        }
    }

    auto isFeed = [&](const UUID& id) {
        return std::any_of(outputs.feeds.begin(), outputs.feeds.end(), [&](const NetworkFeed& feed) { return feed.id == id; });
    };
    std::set<std::string> screenIDs;
    std::set<std::string> usedDisplays;
    std::set<UUID> usedFeeds;
    // The effective screens are checked rather than the stored list, so the same rules cover
    // setups with and without logical screens.
    for (const LogicalScreen& screen : outputs.effectiveScreens()) {
        if (!screenIDs.insert(screen.id).second) {
            throw AgentFailure("A screen id was listed twice.");
        }
        if (outputs.resolvedLook(screen).layers.empty()) {
            throw AgentFailure("Screen " + screen.name + " must show at least one layer.");
        }
        if (screen.lookID && !lookIDs.contains(*screen.lookID)) {
            throw AgentFailure("Screen " + screen.name + " refers to a missing look.");
        }
        bool repeated = false;
        // Displays and feeds are tracked in separate sets, and a placeholder enters neither, so
        // several screens may be placeholders at once.
        if (const auto* display = screen.destination.asDisplay()) {
            repeated = !usedDisplays.insert(display->displayID).second;
        } else if (const auto* ndi = screen.destination.asNDI()) {
            if (!isFeed(ndi->feedID)) {
                throw AgentFailure("Screen " + screen.name + " refers to a missing NDI feed.");
            }
            repeated = !usedFeeds.insert(ndi->feedID).second;
        }
        if (repeated) {
            throw AgentFailure("Each display or NDI feed can be connected to only one logical screen.");
        }
    }
    for (const NetworkFeed& feed : outputs.feeds) {
        // The even width is tested here on its own: 1920 passes, 1921 is refused.
        if (!feed.hasValidFormat() || feed.width % 2 != 0 || feed.layers.empty()) {
            throw AgentFailure("NDI feed " + feed.name +
                               " needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120.");
        }
    }
    for (const NetworkFeed& feed : outputs.effectiveFeeds()) {
        if (const auto* source = feed.source.asScreen(); source && !screenIDs.contains(source->screenID)) {
            throw AgentFailure("NDI feed " + feed.name + " refers to a missing source screen: " + source->screenID + ".");
        }
    }
}

AgentService::Outcome AgentService::setScreens(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
    OutputSetup outputs = host.show()->outputs;
    const std::vector<DisplayInfo> displays = host.agentDisplays();
    // An empty object would otherwise pass through as an edit that changes nothing; the refusal
    // tells the caller what can be given.
    const auto* given = arguments.objectValue();
    if (!given || given->empty()) {
        throw AgentFailure("Give screens, logical_screens, looks, speaker_display, or test_window.");
    }
    const JSONValue* logical = member(arguments, "logical_screens");
    // Both forms write the same screens and display fields, so together their result would depend
    // on which is applied first.
    if (logical && (member(arguments, "screens") || member(arguments, "speaker_display") || member(arguments, "test_window"))) {
        throw AgentFailure("Use logical_screens separately from the legacy display settings.");
    }
    // Looks are replaced before screens are read, so a screen in the same call can use a look that
    // call adds. The list is complete: a look left out is gone, and validateOutputConfiguration
    // refuses the call if a screen still refers to it.
    if (const JSONValue* looks = member(arguments, "looks"); looks && looks->arrayValue()) {
        std::vector<OutputLook> read;
        for (const JSONValue& element : *looks->arrayValue()) {
            read.push_back(readLook(element, outputs.looks));
        }
        outputs.looks = std::move(read);
    }
    if (const auto* elements = logical ? logical->arrayValue() : nullptr) {
        applyLogicalScreens(*elements, outputs, displays);
    } else {
        // A call with only looks also comes here and passes through unchanged, because none of the
        // older arguments is present.
        applyLegacyScreens(arguments, outputs, displays);
    }
    validateOutputConfiguration(outputs);
    apply(host, ShowEdit::setOutputs(outputs));
    // The summary is taken from the show after the edit, and the local copy serves only if there
    // is no show by then.
    auto show = host.show();
    return screensSummary(show ? show->outputs : outputs, displays);
}

AgentService::Outcome AgentService::setNetworkFeeds(Request& request)
{
    AgentHost& host = *request.host;
    OutputSetup outputs = host.show()->outputs;
    // Each element is read against this copy of the feeds from before the call, so the result
    // doesn't depend on what earlier elements changed.
    const std::vector<NetworkFeed> current = outputs.feeds;
    const JSONValue* list = member(request.arguments, "feeds");
    const JSONValue::Array none;
    const JSONValue::Array& elements = list && list->arrayValue() ? *list->arrayValue() : none;

    std::set<std::string> names;
    std::set<UUID> ids;
    std::vector<NetworkFeed> built;
    for (const JSONValue& element : elements) {
        built.push_back(buildFeed(element, current, names, ids));
    }
    // The built list replaces all feeds, so a current feed that no element names is removed. It
    // keeps the order of the elements, which the steps below rely on when they share an index.
    outputs.feeds = std::move(built);
    if (outputs.usesLogicalScreens) {
        screensForFeeds(outputs, elements);
    }
    // Must follow screensForFeeds: a new feed given a preset needs its screen and its mirrored
    // source in place, or settleMirroredSettings would find no screen feeding it and refuse.
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const JSONValue& element = elements[index];
        if (member(element, "preset") || member(element, "layers") || member(element, "lyric_lines")) {
            settleMirroredSettings(outputs, index, element);
        }
    }
    validateOutputConfiguration(outputs);
    apply(host, ShowEdit::setOutputs(outputs));
    JSONValue::Array feeds;
    for (const NetworkFeed& feed : outputs.feeds) {
        feeds.push_back(networkFeedSummary(feed));
    }
    return JSONValue::object({{"feeds", std::move(feeds)}});
}

} // namespace QRVNLiveAgent
