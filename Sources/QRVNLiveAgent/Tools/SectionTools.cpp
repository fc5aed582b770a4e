// Reshaping the run of show: updating a section, and making and changing cue groups.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

#include <set>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;

// Makes up to three separate edits, for title, schedule and position, each one only when its
// argument is given, and finds the section by its id each time.
AgentService::Outcome AgentService::updateSection(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
    const Section section = findSection(member(arguments, "section"), host);
    // Every value is read before the first edit, so a bad time changes nothing.
    const JSONValue* start = member(arguments, "start");
    const JSONValue* minutes = member(arguments, "minutes");
    // The schedule edit takes start and length together, so whichever one wasn't given is filled
    // in from the section as it stands: minutes alone keeps the planned start.
    std::optional<std::int64_t> plannedStart = start ? AgentReaders::clock(start) : section.plannedStart;
    std::optional<std::int64_t> plannedMinutes = section.plannedMinutes;
    if (minutes) {
        auto value = minutes->intValue();
        // Zero, or a value that doesn't read as an integer, clears the planned length; 45 sets 45,
        // and leaving minutes out keeps the old length.
        plannedMinutes = value && *value != 0 ? value : std::nullopt;
    }
    if (const JSONValue* title = member(arguments, "title"); title && title->stringValue()) {
        apply(host, ShowEdit::renameSection(section.id, *title->stringValue()));
    }
    if (start || minutes) {
        apply(host, ShowEdit::setSectionSchedule(section.id, plannedStart, plannedMinutes));
    }
    if (const JSONValue* index = member(arguments, "index"); index && index->intValue()) {
        apply(host, ShowEdit::moveSection(section.id, AgentReaders::zeroBased(*index->intValue())));
    }
    // The section read at the top is a copy from before the edits, so the answer looks it up again
    // by id and falls back on that copy only if the id is no longer found.
    const auto show = host.show();
    for (const Section& now : show->sections) {
        if (now.id == section.id) {
            return sectionSummary(now, host);
        }
    }
    return sectionSummary(section, host);
}

AgentService::Outcome AgentService::createCueGroup(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
    const std::string name = AgentReaders::text(member(arguments, "name"), "group name");
    std::vector<QRVNSupport::UUID> picked;
    // Anything but an array leaves the list empty, and the count below then refuses it.
    if (const JSONValue* cues = member(arguments, "cues"); cues && cues->arrayValue()) {
        for (const JSONValue& reference : *cues->arrayValue()) {
            picked.push_back(findCue(&reference, host).id);
        }
    }
    if (picked.size() < 2) {
        throw AgentFailure("A cue group needs at least two cues.");
    }
    // Compared by resolved id, so two references to one cue count as a repeat: A, B, A picks three
    // but leaves two distinct, and is refused.
    const std::set<QRVNSupport::UUID> distinct(picked.begin(), picked.end());
    if (distinct.size() < picked.size()) {
        throw AgentFailure("A cue was selected more than once. Give each group member once.");
    }
    const auto show = host.show();
    std::vector<QRVNSupport::UUID> members;
    // Members follow the show's cue order, not the order given: asked for C then A, with A earlier
    // in the show, the group holds A, C.
    for (const Cue* cue : show->allCues()) {
        if (distinct.contains(cue->id)) {
            members.push_back(cue->id);
        }
    }
    const JSONValue* repeat = member(arguments, "repeat");
    CueGroup group(QRVNSupport::UUID::random(), name, members, repeat && repeat->boolValue().value_or(false));
    group = show->validatedCueGroup(group);
    apply(host, ShowEdit::createCueGroup(group));
    return cueGroupSummary(group, host);
}

AgentService::Outcome AgentService::updateCueGroup(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
    // Changes are made to a local group first; the show sees them only through the edit at the
    // end, once the whole group has been validated.
    CueGroup group = findCueGroup(member(arguments, "group"), host);
    if (const JSONValue* name = member(arguments, "name")) {
        group.name = AgentReaders::text(name, "group name");
    }
    if (const JSONValue* repeat = member(arguments, "repeat"); repeat && repeat->boolValue()) {
        group.repeats = *repeat->boolValue();
    }
    group = host.show()->validatedCueGroup(group);
    apply(host, ShowEdit::updateCueGroup(group));
    return cueGroupSummary(group, host);
}

} // namespace QRVNLiveAgent
