#pragma once

// What the run of show draws and offers, worked out without widgets: an index built once per
// show value (so no row scans the show), the flat list of entries with their heights, each row's
// look, chip, gutter and spoken status, every menu as data, the ready-made cues of the add menu
// and the drop destinations. The list widget only paints and hit-tests these.

#include "QRVNLive/Theme/Mood.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QColor>
#include <QString>

class QFontMetricsF;

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace QRVNLive {
class AppModel;
}

namespace QRVNLive::RunOfShow {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueInsertionPoint;
using QRVNLiveModel::Follow;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

// Heights in points.
inline constexpr double headerRowHeight = 54;
inline constexpr double columnsHeight = 30;
inline constexpr double sectionHeaderHeight = 46; // 16 above, 24 of content, 6 below
inline constexpr double rowHeight = 52;
inline constexpr double groupBarHeight = 34;
inline constexpr double endZoneHeight = 36;
inline constexpr double lockedEndZoneHeight = 12;
inline constexpr double noMatchesHeight = 77;
inline constexpr double endOfListMinimum = 88;
inline constexpr double rowLowerHalf = 26; // from here down a drop lands after the row's moment

// The cells of a row across its width, which the column headings share.
struct Span {
    double left = 0;
    double width = 0;
    double right() const { return left + width; }
    friend bool operator==(const Span&, const Span&) = default;
};
struct RowColumns {
    Span number, kind, name, slides, description, length, status;
    friend bool operator==(const RowColumns&, const RowColumns&) = default;
};
enum class RowKind { plain, deck };
inline constexpr double descriptionMaximum = 290;
inline constexpr double nameMinimum = 120;

// What the columns' texts ask for, in points.
struct ColumnNeeds {
    double description = descriptionMaximum; // the widest description, or its heading if wider
    double heading = 0;                      // "WHAT IT DOES", which never reads cut
    std::span<const double> names;           // every cue name's width, ascending
    double deckName = 0;                     // a deck row's own name, which shares its row with the button
};

// The name keeps at least 120 points, beside a deck's "Slides" button too; the description has
// what is left up to what its texts need and never more than 290, so a long name never takes the
// descriptions' column; the name has the rest. When the row can't give both what they ask, the
// description keeps at least half the room (or all it asks, if less) and gives the rest of it to
// names that then read whole; a name too long to read whole anyway claims nothing. In a row too
// narrow for the name's 120 beside the heading, the name gives way, so the heading stands whole
// over its column. A deck row's description gives up room to the button first, so it lines up
// with its heading whenever the row is wide enough, and shares the rest with its own name alone.
// Headings are laid out as plain.
RowColumns rowColumns(double rowWidth, bool locked, RowKind kind, const ColumnNeeds& needs);
inline RowColumns rowColumns(double rowWidth, bool locked, RowKind kind, double descriptionWidth = descriptionMaximum) {
    return rowColumns(rowWidth, locked, kind, ColumnNeeds{descriptionWidth, 0, {}, 0});
}

// What the widest cue description of a show needs, and what each cue name needs, kept per cue so
// that an edit measures only the descriptions and names it can have changed. Main thread only.
class DescriptionWidths {
public:
    // How wide a description's or a name's text is, in the font the rows draw it with.
    using Measure = std::function<double(const std::string&)>;
    DescriptionWidths(Measure description, Measure name)
        : measure_(std::move(description)), measureName_(std::move(name)) {}

    // Takes `show` over from the show last measured. `changed`, when given, lists the only cues
    // (section, index) whose storage differs from it, as when nothing but cues' contents changed.
    void update(const QRVNLiveModel::Show& show,
                const std::vector<std::pair<std::size_t, std::size_t>>* changed = nullptr);
    void clear();
    double widest() const { return widest_; }
    // Every cue name's width, as the rows draw it, ascending.
    const std::vector<double>& nameWidths() const { return nameWidths_; }
    // One cue's name's width; 0 for a cue not measured.
    double nameWidth(const QRVNSupport::UUID& cueID) const;
    // How many descriptions were measured in all, for tests.
    std::uint64_t measuredCount() const { return measuredCount_; }

private:
    struct Measured {
        const QRVNLiveModel::Cue* cue = nullptr; // in sections_, which keeps it alive and unchanged
        std::string text;
        double width = 0;
        double nameWidth = 0;
        std::size_t section = 0, index = 0;
        std::uint64_t seen = 0, described = 0; // passes
    };
    Measure measure_;
    Measure measureName_;
    std::unordered_map<QRVNSupport::UUID, Measured> measured_;
    // A cue by the clear cues whose descriptions name it; may hold more than now do.
    std::unordered_multimap<QRVNSupport::UUID, QRVNSupport::UUID> namedBy_;
    // What the descriptions were last read from: shared, so unchanged parts keep their addresses.
    QRVNSupport::SharedList<QRVNLiveModel::Section> sections_;
    QRVNSupport::SharedList<QRVNLiveModel::MediaItem> library_;
    double widest_ = 0;
    std::vector<double> nameWidths_;
    std::uint64_t pass_ = 0;
    std::uint64_t measuredCount_ = 0;
};

// The facts about one cue that rows need, gathered in one pass over the show.
struct CueFacts {
    std::int64_t number = 0;   // from 1 in run-of-show order
    Follow follow = Follow::manual; // effective: the first enabled cue always waits for GO
    std::size_t section = 0;
    std::size_t index = 0;
    const QRVNLiveModel::CueGroup* group = nullptr;
    bool startsGroup = false;
    // The cue just above in run-of-show order when both are enabled.
    const Cue* predecessor = nullptr;
};

class ShowIndex {
public:
    ShowIndex() = default;
    explicit ShowIndex(const Show& show);

