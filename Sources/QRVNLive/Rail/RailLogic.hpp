#pragma once

// Everything the operator rail and the transport bar derive from the engine state, the open show
// and the layout, as plain functions: the widgets only apply what these give. Colours are named
// by palette role (Tint) and resolved against the widget's own tree.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace QRVNLive {
struct Palette;
}

namespace QRVNLive::RailLogic {

using QRVNLiveModel::Cue;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::RunningCue;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

// `black` is for text over a warn fill, which reads black in every mood.
enum class Tint { bg, surface, text, bright, muted, dim, hl, hlInk, live, warn, ink, black };
QColor color(const Palette& palette, Tint tint);

// MARK: frame
struct PictureHeights {
    double large = 0;
    double small = 0;
};
inline constexpr double scrollMinimum = 80;
PictureHeights pictureHeights(double width, double height, CenterView center);
// Present shows the default order whatever is stored.
std::vector<RailPanel> shownOrder(const std::vector<RailPanel>& stored, CenterView center);
inline constexpr std::string_view payloadPrefix = "qrvn-rail:";
QString payload(RailPanel panel);
// The kind a drop on the slot of kind `own` swaps in, or none when the drop is refused.
std::optional<RailPanel> droppedPanel(const std::optional<QString>& text, RailPanel own, CenterView center);

// MARK: publishing
// The parts of the rail a publish is handed to. Each reads only some of the engine state, so a
// publish that changes nothing a part reads (an agent's note in the history, a timer's tick for
// all but the timer panel) leaves it untouched. The program and preview panels read all of it
// but the history.
enum class RailPart { pictures, timer, controls, running, sound, messages };
bool readsChanged(RailPart part, const EngineState& before, const EngineState& after);

// MARK: transport bar
QString nextLine(const Show* show, const EngineState& state);
const Cue* goCueTarget(const Show* show, const std::optional<UUID>& selected, const EngineState& state);
QString goCueLabel(const Show* show, const std::optional<UUID>& selected, const EngineState& state);
QString panicHint(const QRVNLiveModel::PanicState& panic);
struct ClearEntry {
    QString title;
    QRVNLiveModel::ClearTarget target;
    double fadeSeconds;
    bool dividerBefore = false;
};
const std::vector<ClearEntry>& clearEntries();

// MARK: running cues
// Empty when nothing is held.
QString holdStatus(const EngineState& state);
struct CaptionButton {
    QString title;
    bool on = false;
    QString help;
    bool enabled = true;
    EngineCommand command;
};
CaptionButton allButton(const EngineState& state);
CaptionButton holdButton(const EngineState& state);
// Seek targets of "−5" and "+5"; none for a time that is not finite or too large to move from.
std::optional<double> seekBack(double elapsedSeconds);
std::optional<double> seekAhead(double elapsedSeconds);
// Elapsed, and " / " and the duration when known.
QString positionText(double elapsedSeconds, const std::optional<double>& durationSeconds);
// Within 0...1; none without a finite duration above 0 or with a time that is not finite.
std::optional<double> progress(double elapsedSeconds, const std::optional<double>& durationSeconds);
QString rowStatus(const RunningCue& run);

// MARK: timer panel
struct TimerFace {
    QString name;
    double captionSize = 11;
    QString time;
    double figureSize = 42;
    Tint tint = Tint::muted;
    bool compact = false;
    QString detail;     // left out when compact
    std::optional<double> bar; // fraction of the track; none: no bar
    Icon::Kind pauseIcon = Icon::Kind::pause;
    QString pauseHelp;
    bool buttonsEnabled = false;
};
// `shortTime` writes a wall time as the locale's short time of day.
TimerFace timerFace(const std::optional<QRVNLiveModel::TimerState>& timer, bool large, double pictureHeight,
                    const std::function<QString(QRVNSupport::WallTime)>& shortTime);

// MARK: sound panel
QString sourceCaption(const QRVNLiveModel::NowPlayingMusic& music);
// How much of the house output's name, from its start, may shorten in a narrow rail: all but a
// closing " (default)", which says the sound follows the computer's own choice.
qsizetype houseNameShortenedLength(const QString& name);
QString musicPosition(const QRVNLiveModel::NowPlayingMusic& music);
// Ten segments from the left: the lit ones' tint, none for unlit.
std::array<std::optional<Tint>, 10> meterSegments(double level);

// MARK: message panel
// Nothing left once spaces and tabs are taken off both ends.
bool isBlank(const QString& text);

// MARK: program panel
inline constexpr std::string_view compositionSelection = "_program";
std::optional<QRVNLiveModel::LogicalScreen> selectedScreen(const Show* show, const EngineState& state);
const QRVNLiveModel::OutputHealth* selectedHealth(const EngineState& state);
struct Route {
    Tint tint;
    QString help;
};
// `testWindowConnected` is asked only for a screen routed to the local test window.
Route route(const std::optional<QRVNLiveModel::LogicalScreen>& screen, const QRVNLiveModel::OutputHealth* health,
            const EngineState& state);
std::optional<QString> monitorNotice(const std::optional<QRVNLiveModel::LogicalScreen>& screen,
                                     const QRVNLiveModel::OutputHealth* health, const EngineState& state);
bool isTestWindow(const QRVNLiveModel::LogicalScreen& screen);
// The picture's height under the safe-slide banner.
double programPictureHeight(double pictureHeight, bool coveredByHolding);

struct MenuEntry {
    enum class Action {
        none, divider, submenu, openPreview, automatic, screen, composition, testWindow, identify, pattern,
        returnToLive, settings, destination,
    };
    MenuEntry() = default;
    MenuEntry(QString text, Action action, bool enabled = true) : text(std::move(text)), action(action), enabled(enabled) {}

