/*
 * Turns the show and the engine's state into what the rail displays: texts, tints, sizes, enabled
 * flags, menus and the run that the transport controls. The functions keep no changing state of
 * their own; they read their arguments and hand back values, so a caller has to ask again once the
 * engine state moves on. For the program transport, a run is first chosen from the running list,
 * then sorted into a kind of row, and its position is then converted to and from slider steps. The
 * output texts work alike: the selected screen and its health are looked up first and then passed
 * in together. Absent shows, cues, screens and durations are ordinary input and lead to a fallback
 * text, a null pointer or an empty optional.
 */
#include "QRVNLive/Rail/RailLogic.hpp"

#include "QRVNLive/Theme/Mood.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/TimeText.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace QRVNLive::RailLogic {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::OutputHealth;
using QRVNLiveModel::LogicalScreen;

// The switch has no default label, so a compiler can warn when a new tint is left out.
QColor color(const Palette& palette, Tint tint) {
    switch (tint) {
    case Tint::bg: return palette.bg;
    case Tint::surface: return palette.surface;
    case Tint::text: return palette.text;
    case Tint::bright: return palette.bright;
    case Tint::muted: return palette.muted;
    case Tint::dim: return palette.dim;
    case Tint::hl: return palette.hl;
    case Tint::hlInk: return palette.hlInk;
    case Tint::live: return palette.live;
    case Tint::warn: return palette.warn;
    case Tint::ink: return palette.ink;
    case Tint::black: return QColor(Qt::black);
    }
    // Reached only by a value outside the enumerators.
    return palette.text;
}

// Each height is the smaller of what the width allows at 16:9 and a share of the rail's height
// that has a floor. At width 300 and height 600, the first picture gets min(153, 204) = 153 in the
// present view and min(153, 120) = 120 otherwise. The second gets min(73.7, 84) = 73.7 in both, as
// its two limits don't depend on the view.
PictureHeights pictureHeights(double width, double height, CenterView center) {
    const bool present = center == CenterView::present;
    const double a = present ? 110 : 72;
    const double b = present ? 0.34 : 0.2;
    return {std::min((width - 28) * 9 / 16, std::max(a, height * b)),
            std::min((width - 38) * 9 / 32, std::max(height * 0.14, 56.0))};
}

// The present view ignores the stored order without changing it, so the operator's arrangement is
// back as soon as another view is shown.
std::vector<RailPanel> shownOrder(const std::vector<RailPanel>& stored, CenterView center) {
    if (center == CenterView::present) {
        return RailOrder::standard();
    }
    return stored;
}

// The text a dragged panel carries; droppedPanel reads it back, so both have to use the same
// prefix and raw values. Data and size are passed together, which means nothing relies on a
// terminating zero.
QString payload(RailPanel panel) {
    return QString::fromUtf8(payloadPrefix.data(), qsizetype(payloadPrefix.size())) +
           QString::fromUtf8(rawValue(panel).data(), qsizetype(rawValue(panel).size()));
}

// Gives the panel that was dropped, or nothing when the drop should have no effect: in the present
// view, where the order is fixed, for text without the prefix, for an unknown panel name, and for
// a panel dropped on itself.
std::optional<RailPanel> droppedPanel(const std::optional<QString>& text, RailPanel own, CenterView center) {
    if (center == CenterView::present || !text) {
        return std::nullopt;
    }
    const auto prefix = QString::fromUtf8(payloadPrefix.data(), qsizetype(payloadPrefix.size()));
    if (!text->startsWith(prefix)) {
        return std::nullopt;
    }
    const auto rest = text->mid(prefix.size()).toStdString();
    // A panel added to the rail has to be listed here too, or its drops are ignored.
    for (const auto panel : {RailPanel::program, RailPanel::preview, RailPanel::timer}) {
        if (rest == rawValue(panel)) {
            return panel == own ? std::nullopt : std::optional(panel);
        }
    }
    return std::nullopt;
}

namespace {

// Number 12 with the title beginning "Welcome" gives "12 WELCOME". A cue without a number keeps
// the leading space.
QString numbered(const Show& show, const Cue& cue) {
    const auto number = show.number(cue.id);
    return (number ? QString::number(*number) : QString()) + " " + titleBeginning(cue.name).toUpper();
}

} // namespace

