// The run of show's view model as tables: entries, search, summary, rows, chips, gutter, spoken
// status, menus, ready-made cues and drop destinations. No widgets.

#include "RunOfShowFixture.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/RunOfShow/RunOfShowModel.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNTestSupport/ScopedTimeZone.hpp"

#include <QFont>
#include <QFontMetricsF>

#include <chrono>
#include <limits>

using namespace RunOfShowTesting;
using namespace QRVNLive::RunOfShow;
using QRVNLiveModel::CueGroup;
using QRVNLiveModel::CueLink;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::RunningCue;

namespace {

// Flattens a layout to its entries' kinds and identifiers in list order, so one comparison checks
// the order, the kinds and the absence of extra entries together. An entry with no identifier
// stands as a default-built UUID; heights, follows and links are left out and need checks of their
// own.
std::vector<std::pair<EntryKind, UUID>> kinds(const ListLayout& layout) {
    std::vector<std::pair<EntryKind, UUID>> out;
    for (const auto& entry : layout.entries) {
        out.emplace_back(entry.kind, entry.id.value_or(UUID()));
    }
    return out;
}

// Runs layOut with the settings a test cares about. The input carries plain pointers, so the show
// and the index must live through the call. The describe callback answers with the cue's own
// description or an empty text; a search through this helper therefore finds a cue without such a
// description by its name alone.
ListLayout lay(const Show& s, const ShowIndex& index, std::string search = "", std::set<UUID> collapsed = {},
               bool locked = false) {
    ListInput input;
    input.show = &s;
    input.index = &index;
    input.searchText = std::move(search);
    input.collapsed = std::move(collapsed);
    input.locked = locked;
    input.describe = [](const Cue& c) { return c.descriptionOverride.value_or(""); };
    return layOut(input);
}

// The singular belongs to exactly one: zero takes the plural, for cues and for sections alike.
// Sections without cues still count, which is why two empty sections read as 0 cues and 2
// sections.
TEST(RunOfShowSummary, CountsTheWholeShowInSingularAndPlural) {
    struct Case {
        std::vector<std::size_t> cuesPerSection;
        std::string expected;
    } cases[] = {
        {{1}, "1 cue \u00B7 1 section"},
        {{0, 0}, "0 cues \u00B7 2 sections"},
        {{4, 4, 4}, "12 cues \u00B7 3 sections"},
        {{}, "0 cues \u00B7 0 sections"},
    };
    for (const auto& c : cases) {
        // The cue counter runs on across the sections, so identifiers stay unique in the whole
        // show. For {4, 4, 4} the cues take 1 to 12 and the sections 100 to 102; a case with 100
        // cues or more would run into the section identifiers.
        std::vector<Section> sections;
        int n = 1;
        for (std::size_t s = 0; s < c.cuesPerSection.size(); ++s) {
            std::vector<Cue> cues;
            for (std::size_t i = 0; i < c.cuesPerSection[s]; ++i) {
                cues.push_back(cue(n++, "C"));
            }
            sections.push_back(section(100 + static_cast<int>(s), "S", cues));
        }
        // The show is a temporary, whose address can't be taken directly. The cast to a const
        // reference turns it into something addressable, and it lives until the end of this full
        // expression, long enough for summary to read it through the pointer.
        EXPECT_EQ(summary(&static_cast<const Show&>(show(sections))), c.expected);
    }
    // No show at all gives an empty text, unlike a show without sections, which still reads as
    // zero counts.
    EXPECT_EQ(summary(nullptr), "");
}

// Keynote's group bar stands between the header and the group's first row, and takes its
// identifier from the group. An end zone carries the identifier of the section it closes, so a
// section's header and end zone share one and only the kind tells them apart.
TEST(RunOfShowEntries, SectionsStackHeaderRowsAndEndZoneWithGroupBarAboveTheFirstGroupCue) {
    auto s = show({section(100, "Opening", {cue(1, "Walk-in"), cue(2, "Welcome", Follow::withPrevious)}),
                   section(200, "Keynote", {cue(4, "Speaker"), cue(5, "Applause")})},
                  {}, std::vector<CueGroup>{CueGroup(id(300), "Speech", {id(4), id(5)}, false)});
    const ShowIndex index(s);
    const auto layout = lay(s, index);
    EXPECT_EQ(kinds(layout), (std::vector<std::pair<EntryKind, UUID>>{
                                 {EntryKind::header, id(100)}, {EntryKind::row, id(1)}, {EntryKind::row, id(2)},
                                 {EntryKind::endZone, id(100)}, {EntryKind::header, id(200)},
                                 {EntryKind::groupBar, id(300)}, {EntryKind::row, id(4)}, {EntryKind::row, id(5)},
                                 {EntryKind::endZone, id(200)}}));
    // The content height is the sum of the entries' heights with no gaps between them: two
    // headers, four rows, one bar and two end zones, the nine entries listed above.
    EXPECT_EQ(layout.contentHeight, 2 * sectionHeaderHeight + 4 * rowHeight + groupBarHeight + 2 * endZoneHeight);
    // One point past the header and the first row lies in the second row. The hit range includes
    // its top and excludes its bottom: a position above zero's edge or exactly at the content
    // height finds no entry, so callers must be ready for null.
    EXPECT_EQ(layout.entryAt(sectionHeaderHeight + rowHeight + 1)->id, id(2));
    EXPECT_EQ(layout.entryAt(-1), nullptr);
    EXPECT_EQ(layout.entryAt(layout.contentHeight), nullptr);

    // Collapsed: the header alone. Locked: a 12-point end zone.
    const auto collapsed = lay(s, index, "", {id(200)}, true);
    // Opening still gives four entries: header, two rows and end zone. Keynote gives just its
    // header, so its group bar, rows and end zone go together and the count is five. Entry 3 is
    // Opening's end zone, the one whose height depends on the lock.
    EXPECT_EQ(collapsed.entries.size(), 5u);
    EXPECT_EQ(collapsed.entries.back().kind, EntryKind::header);
    EXPECT_EQ(collapsed.entries[3].height, lockedEndZoneHeight);
}

// Cue 2 is stored as starting with the previous cue, but the only cue before it is disabled, so it
// has nothing to start with and is laid out as manual. In a link the first flag joins the row to
// the one above and the second to the one below, so each joined pair sets the second flag on its
// upper row and the first on its lower.
TEST(RunOfShowEntries, TheFirstEnabledCueStartsOnGoAndLinksJoinOnlyShownNeighbours) {
    auto s = show({section(100, "Opening", {cue(1, "Off", Follow::manual, false), cue(2, "Walk-in", Follow::withPrevious),
                                            cue(3, "Welcome", Follow::withPrevious), cue(4, "Talk"),
                                            cue(5, "Applause", Follow::afterPrevious)})});
    const ShowIndex index(s);
    const auto full = lay(s, index);
    struct Row {
        Follow follow;
        CueLink link;
    };
    const Row expected[] = {{Follow::manual, {false, false}},       {Follow::manual, {false, true}},
                            {Follow::withPrevious, {true, false}}, {Follow::manual, {false, true}},
                            {Follow::afterPrevious, {true, false}}};
    // Entry 0 is the section header, so the row for the expected value i is entry i + 1.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(full.entries[i + 1].follow, expected[i].follow) << i;
        EXPECT_EQ(full.entries[i + 1].link, expected[i].link) << i;
    }
    // A search that hides some of the section's cues draws no links at all.
    const auto searched = lay(s, index, "a");
    // The letter "a" leaves Walk-in, Talk and Applause. Talk and Applause are neighbours both in
    // the show and in the shortened list, and still lose their link, because one hidden cue is
    // enough to drop the links of the section.
    for (const auto& entry : searched.entries) {
        EXPECT_EQ(entry.link, CueLink()) << (entry.id ? entry.id->string() : "");
    }
}

