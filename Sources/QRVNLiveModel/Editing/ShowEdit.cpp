/*
 * Turns a ShowEdit into a changed show. apply copies the show, lets std::visit pick the Rules
 * overload for the payload, and ends as the returned Finish value says. The rules write to that
 * one working copy through a reference and refuse by throwing ShowEditError, so a half-changed
 * copy is simply dropped. Cues and sections are found by id and turned into positions, which hold
 * only until the next insert or erase. Unless a rule returns otherwise, tidyCueGroups then brings
 * the cue groups in line with the cues that are left.
 */
#include "QRVNLiveModel/Editing/ShowEdit.hpp"

#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveModel {

namespace {

using QRVNSupport::UUID;

// What a rule leaves for the frame to do.
enum class Finish {
    tidy,          // run the closing tidy of the playback groups, then return the working show
    returnAsIs,    // return the working show without the tidy
    returnOriginal // nothing to do: hand back the given show
};

std::string trimmed(const std::string& text) { return QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text); }

// Turns a requested position into a valid insert position, where count itself means the end. With
// three elements, -2 gives 0, 2 stays 2 and 9 gives 3. Negative values are handled first because
// the cast to unsigned would make them huge.
std::size_t clampedIndex(std::int64_t requested, std::size_t count) {
    if (requested <= 0)
        return 0;
    return static_cast<std::uint64_t>(requested) > count ? count : static_cast<std::size_t>(requested);
}

std::optional<std::size_t> sectionIndex(const Show& show, const UUID& id) {
    std::size_t index = 0;
    for (const Section& section : show.sections) {
        if (section.id == id)
            return index;
        ++index;
    }
    return std::nullopt;
}

std::size_t requireSection(const Show& show, const UUID& id) {
    const auto index = sectionIndex(show, id);
    if (!index)
        throw ShowEditError::sectionNotFound();
    return *index;
}

CueLocation requireCue(const Show& show, const UUID& id) {
    const auto location = show.location(id);
    if (!location)
        throw ShowEditError::cueNotFound();
    return *location;
}

// Show order: the section decides first, then the index. Equal positions count as well, because a
// cue inserted at a position pushes back the one standing there.
bool atOrBefore(const CueLocation& p, const CueLocation& q) {
    return p.section < q.section || (p.section == q.section && p.index <= q.index);
}

// The section made for a show that has none. Its id is random, so an edit cannot already refer to
// it.
Section runOfShowSection(std::vector<Cue> cues) {
    return Section(UUID::random(), "Run of show", std::nullopt, std::nullopt, std::move(cues));
}

std::optional<CueLocation> firstEnabledCue(const Show& show) {
    std::size_t s = 0;
    for (const Section& section : show.sections) {
        std::size_t c = 0;
        for (const Cue& cue : section.cues) {
            if (cue.isEnabled)
                return CueLocation{s, c};
            ++c;
        }
        ++s;
    }
    return std::nullopt;
}

// Writable access to one cue. The location must be current for this very show, as neither index is
// checked here.
Cue& cueAt(Show& show, const CueLocation& location) {
    return show.sections.edit(location.section).cues.edit(location.index);
}

// The first-enabled cue of `show` waits for GO once cues land in front of it.
void keepFirstEnabledManual(Show& show, const CueLocation& insertion, const std::set<UUID>& moving = {}) {
    const auto first = firstEnabledCue(show);
    if (!first)
        return;
    const Cue& cue = show.sections[first->section].cues[first->index];
    // Only an insertion at or in front of the cue takes its first place: with the cue at index 2,
    // inserting at 2 matters and inserting at 3 in the same section does not. A cue that is itself
    // being moved is left alone, since it leaves this place anyway.
    if (cue.follow != Follow::manual && moving.count(cue.id) == 0 && atOrBefore(insertion, *first))
        cueAt(show, *first).follow = Follow::manual;
}

// Removes every cue with one of the identifiers; sections without such cues stay shared.
void removeCues(Show& show, const std::set<UUID>& ids) {
    for (std::size_t s = 0; s < show.sections.size(); ++s) {
        const Section& section = show.sections[s];
        std::vector<std::size_t> doomed;
        std::size_t c = 0;
        for (const Cue& cue : section.cues) {
            if (ids.count(cue.id) != 0)
                doomed.push_back(c);
            ++c;
        }
        if (doomed.empty())
            continue;
        Section& changed = show.sections.edit(s);
        // Erasing from the back keeps the remaining indexes right. For positions 1 and 3, erasing
        // 1 first would shift the cue at 3 down to 2.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            changed.cues.erase(*it);
    }
}