// No show, no next cue and a next cue that the show doesn't contain all read as the end of the
// show.
QString nextLine(const Show* show, const EngineState& state) {
    const Cue* cue = show && state.nextCueID ? show->cue(*state.nextCueID) : nullptr;
    if (!cue) {
        return "END OF SHOW";
    }
    return "NEXT · " + numbered(*show, *cue);
}

// The cue that the "go to selected" control would fire, or null. The next cue is left out because
// plain GO already fires it, and a disabled cue is never a target. The pointer is borrowed from
// the show.
const Cue* goCueTarget(const Show* show, const std::optional<UUID>& selected, const EngineState& state) {
    if (!selected || selected == state.nextCueID || !show) {
        return nullptr;
    }
    const Cue* cue = show->cue(*selected);
    return cue && cue->isEnabled ? cue : nullptr;
}

QString goCueLabel(const Show* show, const std::optional<UUID>& selected, const EngineState& state) {
    if (const Cue* cue = goCueTarget(show, selected, state)) {
        return "· " + numbered(*show, *cue);
    }
    // goCueTarget returns null for several reasons; this one gets its own text. A disabled or
    // unknown selection falls through to the general text below.
    if (selected && selected == state.nextCueID) {
        return "· Selected cue is next — use GO";
    }
    return "· Select a cue first";
}

QString panicHint(const QRVNLiveModel::PanicState& panic) {
    return panic.isIdle() ? "Esc" : "Again = stop";
}

const std::vector<ClearEntry>& clearEntries() {
    using QRVNLiveModel::ClearTarget;
    // Built once on first use and never changed, so the returned reference stays valid for callers
    // to keep.
    static const std::vector<ClearEntry> entries{
        {"Clear slides", ClearTarget::slides, 0.5},
        {"Clear video and images", ClearTarget::media, 1.0},
        {"Clear lower thirds", ClearTarget::graphics, 0.5},
        {"Clear messages", ClearTarget::messages, 0.4},
        {"Fade out all sound", ClearTarget::music, 3.0},
        {"Clear everything", ClearTarget::everything, 1.0, true},
    };
    return entries;
}

namespace {

bool railAnyRunPaused(const EngineState& state) {
    return std::any_of(state.running.begin(), state.running.end(),
                       [](const auto& run) { return run.isPaused; });
}

// Every field but the history, which the rail follows through the model's own signal. A field
// added to the engine state belongs here unless neither picture panel reads it.
auto railSlotInputs(const EngineState& s) {
    // std::tie makes a tuple of references, so comparing two states copies none of the lists. The
    // tuple must not outlive the state it was made from.
    return std::tie(s.cueGroup, s.nextCueID, s.lastFiredCueID, s.firedCueIDs, s.running, s.timer, s.music,
                    s.stageMessage, s.audienceMessage, s.isHeld, s.holdingOn, s.panic, s.masterLevel,
                    s.isMuted, s.isTalkingOver, s.scheduleDelta, s.outputs, s.confidence, s.activeDeckCueID,
                    s.activeSlide, s.isDeckBackgroundOnly, s.programRunID, s.programCoveredByHolding,
                    s.programOutputID, s.programOutputName, s.programOutputSelection, s.heldCueIDs);
}

} // namespace

// Tells whether a part of the rail has to be refreshed, by comparing just the fields that part
// reads. A part that starts to show another field needs that field added to its case, or it will
// go on showing the old value.
bool readsChanged(RailPart part, const EngineState& before, const EngineState& after) {
    switch (part) {
    case RailPart::pictures:
        return railSlotInputs(before) != railSlotInputs(after);
    case RailPart::timer:
        return before.timer != after.timer;
    case RailPart::controls:
        // Counts and flags are enough here: allButton, holdButton and holdStatus depend on nothing
        // finer. A run whose elapsed time moves on therefore doesn't refresh the controls, while
        // it does count as a change for the running list.
        return before.running.size() != after.running.size() ||
               railAnyRunPaused(before) != railAnyRunPaused(after) ||
               before.heldCueIDs.size() != after.heldCueIDs.size() || before.isHeld != after.isHeld;
    case RailPart::running:
        return before.running != after.running;
    case RailPart::sound:
        return before.music != after.music || before.isTalkingOver != after.isTalkingOver ||
               before.isMuted != after.isMuted || !(before.masterLevel == after.masterLevel);
    case RailPart::messages:
        return before.stageMessage != after.stageMessage || before.audienceMessage != after.audienceMessage;
    }
    // A value outside the enumerators counts as changed: a needless refresh does less harm than a
    // stale display.
    return true;
}

