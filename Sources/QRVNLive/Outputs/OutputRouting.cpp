/*
 * Turns a show's output setup into the names, menu rows and status lines of the outputs page, and
 * builds the changed setup for each edit made there. Most edits are pure functions that take an
 * OutputSetup by value and return a changed copy. The actions that take the app model read the
 * current show, run one such function and submit the whole setup as a single edit. Functions that
 * only read go through effectiveScreens(), while those that change the screen list call
 * materializeScreens() before they search or alter outputs.screens.
 */
#include "QRVNLive/Outputs/OutputRouting.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>

namespace QRVNLive {

using QRVNLiveModel::LayerSet;
using QRVNLiveModel::NetworkFeedSource;
using QRVNLiveModel::OutputHealth;
using QRVNSupport::UUID;

// Returns a copy, so a caller can change it without touching the show. With no show open it is a
// default setup, which spares callers a separate null case.
OutputSetup currentOutputs(const AppModel& model) {
    const auto& show = model.currentShow();
    return show ? show->outputs : OutputSetup();
}

// Plain equality is tried first and spares the normalisation. NFC then makes an accented letter
// typed as one code point equal to the same letter built from a base and a combining accent. Case
// still counts, so "Lobby" and "lobby" are different names.
bool sameName(const std::string& a, const std::string& b) {
    return a == b || QRVNSupport::Unicode::normalizedNFC(a) == QRVNSupport::Unicode::normalizedNFC(b);
}

// MARK: presentation

std::string OutputRoutingPresentation::name(const std::string& outputID, const OutputSetup& outputs) {
    for (const auto& screen : outputs.effectiveScreens()) {
        if (screen.id == outputID) {
            return screen.name;
        }
    }
    // Reached when no effective screen has the id, as when a feed or a default route still refers
    // to a screen that was removed.
    return std::string(unavailableOutput);
}

std::string OutputRoutingPresentation::roleName(ScreenRole role) {
    switch (role) {
    case ScreenRole::audience: return "Audience";
    case ScreenRole::stage: return "Stage Display";
    case ScreenRole::stream: return "Stream";
    case ScreenRole::lobby: return "Lobby";
    }
    // The switch has no default label, so a compiler can warn when a role is added without a name.
    // This line covers a value outside the listed roles.
    return "Audience";
}

// A saved destination is kept even when its display or feed can't be found, and the text then says
// it is unavailable instead of calling the screen a placeholder. Only a destination that is
// neither a display nor NDI reads as a placeholder.
std::string OutputRoutingPresentation::connection(const LogicalScreen& screen, const OutputSetup& outputs,
                                                  const std::vector<DisplayInfo>& displays) {
    if (const auto* display = screen.destination.asDisplay()) {
        // The test window has a reserved display id and is answered before the list of displays is
        // searched, so it needs no entry there.
        if (display->displayID == QRVNLiveModel::testWindowDisplayID) {
            return "Local test window";
        }
        for (const auto& info : displays) {
            if (info.id == display->displayID) {
                return "Display · " + info.name;
            }
        }
        return "Saved display · unavailable";
    }
    if (const auto* ndi = screen.destination.asNDI()) {
        for (const auto& feed : outputs.feeds) {
            if (feed.id == ndi->feedID) {
                return "NDI® · " + feed.name;
            }
        }
        return "Saved NDI® output · unavailable";
    }
    return "Placeholder · not sending";
}

// MARK: actions

std::string OutputRoutingActions::uniqueName(const std::string& base, const std::function<bool(const std::string&)>& taken) {
    // The number is added to the base and not to the last candidate. With "Lobby" and "Lobby 2"
    // taken, the tries are "Lobby", "Lobby 2" and "Lobby 3", not "Lobby 2 3". The loop ends only
    // when taken() returns false, so the test must refuse a finite set of names.
    std::string candidate = base;
    for (std::int64_t n = 2; taken(candidate); ++n) {
        candidate = base + " " + std::to_string(n);
    }
    return candidate;
}

namespace {

// The pointer leads into outputs.screens and is valid only until that vector grows, shrinks or is
// moved. Null means no stored screen has the id.
LogicalScreen* storedScreen(OutputSetup& outputs, const std::string& id) {
    const auto found = std::find_if(outputs.screens.begin(), outputs.screens.end(),
                                    [&](const LogicalScreen& screen) { return screen.id == id; });
    return found == outputs.screens.end() ? nullptr : &*found;
}

// The edit carries the complete setup and not a difference, so it must be built from the show's
// current outputs.
void submit(AppModel& model, OutputSetup outputs) { model.edit(QRVNLiveModel::ShowEdit::setOutputs(std::move(outputs))); }

} // namespace

// The change is applied to the stored screen and not to the caller's copy, which may be older, so
// other fields keep the values the show holds now. The caller's copy is used only when the id
// isn't stored: it is changed and appended, so the edit is not lost.
OutputSetup OutputRoutingActions::editedScreen(OutputSetup outputs, const LogicalScreen& screen, const ScreenChange& change) {
    outputs.materializeScreens();
    if (auto* stored = storedScreen(outputs, screen.id)) {
        change(*stored);
    } else {
        LogicalScreen added = screen;
        change(added);
        outputs.screens.push_back(std::move(added));
    }
    return outputs;
}

// A second lobby screen becomes "Lobby 2". The new screen starts as a placeholder, so it takes no
// display or feed from another screen, and it has the default layers.
OutputSetup OutputRoutingActions::addedScreen(OutputSetup outputs, ScreenRole role, const std::string& newID) {
    outputs.materializeScreens();
    const std::string name = uniqueName(OutputRoutingPresentation::roleName(role), [&](const std::string& candidate) {
        return std::any_of(outputs.screens.begin(), outputs.screens.end(),
                           [&](const LogicalScreen& screen) { return screen.name == candidate; });
    });
    outputs.screens.emplace_back(newID, name, role, ScreenDestination::placeholder(), QRVNLiveModel::defaultLayers(),
                                 std::nullopt, std::nullopt);
    return outputs;
}

// The feed and the screen's destination change in the same returned setup, so no submitted edit
// has the screen pointing at a feed that doesn't exist yet. The feed's source is this screen, so
// it carries the screen's own look from the start.
OutputSetup OutputRoutingActions::createdFeed(OutputSetup outputs, const LogicalScreen& screen, const UUID& feedID) {
    outputs.materializeScreens();
    const std::string name = uniqueName("Quorvane " + screen.name, [&](const std::string& candidate) {
        return std::any_of(outputs.feeds.begin(), outputs.feeds.end(),
                           [&](const NetworkFeed& feed) { return feed.name == candidate; });
    });
    const auto& all = QRVNLiveModel::defaultLayers();
    outputs.feeds.emplace_back(feedID, name, LayerSet(all.begin(), all.end()), false, 30, 1920, 1080, std::nullopt,
                               NetworkFeedSource::screen(screen.id));
    if (auto* stored = storedScreen(outputs, screen.id)) {
        stored->destination = ScreenDestination::ndi(feedID);
    } else {
        // The screen isn't in the stored list, so the caller's copy is appended with the new
        // destination. Without this the feed would be made but nothing would send to it.
        LogicalScreen added = screen;
        added.destination = ScreenDestination::ndi(feedID);
        outputs.screens.push_back(std::move(added));
    }
    return outputs;
}

// Both ends of the link are set: the feed takes its picture from this screen, and the screen sends
// to the feed. Setting only the destination would leave the feed showing whatever source it had
// before.
OutputSetup OutputRoutingActions::assignedFeed(OutputSetup outputs, const LogicalScreen& screen, const UUID& feedID) {
    outputs.materializeScreens();
    for (auto& feed : outputs.feeds) {
        if (feed.id == feedID) {
            feed.source = NetworkFeedSource::screen(screen.id);
            break;
        }
    }
    // The setup is moved from here, so the feed's source has to be changed before this call.
    return editedScreen(std::move(outputs), screen,
                        [&](LogicalScreen& stored) { stored.destination = ScreenDestination::ndi(feedID); });
}

// Only the screen list changes. A feed source or default route that names the removed screen keeps
// its id, which name() then shows with the unavailable text. An unknown id removes nothing.
OutputSetup OutputRoutingActions::removedScreen(OutputSetup outputs, const std::string& screenID) {
    outputs.materializeScreens();
    std::erase_if(outputs.screens, [&](const LogicalScreen& screen) { return screen.id == screenID; });
    return outputs;
}

// The change runs on a copy, and the show is reached only through the submitted edit. With no show
// open the change isn't run at all. An edit is submitted even when the change altered nothing.
void OutputRoutingActions::editOutputs(AppModel& model, const std::function<void(OutputSetup&)>& change) {
    const auto& show = model.currentShow();
    if (!show) {
        return;
    }
    OutputSetup outputs = show->outputs;
    change(outputs);
    submit(model, std::move(outputs));
}

void OutputRoutingActions::editScreen(const LogicalScreen& screen, AppModel& model, const ScreenChange& change) {
    editOutputs(model, [&](OutputSetup& outputs) { outputs = editedScreen(std::move(outputs), screen, change); });
}

void OutputRoutingActions::addScreen(ScreenRole role, AppModel& model) {
    // The random id is made here and passed in, so addedScreen() gives the same result for the
    // same input. createFeed() does likewise with the feed's id.
    editOutputs(model, [&](OutputSetup& outputs) { outputs = addedScreen(std::move(outputs), role, UUID::random().string()); });
}

void OutputRoutingActions::createFeed(const LogicalScreen& screen, AppModel& model) {
    editOutputs(model, [&](OutputSetup& outputs) { outputs = createdFeed(std::move(outputs), screen, UUID::random()); });
}

void OutputRoutingActions::assignFeed(const LogicalScreen& screen, const UUID& feedID, AppModel& model) {
    editOutputs(model, [&](OutputSetup& outputs) { outputs = assignedFeed(std::move(outputs), screen, feedID); });
}

void OutputRoutingActions::removeScreen(const std::string& screenID, AppModel& model) {
    editOutputs(model, [&](OutputSetup& outputs) { outputs = removedScreen(std::move(outputs), screenID); });
}

// MARK: screen panel

std::optional<std::string> ScreenSettingsLogic::nameRefusal(const std::string& trimmed, const std::string& screenID,
                                                           const OutputSetup& outputs) {
    // The text must already be trimmed, because a name of only spaces would not count as empty
    // here. An empty optional as the result means the name is accepted.
    if (trimmed.empty()) {
        return "Give this screen a name.";
    }
    for (const auto& screen : outputs.effectiveScreens()) {
        // The screen's own id is skipped, so committing its present name again is not refused as a
        // clash.
        if (screen.id != screenID && sameName(screen.name, trimmed)) {
            return "Choose a name different from your other screens.";
        }
    }
    return std::nullopt;
}

// The pointer leads into outputs.feeds, so the setup passed in must outlive it; a temporary would
// leave it dangling. Null means either that the screen doesn't send to NDI or that its feed is no
// longer in the setup.
const NetworkFeed* ScreenSettingsLogic::sentFeed(const LogicalScreen& screen, const OutputSetup& outputs) {
    const auto* ndi = screen.destination.asNDI();
    if (!ndi) {
        return nullptr;
    }
    for (const auto& feed : outputs.feeds) {
        if (feed.id == ndi->feedID) {
            return &feed;
        }
    }
    return nullptr;
}

// A note is given only when the feed's picture comes from something other than this screen's look,
// since the look settings then don't affect what the feed sends. With no feed, or with the screen
// as its own source, there is no note.
std::optional<std::string> ScreenSettingsLogic::sourceNote(const LogicalScreen& screen, const OutputSetup& outputs) {
    const auto* feed = sentFeed(screen, outputs);
    if (!feed) {
        return std::nullopt;
    }
    switch (feed->source.kind()) {
    case NetworkFeedSource::Case::audience:
        return "This NDI output uses the audience composition. Choose this screen's look below to use its role and look "
               "settings.";
    case NetworkFeedSource::Case::stage:
        return "This NDI output uses Stage Display. Choose this screen's look below to use its role and look settings.";
    case NetworkFeedSource::Case::screen: {
        const auto& id = feed->source.asScreen()->screenID;
        if (id == screen.id) {
            return std::nullopt;
        }
        return "This NDI output uses the look of " + OutputRoutingPresentation::name(id, outputs) +
               ". This screen's own look is saved for when you choose it again.";
    }
    }
    return std::nullopt;
}

// MARK: destination menu

namespace {

// The caller passes the list of screens so that a menu with many rows builds it once. The returned
// pointer leads into that list, which must stay alive while it is used. The screen itself is
// skipped, so its current destination doesn't count as taken.
const LogicalScreen* user(const OutputSetup& outputs, const std::vector<LogicalScreen>& screens, const LogicalScreen& screen,
                          const ScreenDestination& destination) {
    (void)outputs;
    for (const auto& other : screens) {
        if (other.id != screen.id && other.destination == destination) {
            return &other;
        }
    }
    return nullptr;
}

} // namespace

bool DestinationLogic::occupied(const OutputSetup& outputs, const LogicalScreen& screen, const ScreenDestination& destination) {
    const auto screens = outputs.effectiveScreens();
    return user(outputs, screens, screen, destination) != nullptr;
}

std::string DestinationLogic::occupiedSuffix(const OutputSetup& outputs, const LogicalScreen& screen,
                                             const ScreenDestination& destination) {
    // Kept in a local because the pointer from user() leads into it and the name is read on the
    // next lines.
    const auto screens = outputs.effectiveScreens();
    const auto* other = user(outputs, screens, screen, destination);
    return other ? " · used by " + other->name : std::string();
}

// Rows are added in the order the menu shows them. For the test window, a display or a feed, the
// third value is true only when no other screen uses that destination. A main display "Projector"
// used by the screen "Lobby" gives "Projector · main screen · used by Lobby" and false.
std::vector<DestinationLogic::Entry> DestinationLogic::entries(const OutputSetup& outputs, const LogicalScreen& screen,
                                                               const std::vector<DisplayInfo>& displays, bool ndiAvailable) {
    const auto screens = outputs.effectiveScreens();
    const auto suffix = [&](const ScreenDestination& destination) {
        const auto* other = user(outputs, screens, screen, destination);
        return other ? " · used by " + other->name : std::string();
    };
    using Kind = Entry::Kind;
    std::vector<Entry> list;
    // No suffix is worked out for the placeholder, as any number of screens may be placeholders at
    // once.
    list.push_back({Kind::placeholder, "Placeholder — prepare without sending", true, {}, {}, false});
    const auto testWindow = ScreenDestination::display(std::string(QRVNLiveModel::testWindowDisplayID));
    const auto testSuffix = suffix(testWindow);
    list.push_back({Kind::testWindow, "Local test window" + testSuffix, testSuffix.empty(),
                    std::string(QRVNLiveModel::testWindowDisplayID), {}, false});
    list.push_back({Kind::divider, {}, true, {}, {}, false});
    list.push_back({Kind::heading, "Connected displays", false, {}, {}, false});
    for (const auto& display : displays) {
        const auto used = suffix(ScreenDestination::display(display.id));
        list.push_back({Kind::display, display.name + (display.isMain ? " · main screen" : "") + used, used.empty(),
                        display.id, {}, display.isMain});
    }
    // The heading stays when the list is empty, and this row explains why nothing follows it.
    if (displays.empty()) {
        list.push_back({Kind::noDisplays, "No displays available", false, {}, {}, false});
    }
    list.push_back({Kind::divider, {}, true, {}, {}, false});
    list.push_back({Kind::heading, "NDI® outputs", false, {}, {}, false});
    for (const auto& feed : outputs.feeds) {
        const auto used = suffix(ScreenDestination::ndi(feed.id));
        list.push_back({Kind::feed, feed.name + used, used.empty(), {}, feed.id, false});
    }
    list.push_back({Kind::createFeed, "Create NDI® output for this screen", true, {}, {}, false});
    // The note is added last and changes no other row, so feeds can still be listed and created
    // while NDI is not available.
    if (!ndiAvailable) {
        list.push_back({Kind::runtimeNote, std::string(runtimeUnavailable), false, {}, {}, false});
    }
    return list;
}

// MARK: look

std::vector<LayerKind> LookLogic::ordered(const LayerSet& layers) {
    // Walking defaultLayers() gives the result that fixed order, whatever order the set keeps. A
    // kind missing from defaultLayers() is left out.
    std::vector<LayerKind> list;
    for (const LayerKind kind : QRVNLiveModel::defaultLayers()) {
        if (layers.contains(kind)) {
            list.push_back(kind);
        }
    }
    return list;
}

// An empty optional refuses the change, because a look must keep at least one layer. Turning off
// the only layer in the set gives no result, while turning on a layer that is already there
// returns the same set.
std::optional<LayerSet> LookLogic::toggled(const LayerSet& layers, LayerKind kind, bool on) {
    LayerSet next = layers;
    if (on) {
        next.insert(kind);
    } else {
        next.erase(kind);
    }
    if (next.empty()) {
        return std::nullopt;
    }
    return next;
}

// No value means the lyrics aren't split. A value of 1 takes the singular text, and 3 gives "3
// lines at a time".
std::string LookLogic::lyricLabel(const std::optional<std::int64_t>& lines) {
    if (!lines) {
        return "Whole slides";
    }
    if (*lines == 1) {
        return "1 line at a time";
    }
    return std::to_string(*lines) + " lines at a time";
}

std::string LookLogic::layerSummary(const LayerSet& layers) { return QRVNLiveModel::summary(layers); }

// Copies the layers and lyric lines the screen shows now into a new named look and points the
// screen at it. A blank name gives no result. A name already in use gets a number instead of a
// refusal, so a second "Chapel" is saved as "Chapel 2".
std::optional<OutputSetup> LookLogic::savedLook(OutputSetup outputs, const LogicalScreen& screen, const std::string& name,
                                                const UUID& lookID) {
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // The resolved look is read before materialising, as the show holds it now.
    const auto resolved = outputs.resolvedLook(screen);
    outputs.materializeScreens();
    const std::string unique = OutputRoutingActions::uniqueName(trimmed, [&](const std::string& candidate) {
        return std::any_of(outputs.looks.begin(), outputs.looks.end(),
                           [&](const QRVNLiveModel::OutputLook& look) { return look.name == candidate; });
    });
    outputs.looks.emplace_back(lookID, unique, resolved.layers, resolved.lyricLines);
    // When the screen isn't stored, the look is still added and no screen is switched to it.
    if (auto* stored = storedScreen(outputs, screen.id)) {
        stored->lookID = lookID;
    }
    return outputs;
}

OutputSetup LookLogic::deletedLook(OutputSetup outputs, const UUID& lookID) {
    outputs.materializeScreens();
    outputs.removeLook(lookID);
    return outputs;
}

// MARK: network feed

FeedLogic::Update FeedLogic::update(const OutputSetup* outputs, const UUID& feedID,
                                    const std::function<void(NetworkFeed&)>& change) {
    // With no setup, or no feed with this id, the result goes back with its default outcome and
    // neither an error nor a setup.
    Update result;
    if (!outputs) {
        return result;
    }
    OutputSetup copy = *outputs;
    copy.materializeScreens();
    const auto stored = std::find_if(copy.feeds.begin(), copy.feeds.end(), [&](const NetworkFeed& feed) { return feed.id == feedID; });
    if (stored == copy.feeds.end()) {
        return result;
    }
    // The change is tried on a separate feed and written back only after both checks pass, so a
    // refused value can't reach the setup that is sent.
    NetworkFeed changed = *stored;
    change(changed);
    // An odd width is tested before the general check so that it gets its own message. A width of
    // 1279 is refused here, while 1280 goes on to hasValidFormat().
    if (changed.width % 2 != 0) {
        result.outcome = Update::Outcome::refused;
        result.error = oddWidth;
        return result;
    }
    if (!changed.hasValidFormat()) {
        result.outcome = Update::Outcome::refused;
        result.error = badFormat;
        return result;
    }
    *stored = std::move(changed);
    result.outcome = Update::Outcome::send;
    // The setup is returned and not submitted, so the caller has to send it to the model.
    result.outputs = std::move(copy);
    return result;
}

// Expects trimmed text. Without a setup only the blank check applies. The feed's own id is
// skipped, so its present name can be committed again.
std::optional<std::string> FeedLogic::nameRefusal(const std::string& trimmed, const UUID& feedID, const OutputSetup* outputs) {
    if (trimmed.empty()) {
        return std::string(blankName);
    }
    if (outputs) {
        for (const auto& feed : outputs->feeds) {
            if (feed.id != feedID && sameName(feed.name, trimmed)) {
                return std::string(clashingName);
            }
        }
    }
    return std::nullopt;
}

// The keys are positions in formatKeys, and customFormat() uses the same index for both, so the
// two orders must stay in step. Any key above 2 gives the denominator.
std::int64_t FeedLogic::formatValue(const NetworkFeed& feed, std::size_t key) {
    switch (key) {
    case 0: return feed.width;
    case 1: return feed.height;
    case 2: return feed.frameRate.numerator;
    default: return feed.frameRate.denominator;
    }
}

// Drafts hold only some of the fields, and a field without one keeps the feed's value. For a 1920
// × 1080 feed at 30/1 with only the height drafted as "720", the result is 1920, 720, 30, 1. One
// draft that isn't a whole number rejects all four, so a format is not half applied. Whether the
// numbers make a valid format is left to update().
std::optional<std::array<std::int64_t, 4>> FeedLogic::customFormat(const std::map<std::string, std::string>& drafts,
                                                                   const NetworkFeed& feed) {
    std::array<std::int64_t, 4> values{};
    for (std::size_t i = 0; i < formatKeys.size(); ++i) {
        const auto draft = drafts.find(std::string(formatKeys[i]));
        if (draft == drafts.end()) {
            values[i] = formatValue(feed, i);
            continue;
        }
        const auto value = QRVNSupport::NumberText::parseInteger(draft->second);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    return values;
}

std::string FeedLogic::sourceName(const NetworkFeed& feed, const LogicalScreen& screen, const OutputSetup& outputs) {
    switch (feed.source.kind()) {
    case NetworkFeedSource::Case::audience: return "Audience composition";
    case NetworkFeedSource::Case::stage: return "Stage Display";
    case NetworkFeedSource::Case::screen: break;
    }
    // Only a screen source gets past the switch, so asScreen() has a value here. The texts match
    // those of sourceEntries(), so the picker's face reads like the row that was chosen.
    const auto& id = feed.source.asScreen()->screenID;
    if (id == screen.id) {
        return "This screen's look — " + screen.name;
    }
    return "Screen look — " + OutputRoutingPresentation::name(id, outputs);
}

std::vector<FeedLogic::SourceEntry> FeedLogic::sourceEntries(const LogicalScreen& screen, const OutputSetup& outputs) {
    std::vector<SourceEntry> list{
        {"This screen's look — " + screen.name, NetworkFeedSource::screen(screen.id)},
        {"Audience composition", NetworkFeedSource::audience()},
        {"Stage Display", NetworkFeedSource::stage()},
        {"", std::nullopt},
    };
    // The row with no text and no source, just above, parts the fixed choices from the other
    // screens. This screen is skipped because it is already the first row.
    for (const auto& other : outputs.effectiveScreens()) {
        if (other.id != screen.id) {
            list.push_back({"Screen look — " + other.name, NetworkFeedSource::screen(other.id)});
        }
    }
    return list;
}

std::string FeedLogic::sizeFace(const NetworkFeed& feed) {
    return std::to_string(feed.width) + " × " + std::to_string(feed.height);
}

std::string FeedLogic::rateFace(const QRVNLiveModel::VideoFrameRate& rate) { return rate.name() + " fps"; }

std::string FeedLogic::alphaFace(QRVNLiveModel::NDIAlphaMode mode) { return std::string(QRVNLiveModel::name(mode)); }

std::string FeedLogic::alphaHelp(QRVNLiveModel::NDIAlphaMode mode) {
    switch (mode) {
    case QRVNLiveModel::NDIAlphaMode::off: return "Off sends an opaque picture.";
    case QRVNLiveModel::NDIAlphaMode::straight:
        return "Straight is the usual NDI alpha format: color and transparency are separate. Stage Display and opaque "
               "slide backgrounds stay opaque.";
    case QRVNLiveModel::NDIAlphaMode::premultiplied:
        return "Premultiplied sends color already multiplied by transparency. Use it only with a receiver configured for "
               "premultiplied alpha; otherwise edges may look dark.";
    }
    return {};
}

// MARK: connection status

std::optional<OutputHealth> StatusLogic::health(const std::string& screenID, const QRVNLiveModel::EngineState* state) {
    // The result is a copy, so it stays valid after the engine state changes. No value means that
    // there is no state or that no report names this screen.
    if (!state) {
        return std::nullopt;
    }
    for (const auto& entry : state->outputs) {
        if (entry.destinationID && *entry.destinationID == screenID) {
            return entry;
        }
    }
    return std::nullopt;
}

// The summary is the first case that fits, so the order of the tests matters. A placeholder wins
// over any report. A stopped sender comes before one with an error, so a sender with both reads as
// stopped while its error still fills the error line.
StatusLogic::Lines StatusLogic::lines(const LogicalScreen& screen, const std::optional<OutputHealth>& health) {
    Lines result;
    const auto kind = screen.destination.kind();
    const auto* sender = health && health->sender ? &*health->sender : nullptr;
    if (kind == ScreenDestination::Case::placeholder) {
        result.summary = "Placeholder · preview only, not sending";
    } else if (sender && !sender->isSending) {
        result.summary = "NDI® output stopped";
    } else if (sender && sender->lastError) {
        result.summary = "NDI® output needs attention";
    } else if (sender && sender->connections == 0) {
        result.summary = "Sending · no receiver connected";
    } else if (sender) {
        result.summary = "Sending · " + std::to_string(sender->connections) +
                         (sender->connections == 1 ? " receiver" : " receivers") + " connected";
    } else if (kind == ScreenDestination::Case::ndi) {
        // Reached when the destination is NDI and the report has no sender.
        result.summary = "NDI® output not sending";
    } else if (health && health->isConnected) {
        result.summary = "Connected";
    } else {
        result.summary = "Output unavailable";
    }
    // A sender that exists and is not sending is never healthy, whatever the display says.
    result.healthy = kind == ScreenDestination::Case::placeholder ||
                     (health && health->isConnected && (!sender || (!sender->lastError && sender->isSending)));
    // Figures and error exist only with a sender and stay empty for a plain display.
    if (sender) {
        result.figures = QRVNSupport::NumberText::fixed(sender->framesPerSecond, 1) + " fps sent · " +
                         std::to_string(sender->videoFrames) + " frames · " + std::to_string(sender->droppedVideoFrames) +
                         " dropped";
        result.error = sender->lastError;
    }
    // The detail is dropped when it repeats the sender's error, which would otherwise appear
    // twice.
    if (health && health->detail && !health->detail->empty() && !(sender && sender->lastError == health->detail)) {
        result.detail = health->detail;
    }
    return result;
}

// In a preview, a display in the given list is presented as connected whatever the engine reports.
// Real displays, NDI feeds, placeholders and displays missing from the list keep their health
// unchanged.
std::optional<OutputHealth> StatusLogic::shownHealth(const LogicalScreen& screen, std::optional<OutputHealth> health,
                                                     const std::vector<DisplayInfo>& displays, DisplaySource source) {
    const auto* display = screen.destination.asDisplay();
    if (source != DisplaySource::preview || !display ||
        std::none_of(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.id == display->displayID; })) {
        return health;
    }
    // Starts from the reported health if there is one, so a sender in it is kept. The detail is
    // cleared because it belongs to the state being replaced.
    OutputHealth shown = health.value_or(OutputHealth{});
    shown.destinationID = screen.id;
    shown.isConnected = true;
    shown.detail.reset();
    return shown;
}

// MARK: output tests

std::string TestLogic::patternEntry(QRVNLiveModel::OutputTestPattern pattern, const std::string& screenName) {
    // The pattern's name is lowercased because it stands inside the sentence; covering() begins
    // with it and keeps its capitals.
    return "Show " + QRVNSupport::Unicode::lowercased(QRVNLiveModel::name(pattern)) + " on " + screenName;
}

std::string TestLogic::returnEntry(const std::string& screenName) { return "Return " + screenName + " to live content"; }

std::string TestLogic::covering(QRVNLiveModel::OutputTestPattern pattern, const std::string& screenName) {
    return std::string(QRVNLiveModel::name(pattern)) + " is covering " + screenName;
}

// MARK: default picture output

std::vector<std::string> DefaultRoutesLogic::visualDestinations(const OutputSetup& outputs) {
    // Stage screens are left out, so they are never part of the default picture outputs offered
    // here.
    std::vector<std::string> ids;
    for (const auto& screen : outputs.effectiveScreens()) {
        if (screen.role != ScreenRole::stage) {
            ids.push_back(screen.id);
        }
    }
    return ids;
}

// Saved ids that no longer belong to a picture screen are added at the end, once each, so they can
// still be seen and switched off. With picture screens a and b and a saved list of b, x, x, the
// choices are a, b, x.
std::vector<std::string> DefaultRoutesLogic::choices(const OutputSetup& outputs) {
    auto ids = visualDestinations(outputs);
    const auto visual = ids;
    for (const auto& id : outputs.defaultVisualOutputIDs.value_or(std::vector<std::string>{})) {
        if (std::find(visual.begin(), visual.end(), id) == visual.end() && std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::size_t DefaultRoutesLogic::ownChoiceCount(const QRVNLiveModel::Show* show) {
    if (!show) {
        return 0;
    }
    std::size_t count = 0;
    for (const auto* cue : show->allCues()) {
        // A cue counts as soon as it holds a list, even an empty one, since that is also a choice
        // of its own.
        count += cue->visualOutputIDs.has_value() ? 1 : 0;
    }
    return count;
}

std::string DefaultRoutesLogic::ownChoiceSentence(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " cue has its" : " cues have their") + " own picture output choice.";
}

// No saved list means every picture screen, including ones added later. Switching this off writes
// today's screens out as a list, so the selection is the same at first but no longer follows new
// screens.
OutputSetup DefaultRoutesLogic::everyScreen(OutputSetup outputs, bool on) {
    if (on) {
        outputs.defaultVisualOutputIDs.reset();
    } else {
        outputs.defaultVisualOutputIDs = visualDestinations(outputs);
    }
    return outputs;
}

OutputSetup DefaultRoutesLogic::chosen(OutputSetup outputs, const std::string& id, bool on) {
    // Without a saved list the edit starts from every picture screen. With screens a and b,
    // switching b off saves just a, and switching it on again saves a, b as a list instead of
    // returning to no list. Switching off the last one saves an empty list, which differs from
    // having none.
    auto list = outputs.defaultVisualOutputIDs.value_or(visualDestinations(outputs));
    if (on) {
        // An id already in the list is not added again, so repeated switching on leaves no
        // duplicates.
        if (std::find(list.begin(), list.end(), id) == list.end()) {
            list.push_back(id);
        }
    } else {
        std::erase(list, id);
    }
    outputs.defaultVisualOutputIDs = std::move(list);
    return outputs;
}

} // namespace QRVNLive