void insertCues(Show& show, const CueLocation& at, const std::vector<Cue>& cues) {
    Section& section = show.sections.edit(at.section);
    std::size_t index = at.index;
    // The index advances with each insert, so the cues keep their given order: two cues inserted
    // at 2 end up at 2 and 3.
    for (const Cue& cue : cues)
        section.cues.insert(index++, cue);
}

void appendCues(Show& show, std::size_t sectionIndex, const std::vector<Cue>& cues) {
    insertCues(show, CueLocation{sectionIndex, show.sections[sectionIndex].cues.size()}, cues);
}

std::set<UUID> identifiers(const std::vector<Cue>& cues) {
    std::set<UUID> ids;
    for (const Cue& cue : cues)
        ids.insert(cue.id);
    return ids;
}

// The anchor (first cue of the moment) of `before`, or absent without `before`.
std::optional<UUID> destinationAnchor(const Show& show, const std::optional<UUID>& before) {
    if (!before)
        return std::nullopt;
    // `before` may name any cue of a moment. Using the first one makes the moved cues land in
    // front of the whole moment instead of splitting it.
    const std::vector<Cue> moment = show.moment(*before);
    if (moment.empty())
        throw ShowEditError::cueNotFound();
    return moment.front().id;
}

// The single library item behind a slides, video, image or audio cue, absent for other kinds.
// UpdateMedia uses it to find the cues that may carry the item's name.
std::optional<UUID> mediaReference(const CueKind& kind) {
    using Case = CueKind::Case;
    if (const auto* slides = kind.get<Case::slides>())
        return slides->deckID;
    if (const auto* video = kind.get<Case::video>())
        return video->mediaID;
    if (const auto* image = kind.get<Case::image>())
        return image->mediaID;
    if (const auto* audio = kind.get<Case::audio>())
        return audio->mediaID;
    return std::nullopt;
}

// A deck can show another library item behind its slides. No cue need mention that item, so
// RemoveMedia asks here separately.
bool usesAsBackground(const MediaItem& item, const UUID& mediaID) {
    if (!item.deck || !item.deck->background)
        return false;
    const auto* media = std::get_if<CountdownBackdrop::Media>(&item.deck->background->value);
    return media != nullptr && media->mediaID == mediaID;
}

// Drops identifiers of cues that are gone from the groups, then drops groups left with fewer than
// two cues. A group of three survives the deletion of one cue and disappears with the second. An
// empty list becomes absent, so the show does not keep an empty vector.
void tidyCueGroups(Show& show) {
    if (!show.cueGroups)
        return;
    std::set<UUID> present;
    for (const Section& section : show.sections)
        for (const Cue& cue : section.cues)
            present.insert(cue.id);
    std::vector<CueGroup> remaining;
    for (const CueGroup& group : *show.cueGroups) {
        CueGroup pruned = group;
        std::erase_if(pruned.cueIDs, [&](const UUID& id) { return present.count(id) == 0; });
        if (pruned.cueIDs.size() >= 2)
            remaining.push_back(std::move(pruned));
    }
    if (remaining.empty()) {
        show.cueGroups.reset();
        return;
    }
    // The pruned groups are stored before validation, so each one is checked against a show that
    // no longer holds the dropped identifiers or groups.
    show.cueGroups = std::move(remaining);
    for (std::size_t i = 0; i < show.cueGroups->size(); ++i)
        (*show.cueGroups)[i] = show.validatedCueGroup((*show.cueGroups)[i]);
}

// One overload for each payload type, all working on the copy `w` that apply owns. A rule that
// adds, removes or moves cues can leave cue groups out of date, as the closing tidy repairs them.
struct Rules {
    Show& w;

