// The tools that run the show, and the two that describe the room.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;

namespace {

constexpr const char* hostGoneWhileOpeningSentence = "Quorvane isn't ready.";

// The history's newest entry, so that what a command adds can be told apart.
std::optional<QRVNSupport::UUID> newestHistoryEntry(const AgentHost& host)
{
    const auto state = host.engineState();
    return state && !state->history.empty() ? std::optional(state->history.back().id) : std::nullopt;
}

// The runs in progress, so that the runs a command starts can be told apart from those before it.
std::set<QRVNSupport::UUID> runningRuns(const AgentHost& host)
{
    std::set<QRVNSupport::UUID> runs;
    if (const auto state = host.engineState()) {
        for (const RunningCue& run : state->running)
            runs.insert(run.id);
    }
    return runs;
}

// The history's "<cue> didn't play — <why>" lines after the entry `mark` (all of them when it is
// gone): every one written before the entry `end` (while a command ran: a cue that failed at once
// never showed as running), and after it one for each run in `gone`, by its cue's name; a run that
// failed leaves the running ones as its line is written.
JSONValue::Array didNotPlayLines(const EngineState& state, const std::optional<QRVNSupport::UUID>& mark,
                                 const std::optional<QRVNSupport::UUID>& end, std::vector<std::string> gone)
{
    static constexpr std::string_view didNotPlayWords = " didn't play \u2014 ";
    JSONValue::Array lines;
    const auto& history = state.history;
    const auto at = [&](const std::optional<QRVNSupport::UUID>& id) {
        return id ? std::find_if(history.begin(), history.end(), [&](const HistoryEntry& entry) { return entry.id == *id; })
                  : history.end();
    };
    auto from = history.begin();
    if (const auto marked = at(mark); marked != history.end())
        from = std::next(marked);
    const auto ended = at(end);
    bool during = ended != history.end() && ended >= from;
    for (auto entry = from; entry != history.end(); ++entry) {
        const bool wasDuring = during;
        if (entry == ended)
            during = false;
        if (entry->kind != HistoryEntry::Kind::warning)
            continue;
        const std::size_t words = entry->text.find(didNotPlayWords);
        if (words == std::string::npos)
            continue;
        if (!wasDuring) {
            const auto run = std::find(gone.begin(), gone.end(), entry->text.substr(0, words));
            if (run == gone.end())
                continue;
            gone.erase(run);
        }
        lines.push_back(JSONValue(entry->text));
    }
    return lines;
}

bool isRunning(const EngineState& state, const QRVNSupport::UUID& run)
{
    return std::any_of(state.running.begin(), state.running.end(),
                       [&](const RunningCue& running) { return running.id == run; });
}

// What one command started: the runs that appeared with it, and the history's newest entry once
// it returned. Later GOs (another connection, the operator) start runs of their own; this
// command's answer neither waits for them nor speaks of their failures.
struct StartedRuns {
    std::optional<QRVNSupport::UUID> mark; // the newest entry before the command
    std::optional<QRVNSupport::UUID> end;  // the newest entry right after it
    std::map<QRVNSupport::UUID, std::string> runs; // by run, its cue's name

    StartedRuns(const AgentHost& host, std::optional<QRVNSupport::UUID> mark, const std::set<QRVNSupport::UUID>& before)
        : mark(std::move(mark)), end(newestHistoryEntry(host))
    {
        if (const auto state = host.engineState()) {
            for (const RunningCue& run : state->running) {
                if (!before.contains(run.id))
                    runs.emplace(run.id, run.name);
            }
        }
    }

    // One of them is still opening its file and may not play at all.
    bool opening(const AgentHost& host) const { return !stillOpening(host).empty(); }

    // Those still opening, in start order.
    std::vector<RunningCue> stillOpening(const AgentHost& host) const
    {
        std::vector<RunningCue> opening;
        if (const auto state = host.engineState()) {
            std::copy_if(state->running.begin(), state->running.end(), std::back_inserter(opening),
                         [&](const RunningCue& run) { return run.isOpening && runs.contains(run.id); });
        }
        return opening;
    }