    const CueFacts* facts(const UUID& cueID) const;
    std::size_t cueCount() const { return facts_.size(); }
    // The section holding the cue, or none.
    std::optional<std::size_t> sectionOf(const std::optional<UUID>& cueID) const;
    // After cues changed in place (same ids, order, follow and enabled, same groups) and `show`
    // took over from the indexed show: points the facts at the cues' new storage. `changed` holds
    // each changed cue's section and index.
    void cuesReplaced(const Show& show, const std::vector<std::pair<std::size_t, std::size_t>>& changed);

private:
    std::unordered_map<UUID, CueFacts> facts_;
};

// The search as typed: trimmed and lower-cased; empty means no search.
std::string query(const std::string& searchText);

enum class EntryKind { noMatches, header, groupBar, row, endZone };

struct Entry {
    EntryKind kind = EntryKind::row;
    std::size_t section = 0;        // index in the show's sections
    std::optional<UUID> id;         // the cue of a row, the section of a header or end zone, the group of a bar
    double top = 0;
    double height = 0;
    QRVNLiveModel::CueLink link;    // rows only
    Follow follow = Follow::manual; // rows only: the effective follow
};

struct ListInput {
    const Show* show = nullptr;
    const ShowIndex* index = nullptr;
    std::string searchText;
    std::set<UUID> collapsed;
    bool locked = false;
    // The row's description; asked only for cues whose name does not match the search.
    std::function<std::string(const Cue&)> describe;
};

struct ListLayout {
    std::vector<Entry> entries;
    double contentHeight = 0;
    bool searching = false;
    bool canCollapse = true;
    std::vector<std::size_t> visibleSections;
    // The first cue shown, for the jump to the first match.
    std::optional<UUID> firstShownCue;

    const Entry* entryAt(double y) const;
    // The entry of a row, header (section id) or bar (group id).
    std::optional<std::size_t> entryOf(EntryKind kind, const UUID& id) const;
};

// Filters one section's cues by the search, in order.
std::vector<const Cue*> filtered(const QRVNLiveModel::Section& section, const std::string& query,
                                 const std::function<std::string(const Cue&)>& describe);
ListLayout layOut(const ListInput& input);

// "12 cues · 3 sections"; empty without a show.
std::string summary(const Show* show);
// "9:00 AM – 9:45 AM", "11:00 PM" or empty.
QString schedule(const QRVNLiveModel::Section& section);
// A section header's title and planned times across its content after the chevron, from `left`
// to `right`: the times keep their whole width at the right end, and the title (or the rename
// field, `titleWidth` wide) has the room before them, 10 points short of them; a hairline joins
// the two where room is left.
struct HeaderSpans {
    Span title, plan, rule; // an empty plan: no times
    friend bool operator==(const HeaderSpans&, const HeaderSpans&) = default;
};
HeaderSpans headerSpans(double left, double right, double titleWidth, double planWidth);
// The header's title and times as drawn, in their fonts: a title longer than its room is cut at
// its end with "…", never drawn over the times.
struct SectionHeading {
    QString title;
    HeaderSpans spans;
};
SectionHeading sectionHeading(const QString& title, const QFontMetricsF& titleFont, const QString& plan,
                              const QFontMetricsF& planFont, double left, double right);
// The section holding the cue that fired last; none without an engine or before a fire.
std::optional<std::size_t> currentSection(const ShowIndex& index, const QRVNLiveModel::EngineState* state);

// MARK: rows

// `opening`: fired, but nothing shows or sounds until its file answers; it may yet not play.
enum class RowLook { onScreen, running, opening, next, idle };

struct RowState {
    RowLook look = RowLook::idle;
    bool isNext = false;
    std::optional<double> progress;
    std::optional<QRVNLiveModel::RunningCue> running;
    friend bool operator==(const RowState&, const RowState&) = default;
};

// The last run of the cue decides; no engine state gives an idle row.
RowState rowState(const UUID& cueID, const QRVNLiveModel::EngineState* state);
// The same from the cue's last run (none when it has no run) and whether it is Next.
RowState rowState(const QRVNLiveModel::RunningCue* lastRun, bool isNext);

struct ChipLine {
    QString text;
    QColor color;
    double size = 12;
    friend bool operator==(const ChipLine&, const ChipLine&) = default;
};
std::vector<ChipLine> chip(const Palette& palette, RowLook look, Follow follow, bool enabled, bool isNext);

QColor rowBackground(const Palette& palette, const RowState& state, bool selected);
QColor barColor(const Palette& palette, const RowState& state);

// What the gutter strokes, in its own 20-point strip.
struct GutterMarks {
    bool topToMiddle = false;
    bool middleToBottom = false;
    bool tick = false;
    enum class Mark { none, arrow, dot } mark = Mark::none;
    bool warnArrow = false;
    friend bool operator==(const GutterMarks&, const GutterMarks&) = default;
};
GutterMarks gutter(QRVNLiveModel::CueLink link, Follow follow, bool followsPaused);

std::string accessibilityStatus(const std::string& description, bool enabled, const RowState& state,
                                const std::string& length);
std::string accessibilityLabel(const std::string& number, const std::string& name);
std::string accessibilityIdentifier(const UUID& cueID);
inline constexpr const char* accessibilityHint = "Selects this cue. Enter or double-click arms Next; Space runs it.";

// The start-together item's and button's text.
std::string linkAction(Follow follow, const Cue* predecessor);
bool showsLinkButton(Follow follow, const Cue* predecessor);

// MARK: menus as data

enum class Action {
    none, fireNow, armAsNext, editSlides, rename, editDescription, resetDescription, editSettings, groupSelected,
    toggleLink, duplicate, startsOnGo, startsWithPrevious, startsAfterPrevious, toggleEnabled, moveUp, moveDown,
    moveToSection, deleteCue,
    renameSection, addSectionBelow, deleteSection,
    renameGroup, switchRepeat, ungroup,
};

struct MenuItem {
    QString text;
    Action action = Action::none;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    bool separator = false;
    QString tooltip;
    std::optional<UUID> target; // a section for "Move to section"
    std::vector<MenuItem> submenu;

