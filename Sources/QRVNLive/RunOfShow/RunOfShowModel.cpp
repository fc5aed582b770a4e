/*
 * Works out what the run of show's list displays, without painting it: where entries sit, how wide
 * columns are, and which chips, colours, link marks, menus and drop markers apply. ShowIndex
 * records facts per cue in one pass over a show, and layOut joins them with the search text and
 * the collapsed sections to stack entries from the top down. rowState turns the engine's runs into
 * a look that the chip, colour and accessibility functions read. DescriptionWidths caches measured
 * texts between updates, and rowColumns divides a row by such widths. Both ShowIndex and
 * DescriptionWidths hold pointers into the show they were given, so a changed show must reach them
 * through cuesReplaced and update, or through a new index.
 */
#include "QRVNLive/RunOfShow/RunOfShowModel.hpp"

#include "QRVNLive/Model/CueDescription.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QFontMetricsF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace QRVNLive::RunOfShow {

namespace {

// How wide the description is in `room` shared with a name: it keeps `heading`, and while the name
// has its 120 at least half the room (or all it asks, if less); the names that read whole in what
// that leaves (`names`, ascending) may have the rest of the room before the description grows.
double descriptionIn(double room, double wanted, double heading, std::span<const double> names) {
    // With a room of 500, 400 wanted, a heading of 80 and names of 150, 200 and 320, this is
    // max(80, min(400, 250, 380)) = 250. In a very narrow room the last term goes negative and the
    // heading, cut to the room, decides.
    const double least = std::max(std::min(heading, room), std::min({wanted, room / 2, room - nameMinimum}));
    // The widest name that still fits beside the least description, found by binary search, so an
    // unsorted list would give a wrong width. In the example 250 is left for names, and 200 is the
    // widest that fits; 320 has to be elided anyway and claims nothing.
    const auto whole = std::upper_bound(names.begin(), names.end(), room - least);
    const double name = std::max(nameMinimum, whole == names.begin() ? 0.0 : *std::prev(whole));
    // The example gives 500 - 200 = 300, within 250 and 400. The upper bound repeats 0 and least
    // because wanted can be below least when the heading is wider, and std::clamp needs its lower
    // bound not to exceed its upper one.
    return std::clamp(room - name, std::max(0.0, least), std::max({0.0, least, wanted}));
}

} // namespace

// Fixed columns are set from both edges inwards, and the name, slides button and description share
// what is left. An unlocked plain row 1000 wide has its name at 156 and its length column at 800,
// which leaves a room of 620 for name and description.
RowColumns rowColumns(double rowWidth, bool locked, RowKind kind, const ColumnNeeds& needs) {
    constexpr double leading = 30, trailing = 20, spacing = 12;
    constexpr double slidesWidth = 84;
    // Must run before clamping: std::clamp hands a NaN straight through, and it would then spread
    // to every column after it.
    const auto finite = [](double value, double otherwise) { return std::isfinite(value) ? value : otherwise; };
    const double heading = std::clamp(finite(needs.heading, 0.0), 0.0, descriptionMaximum);
    // A description need that is not finite counts as asking for the maximum, while a heading that
    // is not finite counts as none. The description never asks for less than its heading.
    const double wanted =
        std::clamp(std::max(finite(needs.description, descriptionMaximum), heading), 0.0, descriptionMaximum);
    RowColumns c;
    c.number = {leading, locked ? 34.0 : 54.0};
    c.kind = {c.number.right() + spacing, locked ? 22.0 : 48.0};
    c.status = {rowWidth - trailing - 104, 104};
    c.length = {c.status.left - spacing - 64, 64};
    const double nameLeft = c.kind.right() + spacing;
    // The name, the description and the spacing between them.
    const double room = std::max(0.0, c.length.left - spacing - nameLeft - spacing);
    // Worked out the same way for both row kinds, because a row with a slides button must not let
    // its description grow past the width that plain rows give it.
    const double headingDescription = descriptionIn(room, wanted, heading, needs.names);
    if (kind == RowKind::plain) {
        c.name = {nameLeft, room - headingDescription};
        c.description = {c.name.right() + spacing, headingDescription};
        return c;
    }
    // The button and one spacing come out of the shared room, 84 + 12 = 96, before the name and
    // description divide the rest.
    const double button = slidesWidth + spacing;
    const double deckName = finite(needs.deckName, 0.0);
    // Only this row's own deck name counts here, not the show's list of names, and the heading is
    // passed as 0 so the description may shrink below it. The outer min keeps the description's
    // left edge from passing that of plain rows.
    const double description =
        std::min(descriptionIn(std::max(0.0, room - button), headingDescription, 0, {&deckName, 1}), headingDescription);
    c.name = {nameLeft, std::max(0.0, room - button - description)};
    c.slides = {c.name.right() + spacing, slidesWidth};
    // Placed from the right, so its right edge lines up with the description of plain rows: both
    // end one spacing before the length column.
    c.description = {c.length.left - spacing - description, description};
    return c;
}

using QRVNLiveModel::CueGroup;
using QRVNLiveModel::CueLink;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::RunningCue;
using QRVNLiveModel::Section;

