#pragma once

// The application's end of the agent path: checks each request (host, tool, arguments, tier, open
// show, Show Mode), runs the tool's handler against the host and answers exactly once. Every
// member runs on the executor's thread (the main thread in the application); requests interleave
// only while one waits for the platform (NDI discovery, media import, song slides).

#include "QRVNLiveAgent/AgentFailure.hpp"
#include "QRVNLiveAgent/AgentHost.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Songs/DrawnSlides.hpp"
#include "QRVNSupport/Executor.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveAgent {

using QRVNLiveAgentKit::JSONValue;

class AgentService : public std::enable_shared_from_this<AgentService> {
public:
    using Reply = std::function<void(QRVNLiveAgentKit::AgentResponse)>;

    static constexpr double quitDelaySeconds = 0.4;

    // The host is held weakly; the executor must outlive the service and every wait it starts.
    static std::shared_ptr<AgentService> make(std::weak_ptr<AgentHost> host, std::shared_ptr<AgentPlatform> platform,
                                              QRVNSupport::Executor& executor);

    // What a caller offers besides the reply: where a long tool reports how far it is (done of
    // total, and the line the operator sees), and where it hands what stops it when the caller
    // cancels the request. Either may be empty.
    struct Watch {
        std::function<void(double done, std::optional<double> total, std::string message)> progress;
        std::function<void(std::function<void()> stop)> onCancel;
    };

    // Executor thread. Calls reply exactly once: before returning, or later on the executor when the
    // tool waits.
    void handle(QRVNLiveAgentKit::AgentRequest request, Reply reply, Watch watch = {});

    // The handler AgentSocketServer takes: it posts each request to the executor and replies from
    // there. Holds the service weakly; a request that arrives after it has gone is answered
    // "Quorvane isn't ready."
    static QRVNLiveAgentKit::AgentSocketServer::Handler socketHandler(std::weak_ptr<AgentService> service,
                                                                      QRVNSupport::Executor& executor);

    // MARK: summaries (never fail)

    JSONValue showSummary(AgentHost& host) const;
    // The same summary, its cues, groups, library and screens built on the platform's worker from
    // the show's shared lists; `done` runs on the executor, perhaps before this returns.
    void showSummaryAside(AgentHost& host, std::function<void(JSONValue)> done) const;
    JSONValue sectionSummary(const QRVNLiveModel::Section& section, AgentHost& host) const;
    JSONValue cueGroupSummary(const QRVNLiveModel::CueGroup& group, AgentHost& host) const;
    static JSONValue mediaSummary(const QRVNLiveModel::MediaItem& item);
    static JSONValue songSummary(const QRVNLiveModel::Song& song);
    JSONValue cueSummary(const QRVNLiveModel::Cue& cue, AgentHost& host) const;
    static std::string cueType(const QRVNLiveModel::CueKind& kind);
    JSONValue stateSummary(AgentHost& host) const;
    static JSONValue screensSummary(const QRVNLiveModel::OutputSetup& outputs,
                                    const std::vector<QRVNLiveModel::DisplayInfo>& displays);
    static JSONValue screenDestinationSummary(const QRVNLiveModel::ScreenDestination& destination);
    static JSONValue networkFeedSummary(const QRVNLiveModel::NetworkFeed& feed);

    // What the show summary says beyond its heading (the title, which may be megabytes, among it);
    // reads nothing but its arguments.
    static JSONValue showContents(const QRVNLiveModel::Show& show, const std::vector<QRVNLiveModel::DisplayInfo>& displays);

    // MARK: references (throw AgentFailure)

    static QRVNLiveModel::Cue findCue(const JSONValue* value, const AgentHost& host);
    static QRVNLiveModel::Section findSection(const JSONValue* value, const AgentHost& host);
    static QRVNLiveModel::CueGroup findCueGroup(const JSONValue* value, const AgentHost& host);
    static QRVNLiveModel::MediaItem findMedia(const JSONValue* value, const AgentHost& host, QRVNLiveModel::MediaKind kind);

    // MARK: cues from flat settings (throw AgentFailure)

    // The kind payload for a type word; a base of the same case is changed, not replaced.
    static QRVNLiveModel::CueKind makeKind(const std::string& type, const JSONValue& arguments, const AgentHost& host,
                                           const std::optional<QRVNLiveModel::CueKind>& base);
    // The name of a new cue the agent did not name.
    static std::string defaultName(const std::string& type, const QRVNLiveModel::CueKind& kind, const AgentHost& host);
    // The settings every cue has.
    static void applyCommon(QRVNLiveModel::Cue& cue, const JSONValue& arguments);
    // A song read from the song tools' arguments, new or a changed copy of `base`.
    static QRVNLiveModel::Song makeSong(const JSONValue& arguments, const std::optional<QRVNLiveModel::Song>& base);

    // The whole output setup a screens or feeds tool would submit: unique looks, screens that
    // don't collide, references that exist and feed formats in range. Throws AgentFailure.
    static void validateOutputConfiguration(const QRVNLiveModel::OutputSetup& outputs);

    static constexpr const char* goLockoutSentence =
        "That GO came within 0.25 seconds of the last one, so the GO lockout dropped it.";

private:
    AgentService(std::weak_ptr<AgentHost> host, std::shared_ptr<AgentPlatform> platform, QRVNSupport::Executor& executor);

    // How a tool ends: a value now, or later through the request's reply.
    struct Pending {};
    using Outcome = std::variant<JSONValue, Pending>;
    struct Request {
        std::string tool;
        const JSONValue& arguments;
        std::shared_ptr<AgentHost> host;
        std::function<void(std::optional<JSONValue>, std::optional<std::string>)> finish; // waits only
        Watch watch;
    };
    using Handler = Outcome (AgentService::*)(Request&);