// The search text is trimmed and compared without regard to case, then looked for as one unbroken
// piece. That is why "opening film" finds the description and "film opening" doesn't, although
// both words are there.
TEST(RunOfShowSearch, MatchesNamesThenDescriptionsAsOneRunOfLowerCaseCharacters) {
    auto s = show({section(100, "Welcome words", {cue(1, "Walk-in music"), cue(2, "Intro")}),
                   section(200, "Keynote", {cue(3, "Speaker")})});
    // The description is set before the index is built. Keep that order when changing this show:
    // the index is made from the show as it stands at that moment.
    s.sections.edit(0).cues.edit(1).descriptionOverride = "Plays the OPENING film";
    const ShowIndex index(s);
    int described = 0;
    // Counts its calls through a captured reference, so the test can tell how many cues had their
    // description asked for, and not only which cues matched.
    auto describe = [&](const Cue& c) {
        ++described;
        return c.descriptionOverride.value_or("");
    };
    struct Case {
        const char* search;
        std::vector<UUID> rows;
    } cases[] = {
        {"  WALK-IN ", {id(1)}},
        {"opening film", {id(2)}},
        {"film opening", {}},
        {"welcome", {}}, // a section title never matches
        {"   ", {id(1), id(2), id(3)}},
    };
    for (const auto& c : cases) {
        // Keynote is collapsed in every case. With a real search its rows may still appear and
        // collapsing is switched off; with blanks alone it stays shut, and Speaker is missing from
        // the rows.
        ListInput input{&s, &index, c.search, {id(200)}, false, describe};
        const auto layout = layOut(input);
        std::vector<UUID> rows;
        for (const auto& entry : layout.entries) {
            if (entry.kind == EntryKind::row) {
                rows.push_back(*entry.id);
            }
        }
        // Whether a search is on is decided by the trimmed query, not by the raw text: three
        // spaces become an empty query and leave the list in its normal state.
        const bool searching = !query(c.search).empty();
        if (searching) {
            EXPECT_EQ(rows, c.rows) << c.search;
            EXPECT_FALSE(layout.canCollapse);
            // The entry for no matches comes first in the list exactly when no row is left, so an
            // empty result still gives at least one entry and front() is valid here.
            EXPECT_EQ(layout.entries.front().kind == EntryKind::noMatches, c.rows.empty()) << c.search;
        } else {
            // Not a search: the collapsed section stays collapsed.
            EXPECT_EQ(rows, (std::vector<UUID>{id(1), id(2)})) << c.search;
            EXPECT_TRUE(layout.canCollapse);
        }
    }
    // The cases above have already raised the count, so it starts again from zero. The layout
    // itself is thrown away; only the number of calls matters. A name that matches settles the
    // cue, and its description is then never asked for.
    described = 0;
    layOut(ListInput{&s, &index, "walk", {}, false, describe});
    EXPECT_EQ(described, 2); // Intro and Speaker; Walk-in matched by its name
}

// Only Welcome matches, the second cue of the group. The bar hangs on the group's first cue,
// Walk-in, so it disappears with that row even though another member is still shown. The first
// shown cue is likewise taken from the visible rows and not from the start of the show.
TEST(RunOfShowSearch, ACollapsedSectionShowsItsMatchesAndAGroupBarFollowsItsFirstCue) {
    auto s = show({section(100, "Opening", {cue(1, "Walk-in"), cue(2, "Welcome")})}, {},
                  std::vector<CueGroup>{CueGroup(id(300), "Pair", {id(1), id(2)}, false)});
    const ShowIndex index(s);
    const auto layout = lay(s, index, "welcome", {id(100)});
    EXPECT_EQ(kinds(layout), (std::vector<std::pair<EntryKind, UUID>>{
                                 {EntryKind::header, id(100)}, {EntryKind::row, id(2)}, {EntryKind::endZone, id(100)}}));
    EXPECT_EQ(layout.firstShownCue, id(2));
}

// Starts are minutes since midnight and lengths are minutes. 1380 is 23 times 60, so 11:00 PM;
// with 90 more the end is 1470, which wraps past 1440 to 30 and reads 12:30 AM. Without a length
// only the start is given, and without a start nothing is, even when the length is known.
TEST(RunOfShowSections, ScheduleAndCurrentSection) {
    struct Case {
        std::optional<std::int64_t> start, minutes;
        QString expected;
    } cases[] = {
        {1380, 90, QStringLiteral("11:00 PM \u2013 12:30 AM")},
        {1380, std::nullopt, QStringLiteral("11:00 PM")},
        {540, 45, QStringLiteral("9:00 AM \u2013 9:45 AM")},
        {std::nullopt, 45, QString()},
    };
    for (const auto& c : cases) {
        Section sec(id(1), "S", c.start, c.minutes, {});
        EXPECT_EQ(schedule(sec), c.expected);
    }
    const auto s = standardShow();
    const ShowIndex index(s);
    EngineState state;
    // A missing engine state and a state in which nothing has fired both leave the current section
    // unset. Once cue 4 has fired the answer is a zero-based position, 1 for Keynote, and not the
    // section's identifier.
    EXPECT_EQ(currentSection(index, nullptr), std::nullopt);
    EXPECT_EQ(currentSection(index, &state), std::nullopt);
    state.lastFiredCueID = id(4);
    EXPECT_EQ(currentSection(index, &state), 1u);
}