    static MenuItem divider() {
        MenuItem item;
        item.separator = true;
        return item;
    }
};

struct RowMenuInput {
    const Show* show = nullptr;
    const Cue* cue = nullptr;
    Follow follow = Follow::manual; // effective
    bool locked = false;
    const QRVNLiveModel::CueRangeSelection* selection = nullptr;
    bool canMoveUp = false;
    bool canMoveDown = false;
};
std::vector<MenuItem> rowMenu(const RowMenuInput& input);
std::vector<MenuItem> descriptionMenu(const Cue& cue, bool locked);
std::vector<MenuItem> sectionMenu(bool locked);
std::vector<MenuItem> groupMenu(const QRVNLiveModel::CueGroup& group, bool locked);

// MARK: the add menu

enum class AddItem {
    importMedia, ndiSource, spotify, musicSong, showPlaylist, makeSlides, songLyrics,
    timer, countdown, speakerMessage, audienceMessage, lowerThird, captureSpotify,
    clearSlides, clearMedia, clearGraphics, clearMusic, clearMessages, clearEverything, section,
};
struct AddMenuEntry {
    QString text;
    std::optional<AddItem> item; // none: a divider or the "Clear" submenu
    std::vector<AddMenuEntry> submenu;
};
std::vector<AddMenuEntry> addMenu();
// The ready-made cue of an add item; none for items that are not a cue. The countdown aims at the
// start of the coming hour as the calendar reads `now`.
std::optional<Cue> readyMadeCue(AddItem item, const QRVNSupport::Calendar& calendar, QRVNSupport::WallTime now);
Cue emptyStateTimer();
QRVNLiveModel::Section newSection();

// MARK: drops

// The private type a cue drag carries, so no other program takes it.
inline constexpr const char* cueMimeType = "application/x-quorvane-cue";

std::optional<CueInsertionPoint> rowDestination(const Show* show, const UUID& cueID, double yInRow);
std::optional<CueInsertionPoint> headerDestination(const Show* show, const QRVNLiveModel::Section& section);
std::optional<CueInsertionPoint> endZoneDestination(const Show* show, const UUID& sectionID);
std::optional<CueInsertionPoint> endOfListDestination(const Show* show);

// Where the marker goes for a pending insertion.
bool headerShowsMarker(const std::optional<CueInsertionPoint>& insertion, const QRVNLiveModel::Section& section,
                       bool collapsed);
bool endZoneShowsMarker(const std::optional<CueInsertionPoint>& insertion, const UUID& sectionID);
bool rowShowsMarker(const std::optional<CueInsertionPoint>& insertion, const UUID& cueID);

} // namespace QRVNLive::RunOfShow