// Waiting cues come first, because they need a GO from the operator. They can outlast the pause
// itself, so the count shows even when isHeld is false.
QString holdStatus(const EngineState& state) {
    if (!state.heldCueIDs.empty()) {
        return QString::number(state.heldCueIDs.size()) + " waiting for GO";
    }
    return state.isHeld ? "Follows paused" : QString();
}

// A single paused run is enough to turn the button into Resume all: with three runs and one paused
// it resumes, and only once none is paused does it offer Pause all. With nothing running it stays
// visible but disabled.
CaptionButton allButton(const EngineState& state) {
    const bool anyPaused = std::any_of(state.running.begin(), state.running.end(), [](const auto& run) { return run.isPaused; });
    if (anyPaused) {
        return {"Resume all", false, "Resume everything that's paused", true, EngineCommand::resumeAll()};
    }
    return {"Pause all", false, "Pause everything that's playing", !state.running.empty(), EngineCommand::pauseAll()};
}

// Both forms send the same toggle command, so the label has to be made from the current state to
// say what a press will do.
CaptionButton holdButton(const EngineState& state) {
    if (state.isHeld) {
        return {"Resume follows", true,
                "Let later follows run on their own again. Cues already waiting stay queued; GO releases them one at a time.",
                true, EngineCommand::toggleHold()};
    }
    return {"Pause follows", false,
            "Cues set to start after the previous one wait for GO while this is on; nothing playing is touched", true,
            EngineCommand::toggleHold()};
}

namespace {
// Past this a position means nothing to move from: the engine keeps media far shorter.
constexpr double longestPosition = 1e12;
// Refuses NaN, infinities and anything at or beyond the limit in either direction.
bool usable(double seconds) {
    return std::isfinite(seconds) && std::abs(seconds) < longestPosition;
}
} // namespace

// Five seconds back, stopping at the start: 12 gives 7 and 3 gives 0. An unusable position gives
// nothing, so that no seek is sent from it.
std::optional<double> seekBack(double elapsedSeconds) {
    if (!usable(elapsedSeconds)) {
        return std::nullopt;
    }
    return std::max(elapsedSeconds - 5, 0.0);
}

std::optional<double> seekAhead(double elapsedSeconds) {
    if (!usable(elapsedSeconds)) {
        return std::nullopt;
    }
    // A negative position is raised to 0 before the step, so -2 leads to 5 and not 3. The end of
    // the run isn't known here, so the result may lie beyond it.
    return std::max(elapsedSeconds, 0.0) + 5;
}

QString positionText(double elapsedSeconds, const std::optional<double>& durationSeconds) {
    auto text = QRVNShowStage::TimeText::duration(elapsedSeconds);
    if (durationSeconds) {
        text += " / " + QRVNShowStage::TimeText::duration(*durationSeconds);
    }
    return text;
}

// The played share from 0 to 1, as 30 of 120 seconds gives 0.25. Without a finite, positive
// duration there is no share to show, which differs from a share of 0.
std::optional<double> progress(double elapsedSeconds, const std::optional<double>& durationSeconds) {
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0) {
        return std::nullopt;
    }
    // Clamping doesn't remove a NaN, so it is stopped here. An infinite position needs no such
    // check, as the clamp brings it to 0 or 1.
    if (std::isnan(elapsedSeconds)) {
        return std::nullopt;
    }
    return std::clamp(elapsedSeconds / *durationSeconds, 0.0, 1.0);
}

// The detail outranks the kind label, and it also outranks the waiting text: a run that is still
// opening but already has a detail shows that detail.
QString rowStatus(const RunningCue& run) {
    // Fired but not playing: nothing shows or sounds until its file answers.
    if (run.isOpening && run.detail.empty()) {
        return "Waiting for its file";
    }
    return titleBeginning(run.detail.empty() ? run.kindLabel : run.detail);
}