// A section header's title has the room before its planned times, which stay whole at the right.
TEST(RunOfShowSections, TheTitleHasTheRoomBeforeThePlannedTimes) {
    // The header runs from 48 to 1000. Times 150 wide are pushed to the right edge and start at
    // 850; the title may reach 840, which leaves it 792. The rule fills what remains with 10 free
    // on both sides: after a title of 100 it starts at 158 and ends at 840, 682 wide. When nothing
    // remains, the rule is an empty span.
    struct Case {
        const char* label;
        double titleWidth, planWidth;
        Span title, plan, rule;
    } cases[] = {
        {"short title beside the times", 100, 150, {48, 100}, {850, 150}, {158, 682}},
        {"long title stops 10 short of the times", 2000, 150, {48, 792}, {850, 150}, {}},
        {"title just fits", 792, 150, {48, 792}, {850, 150}, {}},
        {"no times: the title has the row", 2000, 0, {48, 952}, {}, {}},
        {"no times, short title", 100, 0, {48, 100}, {}, {158, 842}},
        {"times wider than the header keep the whole header", 100, 2000, {48, 0}, {48, 952}, {}},
    };
    // The times are served first: a width of 2000 is held to the 952 the header has, and the title
    // is left with none. A planned width of 0 means no times, and then the gap before them goes as
    // well.
    for (const auto& c : cases) {
        const HeaderSpans spans = headerSpans(48, 1000, c.titleWidth, c.planWidth);
        EXPECT_EQ(spans.title, c.title) << c.label;
        EXPECT_EQ(spans.plan, c.plan) << c.label;
        EXPECT_EQ(spans.rule, c.rule) << c.label;
    }
}

// A long title is cut at its end with "…" before the times, in the fonts the header draws with.
TEST(RunOfShowSections, ALongTitleIsCutWithAnEllipsisBeforeTheWholeTimes) {
    using namespace QRVNShowStage::FontAliases;
    const QFontMetricsF titleFont(QRVNLive::capsFont(15));
    // The measurements below hold only if these are the fonts sectionHeading is given, since it
    // cuts the title by their widths. A change to the header's fonts has to be made here too.
    const QFontMetricsF planFont(systemFont(12, QFont::Medium, Width::standard, Design::monospaced));
    const QString plan = QStringLiteral("9:00 AM \u2013 9:45 AM");
    const QString longTitle = QStringLiteral("KEYNOTE AND PANEL WITH EVERY SPEAKER OF THE MORNING AND THEIR GUESTS, THEN THE AWARDS OF THE FIRST DAY");
    // All three right edges are too near for the long title, so each must cut it. The nearest
    // leaves the least room and shows that the times are kept whole even then.
    for (const double right : {400.0, 600.0, 900.0}) {
        const SectionHeading heading = sectionHeading(longTitle, titleFont, plan, planFont, 48, right);
        const std::string label = std::to_string(int(right));
        ASSERT_TRUE(heading.title.endsWith(QChar(0x2026))) << label << ": " << heading.title.toStdString();
        // Taking off the last character, the ellipsis, must leave an unchanged beginning of the
        // title: the cut falls at the end and never in the middle or at the front.
        EXPECT_TRUE(longTitle.startsWith(heading.title.chopped(1))) << label;
        EXPECT_LE(titleFont.horizontalAdvance(heading.title), heading.spans.title.width) << label;
        EXPECT_LE(heading.spans.title.right() + 10, heading.spans.plan.left) << label << ": the title stops short of the times";
        EXPECT_DOUBLE_EQ(heading.spans.plan.right(), right) << label;
        // The span may be wider than the measured text but not narrower, or the times would be cut
        // when drawn.
        EXPECT_GE(heading.spans.plan.width, planFont.horizontalAdvance(plan)) << label << ": the times read whole";
    }
    // A title that fits reads whole, and the times stay where they were.
    const SectionHeading fits = sectionHeading(QStringLiteral("DOORS"), titleFont, plan, planFont, 48, 900);
    EXPECT_EQ(fits.title, QStringLiteral("DOORS"));
    EXPECT_DOUBLE_EQ(fits.spans.plan.right(), 900);
    // A short title leaves space between itself and the times, and the rule takes it.
    EXPECT_GT(fits.spans.rule.width, 0);
    // Without times the title has the whole row.
    const SectionHeading alone = sectionHeading(longTitle, titleFont, QString(), planFont, 48, 2000);
    // This needs a right edge far enough away for the whole title to fit. With an empty plan text
    // no span is kept for the times, and the title comes back without an ellipsis.
    EXPECT_EQ(alone.title, longTitle);
    EXPECT_EQ(alone.spans.plan, Span{});
}

// Makes one run of a cue. The run has a random identifier of its own beside the cue's, because the
// same cue can be in the running list more than once. An absent duration stands for a length that
// isn't known, and then no progress can be given.
RunningCue run(int cue, double elapsed, std::optional<double> duration, bool onScreen = false, bool paused = false) {
    RunningCue r;
    r.id = UUID::random();
    r.cueID = id(cue);
    r.elapsed = elapsed;
    r.duration = duration;
    r.isOnScreen = onScreen;
    r.isPaused = paused;
    return r;
}

// Fired, its file not yet answered: nothing of it shows or sounds.
RunningCue opening(int cue) {
    // Built on a run with nothing elapsed and no duration, so the opening flag alone separates it
    // from a cue that is running with an unknown length.
    RunningCue r = run(cue, 0, std::nullopt);
    r.isOpening = true;
    return r;
}