    QString text;
    Action action = Action::none;
    bool enabled = true;
    std::string screenID;
    std::optional<QRVNLiveModel::OutputTestPattern> pattern;
    std::vector<MenuEntry> children;
};
// `routeItems` are the destinations the settings offer for the selected screen.
std::vector<MenuEntry> routeMenu(const Show* show, const EngineState& state, bool testWindowVisible, bool locked,
                                 std::vector<MenuEntry> routeItems);

// MARK: preview panel
struct PreviewTabs {
    QString stageTitle;
    double fontSize;
    double letterSpacing;
};
PreviewTabs previewTabs(double pictureHeight);
const Cue* nextCue(const Show* show, const EngineState& state);

// MARK: program transport
bool isSoundKind(const Show* show, const RunningCue& run);
bool isNetworkInput(const Show* show, const RunningCue& run);
std::vector<RunningCue> candidates(const Show* show, const EngineState& state);
std::optional<RunningCue> automaticTarget(const EngineState& state, const Show* show);
std::optional<RunningCue> target(const Show* show, const EngineState& state, const std::optional<UUID>& chosen);
// The choice after a publish: cleared when the run ids changed and no longer hold it.
std::optional<UUID> keptChoice(const std::optional<UUID>& chosen, const std::vector<UUID>& runsBefore,
                               const EngineState& state);
std::vector<UUID> runIDs(const EngineState& state);
enum class TransportRow { deck, timer, seekable, networkInput, sound, other };
TransportRow transportRow(const Show* show, const EngineState& state, const RunningCue& run);
QString targetLabel(const std::optional<RunningCue>& target, const EngineState& state);
QString targetAccessibleValue(const std::optional<RunningCue>& target);
QString transportHint(const EngineState& state);
struct TargetMenuEntry {
    QString text;
    std::optional<UUID> choice; // none: follow Program
    bool divider = false;
};
std::vector<TargetMenuEntry> targetMenu(const Show* show, const EngineState& state, const std::optional<UUID>& chosen);
bool previousSlideEnabled(const EngineState& state);
bool nextSlideEnabled(const EngineState& state);
// The time text of the seekable row.
QString transportTime(const RunningCue& run);
bool hasPositionSlider(const RunningCue& run);
// The position slider runs on whole steps of the fraction of its range.
inline constexpr int sliderSteps = 10000;
int sliderValue(double seconds, double durationSeconds);
double sliderSeconds(int value, double durationSeconds);
// The accessibility step: elapsed ± 1 s within 0 and the duration; none when it can't be worked out.
std::optional<double> steppedPosition(double elapsedSeconds, double durationSeconds, int direction);

} // namespace QRVNLive::RailLogic