// Lays out the timer panel from the timer and the room it has. shortTime is called only for a
// timer with an end time that isn't paused, overrun or counting up, but it must then hold a
// function, since calling an empty std::function throws.
TimerFace timerFace(const std::optional<QRVNLiveModel::TimerState>& timer, bool large, double pictureHeight,
                    const std::function<QString(QRVNSupport::WallTime)>& shortTime) {
    TimerFace face;
    face.compact = !large && pictureHeight < 88;
    face.captionSize = large ? 13 : 11;
    // The large figure follows the picture up to a limit: a height of 100 gives 72, while 160
    // would give 115.2 and is held at 110. In the small form, a height of exactly 88 still counts
    // as not compact.
    face.figureSize = large ? std::min(pictureHeight * 0.72, 110.0) : (face.compact ? 38 : 42);
    if (!timer) {
        face.name = "Timer";
        face.time = "0:00";
        face.tint = Tint::muted;
        face.detail = "Fire a timer cue to start one";
        face.pauseHelp = "Pause the timer";
        return face;
    }
    face.name = titleBeginning(timer->name);
    face.time = QRVNShowStage::TimeText::timer(timer->value, timer->isCountUp);
    // Overrun is tested before the warning, so a timer that has both flags takes the live tint.
    face.tint = timer->isOverrun ? Tint::live : timer->isWarning ? Tint::warn : Tint::text;
    // The first state that fits gives the text. Paused comes first because a paused timer has no
    // meaningful end time to announce, even if it is also over time or counting up.
    if (timer->isPaused) {
        face.detail = "Paused";
    } else if (timer->isOverrun) {
        face.detail = "Over time";
    } else if (timer->isCountUp) {
        face.detail = "Counting up";
    } else if (timer->endsAt) {
        face.detail = "Ends " + shortTime(*timer->endsAt);
    }
    // The bar is the timer's value over its total, so 75 of 300 fills a quarter. The checks keep a
    // zero total out of the division and a NaN out of the clamp; a compact face has no bar.
    if (!face.compact && timer->total && std::isfinite(*timer->total) && *timer->total > 0 && !std::isnan(timer->value)) {
        face.bar = std::clamp(timer->value / *timer->total, 0.0, 1.0);
    }
    face.pauseIcon = timer->isPaused ? Icon::Kind::play : Icon::Kind::pause;
    face.pauseHelp = timer->isPaused ? "Continue" : "Pause the timer";
    face.buttonsEnabled = true;
    return face;
}

// Returns the length of the name without its suffix, not the shortened text, so the caller can cut
// or style the string itself. "Speakers (default)" has 18 characters and gives 8; a name without
// the suffix gives its full length.
qsizetype houseNameShortenedLength(const QString& name) {
    const QString followsTheComputer = QStringLiteral(" (default)");
    return name.endsWith(followsTheComputer, Qt::CaseInsensitive) ? name.size() - followsTheComputer.size() : name.size();
}

// Simulation is reported before anything else, so a simulated playlist doesn't look like a real
// one. A playlist outside the file source is called "Playlist or album", whichever service plays
// it.
QString sourceCaption(const QRVNLiveModel::NowPlayingMusic& music) {
    using Source = QRVNLiveModel::NowPlayingMusic::Source;
    if (music.isSimulated) {
        return "Simulated · music apps off";
    }
    if (music.isPlaylist) {
        return music.source == Source::file ? "Playlist" : "Playlist or album";
    }
    switch (music.source) {
    case Source::file: return "File";
    case Source::spotify: return "Spotify";
    case Source::music: return "Music";
    }
    return "File";
}

QString musicPosition(const QRVNLiveModel::NowPlayingMusic& music) {
    auto text = QRVNShowStage::TimeText::duration(music.position);
    // A duration of zero or less is taken as unknown, and only the position is shown.
    if (music.duration > 0) {
        text += " / " + QRVNShowStage::TimeText::duration(music.duration);
    }
    return text;
}