// Being next is kept apart from the look: a running or opening cue that is also next keeps its own
// look and still sets isNext. With two runs of one cue the later in the list decides everything,
// so the earlier run's place on screen and its progress of one half are both ignored.
TEST(RunOfShowRows, LookNextAndProgressFollowTheLastRunOfTheCue) {
    struct Case {
        const char* what;
        std::vector<RunningCue> running;
        std::optional<int> next;
        RowLook look;
        bool isNext;
        std::optional<double> progress;
    } cases[] = {
        {"idle", {}, std::nullopt, RowLook::idle, false, std::nullopt},
        {"next", {}, 1, RowLook::next, true, std::nullopt},
        {"running and next", {run(1, 10, 90)}, 1, RowLook::running, true, 10.0 / 90},
        {"on screen", {run(1, 45, 90, true)}, std::nullopt, RowLook::onScreen, false, 0.5},
        {"last run decides", {run(1, 45, 90, true), run(1, 0, std::nullopt)}, std::nullopt, RowLook::running, false,
         std::nullopt},
        {"overrun is full", {run(1, 120, 90)}, std::nullopt, RowLook::running, false, 1.0},
        {"before the start is empty", {run(1, -3, 90)}, std::nullopt, RowLook::running, false, 0.0},
        {"no length", {run(1, 3, 0)}, std::nullopt, RowLook::running, false, std::nullopt},
        {"another cue runs", {run(2, 3, 9)}, std::nullopt, RowLook::idle, false, std::nullopt},
        {"opening its file", {opening(1)}, std::nullopt, RowLook::opening, false, std::nullopt},
        {"opening and next", {opening(1)}, 1, RowLook::opening, true, std::nullopt},
    };
    // Progress is elapsed over duration, held between 0 and 1: 45 of 90 gives 0.5, 120 of 90 would
    // be 1.33 and becomes 1, and -3 becomes 0. A duration of 0 gives no progress instead of a
    // division by zero.
    for (const auto& c : cases) {
        EngineState state;
        state.running = c.running;
        if (c.next) {
            state.nextCueID = id(*c.next);
        }
        const auto row = rowState(id(1), &state);
        EXPECT_EQ(row.look, c.look) << c.what;
        EXPECT_EQ(row.isNext, c.isNext) << c.what;
        EXPECT_EQ(row.progress, c.progress) << c.what;
    }
    // Without an engine state the row is the default one, so a list can be drawn before anything
    // runs.
    EXPECT_EQ(rowState(id(1), nullptr), RowState());
}

TEST(RunOfShowRows, ChipWords) {
    // The expected chips below take their colours from this palette, so it has to exist before the
    // table.
    const auto p = QRVNLive::palette(QRVNLive::Mood::monolith);
    // The words go by rank. A cue that is next or active says so and drops its follow; a disabled
    // cue says Off whatever its follow; only an idle, enabled cue names how it starts, and a
    // manual one then has no chip. Two lines appear when an active cue is also next, with Next on
    // top.
    struct Case {
        RowLook look;
        Follow follow;
        bool enabled;
        bool isNext;
        std::vector<ChipLine> lines;
    } cases[] = {
        {RowLook::running, Follow::manual, true, true, {{"Next", p.hl, 12}, {"Running", p.live, 10}}},
        {RowLook::onScreen, Follow::manual, true, false, {{"On screen", p.live, 12}}},
        {RowLook::opening, Follow::manual, true, false, {{"Opening", p.muted, 12}}},
        {RowLook::next, Follow::withPrevious, true, true, {{"Next", p.hl, 12}}},
        {RowLook::idle, Follow::withPrevious, false, false, {{"Off", p.muted, 12}}},
        {RowLook::idle, Follow::manual, true, false, {}},
        {RowLook::idle, Follow::withPrevious, true, false, {{"Together", p.muted, 11}}},
        {RowLook::idle, Follow::afterPrevious, true, false, {{"After prev", p.muted, 11}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chip(p, c.look, c.follow, c.enabled, c.isNext), c.lines);
    }
}

TEST(RunOfShowRows, TintsAreLighterInTheLightMood) {
    RowState running;
    running.running = RunningCue();
    // Also marked as next on purpose: when both apply, the background takes the live tint and not
    // the one for next.
    running.isNext = true;
    RowState next;
    next.isNext = true;
    struct Case {
        QRVNLive::Mood mood;
        double runningAlpha, nextAlpha;
    } cases[] = {{QRVNLive::Mood::daylight, 0.07, 0.09}, {QRVNLive::Mood::monolith, 0.11, 0.13}};
    for (const auto& c : cases) {
        const auto p = QRVNLive::palette(c.mood);
        EXPECT_EQ(rowBackground(p, running, true), QRVNLive::withOpacity(p.live, c.runningAlpha));
        EXPECT_EQ(rowBackground(p, next, true), QRVNLive::withOpacity(p.hl, c.nextAlpha));
        EXPECT_EQ(barColor(p, running), p.live);
        // With nothing running or next, the last argument decides between the raised colour and
        // full transparency.
        EXPECT_EQ(rowBackground(p, RowState(), true), p.raised);
        EXPECT_EQ(rowBackground(p, RowState(), false).alpha(), 0);
        // A cue still opening its file plays nothing: its row isn't painted live.
        const RunningCue waiting = opening(1);
        // This row does hold a run, so holding one isn't enough for the live colours: the run's
        // opening flag has to be looked at too, for the background and for the bar.
        const RowState openingRow = rowState(&waiting, false);
        EXPECT_EQ(rowBackground(p, openingRow, false).alpha(), 0);
        EXPECT_EQ(barColor(p, openingRow), p.muted);
    }
}

// The first two marks repeat the link's lines above and below, and the third is set when the row
// joins the one above. The head of a chain gets a dot, a cue that starts after the previous one an
// arrow, and one that starts with it no mark. The last flag shows a pause, but only on a linked
// row: without a link the marks stay empty even when paused.
TEST(RunOfShowRows, GutterMarks) {
    using Mark = GutterMarks::Mark;
    struct Case {
        CueLink link;
        Follow follow;
        bool paused;
        GutterMarks marks;
    } cases[] = {
        {{false, true}, Follow::manual, false, {false, true, false, Mark::dot, false}},
        {{true, false}, Follow::withPrevious, false, {true, false, true, Mark::none, false}},
        {{true, true}, Follow::withPrevious, false, {true, true, true, Mark::none, false}},
        {{true, false}, Follow::afterPrevious, true, {true, false, true, Mark::arrow, true}},
        {{false, false}, Follow::manual, true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gutter(c.link, c.follow, c.paused), c.marks);
    }
}

// The sentences come in a fixed order: description, state, being next, length. A pause is added to
// the state within its sentence. When the state is already Next it is said once; when the cue is
// on screen and also next, "Armed Next." follows as a sentence of its own.
TEST(RunOfShowRows, SpokenStatus) {
    RowState pausedOnScreen;
    pausedOnScreen.look = RowLook::onScreen;
    pausedOnScreen.running = run(1, 1, 2, true, true);
    pausedOnScreen.isNext = true;
    RowState next;
    next.look = RowLook::next;
    next.isNext = true;
    struct Case {
        bool enabled;
        RowState state;
        std::string length;
        std::string expected;
    } cases[] = {
        {false, RowState(), "0:30", "Plays a film. Disabled. Length 0:30."},
        {true, pausedOnScreen, "", "Plays a film. On screen, paused. Armed Next. Length ."},
        {true, next, "1:00", "Plays a film. Next. Length 1:00."},
        {true, RowState(), "", "Plays a film. Ready. Length ."},
        {true,
         [] {
             // The state is derived from a run through rowState instead of being filled in by
             // hand, so this case also covers the step from the opening flag to the spoken word.
             const RunningCue waiting = opening(1);
             return rowState(&waiting, false);
         }(),
         "", "Plays a film. Opening. Length ."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accessibilityStatus("Plays a film", c.enabled, c.state, c.length), c.expected);
    }
    EXPECT_EQ(accessibilityLabel("", "Intro"), "Cue : Intro");
    // The identifier is written in capitals even though the UUID was read from small letters.
    // Anything that looks a row up by this text must use capitals too.
    EXPECT_EQ(accessibilityIdentifier(*UUID::parse("0a1b2c3d-0000-4000-8000-00000000abcd")),
              "cue-0A1B2C3D-0000-4000-8000-00000000ABCD");
}

// Turns a menu into plain lines: a dash for a separator, and " (off)" after an item that can't be
// chosen. Submenus, ticks and targets don't appear, so the tests look at those separately.
std::vector<std::string> texts(const std::vector<MenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        out.push_back(item.separator ? "—" : item.text.toStdString() + (item.enabled ? "" : " (off)"));
    }
    return out;
}

