// How an agent names a cue, a section, a cue group or a library item.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <limits>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;

namespace {

// Whole strings equal without regard to letter case; nothing is trimmed.
bool sameName(std::string_view a, std::string_view b)
{
    // Identical strings are settled without the cost of folding both.
    return a == b || QRVNSupport::Unicode::caseFolded(a) == QRVNSupport::Unicode::caseFolded(b);
}

// An optional sign and ASCII digits only, within 64 bits.
std::optional<std::int64_t> cueNumber(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 18) {
        // 18 digits can never name a cue and never overflow.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        // Both answers fall outside the range findCue accepts, so a long run of digits goes on to
        // be compared with the cue names.
        return negative ? -1 : std::numeric_limits<std::int64_t>::max();
    }
    // At most 18 digits reach this loop, so the value stays below 10^18 and fits in 64 bits.
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string_view kindWord(MediaKind kind)
{
    return rawValue(kind);
}

} // namespace

// Tries the text as an id, then as a position counted from 1, then as a name; an id the show
// doesn't hold falls through to the later steps. Returns a copy, because the show read from the
// host is valid only until its next change.
Cue AgentService::findCue(const JSONValue* value, const AgentHost& host)
{
    auto show = host.show();
    std::optional<std::string> text = value ? value->stringValue() : std::nullopt;
    if (!show || !text || text->empty()) {
        throw AgentFailure("Say which cue: its id, number, or name.");
    }
    if (auto id = QRVNSupport::UUID::parse(*text)) {
        if (const Cue* cue = show->cue(*id)) {
            return *cue;
        }
    }
    auto cues = show->allCues();
    // A position wins over a name: in a show of 12 cues "3" is the third cue even if another is
    // called "3", while "40" is looked up as a name. The lower bound keeps 0 from indexing before
    // the first cue.
    if (auto number = cueNumber(*text); number && *number >= 1 && std::uint64_t(*number) <= cues.size()) {
        return *cues[std::size_t(*number - 1)];
    }
    const Cue* found = nullptr;
    for (const Cue* cue : cues) {
        if (sameName(cue->name, *text)) {
            // The search runs on past the first match to find a second one, since picking either
            // could act on the wrong cue.
            if (found) {
                throw AgentFailure("More than one cue is called \"" + *text + "\". Use its id or number.");
            }
            found = cue;
        }
    }
    if (!found) {
        throw AgentFailure("There's no cue \"" + *text + "\". get_show lists them.");
    }
    return *found;
}

// Id first, then title. Unlike cues and cue groups, sections sharing a title aren't refused: the
// first in show order is taken.
Section AgentService::findSection(const JSONValue* value, const AgentHost& host)
{
    auto show = host.show();
    std::optional<std::string> text = value ? value->stringValue() : std::nullopt;
    if (!show || !text || text->empty()) {
        throw AgentFailure("Say which section: its id or title.");
    }
    if (auto id = QRVNSupport::UUID::parse(*text)) {
        for (const Section& section : show->sections) {
            if (section.id == *id) {
                return section;
            }
        }
    }
    for (const Section& section : show->sections) {
        if (sameName(section.title, *text)) {
            return section;
        }
    }
    throw AgentFailure("There's no section \"" + *text + "\". get_show lists them.");
}

// Reads its text through the shared reader, so here the name is trimmed and a blank one refused
// before the show is looked at. With no show open, or none of its groups set, the search runs over
// an empty list and ends in the "no cue group" sentence.
CueGroup AgentService::findCueGroup(const JSONValue* value, const AgentHost& host)
{
    std::string text = AgentReaders::text(value, "group id or name");
    auto show = host.show();
    // Lives for the whole run, so the reference below can bind to it or to the show's own list
    // without copying either.
    static const std::vector<CueGroup> noGroups;
    const std::vector<CueGroup>& groups = show && show->cueGroups ? *show->cueGroups : noGroups;
    if (auto id = QRVNSupport::UUID::parse(text)) {
        for (const CueGroup& group : groups) {
            if (group.id == *id) {
                return group;
            }
        }
    }
    const CueGroup* found = nullptr;
    for (const CueGroup& group : groups) {
        if (sameName(group.name, text)) {
            if (found) {
                throw AgentFailure("More than one cue group is called \"" + text + "\". Use its id from get_show.");
            }
            found = &group;
        }
    }
    if (!found) {
        throw AgentFailure("There's no cue group \"" + text + "\". get_show lists them.");
    }
    return *found;
}

// Looks by id, then by name among items of the wanted kind, then by name among all items. Whatever
// is found must still be of the wanted kind, or the call is refused.
MediaItem AgentService::findMedia(const JSONValue* value, const AgentHost& host, MediaKind kind)
{
    const std::string word(kindWord(kind));
    auto show = host.show();
    std::optional<std::string> text = value ? value->stringValue() : std::nullopt;
    if (!show || !text || text->empty()) {
        throw AgentFailure("Say which " + word + ": its id or name.");
    }
    const MediaItem* found = nullptr;
    if (auto id = QRVNSupport::UUID::parse(*text)) {
        // The id lookup disregards the kind, so an id of another kind ends at the kind check below
        // and isn't retried as a name.
        found = show->media(*id);
    }
    if (!found) {
        // The wanted kind goes first, so an item of another kind with the same name, earlier in
        // the library, can't hide the right one. Among items of the same kind and name the first
        // wins.
        for (const MediaItem& item : show->library) {
            if (item.kind == kind && sameName(item.name, *text)) {
                found = &item;
                break;
            }
        }
    }
    if (!found) {
        // A match here is of another kind, since the loop above found none of the wanted one. It
        // serves the refusal, which can then say what the item is instead of claiming it isn't in
        // the library.
        for (const MediaItem& item : show->library) {
            if (sameName(item.name, *text)) {
                found = &item;
                break;
            }
        }
    }
    if (!found) {
        throw AgentFailure("There's no " + word + " \"" + *text + "\" in the library. Use import_media first.");
    }
    if (found->kind != kind) {
        throw AgentFailure("\"" + found->name + "\" is a " + std::string(kindWord(found->kind)) + ", not a " + word + ".");
    }
    return *found;
}

} // namespace QRVNLiveAgent
