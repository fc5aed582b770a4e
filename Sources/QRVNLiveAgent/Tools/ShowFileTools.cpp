// New, open and save; undo and redo; Show Mode; quit, restart and launch.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNSupport/FileSteps.hpp"

#include <system_error>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;
namespace fs = std::filesystem;

namespace {

constexpr const char* showExistsSentence = "There's already a show at that path.";
constexpr const char* cancelledBeforeWritingSentence =
    "That request was cancelled before anything was written, so it did not happen.";
constexpr const char* cancelledWhileSavingSentence =
    "That request was cancelled while the show was being written; the write goes on by itself and may still land.";
constexpr const char* cancelledWhileOpeningSentence =
    "That request was cancelled while the show was being read; it may still open once its file has been read. "
    "get_state tells whether a show is open.";
constexpr const char* showChangedSentence = "Another show was opened while that path was looked at, so nothing was done.";

// The open show's id, to tell whether the show asked about is still the one open.
std::optional<QRVNSupport::UUID> openShowID(const AgentHost& host)
{
    const Show* show = host.show();
    return show ? std::optional(show->id) : std::nullopt;
}

// Where a file tool stands when its caller cancels it: a disk or share that stopped answering may
// hold it without end, and the caller's other requests wait behind it. A step not begun by then
// never begins.
struct FileToolTurn {
    bool cancelled = false;
    const char* sentence = cancelledBeforeWritingSentence;

    static std::shared_ptr<FileToolTurn> watch(const AgentService::Watch& watch,
                                               const std::function<void(std::optional<JSONValue>, std::optional<std::string>)>& finish)
    {
        auto turn = std::make_shared<FileToolTurn>();
        if (watch.onCancel) {
            watch.onCancel([turn, finish] {
                turn->cancelled = true;
                finish(std::nullopt, std::string(turn->sentence));
            });
        }
        return turn;
    }
};

fs::path realPath(const fs::path& path)
{
    std::error_code error;
    fs::path real = QRVNSupport::realPath(path, error);
    return error ? fs::absolute(path).lexically_normal() : real;
}

// True when `inner` lies strictly inside `outer`.
bool isInside(const fs::path& inner, const fs::path& outer)
{
    auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end() && std::distance(outer.begin(), outer.end()) < std::distance(inner.begin(), inner.end());
}

bool isTaken(const fs::path& path)
{
    std::error_code error;
    return QRVNSupport::symlinkStatus(path, error).type() != fs::file_type::not_found && !error;
}

enum class Destination { theOpenPackage, elsewhere };

// Refuses a destination that overlaps the open package or would replace anything already there,
// before anything changes. `allowOpenPackage`: saving onto the open package is a save in place.
// `step` follows each call on the file system.
Destination checkDestination(const fs::path& to, const std::optional<ShowPackage>& open,
                             const AgentHost::PackagePlace& known, bool allowOpenPackage, const AgentHost::LookStep& step)
{
    const QRVNSupport::FileStepWatch watch(step);
    const fs::path destination = realPath(to);
    if (open) {
        // The open package is not looked at here when the host has: it may lie on a share that
        // stopped answering, while the destination is elsewhere. Not known yet, it is taken as
        // spelled.
        fs::path package;
        if (known) {
            package = known(open->url).value_or(fs::absolute(open->url).lexically_normal());
        } else {
            package = realPath(open->url);
        }
        // A folder moved since it was opened is where it is now: its old path is another place.
        if (const auto moved = open->movedTo()) {
            package = *moved;
        }
        if (destination == package) {
            if (allowOpenPackage) {
                return Destination::theOpenPackage;
            }
            throw AgentFailure(showExistsSentence);
        }
        if (isInside(destination, package) || isInside(package, destination)) {
            throw ShowPackageError::copyOverlapsPackage();
        }
    }
    if (isTaken(to) || isTaken(destination)) {
        throw AgentFailure(showExistsSentence);
    }
    return Destination::elsewhere;
}

} // namespace

AgentService::Outcome AgentService::lockShow(Request& request)
{
    request.host->agentLock();
    request.host->agentNote("Agent entered Show Mode");
    return JSONValue::object({{"locked", true}});
}