// Each menu depends on the follow that takes effect, taken from the index, and not on the stored
// one. Cue 1 is stored as starting with the previous cue, yet has none before it, so its menu
// offers no item to put it on its own GO.
TEST(RunOfShowMenus, RowMenuOverShowModeDisabledCuesSelectionAndFollow) {
    auto s = standardShow();
    s.sections.edit(0).cues.edit(0).follow = Follow::withPrevious; // the first cue still starts on GO
    s.sections.edit(1).cues.edit(1).isEnabled = false;
    s.sections.edit(1).cues.edit(0).descriptionOverride = "Our host";
    const ShowIndex index(s);
    QRVNLiveModel::CueRangeSelection pair;
    // Grouping is offered to a cue that belongs to the selection, as cue 2 does here. Cue 1 with
    // only cue 4 selected, and cue 4 with this pair selected, show the item switched off.
    pair.cueIDs = {id(2), id(3)};
    QRVNLiveModel::CueRangeSelection single;
    single.cueIDs = {id(4)};
    // The end that the three menus outside Show Mode share. Move Down is off because the loop
    // below allows moving up and leaves the other direction at its default.
    const std::vector<std::string> tail{"Duplicate", "Starts", "Disable", "—", "Move Up", "Move Down (off)",
                                        "Move to section", "—", "Delete"};
    // Takes the head by value, so adding the tail changes only this copy. The two Show Mode cases
    // don't use it: their menus end after the two firing items.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* what;
        int cue;
        bool locked;
        const QRVNLiveModel::CueRangeSelection* selection;
        std::vector<std::string> expected;
    } cases[] = {
        {"Show Mode", 3, true, &pair, {"Fire Now", "Arm as Next"}},
        {"disabled cue", 5, true, &pair, {"Fire Now (off)", "Arm as Next (off)"}},
        {"first cue, stored withPrevious", 1, false, &single,
         with({"Fire Now", "Arm as Next", "—", "Rename", "Edit description\u2026", "Edit cue settings\u2026",
               "Group selected cues\u2026 (off)"})},
        {"withPrevious in a selected pair", 2, false, &pair,
         with({"Fire Now", "Arm as Next", "—", "Rename", "Edit description\u2026", "Edit cue settings\u2026",
               "Group selected cues\u2026", "Start this cue on its own GO"})},
        {"own description, not in the selection", 4, false, &pair,
         with({"Fire Now", "Arm as Next", "—", "Rename", "Edit description\u2026", "Reset description to automatic",
               "Edit cue settings\u2026", "Group selected cues\u2026 (off)",
               "Start together with Intro video"})},
    };
    // Cue 4 is the first in Keynote, and its menu still offers to start it together with Intro
    // video, the last cue of Opening: the cue before it is looked for across the section boundary.
    // Cue 2, already joined, gets the opposite offer.
    for (const auto& c : cases) {
        RowMenuInput input;
        input.show = &s;
        input.cue = s.cue(id(c.cue));
        // The facts are used without a null check, so each cue number in the table must exist in
        // the show.
        input.follow = index.facts(id(c.cue))->follow;
        input.locked = c.locked;
        input.selection = c.selection;
        input.canMoveUp = true;
        const auto menu = rowMenu(input);
        EXPECT_EQ(texts(menu), c.expected) << c.what;
    }
    // The ticks show the stored follow; the move targets list every section.
    RowMenuInput first{&s, s.cue(id(1)), Follow::manual, false, &single, false, false};
    const auto menu = rowMenu(first);
    const auto starts = std::find_if(menu.begin(), menu.end(), [](const MenuItem& m) { return m.text == "Starts"; });
    ASSERT_NE(starts, menu.end());
    EXPECT_EQ(starts->submenu[1].text, "With the previous cue");
    EXPECT_TRUE(starts->submenu[1].checked);
    EXPECT_FALSE(starts->submenu[0].checked);
    const auto moveTo = std::find_if(menu.begin(), menu.end(), [](const MenuItem& m) { return m.text == "Move to section"; });
    ASSERT_EQ(moveTo->submenu.size(), 2u);
    // The targets are section identifiers in show order, and the cue's own section is among them.
    EXPECT_EQ(moveTo->submenu[0].target, id(100));
    EXPECT_EQ(menu.back().text, "Delete");
    // Cue 5 is disabled in this show, so the same place in the menu offers to enable it.
    const auto disabled = rowMenu(RowMenuInput{&s, s.cue(id(5)), Follow::afterPrevious, false, &single, false, false});
    EXPECT_NE(std::find_if(disabled.begin(), disabled.end(), [](const MenuItem& m) { return m.text == "Enable"; }),
              disabled.end());
}