// Numbers run from 1 through all sections without restarting, and disabled cues are counted too.
// The facts point at cues and groups inside `show`, so it must outlive the index and keep its cues
// and groups in place.
ShowIndex::ShowIndex(const Show& show) {
    std::unordered_map<UUID, const CueGroup*> groupOf;
    if (show.cueGroups) {
        for (const auto& group : *show.cueGroups) {
            for (const auto& id : group.cueIDs) {
                groupOf.emplace(id, &group); // the first group holding a cue wins, as the show's lookup
            }
        }
    }
    std::int64_t number = 0;
    bool seenEnabled = false;
    const Cue* previous = nullptr;
    for (std::size_t s = 0; s < show.sections.size(); ++s) {
        const auto& cues = show.sections[s].cues;
        for (std::size_t i = 0; i < cues.size(); ++i) {
            const Cue& cue = cues[i];
            CueFacts facts;
            facts.number = ++number;
            facts.section = s;
            facts.index = i;
            facts.follow = cue.follow;
            // The first enabled cue has no enabled cue before it to follow, so its effective
            // follow is manual whatever is stored. Disabled cues ahead of it keep their stored
            // follow and do not use up this rule.
            if (cue.isEnabled && !seenEnabled) {
                facts.follow = Follow::manual;
                seenEnabled = true;
            }
            if (const auto found = groupOf.find(cue.id); found != groupOf.end()) {
                facts.group = found->second;
                // True just for the cue listed first in its group, which is where layOut puts the
                // group's bar. Other members have the group but no bar.
                facts.startsGroup = !found->second->cueIDs.empty() && found->second->cueIDs.front() == cue.id;
            }
            // Only the direct neighbour counts, even across a section boundary. With A enabled, B
            // disabled and C enabled, C has no predecessor, because B stands between them.
            if (previous && previous->isEnabled && cue.isEnabled) {
                facts.predecessor = previous;
            }
            // If an id occurs twice, emplace keeps the first cue's facts, though the second one
            // still advances the numbering.
            facts_.emplace(cue.id, facts);
            previous = &cue;
        }
    }
}

const CueFacts* ShowIndex::facts(const UUID& cueID) const {
    const auto found = facts_.find(cueID);
    return found == facts_.end() ? nullptr : &found->second;
}

// Renews pointers only: number, follow, group and section stay as built. The changed cues must
// therefore have kept their id, place, follow and enabled state; for anything else a new index has
// to be built.
void ShowIndex::cuesReplaced(const Show& show, const std::vector<std::pair<std::size_t, std::size_t>>& changed) {
    // Only the cue just below a changed one holds a pointer to it: its predecessor.
    for (const auto& [s, i] : changed) {
        const Cue& cue = show.sections[s].cues[i];
        const Cue* below = nullptr;
        if (i + 1 < show.sections[s].cues.size()) {
            below = &show.sections[s].cues[i + 1];
        } else {
            // A changed cue at the end of its section is followed by the first cue of the next
            // section that has any, so empty sections are stepped over just as the constructor's
            // `previous` does.
            for (std::size_t next = s + 1; next < show.sections.size() && !below; ++next) {
                if (!show.sections[next].cues.empty()) {
                    below = &show.sections[next].cues.front();
                }
            }
        }
        if (!below) {
            continue;
        }
        // A null predecessor stays null, since it records that one of the two cues is disabled and
        // not that a pointer is still to be filled in.
        if (const auto found = facts_.find(below->id); found != facts_.end() && found->second.predecessor) {
            found->second.predecessor = &cue;
        }
    }
}

// Gives none both for a missing id and for a cue the index does not know, such as one removed from
// the show since it ran.
std::optional<std::size_t> ShowIndex::sectionOf(const std::optional<UUID>& cueID) const {
    if (!cueID) {
        return std::nullopt;
    }
    const auto* found = facts(*cueID);
    return found ? std::optional(found->section) : std::nullopt;
}

// Text made of blanks alone becomes empty, which layOut takes as not searching.
std::string query(const std::string& searchText) {
    return QRVNSupport::Unicode::lowercased(QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(searchText));
}

// `query` must already be lowercased as query() does it, because only the cue's side is lowercased
// here. The result points into `section` and keeps its order; an empty query keeps every cue.
std::vector<const Cue*> filtered(const Section& section, const std::string& query,
                                 const std::function<std::string(const Cue&)>& describe) {
    std::vector<const Cue*> kept;
    kept.reserve(section.cues.size());
    for (const Cue& cue : section.cues) {
        // The name is tried first, so the description is built just for cues whose name does not
        // match. A null `describe` limits the search to names.
        if (query.empty() || QRVNSupport::Unicode::lowercased(cue.name).find(query) != std::string::npos ||
            (describe && QRVNSupport::Unicode::lowercased(describe(cue)).find(query) != std::string::npos)) {
            kept.push_back(&cue);
        }
    }
    return kept;
}

// Entries are stacked in order of their tops, which allows a binary search. With tops at 0, 40 and
// 100, y = 40 finds 100 as the first top beyond it and steps back to the entry at 40, so a shared
// edge belongs to the lower entry. Null above the first entry and from the last one's bottom on.
// The pointer lasts only as long as the entries are left alone.
const Entry* ListLayout::entryAt(double y) const {
    const auto found = std::upper_bound(entries.begin(), entries.end(), y,
                                        [](double value, const Entry& entry) { return value < entry.top; });
    if (found == entries.begin()) {
        return nullptr;
    }
    const Entry& entry = *(found - 1);
    return y < entry.top + entry.height ? &entry : nullptr;
}