std::array<std::optional<Tint>, 10> meterSegments(double level) {
    std::array<std::optional<Tint>, 10> segments;
    for (int i = 0; i < 10; ++i) {
        // A segment lights when its lower edge lies below the level. At 0.85 that is segments 0 to
        // 8, with segment 8 already in the warning tint; at 0 nothing lights, and any level above
        // 0.9 lights all ten. A NaN lights none.
        if (double(i) / 10 < level) {
            segments[std::size_t(i)] = i < 8 ? Tint::hl : Tint::warn;
        }
    }
    return segments;
}

// Empty text counts as blank. Only spaces and tabs are skipped, so a line break makes the text
// count as content.
bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t') {
            return false;
        }
    }
    return true;
}

// Looks up the output Program really shows, by programOutputID and not by the operator's
// selection, which may be Auto. The result is a copy, so it doesn't depend on the list it was
// found in.
std::optional<LogicalScreen> selectedScreen(const Show* show, const EngineState& state) {
    if (!show || !state.programOutputID) {
        return std::nullopt;
    }
    for (auto& screen : show->outputs.effectiveScreens()) {
        if (screen.id == *state.programOutputID) {
            return screen;
        }
    }
    return std::nullopt;
}

// The pointer leads into state.outputs and is good only as long as that list is neither changed
// nor destroyed.
const OutputHealth* selectedHealth(const EngineState& state) {
    for (const auto& health : state.outputs) {
        if (health.destinationID == state.programOutputID) {
            return &health;
        }
    }
    return nullptr;
}

bool isTestWindow(const LogicalScreen& screen) {
    const auto* display = screen.destination.asDisplay();
    return display && display->displayID == "test-window";
}

// The route's colour and its full explanation. The health should belong to the same screen, as
// selectedHealth gives it. Test windows and placeholders are settled first, because connection
// wording for a real output would mislead there.
Route route(const std::optional<LogicalScreen>& screen, const OutputHealth* health, const EngineState& state) {
    if (!screen) {
        // An ID without a screen means the chosen output has gone from the setup; no ID at all
        // means the composition preview, which is normal and gets the muted tint.
        if (state.programOutputID) {
            return {Tint::warn, "The selected output is no longer configured. Choose another screen or open Output settings."};
        }
        return {Tint::muted, "Composition preview combines audience layers for the operator. It is not an output."};
    }
    const auto name = titleBeginning(screen->name);
    const bool connected = health && health->isConnected;
    if (isTestWindow(*screen)) {
        return {Tint::warn, connected ? "This is " + name + ", routed to a local test window on this computer."
                                      : "The local test window is closed. Use this menu to open it; the monitor remains a preview."};
    }
    if (screen->destination.kind() == QRVNLiveModel::ScreenDestination::Case::placeholder) {
        return {Tint::muted, name + " is a placeholder. Its picture can be prepared here, but it is not sent anywhere."};
    }
    // Outputs without a sender have no receivers to count and pass as received. A sender with 0
    // connections is connected but not received, so it gets the warning tint.
    const bool received = !health || !health->sender || health->sender->connections >= 1;
    const auto tint = connected && received ? Tint::live : Tint::warn;
    if (!connected) {
        return {tint, name + " is unavailable. The monitor shows its prepared picture, not proof of physical output."};
    }
    // health can't be null here: connected is true only with a health record, and the other case
    // has returned above.
    return {tint, "This monitor shows the picture routed to " + name + ". " + QString::fromStdString(health->detail.value_or(""))};
}

// The short line over the picture, or nothing when the output works. The first match wins, from
// the setup down to the connection.
std::optional<QString> monitorNotice(const std::optional<LogicalScreen>& screen, const OutputHealth* health,
                                     const EngineState& state) {
    if (!screen) {
        return state.programOutputID ? QString("Selected output unavailable") : QString("Composition preview · not an output");
    }
    if (screen->destination.kind() == QRVNLiveModel::ScreenDestination::Case::placeholder) {
        return QString("Placeholder · not sending");
    }
    if (isTestWindow(*screen) && (!health || !health->isConnected)) {
        return QString("Test window closed · preview only");
    }
    // Sender trouble is tested before isConnected, since a connected output would otherwise return
    // without a notice and hide the error or the absent receiver.
    if (health && health->sender && health->sender->lastError) {
        return QString("NDI® output needs attention");
    }
    if (health && health->sender && health->sender->isSending && health->sender->connections == 0) {
        return QString("Sending · no receiver connected");
    }
    if (health && health->isConnected) {
        return std::nullopt;
    }
    return QString("Output unavailable");
}