    // The history's "didn't play" lines about them: those written while the command ran, and one
    // for each of its runs that has gone since.
    JSONValue::Array didNotPlay(const AgentHost& host) const
    {
        const auto state = host.engineState();
        if (!state)
            return {};
        std::vector<std::string> gone;
        for (const auto& run : runs) {
            if (!isRunning(*state, run.first))
                gone.push_back(run.second);
        }
        return didNotPlayLines(*state, mark, end, std::move(gone));
    }
};

// What an answer says of cues still opening their files: "“Held” is still opening its file
// “/x/clip.mp4”", one clause a cue, and what comes of them.
std::string stillOpeningSentence(const std::vector<RunningCue>& opening)
{
    std::string sentence;
    for (const RunningCue& run : opening) {
        if (!sentence.empty())
            sentence += "; ";
        sentence += run.name + " is still opening its file";
        if (!run.openingFile.empty())
            sentence += " \u201c" + run.openingFile + "\u201d";
    }
    return sentence + ", which hasn't answered yet. It plays once its file answers; one that doesn't play is said "
                      "in the history and under didnt_play in the next get_state.";
}

// Polls on the executor while `waiting` holds, up to `deadline`, then answers. A GO waits a moment
// for the files its cues open (Limits::agentGoAnswer), then answers what they still wait on; the
// ready check's reads end unless a share stopped answering, and its deadline guards against a wait
// that never ends.
struct HostWait {
    static constexpr auto interval = std::chrono::milliseconds(50);

    std::weak_ptr<AgentHost> host;
    QRVNSupport::Executor& executor;
    QRVNSupport::MonotonicTime deadline;
    std::function<bool(AgentHost&)> waiting;
    std::function<void(AgentHost&)> answer;
    std::function<void()> hostGone;

    static void next(const std::shared_ptr<HostWait>& wait)
    {
        wait->executor.schedule(interval, [wait] {
            const auto host = wait->host.lock();
            if (!host) {
                wait->hostGone();
            } else if (wait->waiting(*host) && wait->executor.clock().now() < wait->deadline) {
                next(wait);
            } else {
                wait->answer(*host);
            }
        });
    }
};

// Files an import or an open just brought are read for the check within moments.
constexpr auto readyReadLimit = std::chrono::seconds(10);

JSONValue readyRows(AgentHost& host)
{
    JSONValue::Array rows;
    for (const ReadyItem& item : host.agentReadyItems()) {
        static constexpr const char* statuses[] = {"ready", "needs attention", "optional", "still being checked"};
        rows.push_back(JSONValue::object({
            {"group", rawValue(item.group)},
            {"status", statuses[static_cast<std::size_t>(item.status)]},
            {"title", item.title},
            {"detail", item.detail},
        }));
    }
    return JSONValue(std::move(rows));
}

} // namespace

AgentService::Outcome AgentService::answerOnceOpened(Request& request, const std::optional<QRVNSupport::UUID>& mark,
                                                    const std::set<QRVNSupport::UUID>& before,
                                                    const std::optional<std::string>& note)
{
    // A cue the command started may still be opening its file and may not play at all: the answer
    // says so, as the history does, once its file has opened or failed.
    const auto started = std::make_shared<const StartedRuns>(*request.host, mark, before);
    auto summary = [service = weak_from_this(), started, note](AgentHost& host) -> std::optional<JSONValue> {
        const auto alive = service.lock();
        if (!alive)
            return std::nullopt;
        JSONValue answer = alive->stateSummary(host);
        if (JSONValue::Object* fields = answer.objectValue()) {
            std::optional<std::string> said = note;
            if (JSONValue::Array failed = started->didNotPlay(host); !failed.empty())
                (*fields)["didnt_play"] = JSONValue(std::move(failed));
            // Past the agent's wait: the cue fired, and what it still waits on.
            if (const std::vector<RunningCue> opening = started->stillOpening(host); !opening.empty()) {
                JSONValue::Array names;
                LeftOpening left{newestHistoryEntry(host), {}};
                for (const RunningCue& run : opening) {
                    names.push_back(JSONValue(run.name));
                    left.runs.emplace(run.id, run.name);
                }
                (*fields)["opening"] = JSONValue(std::move(names));
                const auto file = std::find_if(opening.begin(), opening.end(),
                                               [](const RunningCue& run) { return !run.openingFile.empty(); });
                if (file != opening.end())
                    (*fields)["waiting_on"] = JSONValue(file->openingFile);
                said = (said ? *said + " " : std::string()) + stillOpeningSentence(opening);
                alive->leftOpening_.push_back(std::move(left));
                // A bound, should no get_state ever come: the oldest are forgotten.
                constexpr std::size_t kept = 64;
                if (alive->leftOpening_.size() > kept)
                    alive->leftOpening_.erase(alive->leftOpening_.begin());
            }
            if (said)
                (*fields)["note"] = JSONValue(*said);
        }
        return answer;
    };
    if (!started->opening(*request.host))
        return *summary(*request.host);
    auto finish = request.finish;
    auto wait = std::make_shared<HostWait>(HostWait{
        host_, executor_, executor_.clock().now() + QRVNSupport::Limits::agentGoAnswer,
        [started](AgentHost& host) { return started->opening(host); },
        [finish, summary](AgentHost& host) {
            if (auto answer = summary(host))
                finish(std::move(*answer), std::nullopt);
            else
                finish(std::nullopt, std::string(hostGoneWhileOpeningSentence));
        },
        [finish] { finish(std::nullopt, std::string(hostGoneWhileOpeningSentence)); }});
    HostWait::next(wait);
    return Pending{};
}