// The kind is needed besides the id, since a section's header and its end zone carry the same
// section id.
std::optional<std::size_t> ListLayout::entryOf(EntryKind kind, const UUID& id) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == kind && entries[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

// Without a show the layout stays empty. The index is optional: without one there are no group
// bars, and each cue's stored follow stands in for the effective one.
ListLayout layOut(const ListInput& input) {
    ListLayout layout;
    if (!input.show) {
        return layout;
    }
    const Show& show = *input.show;
    const std::string q = query(input.searchText);
    layout.searching = !q.empty();
    layout.canCollapse = !layout.searching;
    double y = 0;
    // The single place where tops are given out, so entries touch without gaps or overlap. The 0
    // that callers pass as the top is overwritten here.
    auto push = [&](Entry entry) {
        entry.top = y;
        y += entry.height;
        layout.entries.push_back(std::move(entry));
    };
    // One allocation for the whole list: growing it entry by entry cost more than the rest.
    layout.entries.reserve(2 * show.sections.size() + (input.index ? input.index->cueCount() : 0) +
                           (show.cueGroups ? show.cueGroups->size() : 0) + 1);
    std::vector<std::pair<std::size_t, std::vector<const Cue*>>> shown;
    shown.reserve(show.sections.size());
    for (std::size_t s = 0; s < show.sections.size(); ++s) {
        auto cues = filtered(show.sections[s], q, input.describe);
        // An empty section disappears only during a search; otherwise it keeps its header and end
        // zone, so cues can still be dropped into it.
        if (layout.searching && cues.empty()) {
            continue;
        }
        shown.emplace_back(s, std::move(cues));
    }
    if (layout.searching && shown.empty()) {
        push(Entry{EntryKind::noMatches, 0, std::nullopt, 0, noMatchesHeight, {}, Follow::manual});
    }
    for (auto& [s, cues] : shown) {
        const Section& section = show.sections[s];
        layout.visibleSections.push_back(s);
        push(Entry{EntryKind::header, s, section.id, 0, sectionHeaderHeight, {}, Follow::manual});
        // A search ignores collapsing, so that matches inside collapsed sections are found. A
        // collapsed section still counts as visible but gets neither rows nor an end zone.
        if (!layout.searching && input.collapsed.contains(section.id)) {
            continue;
        }
        // Link marks join direct neighbours, so they are drawn only when the search left out no
        // cue of this section; otherwise a line could join two rows that do not follow one another
        // in the show.
        const bool inFull = cues.size() == section.cues.size();
        // The effective follows of the shown cues, for the link marks between neighbours.
        std::vector<Follow> follows;
        follows.reserve(cues.size());
        for (const Cue* cue : cues) {
            const CueFacts* facts = input.index ? input.index->facts(cue->id) : nullptr;
            follows.push_back(facts ? facts->follow : cue->follow);
        }
        for (std::size_t i = 0; i < cues.size(); ++i) {
            const Cue& cue = *cues[i];
            const CueFacts* facts = input.index ? input.index->facts(cue.id) : nullptr;
            if (facts && facts->startsGroup) {
                push(Entry{EntryKind::groupBar, s, facts->group->id, 0, groupBarHeight, {}, Follow::manual});
            }
            CueLink link;
            if (inFull) {
                link.above = follows[i] != Follow::manual;
                // Looks no further than this section: the last row never links downwards, even if
                // the next section's first cue follows it.
                link.below = i + 1 < follows.size() && follows[i + 1] != Follow::manual;
            }
            // Cues in collapsed sections are passed over, so this is the first cue with a row and
            // not necessarily the show's first.
            if (!layout.firstShownCue) {
                layout.firstShownCue = cue.id;
            }
            push(Entry{EntryKind::row, s, cue.id, 0, rowHeight, link, follows[i]});
        }
        push(Entry{EntryKind::endZone, s, section.id, 0, input.locked ? lockedEndZoneHeight : endZoneHeight, {},
                   Follow::manual});
    }
    layout.contentHeight = y;
    return layout;
}

// Two sections with 5 cues in all read "5 cues · 2 sections", and a count of 1 takes the singular.
// No show gives an empty text, while an empty show gives "0 cues · 0 sections".
std::string summary(const Show* show) {
    if (!show) {
        return {};
    }
    std::size_t cues = 0;
    for (const auto& section : show->sections) {
        cues += section.cues.size();
    }
    const std::size_t sections = show->sections.size();
    return std::to_string(cues) + (cues == 1 ? " cue" : " cues") + " \u00B7 " + std::to_string(sections) +
           (sections == 1 ? " section" : " sections");
}

// The end is the start plus the planned minutes, both counted in minutes: 570 and 45 pass 570 and
// 615 to the clock text. Minutes without a start show nothing.
QString schedule(const Section& section) {
    if (!section.plannedStart) {
        return {};
    }
    QString text = QRVNShowStage::TimeText::clock(*section.plannedStart);
    if (section.plannedMinutes) {
        text += QStringLiteral(" \u2013 ") + QRVNShowStage::TimeText::clock(*section.plannedStart + *section.plannedMinutes);
    }
    return text;
}

// The plan is served first and sits at the right, the title takes what it needs of the rest, and
// the rule fills the gap. From 0 to 400 with a title of 120 and a plan of 90, the plan starts at
// 310, the title ends at 120 and the rule runs from 130 to 300.
HeaderSpans headerSpans(double left, double right, double titleWidth, double planWidth) {
    constexpr double gap = 10;
    HeaderSpans spans;
    double end = right;
    if (planWidth > 0) {
        const double width = std::min(planWidth, std::max(right - left, 0.0));
        spans.plan = {right - width, width};
        end = spans.plan.left - gap;
    }
    spans.title = {left, std::clamp(titleWidth, 0.0, std::max(end - left, 0.0))};
    const double ruleLeft = spans.title.right() + gap;
    // With no room left between title and plan, the rule keeps its default span.
    if (end > ruleLeft) {
        spans.rule = {ruleLeft, end - ruleLeft};
    }
    return spans;
}

// The extra 1 on each text width is slack, so a title that fits is not elided by rounding. Eliding
// uses the span's final width, which the plan may have cut short, and must therefore come after
// headerSpans.
SectionHeading sectionHeading(const QString& title, const QFontMetricsF& titleFont, const QString& plan,
                              const QFontMetricsF& planFont, double left, double right) {
    const double planWidth = plan.isEmpty() ? 0 : planFont.horizontalAdvance(plan) + 1;
    SectionHeading heading;
    heading.spans = headerSpans(left, right, titleFont.horizontalAdvance(title) + 1, planWidth);
    heading.title = titleFont.elidedText(title, Qt::ElideRight, heading.spans.title.width);
    return heading;
}

std::optional<std::size_t> currentSection(const ShowIndex& index, const EngineState* state) {
    return state ? index.sectionOf(state->lastFiredCueID) : std::nullopt;
}

// Searches from the back because a cue may have several runs, and the last one in the list decides
// the row. An engine without a Next cue matches no row.
RowState rowState(const UUID& cueID, const EngineState* state) {
    if (!state) {
        return RowState();
    }
    const RunningCue* last = nullptr;
    for (auto run = state->running.rbegin(); run != state->running.rend(); ++run) {
        if (run->cueID == cueID) {
            last = &*run;
            break;
        }
    }
    return rowState(last, state->nextCueID == cueID);
}

// On screen outranks opening, opening outranks running, and Next gives the look only when there is
// no run. isNext is kept either way, so a row can be running and armed at once.
RowState rowState(const RunningCue* lastRun, bool isNext) {
    RowState row;
    if (lastRun) {
        row.running = *lastRun;
    }
    row.isNext = isNext;
    if (row.running) {
        row.look = row.running->isOnScreen  ? RowLook::onScreen
                   : row.running->isOpening ? RowLook::opening
                                            : RowLook::running;
        // A missing or zero duration leaves the progress at its default and avoids a division by
        // zero. 30 of 120 gives 0.25, and a run past its end, such as 130 of 120, stays at 1.
        if (row.running->duration && *row.running->duration > 0) {
            row.progress = std::clamp(row.running->elapsed / *row.running->duration, 0.0, 1.0);
        }
    } else if (row.isNext) {
        row.look = RowLook::next;
    }
    return row;
}

// An armed row that is also running gets two lines, "Next" and then the live state, which is why
// the second is set at 10 instead of 12. An enabled idle cue that starts on GO gets no line at
// all.
std::vector<ChipLine> chip(const Palette& palette, RowLook look, Follow follow, bool enabled, bool isNext) {
    std::vector<ChipLine> lines;
    if (isNext) {
        lines.push_back({QStringLiteral("Next"), palette.hl, 12});
    }
    const double liveSize = isNext ? 10 : 12;
    switch (look) {
    case RowLook::onScreen:
        lines.push_back({QStringLiteral("On screen"), palette.live, liveSize});
        break;
    case RowLook::running:
        lines.push_back({QStringLiteral("Running"), palette.live, liveSize});
        break;
    case RowLook::opening:
        lines.push_back({QStringLiteral("Opening"), palette.muted, liveSize});
        break;
    // Adds nothing, since isNext has already put the "Next" line in.
    case RowLook::next:
        break;
    case RowLook::idle:
        if (!enabled) {
            lines.push_back({QStringLiteral("Off"), palette.muted, 12});
        } else if (follow == Follow::withPrevious) {
            lines.push_back({QStringLiteral("Together"), palette.muted, 11});
        } else if (follow == Follow::afterPrevious) {
            lines.push_back({QStringLiteral("After prev"), palette.muted, 11});
        }
        break;
    }
    return lines;
}

// The first match wins: live, then Next, then selected. An opening row does not get the live tint,
// but it can still show the Next one.
QColor rowBackground(const Palette& palette, const RowState& state, bool selected) {
    if (state.running && state.look != RowLook::opening) {
        return withOpacity(palette.live, palette.isLight ? 0.07 : 0.11);
    }
    if (state.isNext) {
        return withOpacity(palette.hl, palette.isLight ? 0.09 : 0.13);
    }
    if (selected) {
        return palette.raised;
    }
    return Qt::transparent;
}

QColor barColor(const Palette& palette, const RowState& state) {
    // Has to come before the check for a run, because an opening row has one too and would
    // otherwise take the live colour.
    if (state.look == RowLook::opening) {
        return palette.muted;
    }
    if (state.running) {
        return palette.live;
    }
    if (state.isNext) {
        return palette.hl;
    }
    return Qt::transparent;
}

// A dot marks the head of a chain, linked below but not above. Rows further down get a tick, and
// an arrow as well if they start after the previous cue rather than with it. An unlinked row gets
// no marks.
GutterMarks gutter(CueLink link, Follow follow, bool followsPaused) {
    GutterMarks marks;
    marks.topToMiddle = link.above;
    marks.middleToBottom = link.below;
    marks.tick = link.above;
    if (link.above && follow == Follow::afterPrevious) {
        marks.mark = GutterMarks::Mark::arrow;
        marks.warnArrow = followsPaused;
    } else if (!link.above && link.below) {
        marks.mark = GutterMarks::Mark::dot;
    }
    return marks;
}

// A running cue that is also armed reads, for instance, "Walk-in. Running. Armed Next. Length
// 2:00." Being disabled replaces the word for the look, and a paused cue that is still opening
// reads "Opening".
std::string accessibilityStatus(const std::string& description, bool enabled, const RowState& state,
                                const std::string& length) {
    std::string word;
    const bool paused = state.running && state.running->isPaused;
    if (!enabled) {
        word = "Disabled";
    } else {
        switch (state.look) {
        case RowLook::onScreen:
            word = paused ? "On screen, paused" : "On screen";
            break;
        case RowLook::running:
            word = paused ? "Paused" : "Running";
            break;
        case RowLook::opening:
            word = "Opening";
            break;
        case RowLook::next:
            word = "Next";
            break;
        case RowLook::idle:
            word = "Ready";
            break;
        }
    }
    std::string text = description + ". " + word + ".";
    if (state.isNext && state.look != RowLook::next) {
        text += " Armed Next.";
    }
    return text + " Length " + length + ".";
}

std::string accessibilityLabel(const std::string& number, const std::string& name) {
    return "Cue " + number + ": " + name;
}

std::string accessibilityIdentifier(const UUID& cueID) { return "cue-" + cueID.string(); }

// Only a cue that starts with the previous one is offered its own GO; a cue that starts after it
// is still offered starting together.
std::string linkAction(Follow follow, const Cue* predecessor) {
    if (follow == Follow::withPrevious) {
        return "Start this cue on its own GO";
    }
    return "Start together with " + (predecessor ? predecessor->name : std::string("the previous cue"));
}

// A cue already linked keeps the button without a predecessor, for instance when the cue above is
// disabled, so that the link can still be undone.
bool showsLinkButton(Follow follow, const Cue* predecessor) {
    return follow == Follow::withPrevious || predecessor != nullptr;
}

namespace {

MenuItem item(const char* text, Action action, bool enabled = true) {
    MenuItem entry;
    entry.text = QString::fromUtf8(text);
    entry.action = action;
    entry.enabled = enabled;
    return entry;
}

} // namespace

// `input.cue` must not be null, whereas the show and the selection may be. A locked show leaves
// only the two entries that run cues, and everything that edits is left out instead of greyed.
std::vector<MenuItem> rowMenu(const RowMenuInput& input) {
    std::vector<MenuItem> menu;
    const Cue& cue = *input.cue;
    const Show* show = input.show;
    menu.push_back(item("Fire Now", Action::fireNow, cue.isEnabled));
    menu.push_back(item("Arm as Next", Action::armAsNext, show && QRVNLiveModel::armTarget(*show, cue.id)));
    if (input.locked) {
        return menu;
    }
    menu.push_back(MenuItem::divider());
    if (const auto* slides = cue.kind.get<QRVNLiveModel::CueKind::Case::slides>(); slides && show) {
        // Offered only if the deck's id still leads to a library item that holds a deck; a slides
        // cue whose item is gone has nothing to open.
        if (const auto* deck = show->media(slides->deckID); deck && deck->deck) {
            menu.push_back(item("Edit slides", Action::editSlides));
        }
    }
    menu.push_back(item("Rename", Action::rename));
    menu.push_back(item("Edit description\u2026", Action::editDescription));
    if (cue.descriptionOverride) {
        menu.push_back(item("Reset description to automatic", Action::resetDescription));
    }
    menu.push_back(item("Edit cue settings\u2026", Action::editSettings));
    // Needs at least two selected cues, one of them the cue whose menu this is, so a menu opened
    // outside the selection cannot group it. The entry stays visible when disabled, so its tooltip
    // can explain how to select.
    const bool groupable = input.selection && input.selection->cueIDs.size() >= 2 &&
                           input.selection->cueIDs.contains(cue.id);
    MenuItem group = item("Group selected cues\u2026", Action::groupSelected, groupable);
    group.tooltip = QStringLiteral("Shift-click to select a range of cues in this section");
    menu.push_back(group);
    const Cue* predecessor = nullptr;
    // Holds the predecessor by value because the lookup returns a copy; the pointer into it is
    // valid only within this function.
    std::optional<Cue> found;
    if (show) {
        found = QRVNLiveModel::startTogetherPredecessor(*show, cue.id);
        predecessor = found ? &*found : nullptr;
    }
    if (showsLinkButton(input.follow, predecessor)) {
        menu.push_back(item(linkAction(input.follow, predecessor).c_str(), Action::toggleLink));
    }
    menu.push_back(item("Duplicate", Action::duplicate));
    MenuItem starts = item("Starts", Action::none);
    const std::pair<const char*, Follow> follows[] = {{"On GO", Follow::manual},
                                                      {"With the previous cue", Follow::withPrevious},
                                                      {"After the previous cue", Follow::afterPrevious}};
    // Paired by position with `follows`, so both arrays must keep the same order and the same
    // length of three.
    const Action actions[] = {Action::startsOnGo, Action::startsWithPrevious, Action::startsAfterPrevious};
    for (std::size_t i = 0; i < 3; ++i) {
        MenuItem choice = item(follows[i].first, actions[i]);
        choice.checkable = true;
        choice.checked = cue.follow == follows[i].second; // the stored follow, not the effective one
        starts.submenu.push_back(choice);
    }
    menu.push_back(starts);
    menu.push_back(item(cue.isEnabled ? "Disable" : "Enable", Action::toggleEnabled));
    menu.push_back(MenuItem::divider());
    menu.push_back(item("Move Up", Action::moveUp, input.canMoveUp));
    menu.push_back(item("Move Down", Action::moveDown, input.canMoveDown));
    MenuItem sections = item("Move to section", Action::none);
    if (show) {
        // Every section is listed, the cue's own included, and the chosen one travels in `target`,
        // since the action is the same for all. Without a show the submenu is empty.
        for (const auto& section : show->sections) {
            MenuItem choice = item(section.title.c_str(), Action::moveToSection);
            choice.target = section.id;
            sections.submenu.push_back(choice);
        }
    }
    menu.push_back(sections);
    menu.push_back(MenuItem::divider());
    menu.push_back(item("Delete", Action::deleteCue));
    return menu;
}

// Entries stay in place but are disabled when the show is locked, unlike rowMenu, which drops its
// editing entries.
std::vector<MenuItem> descriptionMenu(const Cue& cue, bool locked) {
    std::vector<MenuItem> menu;
    menu.push_back(item("Edit description\u2026", Action::editDescription, !locked));
    if (cue.descriptionOverride) {
        menu.push_back(item("Reset to automatic", Action::resetDescription, !locked));
    }
    menu.push_back(MenuItem::divider());
    menu.push_back(item("Edit cue settings\u2026", Action::editSettings, !locked));
    return menu;
}

std::vector<MenuItem> sectionMenu(bool locked) {
    if (locked) {
        return {};
    }
    return {item("Rename", Action::renameSection), item("Add a section below", Action::addSectionBelow),
            MenuItem::divider(), item("Delete section", Action::deleteSection)};
}

// Empty when locked, like sectionMenu, so a caller has to expect a menu without entries.
std::vector<MenuItem> groupMenu(const CueGroup& group, bool locked) {
    if (locked) {
        return {};
    }
    return {item("Rename group\u2026", Action::renameGroup),
            item(group.repeats ? "Turn Repeat off" : "Repeat this group", Action::switchRepeat),
            item("Ungroup cues", Action::ungroup)};
}

// An entry with neither text nor item is a divider, and one with a submenu but no item only opens
// that submenu, so code that reads the list has to check for both before using the item.
std::vector<AddMenuEntry> addMenu() {
    auto entry = [](const char* text, AddItem item) { return AddMenuEntry{QString::fromUtf8(text), item, {}}; };
    const AddMenuEntry divider{};
    AddMenuEntry clear{QStringLiteral("Clear"), std::nullopt, {}};
    clear.submenu = {entry("Slides", AddItem::clearSlides),     entry("Media", AddItem::clearMedia),
                     entry("Graphics", AddItem::clearGraphics), entry("Music", AddItem::clearMusic),
                     entry("Messages", AddItem::clearMessages), entry("Everything", AddItem::clearEverything)};
    return {entry("Import media\u2026", AddItem::importMedia),
            entry("NDI source\u2026", AddItem::ndiSource),
            entry("Spotify song or playlist\u2026", AddItem::spotify),
            entry("Apple Music song", AddItem::musicSong),
            entry("Playlist of the show's music", AddItem::showPlaylist),
            divider,
            entry("Make slides\u2026", AddItem::makeSlides),
            entry("Song lyrics\u2026", AddItem::songLyrics),
            divider,
            entry("Timer", AddItem::timer),
            entry("Countdown to a time", AddItem::countdown),
            entry("Message to the speaker", AddItem::speakerMessage),
            entry("Message to the audience", AddItem::audienceMessage),
            entry("Lower third", AddItem::lowerThird),
            divider,
            entry("Capture what Spotify is playing", AddItem::captureSpotify),
            divider,
            clear,
            divider,
            entry("Section", AddItem::section)};
}

namespace {

// Each call draws a new id, so adding the same ready-made cue twice gives two separate cues.
// Fields not set here keep the defaults of Cue.
Cue readyCue(std::string name, QRVNLiveModel::CueKind kind) {
    Cue cue;
    cue.id = UUID::random();
    cue.name = std::move(name);
    cue.kind = std::move(kind);
    return cue;
}

Cue clearCue(QRVNLiveModel::ClearTarget target) {
    // The raw name is looked up by the target's numeric value, so the table must list the names in
    // the order of the enum.
    const std::string raw(QRVNLiveModel::RawEnum<QRVNLiveModel::ClearTarget>::rawValues[static_cast<std::size_t>(target)]);
    return readyCue("Clear " + raw, QRVNLiveModel::CueKind::clear(QRVNLiveModel::ClearCue(target, 1.0, std::nullopt)));
}

// The hour the calendar shows at the moment, 0...23.
std::int64_t localHour(const QRVNSupport::Calendar& calendar, QRVNSupport::WallTime now) {
    return std::clamp<std::int64_t>(calendar.timeOfDay(now).count() / 3600, 0, 23);
}

} // namespace

// Items that cannot be made from fixed values alone, such as importing media or a Spotify song,
// fall to the default and give nothing, so the caller has to handle them itself.
std::optional<Cue> readyMadeCue(AddItem item, const QRVNSupport::Calendar& calendar, QRVNSupport::WallTime now) {
    using QRVNLiveModel::CueKind;
    using QRVNLiveModel::TimerCue;
    using QRVNLiveModel::TimerMode;
    switch (item) {
    case AddItem::timer:
        return readyCue("Speaker timer",
                        CueKind::timer(TimerCue(TimerMode::countdown(1200), 120, true, false, std::nullopt, std::nullopt)));
    case AddItem::countdown: {
        // The coming full hour; after 23:00 that is the midnight that starts the next day, minute 0.
        const std::int64_t minute = (localHour(calendar, now) + 1) % 24 * 60;
        return readyCue("Countdown",
                        CueKind::timer(TimerCue(TimerMode::countTo(minute), 120, true, true, std::nullopt, std::nullopt)));
    }
    case AddItem::speakerMessage:
        return readyCue("Speaker message", CueKind::message(QRVNLiveModel::MessageCue(
                                               "Wrap up", QRVNLiveModel::MessageTarget::stage, std::nullopt)));
    case AddItem::audienceMessage:
        return readyCue("Audience message", CueKind::message(QRVNLiveModel::MessageCue(
                                                "Please take your seats", QRVNLiveModel::MessageTarget::audience, 20.0)));
    case AddItem::lowerThird:
        return readyCue("Lower third", CueKind::graphic(QRVNLiveModel::GraphicCue("Name", "Title", 8.0)));
    case AddItem::clearSlides:
        return clearCue(QRVNLiveModel::ClearTarget::slides);
    case AddItem::clearMedia:
        return clearCue(QRVNLiveModel::ClearTarget::media);
    case AddItem::clearGraphics:
        return clearCue(QRVNLiveModel::ClearTarget::graphics);
    case AddItem::clearMusic:
        return clearCue(QRVNLiveModel::ClearTarget::music);
    case AddItem::clearMessages:
        return clearCue(QRVNLiveModel::ClearTarget::messages);
    case AddItem::clearEverything:
        return clearCue(QRVNLiveModel::ClearTarget::everything);
    default:
        return std::nullopt;
    }
}

// Separate from the menu's timer: its name and its countdown value differ, so changing one leaves
// the other as it is.
Cue emptyStateTimer() {
    using QRVNLiveModel::TimerCue;
    using QRVNLiveModel::TimerMode;
    return readyCue("Timer", QRVNLiveModel::CueKind::timer(
                                 TimerCue(TimerMode::countdown(600), 120, true, false, std::nullopt, std::nullopt)));
}

Section newSection() { return Section(UUID::random(), "New section", std::nullopt, std::nullopt, {}); }

// The pointer's height in the row chooses the side of the cue, and a position exactly on
// rowLowerHalf counts as the lower half.
std::optional<CueInsertionPoint> rowDestination(const Show* show, const UUID& cueID, double yInRow) {
    if (!show) {
        return std::nullopt;
    }
    return QRVNLiveModel::insertionPoint(*show, cueID, yInRow >= rowLowerHalf);
}

std::optional<CueInsertionPoint> headerDestination(const Show* show, const Section& section) {
    if (!show) {
        return std::nullopt;
    }
    if (section.cues.empty()) {
        // A point without a cue to go before means the end of the section, as endZoneShowsMarker
        // reads it; in an empty section that is the only place there is.
        return CueInsertionPoint{section.id, std::nullopt};
    }
    return QRVNLiveModel::insertionPoint(*show, section.cues.front().id, false);
}

std::optional<CueInsertionPoint> endZoneDestination(const Show* show, const UUID& sectionID) {
    if (!show) {
        return std::nullopt;
    }
    // The id is wrapped in an optional to choose the insertionPoint overload that takes a section
    // instead of a cue.
    return QRVNLiveModel::insertionPoint(*show, std::optional<UUID>(sectionID));
}

std::optional<CueInsertionPoint> endOfListDestination(const Show* show) {
    if (!show) {
        return std::nullopt;
    }
    // Stays unset when the show has no sections, which leaves it to insertionPoint to decide
    // whether there is any place to drop.
    std::optional<UUID> last;
    if (!show->sections.empty()) {
        last = show->sections.back().id;
    }
    return QRVNLiveModel::insertionPoint(*show, last);
}

// The header stands in for rows that are not there: it draws the marker only if the section is
// empty or collapsed. In a collapsed section both its end and the place before its first cue
// count, while a point further inside shows no marker on the header.
bool headerShowsMarker(const std::optional<CueInsertionPoint>& insertion, const Section& section, bool collapsed) {
    if (!insertion || insertion->sectionID != section.id) {
        return false;
    }
    if (!section.cues.empty() && !collapsed) {
        return false;
    }
    return !insertion->beforeCueID || (!section.cues.empty() && insertion->beforeCueID == section.cues.front().id);
}

bool endZoneShowsMarker(const std::optional<CueInsertionPoint>& insertion, const UUID& sectionID) {
    return insertion && insertion->sectionID == sectionID && !insertion->beforeCueID;
}

// No check of the section is needed, since the cue's id already names the place. A point at a
// section's end has no such cue and matches no row.
bool rowShowsMarker(const std::optional<CueInsertionPoint>& insertion, const UUID& cueID) {
    return insertion && insertion->beforeCueID == cueID;
}

namespace {

// The library items that are not the same stored items in both libraries, by id.
std::unordered_set<UUID> itemsChangedBetween(const QRVNSupport::SharedList<QRVNLiveModel::MediaItem>& before,
                                             const QRVNSupport::SharedList<QRVNLiveModel::MediaItem>& after) {
    std::unordered_set<UUID> changed;
    // Libraries with common storage hold the same items, so the usual edit of a cue ends here
    // without walking the library.
    if (before.sharesStorageWith(after)) {
        return changed;
    }
    std::unordered_map<UUID, const QRVNLiveModel::MediaItem*> was;
    for (const QRVNLiveModel::MediaItem& item : before) {
        was.emplace(item.id, &item);
    }
    for (const QRVNLiveModel::MediaItem& item : after) {
        const auto found = was.find(item.id);
        // Compared by address and not by content: an item at another address counts as changed
        // even if it reads the same, which at worst costs one more description. `before` is alive
        // during the comparison, so its addresses cannot have been reused.
        if (found == was.end() || found->second != &item) {
            changed.insert(item.id);
        }
        if (found != was.end()) {
            was.erase(found);
        }
    }
    // What is left here was matched by nothing in the new library, so these items were removed,
    // and cues that use them need describing again.
    for (const auto& [id, item] : was) {
        changed.insert(id);
    }
    return changed;
}

// Null unless the cue is a clear that names one cue to stop. The pointer leads into the cue, so it
// must not be kept beyond it.
const std::optional<UUID>* stoppedCue(const Cue& cue) {
    const auto* clear = cue.kind.get<QRVNLiveModel::CueKind::Case::clear>();
    return clear && clear->cueID ? &clear->cueID : nullptr;
}

} // namespace

double DescriptionWidths::nameWidth(const UUID& cueID) const {
    const auto found = measured_.find(cueID);
    return found == measured_.end() ? 0 : found->second.nameWidth;
}

// Afterwards the next update has to be a full one, without a list of changes, since a partial one
// would measure only the listed cues. The count of measurements goes on from where it was.
void DescriptionWidths::clear() {
    measured_.clear();
    namedBy_.clear();
    sections_ = {};
    library_ = {};
    widest_ = 0;
    nameWidths_.clear();
}

// Besides the cue itself a built description reads only the library item of the cue's mediaID()
// and the name of the cue a clear stops: a cue is described again when its storage, that item or
// that name changed.
void DescriptionWidths::update(const Show& show, const std::vector<std::pair<std::size_t, std::size_t>>* changed) {
    // Each update has its own number, and comparing an entry's `seen` and `described` with it
    // tells what was handled this time without resetting flags on all entries.
    const std::uint64_t pass = ++pass_;
    const auto media = itemsChangedBetween(library_, show.library);
    std::vector<UUID> renamed; // cues whose names may read differently in a clear's description
    bool narrower = false;

    const auto describe = [&](Measured& measured, const Cue& cue, bool added) {
        measured.described = pass;
        std::string text = CueDescription::describe(cue, &show);
        // A cue can be described again and read the same; then its width still holds and the
        // costly measuring is skipped.
        if (!added && text == measured.text) {
            return;
        }
        const double width = measure_(text);
        ++measuredCount_;
        // A new look at all widths is due only if the text that was widest shrinks. If widest_ is
        // 300 and another text has just grown to 350, the 300 one may shrink without it, because
        // 350 already holds. The test must read the old width and the old widest_, so it comes
        // before both are set.
        narrower = narrower || (!added && measured.width >= widest_ && width < measured.width);
        measured.text = std::move(text);
        measured.width = width;
        widest_ = std::max(widest_, width);
    };
    bool namesChanged = false;
    const auto visit = [&](const Cue& cue, std::size_t s, std::size_t i) {
        auto [found, added] = measured_.try_emplace(cue.id);
        Measured& measured = found->second;
        // A cue at the same address as last time counts as unchanged, so an edited cue has to
        // arrive in new storage to be noticed.
        const bool moved = added || measured.cue != &cue;
        // The old name is read through the pointer from the previous update, so this must come
        // before measured.cue is set to the new cue.
        if (added || (moved && measured.cue->name != cue.name)) {
            renamed.push_back(cue.id);
            measured.nameWidth = measureName_(cue.name);
            namesChanged = true;
        }
        measured.cue = &cue;
        measured.section = s;
        measured.index = i;
        measured.seen = pass;
        if (const auto* stopped = stoppedCue(cue)) {
            const auto [first, last] = namedBy_.equal_range(**stopped);
            // Keeps one entry per pair when a clear is visited again. If a clear now stops another
            // cue, its older entry remains until the next full update and costs only a description
            // that then reads the same.
            if (std::none_of(first, last, [&cue](const auto& entry) { return entry.second == cue.id; })) {
                namedBy_.emplace(**stopped, cue.id);
            }
        }
        const auto item = cue.kind.mediaID();
        // A cue the media scan visits again after its edit is described once.
        if (moved || (measured.described != pass && item && media.contains(*item))) {
            describe(measured, cue, added);
        }
    };

    if (changed) {
        for (const auto& [s, i] : *changed) {
            visit(show.sections[s].cues[i], s, i);
        }
        // A changed library item can alter the text of cues that are not in the list, so every cue
        // that uses one is looked up as well.
        if (!media.empty()) {
            for (std::size_t s = 0; s < show.sections.size(); ++s) {
                const auto& cues = show.sections[s].cues;
                for (std::size_t i = 0; i < cues.size(); ++i) {
                    if (const auto item = cues[i].kind.mediaID(); item && media.contains(*item)) {
                        visit(cues[i], s, i);
                    }
                }
            }
        }
    } else {
        // A full pass visits every cue and so builds the links again, which also drops those of
        // removed clears.
        namedBy_.clear();
        for (std::size_t s = 0; s < show.sections.size(); ++s) {
            const auto& cues = show.sections[s].cues;
            for (std::size_t i = 0; i < cues.size(); ++i) {
                visit(cues[i], s, i);
            }
        }
        // Entries this pass did not see belong to cues no longer in the show. Losing one that was
        // as wide as widest_ calls for the new look below.
        for (auto entry = measured_.begin(); entry != measured_.end();) {
            if (entry->second.seen == pass) {
                ++entry;
                continue;
            }
            renamed.push_back(entry->first); // a clear that stopped it now names a removed cue
            narrower = narrower || entry->second.width >= widest_;
            namesChanged = true;
            entry = measured_.erase(entry);
        }
    }
    // Runs after all visits, so a clear placed above the cue it stops is still reached when that
    // cue's name changes further down. Clears already described in this pass were read from the
    // new show and are skipped.
    for (const UUID& id : renamed) {
        const auto [first, last] = namedBy_.equal_range(id);
        for (auto entry = first; entry != last; ++entry) {
            const auto found = measured_.find(entry->second);
            if (found == measured_.end() || found->second.described == pass) {
                continue;
            }
            const auto [s, i] = std::pair(found->second.section, found->second.index);
            // The position comes from the clear's last visit, which in a partial update may be an
            // earlier one, so it is used only if the same cue still stands there.
            if (s < show.sections.size() && i < show.sections[s].cues.size() &&
                show.sections[s].cues[i].id == found->first) {
                describe(found->second, show.sections[s].cues[i], false);
            }
        }
    }
    if (narrower) { // the widest description got shorter: which is widest now takes a look at all
        widest_ = 0;
        for (const auto& [id, measured] : measured_) {
            widest_ = std::max(widest_, measured.width);
        }
    }
    // Rebuilt only when a name was added, changed or removed. The ascending order is what
    // rowColumns needs of the name widths it is given, and equal widths may repeat.
    if (namesChanged) {
        nameWidths_.clear();
        nameWidths_.reserve(measured_.size());
        for (const auto& [id, measured] : measured_) {
            nameWidths_.push_back(measured.nameWidth);
        }
        std::sort(nameWidths_.begin(), nameWidths_.end());
    }
    // Replaced last, because until here the previous library decides which items changed and old
    // names are read through pointers set in the previous update.
    sections_ = show.sections;
    library_ = show.library;
}

} // namespace QRVNLive::RunOfShow