    Outcome run(Request& request);
    static const std::vector<std::pair<std::string_view, Handler>>& handlers();

    // The show summary's title, file, sound and safe slide, read on the executor's thread.
    JSONValue showHeading(AgentHost& host, const QRVNLiveModel::Show& show) const;
    static void mergeInto(JSONValue& summary, JSONValue contents);

    // One edit through the host; a refusal becomes the request's failure, an accepted edit a note.
    void apply(AgentHost& host, const QRVNLiveModel::ShowEdit& edit);
    static std::string actionText(const QRVNLiveModel::ShowEdit& edit);
    // One playback command, its note, and the state summary read after it.
    JSONValue perform(AgentHost& host, const QRVNLiveModel::EngineCommand& command, const std::string& note);

    // Called right after the command: the state summary once no run it started (none of the runs
    // `before` it) is opening its file, waiting on the executor while one is for
    // Limits::agentGoAnswer at most, with `note`, and the history's "didn't play" lines of its own
    // runs since the entry `mark`. Runs still opening then are named with the file each waits on,
    // and kept for the next get_state. Runs that later commands started hold and colour none of it.
    Outcome answerOnceOpened(Request& request, const std::optional<QRVNSupport::UUID>& mark,
                             const std::set<QRVNSupport::UUID>& before, const std::optional<std::string>& note);
    // Runs of a go or fire_cue answered while still opening their files, by run with their cue's
    // name, and the history's newest entry at the answer.
    struct LeftOpening {
        std::optional<QRVNSupport::UUID> mark;
        std::map<QRVNSupport::UUID, std::string> runs;
    };
    // The history's "didn't play" lines of those runs that have gone since, each said once.
    JSONValue::Array leftOpeningDidNotPlay(AgentHost& host);

    // MARK: tools
    Outcome getShow(Request&);
    Outcome getState(Request&);
    Outcome readyCheck(Request&);
    Outcome listDisplays(Request&);
    Outcome listNDISources(Request&);
    Outcome go(Request&);
    Outcome fireCue(Request&);
    Outcome setNext(Request&);
    Outcome panic(Request&);
    Outcome pauseAll(Request&);
    Outcome resumeAll(Request&);
    Outcome talkOver(Request&);
    Outcome clear(Request&);
    Outcome safeSlide(Request&);
    Outcome slide(Request&);
    Outcome sendMessage(Request&);
    Outcome adjustTimer(Request&);
    Outcome quitApp(Request&);
    Outcome launchApp(Request&);
    Outcome lockShow(Request&);
    Outcome newShow(Request&);
    Outcome openShow(Request&);
    Outcome saveShow(Request&);
    Outcome setTitle(Request&);
    Outcome importMedia(Request&);
    Outcome addNDISource(Request&);
    Outcome addSection(Request&);
    Outcome addCue(Request&);
    Outcome updateSection(Request&);
    Outcome createCueGroup(Request&);
    Outcome updateCueGroup(Request&);
    Outcome addSong(Request&);
    Outcome updateSong(Request&);
    // Song tools take turns, each from the show as the one before it left it, so a later song
    // edit's slides replace an earlier one's, never the reverse.
    using Finish = std::function<void(std::optional<JSONValue>, std::optional<std::string>)>;
    using Progress = std::function<void(double done, std::optional<double> total, std::string message)>;
    using SongStep = void (AgentService::*)(const JSONValue& arguments, AgentHost& host, Finish done,
                                            const Progress& progress);
    Outcome songTurn(Request& request, SongStep step);
    void nextSongTurn();
    void startAddSong(const JSONValue& arguments, AgentHost& host, Finish done, const Progress& progress);
    void startUpdateSong(const JSONValue& arguments, AgentHost& host, Finish done, const Progress& progress);
    // Draws a song's slides off this thread, then lands them with `land` in the show they were
    // drawn for, while it holds `base` (as stored when asked; none for a new song) as it was or as
    // drawn (DrawnSlides::judge); `done` hears land's answer or why nothing landed. Meanwhile
    // `progress` hears its slides drawn and, while the disk is silent, what it waits on. Once the
    // drawing has made no step for Limits::agentSaveAnswer, `done` hears where it stands
    // (`standing`, with the slides drawn and what it waits on) and the drawing goes on: it lands as
    // asked, the history saying so.
    // A new song's `placing` is handed to the platform beside its drawing.
    // `land` hears how the show holds the drawn item already.
    using SongLanding = std::function<JSONValue(AgentService& service, AgentHost& host, QRVNLiveModel::MediaItem drawn,
                                                QRVNLiveModel::DrawnSlides::Held held)>;
    void drawSong(const QRVNLiveModel::MediaItem& item, const std::optional<QRVNLiveModel::MediaItem>& base,
                  const AgentHost& host, Finish done, SongLanding land, Progress progress, JSONValue standing,
                  AgentPlatform::SongPlacing placing = {});
    Outcome updateCue(Request&);
    Outcome deleteSection(Request&);
    Outcome deleteCue(Request&);
    Outcome moveCue(Request&);
    Outcome removeCueGroup(Request&);
    Outcome setSafeSlide(Request&);
    Outcome setScreens(Request&);
    Outcome setNetworkFeeds(Request&);
    Outcome undo(Request&);
    Outcome redo(Request&);

    std::weak_ptr<AgentHost> host_;
    std::shared_ptr<AgentPlatform> platform_;
    QRVNSupport::Executor& executor_;
    // The first accepted quit or restart; later ones answer the same and schedule nothing.
    std::optional<QuitMode> quitting_;
    std::deque<std::function<void()>> songTurns_;
    bool songTurnRunning_ = false;
    std::vector<LeftOpening> leftOpening_;
};

} // namespace QRVNLiveAgent