AgentService::Outcome AgentService::getShow(Request& request)
{
    // A show of thousands of cues is summarised off the main thread.
    showSummaryAside(*request.host, [finish = request.finish](JSONValue summary) { finish(std::move(summary), std::nullopt); });
    return Pending{};
}

AgentService::Outcome AgentService::getState(Request& request)
{
    JSONValue summary = stateSummary(*request.host);
    // The open show's own disk can't take its saves: its changes are kept on this computer.
    if (const auto kept = request.host->keptOnThisComputer(); kept && summary.objectValue()) {
        (*summary.objectValue())["kept_on_this_computer"] = JSONValue(*kept);
    } else if (const auto keeping = request.host->keepingOnThisComputer(); keeping && summary.objectValue()) {
        (*summary.objectValue())["keeping_on_this_computer"] = JSONValue(*keeping);
    }
    if (const auto lost = request.host->changesOnNoDisk(); lost && summary.objectValue()) {
        (*summary.objectValue())["on_no_disk"] = JSONValue(*lost);
    }
    if (JSONValue::Array failed = leftOpeningDidNotPlay(*request.host); !failed.empty()) {
        if (JSONValue::Object* fields = summary.objectValue())
            (*fields)["didnt_play"] = JSONValue(std::move(failed));
    }
    return summary;
}

JSONValue::Array AgentService::leftOpeningDidNotPlay(AgentHost& host)
{
    JSONValue::Array lines;
    const auto state = host.engineState();
    if (!state)
        return lines;
    for (auto left = leftOpening_.begin(); left != leftOpening_.end();) {
        std::vector<std::string> gone;
        for (auto run = left->runs.begin(); run != left->runs.end();) {
            if (isRunning(*state, run->first)) {
                ++run;
            } else {
                gone.push_back(run->second);
                run = left->runs.erase(run);
            }
        }
        for (JSONValue& line : didNotPlayLines(*state, left->mark, std::nullopt, std::move(gone)))
            lines.push_back(std::move(line));
        left = left->runs.empty() ? leftOpening_.erase(left) : std::next(left);
    }
    return lines;
}

AgentService::Outcome AgentService::readyCheck(Request& request)
{
    // Asked, the check looks again: a share may have gone away since the show's files were read.
    // Files not read yet are only listed as being checked: the answer waits for their reading, as
    // an operator would, rather than leave a broken one unsaid.
    request.host->agentRecheckReady();
    if (!request.host->agentReadyIsChecking())
        return readyRows(*request.host);
    auto finish = request.finish;
    auto wait = std::make_shared<HostWait>(HostWait{
        host_, executor_, executor_.clock().now() + readyReadLimit,
        [](AgentHost& host) { return host.agentReadyIsChecking(); },
        [finish](AgentHost& host) { finish(readyRows(host), std::nullopt); },
        [finish] { finish(std::nullopt, std::string(hostGoneWhileOpeningSentence)); }});
    HostWait::next(wait);
    return Pending{};
}

AgentService::Outcome AgentService::listDisplays(Request& request)
{
    JSONValue::Array rows;
    for (const DisplayInfo& display : request.host->agentDisplays()) {
        rows.push_back(JSONValue::object({
            {"id", display.id},
            {"name", display.name},
            {"pixels", std::to_string(display.pixelWidth) + "×" + std::to_string(display.pixelHeight)},
            {"is_this_macs_main_screen", display.isMain},
        }));
    }
    return JSONValue(std::move(rows));
}