AgentService::Outcome AgentService::newShow(Request& request)
{
    AgentHost& host = *request.host;
    std::string title = AgentReaders::text(member(request.arguments, "title"), "title");
    ShowTemplate showTemplate = ShowTemplate::blank;
    if (const JSONValue* value = member(request.arguments, "template"); value && value->ifString()) {
        showTemplate = fromRawValue<ShowTemplate>(*value->ifString()).value_or(ShowTemplate::blank);
    }
    auto path = AgentReaders::url(member(request.arguments, "path"));
    const auto turn = path ? FileToolTurn::watch(request.watch, request.finish) : std::make_shared<FileToolTurn>();
    const auto make = [service = weak_from_this(), weakHost = std::weak_ptr<AgentHost>(request.host),
                       finish = request.finish, title, showTemplate, path, turn] {
        const auto self = service.lock();
        const auto host = weakHost.lock();
        if (turn->cancelled) {
            return;
        }
        if (!self || !host) {
            finish(std::nullopt, std::string("Quorvane isn't ready."));
            return;
        }
        turn->sentence = cancelledWhileSavingSentence;
        // The open show is saved first, off this thread; the new show follows once it landed.
        host->agentNewShowAside(title, showTemplate, [service, weakHost, finish, title, path](std::optional<std::string> refused) {
        const auto self = service.lock();
        const auto host = weakHost.lock();
        if (refused) {
            finish(std::nullopt, std::move(refused));
            return;
        }
        if (!self || !host) {
            finish(std::nullopt, std::string("Quorvane isn't ready."));
            return;
        }
        if (!path) {
            host->agentNote("Agent started the show " + title);
            finish(self->showSummary(*host), std::nullopt);
            return;
        }
        // A save that answers no call for a while is answered with where it stands: the new show
        // is open, and its save goes on.
        auto unlanded = [service, weakHost, finish, title](AgentHost::SaveUnlanded where) {
            const auto self = service.lock();
            const auto host = weakHost.lock();
            if (!self || !host) {
                finish(std::nullopt, std::string("Quorvane isn't ready."));
                return;
            }
            host->agentNote("Agent started the show " + title);
            auto summary = self->showSummary(*host);
            if (auto* members = summary.objectValue()) {
                (*members)["not_saved"] = where.sentence;
            }
            finish(std::move(summary), std::nullopt);
        };
        host->agentSaveShowWatched(
            *path,
            [service, weakHost, finish, title](std::optional<std::string> failure) {
                const auto self = service.lock();
                const auto host = weakHost.lock();
                if (!self || !host) {
                    finish(std::nullopt, std::string("Quorvane isn't ready."));
                    return;
                }
                if (failure) {
                    // The new show is open by now: the agent must not take it for saved, nor the old
                    // one for still open.
                    std::string reason = *failure;
                    if (reason.ends_with('.')) {
                        reason.pop_back();
                    }
                    finish(std::nullopt, "The new show is open but unsaved, as it couldn't be saved there (" +
                                             reason + ").");
                    return;
                }
                host->agentNote("Agent started the show " + title);
                finish(self->showSummary(*host), std::nullopt);
            },
            {}, std::move(unlanded));
        });
    };
    if (!path) {
        make();
        return Pending{};
    }
    // Refused before anything changes; the destination is looked at off this thread.
    host.agentLookAside(*path, [to = *path, open = host.package(), known = host.agentPackagePlace()](
                                   const AgentHost::LookStep& step) { checkDestination(to, open, known, false, step);
                        },
                        [make, finish = request.finish, weakHost = std::weak_ptr<AgentHost>(request.host),
                         asked = openShowID(host)](std::optional<std::string> failure) {
                            if (failure) {
                                finish(std::nullopt, std::move(failure));
                                return;
                            }
                            if (const auto current = weakHost.lock(); current && openShowID(*current) != asked) {
                                finish(std::nullopt, std::string(showChangedSentence));
                                return;
                            }
                            make();
                        });
    return Pending{};
}