// The lock works in two ways. Section and group menus come back empty, so there is nothing to
// open, while the description menu keeps its items and switches them off.
TEST(RunOfShowMenus, HeaderGroupAndDescriptionMenus) {
    EXPECT_TRUE(sectionMenu(true).empty());
    EXPECT_EQ(texts(sectionMenu(false)), (std::vector<std::string>{"Rename", "Add a section below", "—", "Delete section"}));
    CueGroup group(id(1), "G", {id(2), id(3)}, true);
    EXPECT_TRUE(groupMenu(group, true).empty());
    EXPECT_EQ(texts(groupMenu(group, false)),
              (std::vector<std::string>{"Rename group\u2026", "Turn Repeat off", "Ungroup cues"}));
    // The item names what choosing it will do, so its text is the reverse of the current setting.
    group.repeats = false;
    EXPECT_EQ(texts(groupMenu(group, false))[1], "Repeat this group");
    Cue own = cue(1, "A");
    // Reset exists only for a cue with a description of its own. For the other cue it is missing
    // altogether, not switched off.
    own.descriptionOverride = "Mine";
    EXPECT_EQ(texts(descriptionMenu(own, false)),
              (std::vector<std::string>{"Edit description\u2026", "Reset to automatic", "—", "Edit cue settings\u2026"}));
    EXPECT_EQ(texts(descriptionMenu(cue(2, "B"), true)),
              (std::vector<std::string>{"Edit description\u2026 (off)", "—", "Edit cue settings\u2026 (off)"}));
}

// Gives a moment on one fixed day in UTC, so results don't depend on when the tests run. The local
// hour comes from the calendar that is passed along with it.
QRVNSupport::WallTime at(int hour, int minute) {
    using namespace std::chrono;
    return sys_days(year{2026} / 3 / 14) + hours(hour) + minutes(minute);
}

// The target is the next full hour in minutes since midnight: 14:35 gives 15:00, so 900. A time
// exactly on the hour moves on to the next, so 0:00 gives 60. After 23:00 the target wraps to 0.
// At plus two hours, 21:59 UTC is 23:59 local and wraps as well, which shows the calendar's hour
// is used.
TEST(RunOfShowAddMenu, CountdownAimsAtTheComingHourFromTheInjectedCalendar) {
    const QRVNSupport::FixedOffsetCalendar utc(std::chrono::seconds(0));
    const QRVNSupport::FixedOffsetCalendar plusTwo(std::chrono::hours(2));
    struct Case {
        const QRVNSupport::Calendar* calendar;
        int hour, minute;
        std::int64_t target;
    } cases[] = {{&utc, 14, 35, 900}, {&utc, 23, 10, 0}, {&utc, 0, 0, 60}, {&plusTwo, 21, 59, 0}};
    for (const auto& c : cases) {
        const auto made = readyMadeCue(AddItem::countdown, *c.calendar, at(c.hour, c.minute));
        ASSERT_TRUE(made);
        const auto* timer = made->kind.get<QRVNLiveModel::CueKind::Case::timer>();
        // The lookup gives null when the cue is of another kind, so the test stops here before
        // reading the mode.
        ASSERT_TRUE(timer);
        EXPECT_EQ(timer->mode.asCountTo()->minuteOfDay, c.target % 1440) << c.hour << ":" << c.minute;
        EXPECT_TRUE(timer->showOnAudience);
        EXPECT_EQ(made->name, "Countdown");
    }
}

TEST(RunOfShowAddMenu, CountdownAimsAtTheComingHourTheClocksShowOnTheDaysTheyChange) {
    using namespace std::chrono;
    // Declared before the calendar, so the zone is in place for as long as the calendar is used.
    const QRVNTestSupport::ScopedTimeZone zone("Europe/Berlin");
    const QRVNSupport::SystemCalendar berlin;
    // 29 March 2026 10:15 summer time; 25 October 2026 19:00 winter time.
    const struct {
        QRVNSupport::WallTime now;
        std::int64_t target;
    } cases[] = {{sys_days(year{2026} / March / 29) + hours(8) + minutes(15), 11 * 60},
                 {sys_days(year{2026} / October / 25) + hours(18), 20 * 60}};
    for (const auto& c : cases) {
        const auto made = readyMadeCue(AddItem::countdown, berlin, c.now);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->kind.get<QRVNLiveModel::CueKind::Case::timer>()->mode.asCountTo()->minuteOfDay, c.target);
    }
}

// The ready-made timer runs 1200 seconds, 20 minutes, and shows on stage but not to the audience.
// The messages differ in the same spirit: the audience one has a duration of 20, the speaker one
// has none set.
TEST(RunOfShowAddMenu, ReadyMadeCues) {
    const QRVNSupport::FixedOffsetCalendar utc(std::chrono::seconds(0));
    const auto timer = *readyMadeCue(AddItem::timer, utc, at(9, 0));
    const auto* t = timer.kind.get<QRVNLiveModel::CueKind::Case::timer>();
    EXPECT_EQ(timer.name, "Speaker timer");
    EXPECT_EQ(t->mode.asCountdown()->seconds, 1200);
    EXPECT_EQ(t->warnAt, 120);
    EXPECT_TRUE(t->showOnStage);
    EXPECT_FALSE(t->showOnAudience);
    const auto audience = *readyMadeCue(AddItem::audienceMessage, utc, at(9, 0));
    EXPECT_EQ(audience.kind.get<QRVNLiveModel::CueKind::Case::message>()->duration, 20.0);
    const auto speaker = *readyMadeCue(AddItem::speakerMessage, utc, at(9, 0));
    EXPECT_FALSE(speaker.kind.get<QRVNLiveModel::CueKind::Case::message>()->duration);
    const auto clear = *readyMadeCue(AddItem::clearEverything, utc, at(9, 0));
    EXPECT_EQ(clear.name, "Clear everything");
    EXPECT_EQ(clear.kind.get<QRVNLiveModel::CueKind::Case::clear>()->fade, 1.0);
    EXPECT_EQ(readyMadeCue(AddItem::clearMusic, utc, at(9, 0))->name, "Clear music");
    // Every call makes a new identifier, so adding the same item twice gives two separate cues.
    EXPECT_NE(readyMadeCue(AddItem::timer, utc, at(9, 0))->id, timer.id);
    // A section isn't a cue, so this item gives an empty result. Callers must test for it before
    // use and make the section with newSection.
    EXPECT_FALSE(readyMadeCue(AddItem::section, utc, at(9, 0)));
    const auto menu = addMenu();
    EXPECT_EQ(menu.front().text, QStringLiteral("Import media\u2026"));
    EXPECT_EQ(menu.back().text, QStringLiteral("Section"));
    // Counted from the end, so items added further up don't disturb the check.
    EXPECT_EQ(menu[menu.size() - 3].submenu.size(), 6u);
    EXPECT_EQ(newSection().title, "New section");
}