AgentService::Outcome AgentService::go(Request& request)
{
    // The engine tells what the GO did. One that did nothing is refused with the reason, since the
    // agent cannot see it otherwise; the operator's own GO button stays silent about it.
    AgentHost& host = *request.host;
    const std::optional<QRVNSupport::UUID> mark = newestHistoryEntry(host);
    const std::set<QRVNSupport::UUID> before = runningRuns(host);
    host.agentPerform(EngineCommand::go());
    const std::optional<GoOutcome> outcome = host.lastGoOutcome();
    const Show* show = host.show();
    const auto nameOf = [&show](const std::optional<QRVNSupport::UUID>& cueID) {
        const Cue* cue = show && cueID ? show->cue(*cueID) : nullptr;
        return cue ? cue->name : std::string("the cue");
    };
    std::optional<std::string> note;
    if (outcome) {
        switch (outcome->kind) {
        case GoOutcome::Kind::lockedOut:
            throw AgentFailure(goLockoutSentence);
        case GoOutcome::Kind::nextDisabled:
            throw AgentFailure("The Next cue, " + nameOf(outcome->cueID) +
                               ", is disabled, so GO did nothing. Enable it or set another Next.");
        case GoOutcome::Kind::endOfShow:
            note = "There is no Next cue, so GO did nothing: the show is at its end. Set another Next to go on.";
            break;
        case GoOutcome::Kind::releasedHeldStep: {
            const auto state = host.engineState();
            const std::string group = state && state->cueGroup ? state->cueGroup->name : std::string("the cue group");
            note = "That GO played the step of " + group + " that waited for it, starting " + nameOf(outcome->cueID) + ".";
            break;
        }
        case GoOutcome::Kind::releasedHeldCue:
            note = "That GO released " + nameOf(outcome->cueID) + ", which was held for GO.";
            break;
        case GoOutcome::Kind::fired:
            break;
        }
    }
    host.agentNote("Agent: GO");
    return answerOnceOpened(request, mark, before, note);
}

AgentService::Outcome AgentService::fireCue(Request& request)
{
    Cue cue = findCue(member(request.arguments, "cue"), *request.host);
    if (!cue.isEnabled) {
        // The engine passes over a disabled cue.
        throw AgentFailure(cue.name + " is disabled, so it can't be fired. Enable it first, or choose another cue.");
    }
    const std::optional<QRVNSupport::UUID> mark = newestHistoryEntry(*request.host);
    const std::set<QRVNSupport::UUID> before = runningRuns(*request.host);
    perform(*request.host, EngineCommand::fire(cue.id), "fired " + cue.name);
    return answerOnceOpened(request, mark, before, std::nullopt);
}

AgentService::Outcome AgentService::setNext(Request& request)
{
    Cue cue = findCue(member(request.arguments, "cue"), *request.host);
    if (!cue.isEnabled) {
        // The engine never marks a disabled cue Next.
        throw AgentFailure(cue.name + " is disabled, so it can't be Next. Enable it first, or choose another cue.");
    }
    const Show* show = request.host->show();
    const std::optional<QRVNSupport::UUID> armed = show ? armTarget(*show, cue.id) : std::nullopt;
    const Cue* head = armed && *armed != cue.id ? show->cue(*armed) : nullptr;
    if (!head) {
        return perform(*request.host, EngineCommand::setNext(cue.id), "set Next to " + cue.name);
    }
    // Read before the command: the show is read in place, and may change under it.
    const std::string headName = head->name;
    const CueGroup* group = show->cueGroup(cue.id);
    const std::string why =
        group ? cue.name + " belongs to the cue group " + group->name + ", which always starts from its first cue."
              : cue.name + " starts with the cue above it, so GO plays it from the first cue of its run.";
    JSONValue answer = perform(*request.host, EngineCommand::setNext(cue.id), "set Next to " + headName);
    if (JSONValue::Object* fields = answer.objectValue()) {
        (*fields)["note"] = JSONValue("Armed " + headName + " instead: " + why);
    }
    return answer;
}

AgentService::Outcome AgentService::panic(Request& request)
{
    return perform(*request.host, EngineCommand::panic(), "Panic");
}

AgentService::Outcome AgentService::pauseAll(Request& request)
{
    return perform(*request.host, EngineCommand::pauseAll(), "paused all");
}

AgentService::Outcome AgentService::resumeAll(Request& request)
{
    return perform(*request.host, EngineCommand::resumeAll(), "resumed all");
}

AgentService::Outcome AgentService::talkOver(Request& request)
{
    const JSONValue* on = member(request.arguments, "on");
    if (!on || !on->ifBool()) {
        throw AgentFailure("on must be true or false.");
    }
    return perform(*request.host, EngineCommand::setTalkOver(*on->ifBool()),
                   *on->ifBool() ? "dipped the music to talk over it" : "brought the music back up");
}