// Takes 30 off while the safe slide covers Program, but never goes below 32: 88 becomes 58, and 50
// becomes 32 instead of 20.
double programPictureHeight(double pictureHeight, bool coveredByHolding) {
    return std::max(32.0, coveredByHolding ? pictureHeight - 30 : pictureHeight);
}

// Builds the menu as plain data; each entry names an action and, where needed, the screen and
// pattern it applies to. Locking affects the Route entry alone, so identifying and testing remain
// available.
std::vector<MenuEntry> routeMenu(const Show* show, const EngineState& state, bool testWindowVisible, bool locked,
                                 std::vector<MenuEntry> routeItems) {
    using Action = MenuEntry::Action;
    const auto mark = [](bool on, const QString& text) { return on ? "✓ " + text : text; };
    const MenuEntry divider{{}, Action::divider};
    std::vector<MenuEntry> menu;
    menu.push_back({"Open Program preview", Action::openPreview});
    menu.push_back(divider);
    // The tick follows the operator's selection, not the output that results from it. Under Auto
    // only this entry is ticked, though the entries further down act on the output Auto arrived
    // at.
    menu.push_back({mark(!state.programOutputSelection, "Auto"), Action::automatic});
    if (show) {
        for (const auto& screen : show->outputs.effectiveScreens()) {
            MenuEntry entry{mark(state.programOutputSelection == screen.id, QString::fromStdString(screen.name)), Action::screen};
            entry.screenID = screen.id;
            menu.push_back(std::move(entry));
        }
    }
    menu.push_back(divider);
    menu.push_back({mark(state.programOutputSelection == std::string(compositionSelection), "Composition preview"),
                    Action::composition});
    menu.push_back(divider);
    // This section exists only for a configured output and brings its own closing divider, so that
    // leaving it out doesn't put two dividers in a row.
    if (const auto screen = selectedScreen(show, state)) {
        const auto screenName = titleBeginning(screen->name);
        const auto forScreen = [&](MenuEntry entry) {
            entry.screenID = screen->id;
            return entry;
        };
        if (isTestWindow(*screen)) {
            menu.push_back(forScreen({testWindowVisible ? "Close audience test window" : "Open audience test window",
                                      Action::testWindow}));
        }
        MenuEntry routeEntry = forScreen({"Route " + screenName, Action::submenu, !locked});
        // routeItems was taken by value so that it can be moved here; it must not be read
        // afterwards.
        routeEntry.children = std::move(routeItems);
        menu.push_back(std::move(routeEntry));
        menu.push_back(forScreen({"Identify " + screenName + " · 5 sec", Action::identify}));
        MenuEntry test = forScreen({"Test " + screenName, Action::submenu});
        for (const auto pattern : {QRVNLiveModel::OutputTestPattern::colorBars, QRVNLiveModel::OutputTestPattern::grid,
                                   QRVNLiveModel::OutputTestPattern::white, QRVNLiveModel::OutputTestPattern::black}) {
            MenuEntry item = forScreen({"Show " + QString::fromStdString(std::string(QRVNLiveModel::name(pattern))).toLower(), Action::pattern});
            item.pattern = pattern;
            test.children.push_back(std::move(item));
        }
        test.children.push_back(divider);
        test.children.push_back(forScreen({"Return to live content", Action::returnToLive}));
        menu.push_back(std::move(test));
        menu.push_back(divider);
    }
    menu.push_back({"Output settings…", Action::settings});
    return menu;
}

// Shares its limit with the compact timer face: a height of 87 gets the short caption, 88 the long
// one.
PreviewTabs previewTabs(double pictureHeight) {
    if (pictureHeight < 88) {
        return {"Stage", 12, 0.6};
    }
    return {"Stage Display", 14, 1.2};
}

const Cue* nextCue(const Show* show, const EngineState& state) {
    return show && state.nextCueID ? show->cue(*state.nextCueID) : nullptr;
}