    Finish operator()(const ShowEdit::SetTitle& edit) {
        std::string title = trimmed(edit.title);
        // Checked after trimming, so a title made only of spaces or line breaks is refused. The
        // subtitle may end up empty.
        if (title.empty())
            throw ShowEditError::emptyName();
        w.title = std::move(title);
        w.subtitle = trimmed(edit.subtitle);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::AddSection& edit) {
        const std::int64_t requested = edit.at ? *edit.at : static_cast<std::int64_t>(w.sections.size());
        w.sections.insert(clampedIndex(requested, w.sections.size()), edit.section);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::RenameSection& edit) {
        std::string title = trimmed(edit.title);
        if (title.empty())
            throw ShowEditError::emptyName();
        w.sections.edit(requireSection(w, edit.id)).title = std::move(title);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::SetSectionSchedule& edit) {
        Section& section = w.sections.edit(requireSection(w, edit.id));
        section.plannedStart = edit.plannedStart;
        section.plannedMinutes = edit.plannedMinutes;
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::DeleteSection& edit) {
        w.sections.erase(requireSection(w, edit.id));
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::MoveSection& edit) {
        const std::size_t from = requireSection(w, edit.id);
        Section section = w.sections[from];
        w.sections.erase(from);
        // The position counts in the list without the moved section. In A, B, C, moving A to 1
        // gives B, A, C, and moving it to 2 gives B, C, A.
        w.sections.insert(clampedIndex(edit.to, w.sections.size()), std::move(section));
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::InsertCue& edit) {
        if (w.sections.empty())
            w.sections.push_back(runOfShowSection({}));
        // A cue named by `after` decides the place and `section` is not looked at. If that cue no
        // longer exists, the edit is not refused but goes on to the end of the section.
        if (edit.after) {
            if (const auto location = w.location(*edit.after)) {
                w.sections.edit(location->section).cues.insert(location->index + 1, edit.cue);
                return Finish::tidy;
            }
        }
        const std::size_t target = edit.section ? requireSection(w, *edit.section) : w.sections.size() - 1;
        w.sections.edit(target).cues.push_back(edit.cue);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::InsertCues& edit) {
        if (edit.cues.empty())
            return Finish::returnOriginal;
        if (w.sections.empty()) {
            // Without sections, a named section or cue cannot be found, so only an edit without a
            // place is accepted. Its cues then become the first section, and the show is returned
            // without the group tidy.
            if (edit.section || edit.before)
                throw ShowEditError::sectionNotFound();
            w.sections.push_back(runOfShowSection(edit.cues));
            return Finish::returnAsIs;
        }
        CueLocation at;
        if (edit.before) {
            const std::vector<Cue> moment = w.moment(*edit.before);
            if (moment.empty())
                throw ShowEditError::cueNotFound();
            at = requireCue(w, moment.front().id);
        } else if (edit.section) {
            const std::size_t section = requireSection(w, *edit.section);
            at = CueLocation{section, w.sections[section].cues.size()};
        } else {
            at = CueLocation{w.sections.size() - 1, w.sections.back().cues.size()};
        }
        // Must run before the insert: `at` and the first enabled cue are compared in the show as
        // it stands, and afterwards the new cues could be the first enabled ones.
        keepFirstEnabledManual(w, at);
        insertCues(w, at, edit.cues);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::UpdateCue& edit) {
        const CueLocation location = requireCue(w, edit.cue.id);
        // An absent duration passes. The isfinite test is needed because infinity is greater than
        // zero.
        if (edit.cue.groupDuration && !(std::isfinite(*edit.cue.groupDuration) && *edit.cue.groupDuration > 0))
            throw ShowEditError::invalidCueGroup("Group duration must be greater than zero seconds.");
        w.sections.edit(location.section).cues.set(location.index, edit.cue);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::DeleteCue& edit) {
        const CueLocation location = requireCue(w, edit.id);
        w.sections.edit(location.section).cues.erase(location.index);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::MoveCue& edit) {
        const CueLocation location = requireCue(w, edit.id);
        const std::size_t target = requireSection(w, edit.section);
        Cue cue = w.sections[location.section].cues[location.index];
        w.sections.edit(location.section).cues.erase(location.index);
        Section& section = w.sections.edit(target);
        // The index counts after the cue has left its old place, which matters within one section:
        // in a, b, c, moving a to 2 gives b, c, a. `target` stays valid because only cues were
        // erased, not sections.
        section.cues.insert(clampedIndex(edit.index, section.cues.size()), std::move(cue));
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::MoveMoment& edit) {
        std::vector<Cue> moment = w.moment(edit.id);
        if (moment.empty())
            throw ShowEditError::cueNotFound();
        const std::set<UUID> moving = identifiers(moment);
        // A moment cannot land in front of one of its own cues, so this is a move to where it
        // already is.
        if (edit.before && moving.count(*edit.before) != 0)
            return Finish::returnOriginal;
        // Writes the effective follow of the first cue into the cue itself, so that it still waits
        // for GO in its new place. It has to be read before removeCues, while the show still holds
        // the moment where it was.
        if (w.effectiveFollow(moment.front()) == Follow::manual)
            moment.front().follow = Follow::manual;
        const std::optional<UUID> destination = destinationAnchor(w, edit.before);
        removeCues(w, moving);
        // Looked up again because the removal may have shifted it. When a moment at 0 and 1 moves
        // before an anchor at 4 in the same section, the anchor now stands at 2.
        const auto location = destination ? w.location(*destination) : std::nullopt;
        if (location)
            insertCues(w, *location, moment);
        else
            appendCues(w, w.sections.size() - 1, moment);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::MoveMomentToSection& edit) {
        // Checks the section before anything else, so an unknown section is refused even when
        // `before` sets the place.
        const UUID sectionID = w.sections[requireSection(w, edit.section)].id;
        std::vector<Cue> moment = w.moment(edit.id);
        if (moment.empty())
            throw ShowEditError::cueNotFound();
        const std::set<UUID> moving = identifiers(moment);
        if (edit.before && moving.count(*edit.before) != 0)
            return Finish::returnOriginal;
        const std::optional<UUID> destination = destinationAnchor(w, edit.before);
        const std::size_t sectionIndexBefore = requireSection(w, sectionID);
        // This position is for the show before the removal and serves only keepFirstEnabledManual.
        // The insert below uses a position looked up afterwards.
        const CueLocation landing = destination ? requireCue(w, *destination)
                                                : CueLocation{sectionIndexBefore, w.sections[sectionIndexBefore].cues.size()};
        // Unlike MoveMoment, this looks at each cue of the moment, not just the first. It must
        // come before the follow changes and the removal below, which alter the show that
        // effectiveFollow reads.
        for (Cue& cue : moment)
            if (w.effectiveFollow(cue) == Follow::manual)
                cue.follow = Follow::manual;
        // If the moment lands in front of the first enabled cue, that cue would otherwise start by
        // its own follow setting right behind the moved ones. Passing `moving` leaves the moment's
        // own cues out of this.
        keepFirstEnabledManual(w, landing, moving);
        removeCues(w, moving);
        const auto location = destination ? w.location(*destination) : std::nullopt;
        if (location)
            insertCues(w, *location, moment);
        else
            appendCues(w, requireSection(w, sectionID), moment);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::AddMedia& edit) {
        w.library.push_back(edit.item);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::UpdateMedia& edit) {
        std::optional<std::size_t> index;
        std::size_t i = 0;
        for (const MediaItem& item : w.library) {
            if (item.id == edit.item.id) {
                index = i;
                break;
            }
            ++i;
        }
        if (!index)
            throw ShowEditError::mediaNotFound();
        // A copy, because the next line replaces the item that holds the name.
        const std::string oldName = w.library[*index].name;
        w.library.set(*index, edit.item);
        // Names that differ only in how Unicode composes their characters count as equal, such as
        // a single é and an e with a combining accent. No cue is renamed then.
        if (QRVNSupport::Unicode::canonicallyEquivalent(edit.item.name, oldName))
            return Finish::tidy;
        for (std::size_t s = 0; s < w.sections.size(); ++s) {
            std::size_t c = 0;
            for (const Cue& cue : w.sections[s].cues) {
                // Only cues still named after the item follow its new name. A cue the operator has
                // named differently keeps its name.
                if (mediaReference(cue.kind) == edit.item.id && QRVNSupport::Unicode::canonicallyEquivalent(cue.name, oldName))
                    w.sections.edit(s).cues.edit(c).name = edit.item.name;
                ++c;
            }
        }
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::RemoveMedia& edit) {
        if (w.media(edit.id) == nullptr)
            throw ShowEditError::mediaNotFound();
        // Collects the names of all users before refusing, so the error can list them together. A
        // cue appears once, however often it uses the item.
        std::vector<std::string> users;
        for (const Section& section : w.sections)
            for (const Cue& cue : section.cues) {
                const std::vector<UUID> used = cue.kind.mediaIDs();
                if (std::find(used.begin(), used.end(), edit.id) != used.end())
                    users.push_back(cue.name);
            }
        for (const MediaItem& item : w.library)
            if (usesAsBackground(item, edit.id))
                users.push_back(item.name);
        if (!users.empty())
            throw ShowEditError::mediaInUse(std::move(users));
        // Runs backwards so that an erase does not shift the entries still to be visited. It does
        // not stop at the first match, so each entry with this id goes.
        for (std::size_t i = w.library.size(); i-- > 0;)
            if (w.library[i].id == edit.id)
                w.library.erase(i);
        // The holding screen does not block the removal; it just loses its reference.
        if (w.holding.mediaID == edit.id)
            w.holding.mediaID.reset();
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::SetOutputs& edit) {
        w.outputs = edit.outputs;
        return Finish::tidy;
    }
    Finish operator()(const ShowEdit::SetAudio& edit) {
        w.audio = edit.audio;
        return Finish::tidy;
    }
    Finish operator()(const ShowEdit::SetHolding& edit) {
        w.holding = edit.holding;
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::SetSlideDissolve& edit) {
        // Infinity and NaN give the default, as std::clamp would let NaN through. Other values are
        // held to 0 to 10 seconds: 12 becomes 10 and -1 becomes 0.
        w.slideDissolve = std::isfinite(edit.seconds) ? std::clamp(edit.seconds, 0.0, 10.0)
                                                      : Show::defaultSlideDissolveSeconds;
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::CreateCueGroup& edit) {
        // The new list is built apart from the show, so the group is validated against the groups
        // that exist so far.
        std::vector<CueGroup> groups = w.cueGroups.value_or(std::vector<CueGroup>{});
        for (const CueGroup& group : groups)
            if (group.id == edit.group.id)
                throw ShowEditError::invalidCueGroup("That cue group already exists.");
        groups.push_back(w.validatedCueGroup(edit.group));
        w.cueGroups = std::move(groups);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::UpdateCueGroup& edit) {
        if (!w.cueGroups)
            throw ShowEditError::cueGroupNotFound();
        auto found = std::find_if(w.cueGroups->begin(), w.cueGroups->end(),
                                  [&](const CueGroup& group) { return group.id == edit.group.id; });
        if (found == w.cueGroups->end())
            throw ShowEditError::cueGroupNotFound();
        *found = w.validatedCueGroup(edit.group);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::RemoveCueGroup& edit) {
        const auto matches = [&](const CueGroup& group) { return group.id == edit.id; };
        if (!w.cueGroups || std::none_of(w.cueGroups->begin(), w.cueGroups->end(), matches))
            throw ShowEditError::cueGroupNotFound();
        // If this was the last group, the tidy turns the empty list into an absent one.
        std::erase_if(*w.cueGroups, matches);
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::ResetVisualOverrides&) {
        forEachCue([](const Cue& cue) { return cue.visualOutputIDs.has_value(); },
                   [](Cue& cue) { cue.visualOutputIDs.reset(); });
        return Finish::tidy;
    }