AgentService::Outcome AgentService::openShow(Request& request)
{
    AgentHost& host = *request.host;
    auto path = AgentReaders::url(member(request.arguments, "path"));
    if (!path) {
        throw AgentFailure("Give the show's path.");
    }
    // Answered once the show is read and open; a large show.json is read off the main thread.
    const auto turn = FileToolTurn::watch(request.watch, request.finish);
    turn->sentence = cancelledWhileOpeningSentence;
    // A read that takes a while (a slow share) says it goes on, so the agent's wait goes on too.
    AgentHost::OpenShowMoved moved;
    if (request.watch.progress) {
        moved = [progress = request.watch.progress, turn](std::uint64_t steps) {
            if (!turn->cancelled) {
                progress(static_cast<double>(steps), std::nullopt, "Opening the show…");
            }
        };
    }
    const JSONValue* kept = member(request.arguments, "kept");
    auto opened =
        [service = weak_from_this(), weakHost = std::weak_ptr<AgentHost>(request.host),
         finish = request.finish, name = path->filename().string()](std::optional<std::string> failure) {
            if (failure) {
                finish(std::nullopt, std::move(failure));
                return;
            }
            const auto self = service.lock();
            const auto host = weakHost.lock();
            if (!self || !host) {
                finish(std::nullopt, std::string("Quorvane isn't ready."));
                return;
            }
            host->agentNote("Agent opened " + name);
            // A large show's summary is built off the main thread, after the open's own steps.
            self->showSummaryAside(*host, [finish, note = host->takeOpenNote()](JSONValue summary) {
                if (note && summary.objectValue()) {
                    (*summary.objectValue())["note"] = JSONValue(*note);
                }
                finish(std::move(summary), std::nullopt);
            });
        };
    if (kept && kept->boolValue().value_or(false)) {
        host.agentOpenKept(*path, std::move(opened));
    } else {
        host.agentOpenShowWatched(*path, std::move(opened), std::move(moved));
    }
    return Pending{};
}

AgentService::Outcome AgentService::saveShow(Request& request)
{
    AgentHost& host = *request.host;
    auto path = AgentReaders::url(member(request.arguments, "path"));
    const std::weak_ptr<AgentHost> weakHost = request.host;
    const auto turn = FileToolTurn::watch(request.watch, request.finish);
    // A save that takes a while (a large copy, a slow share) says how far it has come.
    AgentHost::SaveShowMoved moved;
    if (request.watch.progress) {
        moved = [progress = request.watch.progress, turn](std::uint64_t steps) {
            if (!turn->cancelled) {
                progress(static_cast<double>(steps), std::nullopt, "Saving the show…");
            }
        };
    }
    auto saved = [weakHost, finish = request.finish](std::optional<std::string> failure) {
        const auto host = weakHost.lock();
        if (failure || !host) {
            finish(std::nullopt, failure ? std::move(failure) : std::string("Quorvane isn't ready."));
            return;
        }
        host->agentNote("Agent saved the show");
        auto package = host->package();
        auto answer = JSONValue::object({{"saved", true}, {"file", package ? package->url.string() : std::string()}});
        if (const auto note = host->agentSaveNote()) {
            answer = JSONValue::object(
                {{"saved", true}, {"file", package ? package->url.string() : std::string()}, {"note", *note}});
        }
        finish(std::move(answer), std::nullopt);
    };
    // The agent's wait ran out while the save goes on: never taken for saved, nor for given up.
    AgentHost::SaveShowUnlanded unlanded = [weakHost, finish = request.finish,
                                            path](AgentHost::SaveUnlanded where) {
        const auto host = weakHost.lock();
        const auto package = host ? host->package() : std::nullopt;
        const std::string file = path ? path->string() : package ? package->url.string() : std::string();
        finish(JSONValue::object({{"saved", false},
                                  {"saving", true},
                                  {"file", file},
                                  {"waiting_on", where.waitingOn},
                                  {"note", where.sentence}}),
               std::nullopt);
    };
    if (!path) {
        turn->sentence = cancelledWhileSavingSentence;
        host.agentSaveShowWatched(std::nullopt, std::move(saved), std::move(moved), std::move(unlanded));
        return Pending{};
    }
    // The destination may lie on a share that stopped answering: it is looked at off this thread.
    auto inPlace = std::make_shared<bool>(false);
    host.agentLookAside(
        *path,
        [to = *path, open = host.package(), known = host.agentPackagePlace(),
         inPlace](const AgentHost::LookStep& step) {
            *inPlace = checkDestination(to, open, known, true, step) == Destination::theOpenPackage && !open->isScratch();
        },
        [weakHost, path, inPlace, saved, turn, moved, unlanded,
         asked = openShowID(host)](std::optional<std::string> failure) mutable {
            if (turn->cancelled) {
                return;
            }
            const auto host = weakHost.lock();
            if (failure || !host) {
                saved(failure ? std::move(failure) : std::string("Quorvane isn't ready."));
                return;
            }
            if (openShowID(*host) != asked) {
                saved(std::string(showChangedSentence));
                return;
            }
            if (*inPlace) {
                path.reset();
            }
            turn->sentence = cancelledWhileSavingSentence;
            host->agentSaveShowWatched(path, std::move(saved), std::move(moved), std::move(unlanded));
        });
    return Pending{};
}

AgentService::Outcome AgentService::undo(Request& request)
{
    if (!request.host->agentUndo()) {
        throw AgentFailure("There's nothing to undo.");
    }
    request.host->agentNote("Agent undid the last change");
    return JSONValue::object({{"undone", true}});
}