// A destination is a section and the cue to insert before; no cue means the end of the section.
// Walk-in and Welcome start together and make one moment, and a drop on either half of Welcome's
// row goes around the pair, never between them.
TEST(RunOfShowDrops, DestinationsAndMarkers) {
    auto s = show({section(100, "Opening", {cue(1, "Walk-in"), cue(2, "Welcome", Follow::withPrevious), cue(3, "Talk")}),
                   section(200, "Empty", {})});
    using P = CueInsertionPoint;
    EXPECT_EQ(rowDestination(&s, id(2), 25.9), (P{id(100), id(1)})); // before the moment
    EXPECT_EQ(rowDestination(&s, id(2), 26), (P{id(100), id(3)}));   // after it
    EXPECT_EQ(rowDestination(nullptr, id(2), 0), std::nullopt);
    // A drop on a header goes before the section's first cue. An empty section has none, so the
    // same drop becomes its end.
    EXPECT_EQ(headerDestination(&s, s.sections[0]), (P{id(100), id(1)}));
    EXPECT_EQ(headerDestination(&s, s.sections[1]), (P{id(200), std::nullopt}));
    EXPECT_EQ(endZoneDestination(&s, id(100)), (P{id(100), std::nullopt}));
    EXPECT_EQ(endOfListDestination(&s), (P{id(200), std::nullopt}));

    // In an empty section the start and the end are the same destination, so the header and the
    // end zone both answer to it.
    const std::optional<P> empty = P{id(200), std::nullopt};
    EXPECT_TRUE(headerShowsMarker(empty, s.sections[1], false));
    EXPECT_TRUE(endZoneShowsMarker(empty, id(200)));
    const std::optional<P> first = P{id(100), id(1)};
    EXPECT_FALSE(headerShowsMarker(first, s.sections[0], false)); // the row marks it
    // With the last argument set, the header shows the marker for the section's first cue itself.
    EXPECT_TRUE(headerShowsMarker(first, s.sections[0], true));
    EXPECT_TRUE(rowShowsMarker(first, id(1)));
    EXPECT_FALSE(endZoneShowsMarker(first, id(100)));
    EXPECT_FALSE(headerShowsMarker(std::nullopt, s.sections[1], false));
}

TEST(RunOfShowColumns, TheNameKeepsItsRoomAndTheDescriptionItsHeadingWheneverThereIsRoom) {
    using QRVNLive::RunOfShow::RowKind;
    using QRVNLive::RunOfShow::rowColumns;
    // An Edit row of 1100 loses 156 before the name, 212 after the description and 12 between
    // them, which leaves 720. The description takes up to 290 and the name 430. At 720 the room is
    // 340: the name is held at 120 and the description gets 220.
    struct Case {
        double width;
        bool locked;
        RowKind kind;
        double name, description; // widths
    };
    // Fixed cells: 30 + 54 + 12 + 48 + 12 before the name, 12 + 64 + 12 + 104 + 20 after the
    // description (locked: 34 and 22), 12 between name and description; a deck's button 84 + 12.
    for (const auto& c : std::vector<Case>{
             {1100, false, RowKind::plain, 430, 290}, // room 720: the description is full
             {1100, false, RowKind::deck, 334, 290},  // the button comes out of the name
             {720, false, RowKind::plain, 120, 220},  // room 340: the name at its least
             {620, false, RowKind::plain, 120, 120},  // room 240: the description before the name grows
             {1000, false, RowKind::plain, 330, 290}, // room 620: the name grows once the description is full
             {720, false, RowKind::deck, 120, 124},   // the button comes out of the description
             {600, false, RowKind::deck, 120, 4},
             {560, false, RowKind::deck, 84, 0},      // no room left: the name gives way last
             {720, true, RowKind::plain, 120, 266},
             {300, false, RowKind::plain, 0, 0},
         }) {
        const auto columns = rowColumns(c.width, c.locked, c.kind);
        const std::string label = std::to_string(int(c.width)) + (c.locked ? " locked" : "") +
                                  (c.kind == RowKind::deck ? " deck" : "");
        EXPECT_DOUBLE_EQ(columns.name.width, c.name) << label;
        EXPECT_DOUBLE_EQ(columns.description.width, c.description) << label;
        EXPECT_DOUBLE_EQ(columns.name.left, c.locked ? 110 : 156) << label;
        EXPECT_DOUBLE_EQ(columns.status.right(), c.width - 20) << label;
        EXPECT_DOUBLE_EQ(columns.length.right(), columns.status.left - 12) << label;
        // At 300 the fixed cells alone are wider than the row, so the description can't keep its
        // place before the length. The status and length are placed from the right edge and hold
        // at each width.
        if (c.width >= 560) {
            EXPECT_DOUBLE_EQ(columns.description.right(), columns.length.left - 12) << label;
        }
        if (c.kind == RowKind::deck) {
            EXPECT_DOUBLE_EQ(columns.slides.width, 84) << label;
            EXPECT_DOUBLE_EQ(columns.slides.left, columns.name.right() + 12) << label;
            // The small allowance is for rounding in the sums, not for a real overlap.
            EXPECT_LE(columns.slides.right() + 12, columns.description.left + 1e-9) << label;
        } else {
            EXPECT_EQ(columns.slides, QRVNLive::RunOfShow::Span{}) << label;
        }
    }
}

// The description takes only what its texts need, at most 290 points, and never the name's 120:
// the name has the rest.
TEST(RunOfShowColumns, TheDescriptionTakesWhatItsTextsNeedUpTo290AndTheNameTheRest) {
    using QRVNLive::RunOfShow::RowKind;
    using QRVNLive::RunOfShow::rowColumns;
    // The needed width is held between 0 and the smaller of 290 and the room less 120. At 720 a
    // need of 260 gets 220, because 340 less 120 is all there is. A deck's button takes 96 first,
    // which leaves 124. A negative need counts as 0; one that is infinite or not a number counts
    // as the full 290.
    struct Case {
        double width;
        RowKind kind;
        double needed;
        double name, description; // widths
    };
    // 1100 wide leaves the name and the description 720 points between them, 720 wide 340.
    for (const auto& c : std::vector<Case>{
             {1100, RowKind::plain, 150, 570, 150}, // short descriptions: the name has the rest
             {1100, RowKind::deck, 150, 474, 150},  // the button comes out of the name
             {1100, RowKind::plain, 290, 430, 290},
             {1100, RowKind::plain, 500, 430, 290}, // a longer description is cut at 290
             {720, RowKind::plain, 150, 190, 150},
             {720, RowKind::plain, 260, 120, 220},  // the name keeps its 120
             {720, RowKind::deck, 150, 120, 124},   // the button comes out of the description
             {620, RowKind::plain, 100, 140, 100},
             {1100, RowKind::plain, 0, 720, 0},
             {1100, RowKind::plain, -5, 720, 0},
             {1100, RowKind::plain, std::numeric_limits<double>::quiet_NaN(), 430, 290},
             {1100, RowKind::plain, std::numeric_limits<double>::infinity(), 430, 290},
         }) {
        const auto columns = rowColumns(c.width, false, c.kind, c.needed);
        const std::string label = std::to_string(int(c.width)) + " needing " + std::to_string(c.needed) +
                                  (c.kind == RowKind::deck ? " deck" : "");
        EXPECT_DOUBLE_EQ(columns.name.width, c.name) << label;
        EXPECT_DOUBLE_EQ(columns.description.width, c.description) << label;
        EXPECT_DOUBLE_EQ(columns.description.right(), columns.length.left - 12) << label;
        EXPECT_LE(columns.name.right() + 12, columns.description.left + 1e-9) << label;
        // Only a plain row has the name directly beside the description; in a deck row the button
        // stands between them.
        if (c.kind == RowKind::plain) { // the headings' layout
            EXPECT_DOUBLE_EQ(columns.name.right() + 12, columns.description.left) << label;
        }
    }
}