    Finish operator()(const ShowEdit::ResetAudioOverrides&) {
        forEachCue([](const Cue& cue) { return cue.audioDeviceID.has_value(); },
                   [](Cue& cue) { cue.audioDeviceID.reset(); });
        return Finish::tidy;
    }

    // Changes only the cues that need it, so untouched cues stay shared with the given show.
    template <class Needs, class Change> void forEachCue(Needs needs, Change change) {
        for (std::size_t s = 0; s < w.sections.size(); ++s) {
            std::size_t c = 0;
            for (const Cue& cue : w.sections[s].cues) {
                if (needs(cue))
                    change(w.sections.edit(s).cues.edit(c));
                ++c;
            }
        }
    }
};

} // namespace

// The copy is made before the rule runs, which keeps `show` untouched when a rule throws halfway.
// For returnOriginal the given show is returned and the working copy is dropped.
Show ShowEdit::apply(const Show& show) const {
    Show working = show;
    switch (std::visit(Rules{working}, payload)) {
    case Finish::returnOriginal:
        return show;
    case Finish::returnAsIs:
        return working;
    case Finish::tidy:
        tidyCueGroups(working);
        return working;
    }
    return working;
}

// Inserted cues and the members of a created or updated group are all named, while
// MoveMomentToSection names only the cue the edit was given, not its whole moment. A deleted cue
// is named too, although the changed show no longer has it. Edits outside these six give an empty
// set.
std::set<QRVNSupport::UUID> ShowEdit::touchedCueIDs() const {
    std::set<UUID> touched;
    if (const auto* edit = std::get_if<InsertCues>(&payload))
        touched = identifiers(edit->cues);
    else if (const auto* update = std::get_if<UpdateCue>(&payload))
        touched.insert(update->cue.id);
    else if (const auto* remove = std::get_if<DeleteCue>(&payload))
        touched.insert(remove->id);
    else if (const auto* move = std::get_if<MoveMomentToSection>(&payload))
        touched.insert(move->id);
    else if (const auto* create = std::get_if<CreateCueGroup>(&payload))
        touched.insert(create->group.cueIDs.begin(), create->group.cueIDs.end());
    else if (const auto* group = std::get_if<UpdateCueGroup>(&payload))
        touched.insert(group->group.cueIDs.begin(), group->group.cueIDs.end());
    return touched;
}

} // namespace QRVNLiveModel