AgentService::Outcome AgentService::redo(Request& request)
{
    if (!request.host->agentRedo()) {
        throw AgentFailure("There's nothing to redo.");
    }
    request.host->agentNote("Agent redid the last change");
    return JSONValue::object({{"redone", true}});
}

AgentService::Outcome AgentService::quitApp(Request& request)
{
    AgentHost& host = *request.host;
    const bool restart = request.tool == "restart_app";
    JSONValue answer = JSONValue::object({{restart ? "restarting" : "quitting", true}});
    const JSONValue* forceArgument = member(request.arguments, "force");
    const bool force = forceArgument && forceArgument->ifBool() && *forceArgument->ifBool();
    // A forced quit goes on without what it waits for; a restart must reopen the show as saved, so
    // force there only lets it stop what plays.
    const bool goOnAtOnce = force && !restart;
    if (quitting_) {
        // The quit goes on already; forced, it waits for nothing more.
        if (goOnAtOnce) {
            host.agentQuitWithoutWaiting();
        }
        return answer;
    }
    if (auto state = host.engineState(); state && !state->running.empty()) {
        if (!force) {
            const std::size_t count = state->running.size();
            throw AgentFailure(std::to_string(count) + (count == 1 ? " cue is" : " cues are") + " playing; " +
                               (restart ? "restarting" : "quitting") +
                               " would stop the screens and sound. Pass force: true to do it anyway.");
        }
    }
    const QuitMode mode = restart ? QuitMode::restart : QuitMode::quit;
    // What the quit waits for (slides being drawn, a save on a slow disk) says how far it came
    // until the answer goes.
    auto answered = std::make_shared<bool>(false);
    AgentHost::PrepareQuitMoved moved;
    if (request.watch.progress) {
        moved = [progress = request.watch.progress, answered](double done, std::optional<double> total, std::string sentence) {
            if (!*answered) {
                progress(done, total, std::move(sentence));
            }
        };
    }
    // The application decides before the answer goes, so a refusal is answered as one and a
    // later quit or restart is still taken. It waits for its saves while they move.
    // Told where a silent save stands, the agent has its answer: the quit still goes on once it lands.
    auto told = std::make_shared<bool>(false);
    AgentHost::PrepareQuitUnlanded unlanded = [finish = request.finish, answered, told,
                                               restart](AgentHost::SaveUnlanded where) {
        *answered = *told = true;
        finish(JSONValue::object({{restart ? "restarting" : "quitting", true},
                                  {"waiting_on", where.waitingOn},
                                  {"note", where.sentence}}),
               std::nullopt);
    };
    host.agentPrepareQuitAside(
        mode,
        [weakHost = std::weak_ptr<AgentHost>(request.host), service = weak_from_this(),
         finish = request.finish, restart, mode, answered, told](std::optional<std::string> refusal) {
            *answered = true;
            const auto self = service.lock();
            const auto host = weakHost.lock();
            if (refusal) {
                // Already told the quit waits: the refusal is in the history.
                if (!*told) {
                    finish(std::nullopt, std::move(refusal));
                }
                return;
            }
            if (!self || !host) {
                if (!*told) {
                    finish(std::nullopt, std::string("Quorvane isn't ready."));
                }
                return;
            }
            JSONValue answer = JSONValue::object({{restart ? "restarting" : "quitting", true}});
            if (const std::optional<std::string> warning = host->agentQuitWarning()) {
                answer =
                    JSONValue::object({{restart ? "restarting" : "quitting", true}, {"warning", *warning}});
            }
            host->agentNote(restart ? "Agent restarted Quorvane" : "Agent quit Quorvane");
            self->quitting_ = mode;
            // Runs after this request's answer has been handed back; holds the host and the service weakly.
            self->executor_.schedule(QRVNSupport::duration(quitDelaySeconds), [weakHost, service, mode] {
                const auto alive = weakHost.lock();
                if (alive && !alive->agentQuit(mode)) {
                    if (const auto self = service.lock()) {
                        self->quitting_.reset();
                    }
                }
            });
            if (!*told) {
                finish(std::move(answer), std::nullopt);
            }
        },
        std::move(moved), std::move(unlanded));
    // Forced, the quit waits for no save or drawing: an earlier quit_app still waiting is answered too.
    if (goOnAtOnce) {
        host.agentQuitWithoutWaiting();
    }
    return Pending{};
}

AgentService::Outcome AgentService::launchApp(Request&)
{
    return JSONValue::object({{"running", true}});
}

} // namespace QRVNLiveAgent
