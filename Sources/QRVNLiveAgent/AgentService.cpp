/*
 * Carries an agent request from the socket server's thread to the executor, checks it, runs the
 * tool's handler and sends one answer. socketHandler posts the request, handle wraps the reply in
 * a function that works once, and run makes its checks before it looks the tool up in the handler
 * table. A handler returns either a value, which handle sends, or Pending, after which the finish
 * function in its Request gives the answer later. Failures travel as exceptions and become the
 * response's error text. apply and perform submit an edit or a playback command and leave a note
 * with the host.
 */
#include "QRVNLiveAgent/AgentService.hpp"

#include "QRVNLiveAgentKit/AgentArguments.hpp"
#include "QRVNLiveModel/Editing/ShowEditError.hpp"

#include <algorithm>

namespace QRVNLiveAgent {

using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::AgentTier;
using QRVNLiveModel::ShowEdit;

namespace {

// Given both when the service is gone (socketHandler) and when only the host is gone (run), so the
// agent hears the same thing in either case.
constexpr const char* notReadySentence = "Quorvane isn't ready.";
// Joined to the host's own failure text with a space, so it has to read as a second sentence.
constexpr const char* notSavedSentence = "The change is in the open show, but the show isn't saved to its file.";

// The tools that run with no show open.
bool runsWithoutShow(std::string_view tool)
{
    // Any other tool has to pass the open-show check in run, so its handler can count on
    // host.show() being non-null when it starts.
    return tool == "new_show" || tool == "open_show" || tool == "list_displays" || tool == "list_ndi_sources";
}

} // namespace

AgentService::AgentService(std::weak_ptr<AgentHost> host, std::shared_ptr<AgentPlatform> platform,
                           QRVNSupport::Executor& executor)
    : host_(std::move(host)), platform_(std::move(platform)), executor_(executor)
{
}

std::shared_ptr<AgentService> AgentService::make(std::weak_ptr<AgentHost> host, std::shared_ptr<AgentPlatform> platform,
                                                 QRVNSupport::Executor& executor)
{
    // The constructor is private, so std::make_shared can't reach it. A shared_ptr has to own the
    // service from the start for shared_from_this to work.
    return std::shared_ptr<AgentService>(new AgentService(std::move(host), std::move(platform), executor));
}

QRVNLiveAgentKit::AgentSocketServer::Handler AgentService::socketHandler(std::weak_ptr<AgentService> service,
                                                                         QRVNSupport::Executor& executor)
{
    // Server thread: hand the request over and return at once.
    return [service = std::move(service), &executor](AgentRequest request, QRVNLiveAgentKit::AgentSocketServer::Reply reply) {
        // The request and reply move into the task, while the executor is captured by reference
        // and so must outlive this handler. The task is mutable so that it can move the request
        // on.
        executor.post([service, &executor, request = std::move(request), reply = std::move(reply)]() mutable {
            // Locked only when the task runs: a request waiting in the queue doesn't keep the
            // service alive, but once locked the service lasts until handle returns.
            if (auto alive = service.lock()) {
                Watch watch;
                // The closures hold their own copies of reply, so a tool that waits can still
                // report progress after this task has ended.
                watch.progress = [reply](double done, std::optional<double> total, std::string message) {
                    reply.progress(done, total, std::move(message));
                };
                // The client's cancel comes on the server's thread; what it stops runs here.
                watch.onCancel = [reply, &executor](std::function<void()> stop) {
                    reply.onCancel([&executor, stop = std::move(stop)] { executor.post(stop); });
                };
                alive->handle(std::move(request), reply, std::move(watch));
            } else {
                // The request is moved only in the other branch, so its id is still there to read.
                reply(AgentResponse::failure(request.id, notReadySentence));
            }
        });
    };
}

void AgentService::handle(AgentRequest request, Reply reply, Watch watch)
{
    // One answer per request, whichever path gets there first.
    auto answered = std::make_shared<bool>(false);
    // finish gets copied, into the Request and by tools that wait. The flag sits behind a shared
    // pointer so that the copies agree on whether the request has been answered.
    auto finish = [reply = std::move(reply), id = request.id, answered](std::optional<JSONValue> result,
                                                                         std::optional<std::string> error) {
        // A second call is dropped without a word. If a handler calls finish and then throws, the
        // agent gets the first answer and the exception's text goes nowhere.
        if (*answered) {
            return;
        }
        *answered = true;
        // The presence of a result decides success; if both a result and an error were given, the
        // error would be ignored.
        AgentResponse response(id, result.has_value());
        if (result) {
            response.result = std::move(result);
        } else {
            // The error is empty when something other than a std::exception was thrown, and the
            // general sentence takes its place.
            response.error = error.value_or(QRVNLiveAgentKit::AgentSocketServer::handlerFailedSentence);
        }
        reply(std::move(response));
    };
    // Request::arguments refers to this function's own request, which is gone once handle returns.
    // A tool that returns Pending must first copy whatever it still needs from it.
    Request current{request.tool, request.arguments, host_.lock(), finish, std::move(watch)};
    try {
        Outcome outcome = run(current);
        // Pending falls through without an answer; the tool has kept finish and calls it later.
        if (auto* value = std::get_if<JSONValue>(&outcome)) {
            finish(std::move(*value), std::nullopt);
        }
    } catch (const std::exception& error) {
        // The exception's text reaches the agent unchanged, which is why the failures thrown in
        // run are full sentences.
        finish(std::nullopt, std::string(error.what()));
    } catch (...) {
        finish(std::nullopt, std::nullopt);
    }
}

AgentService::Outcome AgentService::run(Request& request)
{
    // The order matters: the host is dereferenced just below, and the tool has to be known before
    // its arguments can be validated or its tier read.
    if (!request.host) {
        throw AgentFailure(notReadySentence);
    }
    AgentHost& host = *request.host;
    auto tool = QRVNLiveAgentKit::AgentTools::tool(request.tool);
    if (!tool) {
        throw AgentFailure("There's no tool called " + request.tool + ".");
    }
    QRVNLiveAgentKit::AgentArguments::validate(request.arguments, *tool);
    // Observe tools need no permission. For the rest the allowed tiers are read on each request,
    // so a changed setting counts from the next one.
    if (tool->tier != AgentTier::observe) {
        auto allowed = host.allowedTiers();
        if (!allowed.contains(tool->tier)) {
            throw AgentFailure(tool->tier == AgentTier::run
                                   ? "Running the show isn't allowed. The operator can turn on \"Run the show\" in Settings → Agent control."
                                   : "Building and editing isn't allowed. The operator can turn on \"Build and edit shows\" in Settings → Agent control.");
        }
    }
    if (!runsWithoutShow(tool->name) && !host.show()) {
        throw AgentFailure("No show is open. Use new_show or open_show.");
    }
    // A locked show refuses edits but still plays, as run-tier tools pass. save_show is let
    // through by name, so a locked show can still be saved.
    if (tool->tier == AgentTier::edit && tool->name != "save_show" && host.isLocked()) {
        throw QRVNLiveModel::ShowEditError::locked();
    }
    for (const auto& [name, handler] : handlers()) {
        if (name == tool->name) {
            Outcome outcome = (this->*handler)(request);
            // An edit lands in the open show even while saving fails; the agent must not take it as kept.
            auto* answer = std::get_if<JSONValue>(&outcome);
            // Only an object has room for the extra key. The host is asked after the handler has
            // run, not before, so that the answer speaks of the show with the edit in it.
            if (tool->tier == AgentTier::edit && answer && answer->objectValue()) {
                if (const auto failure = host.saveFailure()) {
                    (*answer->objectValue())["not_saved"] = *failure + " " + notSavedSentence;
                }
            }
            return outcome;
        }
    }
    // Reached when AgentTools knows a tool that has no row in handlers(), so a tool added there
    // needs a row here too.
    throw AgentFailure(tool->name + " isn't available.");
}

const std::vector<std::pair<std::string_view, AgentService::Handler>>& AgentService::handlers()
{
    // Built once, on the first call. The keys are views of string literals and stay valid as long
    // as the program runs. quit_app and restart_app share a handler, which can tell them apart by
    // Request::tool.
    static const std::vector<std::pair<std::string_view, Handler>> table{
        {"get_show", &AgentService::getShow},
        {"get_state", &AgentService::getState},
        {"ready_check", &AgentService::readyCheck},
        {"list_displays", &AgentService::listDisplays},
        {"list_ndi_sources", &AgentService::listNDISources},
        {"go", &AgentService::go},
        {"fire_cue", &AgentService::fireCue},
        {"set_next", &AgentService::setNext},
        {"panic", &AgentService::panic},
        {"pause_all", &AgentService::pauseAll},
        {"resume_all", &AgentService::resumeAll},
        {"talk_over", &AgentService::talkOver},
        {"clear", &AgentService::clear},
        {"safe_slide", &AgentService::safeSlide},
        {"slide", &AgentService::slide},
        {"send_message", &AgentService::sendMessage},
        {"adjust_timer", &AgentService::adjustTimer},
        {"quit_app", &AgentService::quitApp},
        {"restart_app", &AgentService::quitApp},
        {"launch_app", &AgentService::launchApp},
        {"lock_show", &AgentService::lockShow},
        {"new_show", &AgentService::newShow},
        {"open_show", &AgentService::openShow},
        {"save_show", &AgentService::saveShow},
        {"set_title", &AgentService::setTitle},
        {"import_media", &AgentService::importMedia},
        {"add_ndi_source", &AgentService::addNDISource},
        {"add_section", &AgentService::addSection},
        {"update_section", &AgentService::updateSection},
        {"delete_section", &AgentService::deleteSection},
        {"add_cue", &AgentService::addCue},
        {"update_cue", &AgentService::updateCue},
        {"create_cue_group", &AgentService::createCueGroup},
        {"update_cue_group", &AgentService::updateCueGroup},
        {"delete_cue", &AgentService::deleteCue},
        {"move_cue", &AgentService::moveCue},
        {"remove_cue_group", &AgentService::removeCueGroup},
        {"add_song", &AgentService::addSong},
        {"update_song", &AgentService::updateSong},
        {"set_safe_slide", &AgentService::setSafeSlide},
        {"set_screens", &AgentService::setScreens},
        {"set_network_feeds", &AgentService::setNetworkFeeds},
        {"undo", &AgentService::undo},
        {"redo", &AgentService::redo},
    };
    return table;
}

void AgentService::apply(AgentHost& host, const ShowEdit& edit)
{
    if (auto refusal = host.agentEdit(edit)) {
        // agentEdit gives back text only when it refuses, and an empty text is still a refusal,
        // just without a reason. The throw skips the note and ends the handler's work; edits it
        // applied earlier aren't taken back here.
        throw AgentFailure(refusal->empty() ? AgentHost::refusedSentence : *refusal);
    }
    host.agentNote("Agent: " + actionText(edit));
}

std::string AgentService::actionText(const ShowEdit& edit)
{
    // The branches are chosen at compile time because the payloads have different members:
    // payload.cue compiles only for the types that have one. A new kind of edit compiles without a
    // branch of its own and gets the general text at the end.
    return std::visit(
        [](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, ShowEdit::SetTitle>) {
                return "renamed show " + payload.title;
            } else if constexpr (std::is_same_v<T, ShowEdit::AddSection>) {
                return "added section " + payload.section.title;
            } else if constexpr (std::is_same_v<T, ShowEdit::RenameSection>) {
                return "renamed section " + payload.title;
            } else if constexpr (std::is_same_v<T, ShowEdit::SetSectionSchedule>) {
                return "updated the schedule";
            } else if constexpr (std::is_same_v<T, ShowEdit::DeleteSection>) {
                return "deleted a section";
            } else if constexpr (std::is_same_v<T, ShowEdit::MoveSection>) {
                return "reordered sections";
            } else if constexpr (std::is_same_v<T, ShowEdit::InsertCue>) {
                return "added cue " + payload.cue.name;
            } else if constexpr (std::is_same_v<T, ShowEdit::UpdateCue>) {
                return "updated cue " + payload.cue.name;
            } else if constexpr (std::is_same_v<T, ShowEdit::DeleteCue>) {
                return "deleted a cue";
            } else if constexpr (std::is_same_v<T, ShowEdit::MoveCue> || std::is_same_v<T, ShowEdit::MoveMoment>) {
                return "reordered cues";
            } else if constexpr (std::is_same_v<T, ShowEdit::AddMedia>) {
                return "added media " + payload.item.name;
            } else if constexpr (std::is_same_v<T, ShowEdit::UpdateMedia>) {
                return "updated media " + payload.item.name;
            } else if constexpr (std::is_same_v<T, ShowEdit::RemoveMedia>) {
                return "removed media";
            } else if constexpr (std::is_same_v<T, ShowEdit::SetOutputs>) {
                return "updated outputs";
            } else if constexpr (std::is_same_v<T, ShowEdit::SetAudio>) {
                return "updated sound settings";
            } else if constexpr (std::is_same_v<T, ShowEdit::SetHolding>) {
                return "updated the safe slide";
            } else if constexpr (std::is_same_v<T, ShowEdit::CreateCueGroup>) {
                return "created cue group " + payload.group.name;
            } else if constexpr (std::is_same_v<T, ShowEdit::UpdateCueGroup>) {
                return "updated cue group " + payload.group.name;
            } else if constexpr (std::is_same_v<T, ShowEdit::RemoveCueGroup>) {
                return "removed a cue group";
            } else {
                // insertCues, moveMomentToSection, setSlideDissolve and the two resets
                return "updated show settings";
            }
        },
        edit.payload);
}

JSONValue AgentService::perform(AgentHost& host, const QRVNLiveModel::EngineCommand& command, const std::string& note)
{
    // The summary comes last so that it reads the engine's state after the command was handed
    // over.
    host.agentPerform(command);
    host.agentNote("Agent: " + note);
    return stateSummary(host);
}

} // namespace QRVNLiveAgent