namespace {
const Cue* cueOf(const Show* show, const RunningCue& run) {
    return show ? show->cue(run.cueID) : nullptr;
}
} // namespace

// Decided by the cue's kind in the show, so a run whose cue can't be found there doesn't count as
// sound.
bool isSoundKind(const Show* show, const RunningCue& run) {
    const Cue* cue = cueOf(show, run);
    if (!cue) {
        return false;
    }
    switch (cue->kind.kind()) {
    case CueKind::Case::audio:
    case CueKind::Case::playlist:
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::spotifyPlaylist:
    case CueKind::Case::musicTrack: return true;
    default: return false;
    }
}

// Only a video cue can qualify, and only when its media item is in the show and names an NDI
// source.
bool isNetworkInput(const Show* show, const RunningCue& run) {
    const Cue* cue = cueOf(show, run);
    if (!cue) {
        return false;
    }
    const auto* video = cue->kind.get<CueKind::Case::video>();
    if (!video) {
        return false;
    }
    const auto* item = show->media(video->mediaID);
    return item && item->ndiSource.has_value();
}

namespace {
// A run is worth offering when the transport has something to control or report for it. One reason
// is enough; a still picture, for instance, qualifies only while it is the run on Program.
bool isCandidate(const Show* show, const EngineState& state, const RunningCue& run) {
    return run.canSeek || run.id == state.programRunID || run.cueID == state.activeDeckCueID ||
           (state.timer && run.cueID == state.timer->cueID) || isSoundKind(show, run) || isNetworkInput(show, run);
}
} // namespace

std::vector<RunningCue> candidates(const Show* show, const EngineState& state) {
    std::vector<RunningCue> list;
    for (const auto& run : state.running) {
        if (isCandidate(show, state, run)) {
            list.push_back(run);
        }
    }
    return list;
}

// The run on Program wins; failing that, the last sound run in the list. With song A, video V and
// song B running, V is the target while Program shows it, and B otherwise. A covering safe slide
// leaves no automatic target.
std::optional<RunningCue> automaticTarget(const EngineState& state, const Show* show) {
    if (state.programCoveredByHolding) {
        return std::nullopt;
    }
    for (const auto& run : state.running) {
        if (run.id == state.programRunID) {
            return run;
        }
    }
    for (auto run = state.running.rbegin(); run != state.running.rend(); ++run) {
        if (isSoundKind(show, *run)) {
            return *run;
        }
    }
    return std::nullopt;
}

// The operator's choice is tried before the safe slide is considered, so a picked run can still be
// controlled while the picture is covered. A choice that has ended or no longer qualifies falls
// back to the automatic target.
std::optional<RunningCue> target(const Show* show, const EngineState& state, const std::optional<UUID>& chosen) {
    if (chosen) {
        for (const auto& run : state.running) {
            if (run.id == *chosen && isCandidate(show, state, run)) {
                return run;
            }
        }
    }
    return automaticTarget(state, show);
}

std::vector<UUID> runIDs(const EngineState& state) {
    std::vector<UUID> ids;
    ids.reserve(state.running.size());
    for (const auto& run : state.running) {
        ids.push_back(run.id);
    }
    return ids;
}

// Drops a choice once the list of runs has changed and no longer holds it: B chosen from A and B
// is forgotten when only A is left. With an unchanged list the choice stays as it is. runsBefore
// has to be the runIDs result of the previous state.
std::optional<UUID> keptChoice(const std::optional<UUID>& chosen, const std::vector<UUID>& runsBefore,
                               const EngineState& state) {
    const auto now = runIDs(state);
    if (!chosen || now == runsBefore || std::find(now.begin(), now.end(), *chosen) != now.end()) {
        return chosen;
    }
    return std::nullopt;
}

// The order settles runs that fit several rows. Deck and timer come first, so such a run keeps its
// own controls even if it can seek, and a seekable sound gets the row with a position instead of
// the plain sound row.
TransportRow transportRow(const Show* show, const EngineState& state, const RunningCue& run) {
    if (state.activeDeckCueID && run.cueID == *state.activeDeckCueID) {
        return TransportRow::deck;
    }
    if (state.timer && run.cueID == state.timer->cueID) {
        return TransportRow::timer;
    }
    if (run.canSeek) {
        return TransportRow::seekable;
    }
    if (isNetworkInput(show, run)) {
        return TransportRow::networkInput;
    }
    if (isSoundKind(show, run)) {
        return TransportRow::sound;
    }
    return TransportRow::other;
}