AgentService::Outcome AgentService::clear(Request& request)
{
    auto target = AgentReaders::choice<ClearTarget>(member(request.arguments, "target"), "target");
    const JSONValue* fadeValue = member(request.arguments, "fade");
    double fade = fadeValue && fadeValue->doubleValue() ? *fadeValue->doubleValue() : 1.0;
    // A fade below zero (or not a number) means at once.
    if (!(fade >= 0) || !std::isfinite(fade)) {
        fade = 0;
    }
    return perform(*request.host, EngineCommand::clear(target, fade), "cleared " + std::string(rawValue(target)));
}

AgentService::Outcome AgentService::safeSlide(Request& request)
{
    const JSONValue* on = member(request.arguments, "on");
    bool up = on && on->ifBool() ? *on->ifBool() : true;
    return perform(*request.host, EngineCommand::setHolding(up), up ? "safe slide up" : "safe slide down");
}

AgentService::Outcome AgentService::slide(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue* actionValue = member(request.arguments, "action");
    const std::string* action = actionValue ? actionValue->ifString() : nullptr;
    if (action && *action == "next") {
        return perform(host, EngineCommand::nextSlide(), "next slide");
    }
    if (action && *action == "previous") {
        return perform(host, EngineCommand::previousSlide(), "previous slide");
    }
    if (action && *action == "goto") {
        const JSONValue* indexValue = member(request.arguments, "index");
        auto index = indexValue ? indexValue->intValue() : std::nullopt;
        if (!index || *index < 1) {
            throw AgentFailure("Give the slide number, from 1.");
        }
        return perform(host, EngineCommand::goToSlide(*index - 1), "slide " + std::to_string(*index));
    }
    if (!action || *action != "section") {
        throw AgentFailure("action must be next, previous, goto, or section.");
    }
    constexpr const char* noDeck = "No deck with sections is live.";
    const JSONValue* sectionValue = member(request.arguments, "section");
    const std::string* section = sectionValue ? sectionValue->ifString() : nullptr;
    if (!section || section->empty()) {
        throw AgentFailure(noDeck);
    }
    const std::string query = QRVNSupport::Unicode::lowercased(*section);
    auto state = host.engineState();
    auto show = host.show();
    if (!state || !state->activeDeckCueID || !show) {
        throw AgentFailure(noDeck);
    }
    const Cue* cue = show->cue(*state->activeDeckCueID);
    const SlidesCue* slides = cue ? cue->kind.get<CueKind::Case::slides>() : nullptr;
    const MediaItem* item = slides ? show->media(slides->deckID) : nullptr;
    if (!item || !item->deck) {
        throw AgentFailure(noDeck);
    }
    const DeckInfo& deck = *item->deck;
    const std::int64_t current = state->activeSlide.value_or(-1);
    std::optional<std::int64_t> target;
    if (QRVNSupport::Unicode::characterCount(query) >= 2) {
        std::optional<std::int64_t> first;
        for (const DeckGroup& group : deck.groups) {
            if (!QRVNSupport::Unicode::lowercased(group.name).starts_with(query)) {
                continue;
            }
            if (!first) {
                first = group.firstSlide;
            }
            if (group.firstSlide > current) {
                target = group.firstSlide;
                break;
            }
        }
        if (!target) {
            target = first;
        }
    } else {
        target = deck.slide(query, current);
    }
    if (!target) {
        throw AgentFailure("The live deck has no section \"" + query + "\".");
    }
    return perform(host, EngineCommand::goToSlide(*target), "jumped to " + query);
}

AgentService::Outcome AgentService::sendMessage(Request& request)
{
    const JSONValue* to = member(request.arguments, "to");
    const MessageTarget target =
        to && to->ifString() && *to->ifString() == "audience" ? MessageTarget::audience : MessageTarget::stage;
    const JSONValue* textValue = member(request.arguments, "text");
    const std::string text = textValue && textValue->ifString() ? *textValue->ifString() : std::string();
    if (text.empty()) {
        return perform(*request.host, EngineCommand::clearMessage(target), "cleared message");
    }
    return perform(*request.host, EngineCommand::sendMessage(text, target), "message: " + text);
}

AgentService::Outcome AgentService::adjustTimer(Request& request)
{
    const JSONValue* value = member(request.arguments, "seconds");
    double seconds = value && value->doubleValue() ? *value->doubleValue() : 0.0;
    if (!std::isfinite(seconds)) {
        seconds = 0;
    }
    return perform(*request.host, EngineCommand::adjustTimer(seconds), "adjusted the timer");
}

} // namespace QRVNLiveAgent