// Where the row can't give the description and the names all they ask: the heading stays whole
// over its column, taking from the name's 120 only in a row too narrow for both, and names that
// read whole with some of the description's room get it, down to half the room.
TEST(RunOfShowColumns, TheHeadingStandsWholeAndOrdinaryNamesReadWholeWhenTheRowIsShort) {
    using QRVNLive::RunOfShow::ColumnNeeds;
    using QRVNLive::RunOfShow::RowKind;
    using QRVNLive::RunOfShow::rowColumns;
    constexpr double heading = 87;
    // At 730 the room is 350 and half of it 175. The widest name within that half sets the name's
    // width: 150 among the ordinary ones, leaving 200 of the 241 the description asked for. A name
    // of 176 is past the half and claims nothing, so the name falls back to 120 and the
    // description gets 230.
    struct Case {
        const char* what;
        double width;
        bool locked;
        RowKind kind;
        double description;        // what the widest description needs
        std::vector<double> names; // ascending
        double deckName;
        double name, shown; // the name's and the description's widths
    };
    // The 800 stands for a name too long to read whole in any of these rows. It must not keep the
    // 150 before it from being served.
    const std::vector<double> ordinary = {90, 110, 132, 150, 800};
    // 380 points of an Edit row go to the other cells and gaps (334 in Show Mode); a deck's button
    // takes 96 more.
    for (const auto& c : std::vector<Case>{
             {"too narrow for 120 beside the heading", 560, false, RowKind::plain, 150, {}, 0, 93, 87},
             {"the same in Show Mode", 500, true, RowKind::plain, 150, {}, 0, 79, 87},
             {"room for 120 beside the heading", 600, false, RowKind::plain, 150, {}, 0, 120, 100},
             {"a deck row there: the button comes out of the description", 560, false, RowKind::deck, 150, {}, 0, 84, 0},
             {"ordinary names beside a long description", 730, false, RowKind::plain, 241, ordinary, 0, 150, 200},
             {"a deck row among them, its name short", 730, false, RowKind::deck, 241, ordinary, 90, 120, 134},
             {"a deck row whose name reads whole in half its room", 730, false, RowKind::deck, 241, ordinary, 127, 127,
              127},
             {"a deck row whose name can't read whole", 730, false, RowKind::deck, 241, ordinary, 150, 120, 134},
             {"only a long name: it claims nothing", 730, false, RowKind::plain, 241, {90, 110, 800}, 0, 120, 230},
             {"a name of half the room", 730, false, RowKind::plain, 241, {90, 175}, 0, 175, 175},
             {"a name just over half the room", 730, false, RowKind::plain, 241, {90, 176}, 0, 120, 230},
             {"short descriptions leave every name its width", 730, false, RowKind::plain, 150, {90, 200}, 0, 200, 150},
             {"a wide row gives both all they ask", 1100, false, RowKind::plain, 290, {400}, 0, 430, 290},
             {"names no wider than 120", 730, false, RowKind::plain, 241, {60, 100}, 0, 120, 230},
             {"no room", 300, false, RowKind::plain, 150, {100}, 0, 0, 0},
         }) {
        SCOPED_TRACE(c.what);
        // A deck row goes by its own name and not by the list: its room is 350 less 96, so 254,
        // and half is 127. A name of 127 is served whole, one of 150 falls back to 120. It doesn't
        // protect the heading either: at 560 all 84 points left go to the name.
        const auto columns =
            rowColumns(c.width, c.locked, c.kind, ColumnNeeds{c.description, heading, c.names, c.deckName});
        EXPECT_DOUBLE_EQ(columns.name.width, c.name);
        EXPECT_DOUBLE_EQ(columns.description.width, c.shown);
        EXPECT_DOUBLE_EQ(columns.status.right(), c.width - 20);
        if (c.width >= 560) {
            EXPECT_DOUBLE_EQ(columns.description.right(), columns.length.left - 12);
        }
        if (c.kind == RowKind::plain) {
            EXPECT_DOUBLE_EQ(columns.name.right() + 12, columns.description.left);
        } else {
            EXPECT_DOUBLE_EQ(columns.slides.left, columns.name.right() + 12);
        }
    }
}

// The index answers from facts gathered once, the show by searching itself; the list relies on
// both saying the same. Switching off the first cue makes Welcome, stored as withPrevious, the
// first enabled one, so stored and effective follow differ in this show.
TEST(RunOfShowIndex, AgreesWithTheShowsOwnQueries) {
    auto s = standardShow();
    s.sections.edit(0).cues.edit(0).isEnabled = false;
    const ShowIndex index(s);
    for (const Cue* c : s.allCues()) {
        const auto* facts = index.facts(c->id);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->number, *s.number(c->id));
        EXPECT_EQ(facts->follow, s.effectiveFollow(*c));
        const auto predecessor = QRVNLiveModel::startTogetherPredecessor(s, c->id);
        // The predecessors are compared by identifier, with no predecessor as a value of its own,
        // so both sides must also agree on when there is none.
        EXPECT_EQ(facts->predecessor ? std::optional(facts->predecessor->id) : std::nullopt,
                  predecessor ? std::optional(predecessor->id) : std::nullopt)
            << c->name;
    }
    // An identifier that isn't in the show gives null and not empty facts.
    EXPECT_EQ(index.facts(id(77)), nullptr);
}

} // namespace
