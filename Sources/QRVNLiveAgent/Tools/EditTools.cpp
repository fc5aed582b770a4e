// The edit tools that build one ShowEdit each: the title, sections, deleting and moving cues,
// removing a cue group and the safe slide.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;

namespace {

// Folds a missing argument and one that intValue() gives no number for into the same empty result,
// so callers can't tell them apart and use their default for both.
std::optional<std::int64_t> wholeNumber(const JSONValue* value)
{
    return value ? value->intValue() : std::nullopt;
}

} // namespace

AgentService::Outcome AgentService::setTitle(Request& request)
{
    AgentHost& host = *request.host;
    std::string title = AgentReaders::text(member(request.arguments, "title"), "title");
    const JSONValue* subtitleValue = member(request.arguments, "subtitle");
    // The edit carries both texts, so a subtitle that is absent or not a string is filled in from
    // the current show. An empty string counts as given and replaces the old one.
    std::string subtitle = subtitleValue && subtitleValue->ifString() ? *subtitleValue->ifString() : host.show()->subtitle;
    apply(host, ShowEdit::setTitle(title, subtitle));
    auto show = host.show();
    // Read back after the edit, so the answer gives the title the show now holds; the requested
    // one stands in only when no show is there.
    return JSONValue::object({{"title", show ? show->title.str() : title}});
}

AgentService::Outcome AgentService::addSection(Request& request)
{
    AgentHost& host = *request.host;
    std::string title = AgentReaders::text(member(request.arguments, "title"), "title");
    auto start = AgentReaders::clock(member(request.arguments, "start"));
    auto minutes = wholeNumber(member(request.arguments, "minutes"));
    // Stays empty when no index was given, which leaves the place to the edit.
    std::optional<std::int64_t> at;
    if (auto index = wholeNumber(member(request.arguments, "index"))) {
        at = AgentReaders::zeroBased(*index);
    }
    // The id is made here, before the edit, so the summary below describes the same section that
    // was added.
    Section section(QRVNSupport::UUID::random(), title, start, minutes, {});
    apply(host, ShowEdit::addSection(section, at));
    return sectionSummary(section, host);
}

AgentService::Outcome AgentService::deleteSection(Request& request)
{
    // A local copy, because the answer still needs the title once the edit has removed the
    // section.
    Section section = findSection(member(request.arguments, "section"), *request.host);
    apply(*request.host, ShowEdit::deleteSection(section.id));
    return JSONValue::object({{"deleted", section.title}});
}

AgentService::Outcome AgentService::deleteCue(Request& request)
{
    Cue cue = findCue(member(request.arguments, "cue"), *request.host);
    apply(*request.host, ShowEdit::deleteCue(cue.id));
    return JSONValue::object({{"deleted", cue.name}});
}

AgentService::Outcome AgentService::moveCue(Request& request)
{
    AgentHost& host = *request.host;
    Cue cue = findCue(member(request.arguments, "cue"), host);
    Section section = findSection(member(request.arguments, "section"), host);
    // A missing index is treated as 1, the same as if the agent had asked for the first place.
    std::int64_t index = AgentReaders::zeroBased(wholeNumber(member(request.arguments, "index")).value_or(1));
    apply(host, ShowEdit::moveCue(cue.id, section.id, index));
    auto show = host.show();
    // Looked up again by id, since `cue` was copied before the move; that older copy is only the
    // fallback.
    const Cue* moved = show ? show->cue(cue.id) : nullptr;
    return cueSummary(moved ? *moved : cue, host);
}

AgentService::Outcome AgentService::removeCueGroup(Request& request)
{
    CueGroup group = findCueGroup(member(request.arguments, "group"), *request.host);
    apply(*request.host, ShowEdit::removeCueGroup(group.id));
    JSONValue::Array ids;
    // The ids come from the copy taken before the removal, so the answer can still list the
    // group's cues.
    for (const auto& id : group.cueIDs) {
        ids.emplace_back(id.string());
    }
    return JSONValue::object({{"removed", group.id.string()}, {"name", group.name}, {"cue_ids", std::move(ids)}});
}

AgentService::Outcome AgentService::setSafeSlide(Request& request)
{
    AgentHost& host = *request.host;
    // Starts from the current slide because the edit replaces it whole: fields the request leaves
    // out keep their values.
    HoldingScreen holding = host.show()->holding;
    if (const JSONValue* title = member(request.arguments, "title"); title && title->ifString()) {
        holding.title = *title->ifString();
    }
    if (const JSONValue* subtitle = member(request.arguments, "subtitle"); subtitle && subtitle->ifString()) {
        holding.subtitle = *subtitle->ifString();
    }
    // Three cases: no image argument keeps the current picture, a non-empty string looks one up
    // among images, and an empty string or a non-string such as null clears it. Title and subtitle
    // differ, as a non-string there changes nothing.
    if (const JSONValue* image = member(request.arguments, "image")) {
        if (image->ifString() && !image->ifString()->empty()) {
            holding.mediaID = findMedia(image, host, MediaKind::image).id;
        } else {
            holding.mediaID.reset();
        }
    }
    apply(host, ShowEdit::setHolding(holding));
    return JSONValue::object({{"title", holding.title}, {"subtitle", holding.subtitle}});
}

} // namespace QRVNLiveAgent