QString targetLabel(const std::optional<RunningCue>& target, const EngineState& state) {
    if (target) {
        return titleBeginning(target->name);
    }
    return state.programCoveredByHolding ? "Safe slide" : "Nothing on Program";
}

QString targetAccessibleValue(const std::optional<RunningCue>& target) {
    return target ? titleBeginning(target->name) : QString("Nothing on Program");
}

QString transportHint(const EngineState& state) {
    return state.programCoveredByHolding ? "Safe slide covers the audience picture" : "Playback controls appear when a cue starts";
}

std::vector<TargetMenuEntry> targetMenu(const Show* show, const EngineState& state, const std::optional<UUID>& chosen) {
    std::vector<TargetMenuEntry> menu;
    // An entry without a run ID means going back to the automatic target; the divider below has
    // none either and is told apart by its flag.
    menu.push_back({chosen ? "Follow Program" : "✓ Follow Program", std::nullopt});
    const auto list = candidates(show, state);
    if (!list.empty()) {
        menu.push_back({{}, std::nullopt, true});
    }
    for (const auto& run : list) {
        menu.push_back({(run.id == chosen ? "✓ " : "") + titleBeginning(run.name) + " · " +
                            QString::fromStdString(run.kindLabel),
                        run.id});
    }
    return menu;
}

// Slides count from 0, so there is a previous one from index 1 on.
bool previousSlideEnabled(const EngineState& state) {
    return state.activeSlide && *state.activeSlide >= 1;
}

bool nextSlideEnabled(const EngineState& state) {
    const auto count = state.confidence.slideCount;
    // Disabled only when the last slide is known to be showing: of 10 slides, index 9 disables it
    // and index 8 doesn't. With the index or the count unknown it stays enabled.
    return !(state.activeSlide && count && *state.activeSlide >= *count - 1);
}

QString transportTime(const RunningCue& run) {
    auto text = QRVNShowStage::TimeText::duration(run.elapsed);
    if (run.duration && *run.duration > 0) {
        text += " / " + QRVNShowStage::TimeText::duration(*run.duration);
    }
    return text;
}

// The upper limit is the one usable applies, so a run that gets a slider also has a duration
// steppedPosition accepts. A NaN or infinite duration gets none.
bool hasPositionSlider(const RunningCue& run) {
    return run.duration && std::isfinite(*run.duration) && *run.duration > 0 && *run.duration < longestPosition;
}

// Rounds to the nearest step, so half the duration lands in the middle of the range and positions
// outside the run land on its ends. The negated comparison also catches a NaN duration.
int sliderValue(double seconds, double durationSeconds) {
    if (!std::isfinite(seconds) || !(durationSeconds > 0) || !std::isfinite(durationSeconds)) {
        return 0;
    }
    return int(std::lround(std::clamp(seconds / durationSeconds, 0.0, 1.0) * sliderSteps));
}

// The way back from sliderValue, exact only to the slider's step size. The duration isn't checked
// here, so callers should have passed hasPositionSlider first. Converting to double before
// dividing keeps the fraction.
double sliderSeconds(int value, double durationSeconds) {
    return std::clamp(double(value) / sliderSteps, 0.0, 1.0) * durationSeconds;
}

// One second either way, kept within the run: in a run of 10 seconds, 9.5 steps ahead to 10 and
// 0.4 steps back to 0. Only the sign of direction counts, and 0 gives no position to seek to.
std::optional<double> steppedPosition(double elapsedSeconds, double durationSeconds, int direction) {
    if (direction == 0 || !usable(elapsedSeconds) || !usable(durationSeconds) || durationSeconds <= 0) {
        return std::nullopt;
    }
    return std::clamp(elapsedSeconds + (direction > 0 ? 1.0 : -1.0), 0.0, durationSeconds);
}

} // namespace QRVNLive::RailLogic
