#pragma once

// The application's one central model: every view, menu, operator key, MIDI message and agent
// request reaches the open show through it. It owns the show and its package, applies every edit
// with undo and autosave, hands every playback command to the engine, opens, saves and closes
// shows, keeps the window layout and the preferences.
//
// Main thread only. Timed work runs on the injected executor and holds the model weakly, so the
// model lives in a shared_ptr (main owns it; the agent service holds it weakly). Every observed
// field has a change signal that fires only when the value changed by value equality (sheet and
// renaming on every assignment); a field kept in the preferences writes its key on every
// assignment, changed or not.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLive/Model/Import/ImportRun.hpp"
#include "QRVNLive/Model/Kept/KeptChanges.hpp"
#include "QRVNLive/Model/Kept/KeptFolderJudgement.hpp"
#include "QRVNLive/Model/Saving/ShowSaves.hpp"
#include "QRVNLive/Model/ShowReading.hpp"
#include "QRVNLive/Model/Slides/SlidesOwed.hpp"
#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveAgent/AgentHost.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNLiveModel/Control/OperatorViewFollow.hpp"
#include "QRVNLiveModel/Editing/EditHistory.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNLiveModel/Songs/DrawnSlides.hpp"
#include "QRVNLiveModel/Songs/MadeSlide.hpp"
#include "QRVNLiveModel/Songs/SlidesUnwritten.hpp"
#include "QRVNSupport/Backoff.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/DiskQueues.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/LeftWorkers.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/PreferencesStore.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Silence.hpp"

#include <QObject>
#include <QPointer>

class QImage;

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace QRVNSupport {
class Calendar;
}

namespace QRVNLive {

class LiveVolume;

// Save As refused while an import still copies files into the package.
class SaveAsError : public std::runtime_error {
public:
    enum class Case { importInProgress };
    static SaveAsError importInProgress() {
        return SaveAsError("Import in progress — wait for it to finish, then choose Save As again.");
    }
    Case kind() const { return Case::importInProgress; }

private:
    explicit SaveAsError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// A step of the model that could not be carried out, with the operator's sentence.
class AppModelError : public std::runtime_error {
public:
    explicit AppModelError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// Everything the model runs on and talks to. The executor and clocks outlive the model.
struct AppModelServices {
    AppModelServices(QRVNSupport::Executor& executor, const QRVNSupport::WallClock& wallClock,
                     std::shared_ptr<QRVNSupport::PreferencesStore> defaults)
        : executor(executor), wallClock(wallClock), defaults(std::move(defaults)) {}

    QRVNSupport::Executor& executor;
    const QRVNSupport::WallClock& wallClock;
    std::shared_ptr<QRVNSupport::PreferencesStore> defaults;
    EngineFactory makeEngine;                  // none: the stand-in engine
    std::shared_ptr<DisplayList> displays;
    std::shared_ptr<NDIRuntime> ndiRuntime;   // none: a stand-in without the runtime
    std::shared_ptr<MediaImporting> importer;
    std::shared_ptr<WaveformReading> waveforms;
    std::shared_ptr<BackdropMaking> backdrops;
    std::shared_ptr<LinkMetadata> linkMetadata;
    std::shared_ptr<MIDIControl> midi;         // none: built from the saved settings as a stand-in
    MIDIReadyRows midiReadyRows;
    std::shared_ptr<MusicRemote> music;
    std::shared_ptr<MusicTesting> musicTest;  // none: a test that never starts
    std::shared_ptr<Auditions> auditions;
    std::shared_ptr<Panels> panels;
    std::shared_ptr<EditorWindows> editors;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<SoundOutputNames> soundOutputs; // none: a stand-in
    std::shared_ptr<SetupServices> setup;          // none: a stand-in
    bool captureMode = false; // "--snapshot" or "--make-icon": no open-show record, no activity, no shows folder
    std::shared_ptr<const QRVNSupport::Calendar> calendar; // none: the system's local calendar
};

class PictureCache;
template <class Key> struct PictureShelf;
class ShowFolderWatch;
class SlideDrawing;

// An unsaved show offered for reopening.
struct UnsavedShow {
    std::filesystem::path url;
    std::string title;
    friend bool operator==(const UnsavedShow&, const UnsavedShow&) = default;
};

class AppModel final : public QObject, public QRVNLiveAgent::AgentHost, public std::enable_shared_from_this<AppModel> {
    Q_OBJECT

public:
    using Show = QRVNLiveModel::Show;
    using ShowPackage = QRVNLiveModel::ShowPackage;
    using ShowEdit = QRVNLiveModel::ShowEdit;
    using EngineCommand = QRVNLiveModel::EngineCommand;

    static constexpr double autosaveDelaySeconds = 0.8;
    // The status lines a switch of Show Mode leaves; the status bar's own mode item says the same.
    static constexpr std::string_view showModeStatus = "Show Mode — editing is off; playback controls are active";
    static constexpr std::string_view editModeStatus = "Edit — changes apply live";
    static constexpr std::size_t recentsLimit = 8;
    static inline const std::string awakeReason = "A Quorvane show is open";

    // The preferences store of the model: the operator's file, or in capture mode a file of its
    // own; a capture store that cannot be made is kept in memory, never the operator's.
    static std::shared_ptr<QRVNSupport::PreferencesStore> makeDefaults(bool captureMode);
    // True when the arguments ask for capture mode.
    static bool isCaptureMode(const std::vector<std::string>& arguments);

    explicit AppModel(AppModelServices services);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // MARK: observed state
    const std::optional<Show>& currentShow() const { return show_; }
    const std::optional<ShowPackage>& currentPackage() const { return package_; }
    const std::shared_ptr<ShowEngine>& engine() const { return engine_; }
    bool isDirty() const { return saves_->changes(); }
    const std::optional<QRVNSupport::WallTime>& lastSaved() const { return saves_->lastSaved(); }
    // Why the open show's own place can't take saves now, when it can't: saves held for another
    // application's save of show.json, or the show's folder deleted (its changes then live
    // nowhere on disk). Asks the system, not the show's disk; nothing otherwise.
    std::optional<std::string> ownPlaceRefusesSaves() const;
    // Looks whether the show's folder was deleted while it was open (moved to another disk is a
    // copy, then a delete): the show then counts as unsaved, its saves are tried and fail with the
    // reason, and the status line says so. Called before a quit, a close or another open.
    void noticeFolderDeleted();
    // The looks a save makes at the show's folder (moved: followed; deleted: noticeFolderDeleted),
    // made as soon as the system tells of a change to the folder or its parent.
    void lookAtShowFolder();
    static constexpr std::string_view folderDeletedSentence =
        "The show's folder was deleted, so the show is saved nowhere. Save it under a new name (Save As).";
    // Set by a save that failed ("Autosave failed: …", "Couldn't save: …"), cleared by the next
    // save that succeeds or another show.
    std::optional<std::string> saveFailure() const override { return saves_->failure(); }
    // The status line: the sentence said last and, while the open show's changes are kept on this
    // computer, keptSentence after it, rendered here from those two parts.
    const std::string& status() const { return statusLine_; }
    // The part of the status line that may be shortened where the line is too narrow (a path the
    // sentence names, or the sentence itself before keptSentence), so the line keeps its point;
    // empty: none.
    const std::string& statusShortenedPart() const { return statusLineShortened_; }
    bool isImporting() const { return import_->importing(); }
    const std::optional<UUID>& importRequestID() const { return import_->id(); }
    // The steps of the importer's worker, for whoever counts an import's silence; none where they
    // aren't counted.
    std::optional<std::uint64_t> importSteps() const;
    // How far the running import is, from its first report until it ends; none otherwise.
    const std::optional<QRVNLiveModel::ImportProgress>& importProgress() const { return import_->progress(); }
    // An import of files runs and has not been cancelled yet.
    bool canCancelImport() const { return import_->canCancel(); }
    // The operator canceled the running import, which is still removing what it wrote.
    bool isCancelingImport() const { return import_->isCanceling(); }
    bool agentMayRun() const { return agentMayRun_; }
    bool agentMayEdit() const { return agentMayEdit_; }
    bool skipsQuitQuestion() const { return skipsQuitQuestion_; }
    int agentConnections() const { return agentConnections_; }
    const std::optional<std::string>& agentError() const { return agentError_; }
    CenterView center() const { return center_; }
    const QRVNLiveModel::OperatorViewFollow& operatorViewFollow() const { return operatorViewFollow_; }
    const std::optional<UUID>& selectedCueID() const { return selectedCueID_; }
    const std::optional<UUID>& selectedMediaID() const { return selectedMediaID_; }
    bool showLibrary() const { return showLibrary_; }
    bool showInspector() const { return showInspector_; }
    bool previewShowsSpeaker() const { return previewShowsSpeaker_; }
    double libraryWidth() const { return libraryWidth_; }
    double inspectorHeight() const { return inspectorHeight_; }
    double railWidth() const { return railWidth_; }
    const std::vector<RailPanel>& railOrder() const { return railOrder_; }
    InspectorTab inspectorTab() const { return inspectorTab_; }
    const std::optional<Sheet>& sheet() const { return sheet_; }
    const std::optional<SettingsPage>& settingsRequest() const { return settingsRequest_; }
    bool showHistory() const { return showHistory_; }
    const std::string& searchText() const { return searchText_; }
    const std::optional<UUID>& slidesDeckCueID() const { return slidesDeckCueID_; }
    bool controlsMusicApps() const { return controlsMusicApps_; }
    const std::vector<std::filesystem::path>& recents() const { return recents_; }
    MIDIControl& midi() { return *midi_; }
    const QRVNLiveModel::EditHistory& history() const { return history_; }
    bool isSavePending() const { return saveTimer_.has_value(); }
    const std::map<std::string, std::vector<float>>& waveforms() const { return waveforms_; }
    const std::optional<QRVNLiveModel::MadeSlide>& copiedSlide() const { return copiedSlide_; }
    const std::map<UUID, UUID>& slideEditorSelection() const { return slideEditorSelection_; }
    const std::set<UUID>& slideEditors() const { return slideEditors_; }
    const std::optional<Rename>& renaming() const { return renaming_; }
    const std::string& renameText() const { return renameText_; }
    bool holdsAwakeActivity() const { return awakeCookie_.has_value(); }
    QRVNSupport::PreferencesStore& defaults() { return *defaults_; }

    // MARK: operator rail (AppModelRail.cpp)
    QRVNSupport::Executor& executor() const { return services_.executor; }
    const QRVNSupport::WallClock& wallClock() const { return services_.wallClock; }
    // The engine's outputs, none without an engine or where the engine has none.
    LiveOutputs* liveOutputs() const;
    // The show's house output by name, the default output's without a show or a choice.
    std::string houseOutputName() const;

    // MARK: setters (the assignment rule above)
    void setStatus(std::string text);
    // `shortened` is a piece of `text` that may be shortened in a narrow line.
    void setStatus(std::string text, std::string shortened);
    void setAgentMayRun(bool value);
    void setAgentMayEdit(bool value);
    void setSkipsQuitQuestion(bool value);
    void setAgentConnections(int count);
    void setAgentError(std::optional<std::string> error);
    // Chosen by the operator, it ends the operator-view following.
    void setCenter(CenterView view);
    void setSelectedCueID(std::optional<UUID> id);
    void setSelectedMediaID(std::optional<UUID> id);
    void setShowLibrary(bool value);
    void setShowInspector(bool value);
    void setPreviewShowsSpeaker(bool value);
    void setLibraryWidth(double points);
    void setInspectorHeight(double points);
    void setRailWidth(double points);
    void setRailOrder(std::vector<RailPanel> order);
    void swapRail(RailPanel panel, RailPanel onto);
    void setInspectorTab(InspectorTab tab);
    void setSheet(std::optional<Sheet> sheet);
    void setSettingsRequest(std::optional<SettingsPage> page);
    void setShowHistory(bool value);
    void setSearchText(std::string text);
    void setSlidesDeckCueID(std::optional<UUID> id);
    void setControlsMusicApps(bool value);
    void setCopiedSlide(std::optional<QRVNLiveModel::MadeSlide> slide);
    void setSlideEditorSelection(const UUID& itemID, std::optional<UUID> slideID);
    void setRenameText(std::string text);
    void cancelRename();

    static QRVNLiveModel::MIDISettings savedMIDISettings(const QRVNSupport::PreferencesStore& defaults);
    // Wires MIDI to the model and starts its input; once, at launch.
    void startMIDI();

    // MARK: edits, undo, Show Mode, autosave
    // True when applied. A refusal puts its sentence in the status line and beeps (not in Show
    // Mode); refusal() keeps the sentence of the last refused edit for the agent.
    bool edit(const ShowEdit& edit);
    // The same, giving the refusal's sentence (empty without a show); none when applied.
    std::optional<std::string> editRefusal(const ShowEdit& edit);
    void undo();
    void redo();
    bool isLocked() const override { return history_.isLocked; }
    // Turning Show Mode on first runs the staged text edit, then drops an inline rename.
    void setLocked(bool locked);

    // A text edit a field stages while the operator types. The owner token lets a field withdraw
    // only its own draft.
    void stagePendingEdit(const void* owner, std::function<void()> apply);
    void withdrawPendingEdit(const void* owner);
    bool hasPendingEdit() const { return pendingEdit_.has_value(); }
    // Runs and clears the staged edit, if any.
    void runPendingEdit();

    // MARK: playback entry, following, rename
    void perform(const EngineCommand& command);
    // The ready list as it is now, MIDI rows included.
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const;
    // The ready list as last worked out, at no cost; `readyChanged` tells when it changes.
    std::vector<QRVNLiveModel::ReadyItem> lastReadyItems() const;
    // Reads the computer again for the ready list (files, devices, music applications).
    void recheckReady();
    void followOperatorView();
    bool isRenaming(const UUID& id) const;
    void beginRename(const UUID& id, const std::string& current, std::function<void(const std::string&)> apply);
    void finishRename();

    // MARK: operator keys (AppModelKeys.cpp)
    // Moves the selection through all cues in run-of-show order by `step`, held at the ends;
    // with nothing selected the first cue. Nothing without a show or cues.
    void moveSelection(int step);
    // Moves the deck on screen to the next section starting with the key's letter (wrapping);
    // true when it did.
    bool jumpToSection(const std::optional<std::string>& key);

    // MARK: opening, loading, closing
    // Saves the open show's changes first, on the save worker, and makes the new show once that
    // save landed: `made` (on the executor, perhaps before this returns) hears whether it is open;
    // when the save fails, the open show stays and the status line says why.
    // False when refused at once; true when the new show is open or on its way.
    bool newShow(QRVNLiveModel::ShowTemplate showTemplate, const std::string& title,
                 std::function<void(bool made)> made = {});
    // Throws the package's error and changes nothing. Reads on this thread (tests, capture); the
    // open show's changes are saved first, and a failed save (said in the status line) keeps it
    // open: at once, thrown as AppModelError ("Couldn't save: …"), or once that save has ended.
    void openShow(const std::filesystem::path& url);
    // How an open that reads off the main thread ended; `sentence` says why it didn't open.
    struct OpenOutcome {
        enum class Case { opened, failed, superseded };
        Case kind = Case::opened;
        std::string sentence;
        // Nothing when it opened, else why not: as an agent's or a kept copy's open is answered.
        std::optional<std::string> failure() const {
            return kind == Case::opened ? std::nullopt : std::optional(sentence);
        }
    };
    using OpenDone = std::function<void(const OpenOutcome&)>;
    // openShow with show.json read and parsed on a worker, so the window and the agent's other
    // requests go on meanwhile; the rest of the open runs here when the read lands, and `done`
    // hears how it ended. The newest open, new show, close or quit wins: an open still being read
    // is dropped and hears `superseded` (with openSupersededSentence). A read that takes no step
    // for openAnswerLimit (a folder on a share that stopped answering) is answered `failed` with
    // openNotAnsweredSentence and dropped: it never opens later, whenever its folder answers.
    // `moved` hears the read's steps so far each time it sees them rise.
    // `again` reads the open show's own folder anew rather than taking it for the show open.
    void beginOpenShow(const std::filesystem::path& url, OpenDone done,
                       std::function<void(std::uint64_t steps)> moved = {}, bool again = false);
    // Waits until the reads in hand have handed their shows to the executor (tests, benchmarks).
    void drainOpening();
    static constexpr const char* openSupersededSentence =
        "Another show was opened, made or closed while this one was read, so this one wasn't opened.";
    // Said to an open whose read took no step for openAnswerLimit; the open is dropped.
    static constexpr const char* openNotAnsweredSentence =
        "The show's folder didn't answer, so it wasn't opened. The disk or share it is on may have stopped answering.";
    static constexpr QRVNSupport::Duration openAnswerLimit = QRVNSupport::Limits::openAnswer;
    // How often a read's steps are counted while it is waited for: the answer comes at most this
    // long after openAnswerLimit of silence.
    static constexpr QRVNSupport::Duration openStepLook = QRVNSupport::Limits::openStepLook;
    // beginOpenShow for a show the operator named (the open panel, a second start, the command
    // line): a failure's sentence goes to the status line and into an alert.
    void openShowOrAlert(const std::filesystem::path& url);
    void openPanel();
    // `place`: where the package was found when read (see setPackage).
    void load(Show show, ShowPackage package, std::optional<ShowReading::Place> place = std::nullopt);
    // Saves the show's changes first and closes once that save landed, however long it takes.
    // False (with "Couldn't save: …" in the status line) when refused at once; a save that fails
    // later keeps the show open and says so there. Asked again while it waits, it asks "Close
    // without saving?", naming what hasn't landed (unlandedWork).
    bool close();
    // Said when a close went on while `what` had not landed.
    static std::string unsavedAtClose(const std::string& what);
    // Closes without saving (capture mode between its shows).
    void closeWithoutSaving();
    // At start: removes what a copy killed half-way left, then reopens the show a run that ended
    // without closing it had open.
    void recoverAfterUnexpectedQuit();
    // How a quit's saves ended. `saved`: every save landed (or the quit went on without one,
    // quitWithoutWaiting, which `givenUp` names), the open-show record is removed and the activity
    // ended; else a save failed, the record and the show stay, the status line says why and the
    // caller asks the operator.
    struct QuitPrepared {
        bool saved = false;
        std::optional<std::string> givenUp;
    };
    // How far what a close or a quit waits for has come: slides drawn of how many, or a save's
    // steps since the wait began; and the sentence the status line shows for it.
    struct WaitProgress {
        enum class Wait { slides, save };
        double done = 0;
        std::optional<double> total;
        std::string sentence;
        Wait wait = Wait::slides;
    };
    using WaitMoved = std::function<void(const WaitProgress&)>;
    // The waits of one quit (the slides drawn, then a save's steps, again in another round) as one
    // count that only rises: each wait's count adds to those of the waits before it, so a client
    // that takes only rising progress hears every wait. A wait ends when the next is of another
    // kind or counts from lower again.
    class RunningWaitCount {
    public:
        WaitProgress counted(WaitProgress progress);

    private:
        std::optional<WaitProgress::Wait> wait_;
        double before_ = 0; // the waits ended so far
        double last_ = 0;   // the wait in hand
    };
    // Finishes typing, saves the changes, and waits off this thread for the slides being drawn and
    // every save posted so far while they move, their progress in the status line and told to
    // `moved` as it changes, as one running count across the waits (RunningWaitCount); `done`
    // runs on the executor, perhaps before this returns. Moving or not, the slides and the saves
    // are waited for until they land or fail: only quitWithoutWaiting goes on without them.
    // `silent`, if given, hears each second how long a save the quit waits for has made no step.
    // `refused`, if given: a save the system refused that is tried again keeps the quit waiting
    // for its tries (as for a quit nobody can be asked about), and `refused` hears of it.
    void prepareToQuit(std::function<void(QuitPrepared)> done, WaitMoved moved = {},
                       std::function<void(QRVNSupport::Duration)> silent = {},
                       std::function<void()> refused = {});
    // A save the system refused waits to be tried again (retrySave).
    bool retriesSave() const { return saves_->retries(); }
    // A quit waits (prepareToQuit not yet answered): the window offers to go on without it.
    bool quitWaits() const { return !quitWaiters_.empty(); }
    // What hasn't landed on a disk of the show's, as one answer: the quit, the status line, the
    // agent and the exit ask this, each of the parts it waits for.
    struct Unlanded {
        bool changes = false;     // edits no save carried
        bool autosaveDue = false; // the autosave waits to write
        bool saving = false;      // saves posted and not all ended
        bool retrying = false;    // a save the system refused waits for its next try
        bool drawing = false;     // the slide worker draws
        bool words = false;       // words whose slides are drawn, not in the show yet
        bool importing = false;   // an import not landed
        bool any() const {
            return changes || autosaveDue || saving || retrying || drawing || words || importing;
        }
    };
    Unlanded unlanded() const;
    // What has not landed, in words: the saves not yet written (unlandedSave()) and the slides
    // still being drawn; none once everything landed.
    std::optional<std::string> unlandedWork() const;
    // Executor thread. How long the slides being drawn and the saves made no step (a slide drawn,
    // a file-system call of the save worker) as far as looks at it tell; while a save the system
    // refused waits to be tried again, since it failed; zero while nothing runs.
    QRVNSupport::Duration unlandedSilence();
    // The operator, a forced agent's quit or a signal goes on without what has not landed: said in
    // the status line, the history and on stderr (unsavedAtQuit), and every quit still waiting is
    // answered at once as saved, with that sentence. Returns it; none when nothing was left.
    // `toldAtTheEnd` (a later quit signal, whose answer nobody reads): saves being written that
    // carry every change aren't said lost here; they have what is left of the teardown's one limit,
    // and the model's end says whether they landed.
    std::optional<std::string> quitWithoutWaiting(bool toldAtTheEnd = false);
    // From now on a quit that waits goes on by itself (quitWithoutWaiting) once what it waits for
    // made no step for `silence`: nobody is there to ask (a signal, the session's end).
    void quitAfterSilence(QRVNSupport::Duration silence);
    // The process ends where its event loop can't run again (the display went away): the show's
    // changes are written behind the saves in line, waited for here while the saves make steps, and
    // gone on without once they made none for `silence`. Returns what didn't land, said on stderr.
    std::optional<std::string> saveBeforeExit(QRVNSupport::Duration silence);
    // After the operator chose to quit without saving: removes the record and ends the activity.
    void quitWithoutSaving();
    // Said when a quit went on while a save (or slides being drawn) had not landed, naming it: the
    // atomic write keeps the show as last saved whole.
    static std::string unsavedAtQuit(const std::string& save);
    // The same on stderr: where the show's changes are kept on this computer at the quit's end
    // (keepAtExit says so), it doesn't say the show is kept as it was last saved.
    std::string unsavedAtQuitOnStderr(const std::string& save, bool keptSaid) const;
    // The status line while a close or a quit waits for slides still being drawn.
    static std::string slidesBeingDrawnSentence(std::size_t drawn, std::size_t asked);
    // While the quit waits for `save` (unlandedSave()) to be written.
    static std::string quitAwaitsSaveSentence(const std::string& save);
    // While the quit waits for `save`, which has made no step for `seconds`.
    static std::string quitAwaitsSilentSaveSentence(const std::string& save, long long seconds);
    // Runs `land`, the storing of slides drawn for an edit asked while editing was on: Show Mode,
    // gone on meanwhile, doesn't refuse it, so no edit asked before Show Mode is dropped.
    void landDrawnSlides(const std::function<void()>& land);
    // Slides drawn for `asked` into the package at `drawnInto` while a Save As moved the open show
    // elsewhere: the item to store, named by its pages, whose missing ones are then drawn into the
    // open package. None when the open package is the one drawn into.
    std::optional<QRVNLiveModel::MediaItem> drawnForMovedShow(const QRVNLiveModel::MediaItem& asked,
                                                              const std::filesystem::path& drawnInto);
    // Why a save in place that waited for a Save As to land didn't save.
    static constexpr const char* saveShowChangedSentence =
        "Another show opened before the save's turn came, so it wasn't saved.";
    // Why a Save As that waited for slides being drawn made no copy.
    static constexpr const char* saveAsShowChangedSentence =
        "Another show opened while the slides were drawn, so no copy was made.";

    // MARK: saving
    void save();
    // How long the saves posted and not landed have made no step (no call answered, no save
    // landed); zero while none runs.
    QRVNSupport::Duration saveSilence() const;
    // The save posted first that hasn't landed, in words ("the save of “Gala” into …").
    std::string unlandedSave() const;
    // What a save that runs longer than saveLook waits on, as the status line says it: "Saving:
    // “/media/usb” hasn't answered for 12 s" while the disk is silent, else "Saving onto …".
    static std::string savingSentence(const std::string& disk, QRVNSupport::Duration silence);
    // How often the saves' steps are looked at while they run; a save that runs longer than this
    // says in the status line what it waits on.
    static constexpr QRVNSupport::Duration saveLook = std::chrono::seconds(1);
    // A save that failed with an error from the system is tried again after this, doubled at each
    // failure up to saveRetryLongest, while the show has changes.
    static constexpr QRVNSupport::Duration saveRetryFirst = QRVNSupport::Backoff::first;
    static constexpr QRVNSupport::Duration saveRetryLongest = QRVNSupport::Backoff::longest;
    // The agent's answer to a save that answered no call for Limits::agentSaveAnswer, after
    // `opening` ("The show isn't saved yet").
    static std::string saveNotLandedSentence(const std::string& disk, QRVNSupport::Duration silence,
                                             std::string_view opening = "The show isn't saved yet");
    // What an open that runs longer than saveLook reads from, as the status line (and the start
    // screen) says it while it runs: "Opening “Gala” from “/mnt/share/Shows”…", and "Opening
    // “Gala”: “/mnt/share/Shows” hasn't answered for 3 s" while its folder is silent.
    static std::string openingSentence(const std::string& show, const std::string& folder,
                                       QRVNSupport::Duration silence);
    // Told from the package's path alone: the views and the agent ask often, and the package may
    // lie on a share where a look waits until the share answers.
    bool isScratch() const;
    bool packageIsScratch() const override { return isScratch(); }
    static bool isScratchPackage(const std::filesystem::path& url);
    void saveAs();
    // With nothing once a save is through, else the sentence why not (the model then unchanged).
    using SaveDone = std::function<void(std::optional<std::string> failure)>;
    // Looks at the destination and copies the show there on the save worker, then goes on working
    // in the copy; `done` runs on the executor, perhaps before this returns. A refusal is
    // SaveAsError's, ShowPackageError's or the file system's sentence.
    void saveAs(const std::filesystem::path& to, SaveDone done);
    // The show's own folder that a show not saved yet (changes kept on this computer, opened as a
    // show of their own) takes its media from: its Save As reads there, on its worker, the media
    // its own folder lacks. Read from what is stored with the show (KeptCopies::mediaOriginOf) as
    // it is opened, so a restart or another show opened in between keeps it; nothing again once
    // another show is loaded.
    void setMediaOrigin(std::optional<std::filesystem::path> origin) { mediaOrigin_ = std::move(origin); }
    const std::optional<std::filesystem::path>& mediaOrigin() const { return mediaOrigin_; }
    // The newest unsaved shows but the open one, as last looked for (unsavedShowsChanged).
    std::vector<UnsavedShow> unsavedShows() const;
    // Lists them and reads their titles again on the looks worker.
    void lookForUnsavedShows();

    // MARK: changes kept on this computer (AppModelKept.cpp)
    // While a save of the open show hasn't landed within the file limit, or the system refused
    // it, or saves are held (another application's save, the folder deleted), the show as held is
    // written to a kept copy on this computer (QRVNLiveModel::KeptCopies) on a worker of its own,
    // again after each later edit, until a save of the show carrying every edit lands.
    static constexpr std::string_view keptSentence = KeptChanges::keptSentence;
    // Said instead of keptSentence once a newer copy, holding the latest edits, is owed (within
    // Limits::keptWithin) or on its way: they aren't kept yet.
    static constexpr std::string_view keepingSentence =
        "The latest changes are being written to this computer; they aren't kept there yet.";
    // The open show's changes are in a kept copy now, the newest landed holding every edit
    // (keptHereChanged).
    bool changesKeptHere() const;
    // keepingSentence while the latest edits are on their way to a kept copy; nothing otherwise.
    std::optional<std::string> keepingHere() const;
    // The kept copy's show.json landed and holds every edit the open show has: a save still
    // waiting on the show's disk holds nothing of the operator's.
    bool keptCopyHoldsEveryEdit() const;
    // The kept copies offered at the start, the newest first, but the open show's, as last looked
    // for (keptCopiesChanged).
    std::vector<QRVNLiveModel::KeptCopy> keptCopies() const;
    // Lists them again on the looks worker; one whose show's own show.json holds what it holds
    // (a save landed after it) goes.
    void lookForKeptCopies();
    // For capture mode, which never reads this computer's kept copies: the start screen lists `copies`.
    void showKeptCopiesForCapture(std::vector<QRVNLiveModel::KeptCopy> copies);
    // Opens the show with the changes kept for `showID`: from its own folder when that opens,
    // the kept changes then saved there; else as a show not saved yet, to be placed with Save As.
    // `done` hears nothing, or why it couldn't.
    // The changes go into the show's own folder only where it still holds the show.json they were
    // made on (or none); where it holds other bytes, nothing there is written over: the operator
    // chooses (as a show of their own, the folder's show as it is, or discard), and the agent's
    // open (`asAgent`) takes them as a show of their own, the status line saying so. Where the
    // folder can't be read, the show opens at its own place waiting for its disk.
    void openKeptCopy(const std::string& slot, std::function<void(std::optional<std::string>)> done,
                      bool asAgent = false);
    // The newest copy kept of `showID`.
    void openKeptCopy(const UUID& showID, std::function<void(std::optional<std::string>)> done);
    // The operator lets the kept changes go.
    void discardKeptCopy(const std::string& slot);
    void discardKeptCopy(const UUID& showID);
    // The start screen's offer of a kept copy: asks whether to open the show with the kept changes
    // or discard them.
    void offerKeptCopy(const std::string& slot);
    void offerKeptCopy(const UUID& showID);
    // Why the open show's changes are on no disk (the kept copy couldn't be written either).
    std::optional<std::string> unkeptReason() const;

    // MARK: cue rows
    std::string describe(const QRVNLiveModel::Cue& cue) const;
    std::string length(const QRVNLiveModel::Cue& cue) const;

    // MARK: run of show (AppModelRunOfShow.cpp)
    // Makes the cue's arm target Next and selects the cue; true when the engine took the target.
    // A playback action, so it works in Show Mode.
    bool armCue(const UUID& cueID);
    // Switches a cue between starting with the cue above and on its own GO.
    void toggleStartTogether(const UUID& cueID);
    bool canMoveRundownCue(const UUID& cueID, QRVNLiveModel::CueMoveDirection direction) const;
    // Moves the cue's moment past one neighbouring moment, after the rename and staged edit land.
    void moveRundownCue(const UUID& cueID, QRVNLiveModel::CueMoveDirection direction);
    // Places dropped library items (as new cues) or one dropped cue (with its moment) at the
    // point; true when the show changed.
    bool placeRundownPayloads(const std::vector<std::string>& payloads, const QRVNLiveModel::CueInsertionPoint& at);
    // A playback group of the given cues in run-of-show order; ids the show no longer holds drop out.
    bool createCueGroup(const std::string& name, const std::set<UUID>& cueIDs);
    // The cue's own description; blank text gives the automatic one back. Edits only on a change.
    void setCueDescription(const UUID& cueID, const std::string& text);
    // Applies a change to the cue as the show stores it now; nothing when it is gone or unchanged.
    void updateStoredCue(const UUID& cueID, const std::function<void(QRVNLiveModel::Cue&)>& change);

    // MARK: files of the package
    // A copy with every file it uses at a place the operator picks; the model stays in the open package.
    void collectForAnotherComputer();
    void showInFileManager();
    // Points a library item whose file is missing at a file the operator picks, copied into the package.
    void findMissing(const UUID& itemID);

    // MARK: adding cues and importing (AppModelImport.cpp)
    // Puts a finished cue after the selection's moment, selects it and says "Added …".
    void add(const QRVNLiveModel::Cue& cue);
    // The cue that plays a library item, with the house defaults.
    static QRVNLiveModel::Cue makeCue(const QRVNLiveModel::MediaItem& item);
    void importPanel();
    // Copies the files into the package in the background, adds them to the library and, with
    // `addCues`, a cue for each: after the selection, or all at `at`.
    void importFiles(std::vector<std::filesystem::path> files, bool addCues,
                     std::optional<QRVNLiveModel::CueInsertionPoint> at = std::nullopt);
    // The same import for the agent, which adds the items itself: the flag, progress, Cancel and
    // status lines are the operator's as for any import. `done` runs once, later, on the main
    // thread with the result, or with the sentence when nothing may be added (the show changed,
    // Show Mode came on). Returns the sentence instead, and never calls `done`, when it can't start.
    // `progress` hears each report the library shows; the request's placement says where the agent
    // puts cues.
    std::optional<std::string>
    importFilesForAgent(QRVNLiveModel::ImportRequest request,
                        QRVNLiveAgent::AgentPlatform::ImportHandler done,
                        QRVNLiveAgent::AgentPlatform::ImportProgressHandler progress = {});
    // Stops the running import at its next page or file: the file it is on leaves nothing in the
    // package, the files finished before it are added, the status line says it was canceled.
    void cancelImport();

    // MARK: backgrounds, NDI sources, waveforms, pictures (AppModelBackgrounds.cpp)
    static std::string backdropName(QRVNLiveModel::BuiltInBackdrop backdrop);
    void addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop backdrop, bool asTimer);
    void addNDISource(const QRVNLiveModel::NDISourceReference& source);
    static constexpr int waveformLevels = 500;
    // Fills waveforms() for a library file, once per file while the show stays loaded.
    void loadWaveform(const std::string& fileName);
    static constexpr int thumbnailSide = 640;
    // How long a file the picture worker found missing stays missing to the views before it is
    // looked for again (sooner when the show changes).
    static constexpr QRVNSupport::Duration missingLookAgain = std::chrono::seconds(2);
    // A picture of a library file at most 640 px on its longer side, read on the picture worker:
    // null while isThumbnailPending, then thumbnailsChanged says it is there. Null when none can
    // be made: a missing file (found so on the worker, never here) is tried again at a call after
    // missingLookAgain or a change of the show, one the worker couldn't read only after another
    // show is loaded.
    QImage thumbnail(const std::string& fileName);
    // Whether the file's thumbnail is being read on the worker.
    bool isThumbnailPending(const std::string& fileName) const;
    // For tests: waits for the pictures being read on the worker, thumbnails and slide pages
    // (their results then wait on the executor).
    void drainThumbnails();
    // A made slide's page picture by absolute path, read whole on the same worker: null while
    // isSlideImagePending, then slideImagesChanged says it is there; null when it can't be read,
    // a missing file tried again as a thumbnail is.
    QImage slideImage(const std::filesystem::path& path);
    bool isSlideImagePending(const std::filesystem::path& path) const;
    // A deck's page by its name under Media, as slideImage; a name that leads outside Media
    // (found so on the worker) gives none.
    QImage slidePage(const std::string& fileName);
    bool isSlidePagePending(const std::string& fileName) const;
    // The file a library name leads to inside the show's Media folder
    // (`ShowPackage::resolvedMediaPath`) when it is there, looked up on the picture worker, since
    // every look at the disk may hang on a share that stopped answering: nothing while
    // isMediaFilePending, then thumbnailsChanged says the answer is there. A file found is kept
    // while the show stays loaded; one found missing is looked for again as a missing thumbnail is.
    std::optional<std::filesystem::path> mediaFile(const std::string& fileName);
    bool isMediaFilePending(const std::string& fileName) const;
    // Where inside Media the worker found no file for the name (none: not looked up, found, or
    // leading out of Media), for the views that say why a missing file has no details.
    std::optional<std::filesystem::path> missingMediaFile(const std::string& fileName) const;

    // MARK: music-service cues (AppModelMusicService.cpp)
    // True when the text was a Spotify song, album or playlist link or URI.
    bool addStream(const std::string& link);
    void captureSpotify();
    void resolveSpotifyMetadata(const UUID& cueID);

    // MARK: slides and songs (AppModelSlides.cpp)
    // Slides are drawn on the slide worker (`slideDrawing()`); what they change is stored when
    // they land, while the same show is open. An edit made while an item's slides are drawn
    // starts from that drawing's item, so a later edit's slides replace an earlier one's.
    void newSlides();
    // `done` runs later on the executor with the item as stored, or none when nothing was stored
    // (the status line then says why, except for the silent refusals: Show Mode, no show or
    // package, an item gone or songless, another show opened meanwhile).
    using StoredItem = std::function<void(std::optional<QRVNLiveModel::MediaItem>)>;
    void addSong(const QRVNLiveModel::Song& song, StoredItem done = {});
    void updateSong(const UUID& itemID, const QRVNLiveModel::Song& song, StoredItem done = {});
    void updateSlides(const UUID& itemID, const std::function<void(std::vector<QRVNLiveModel::MadeSlide>&)>& change);
    // For tests: waits for the slide worker; its results then wait on the executor.
    void drainSlides();
    // A drawing the disk refused with the system's error whose item the show holds as asked (a
    // song's new words kept, its pages named but not written): its pages are drawn again, tried as
    // a failed save is (1 s doubling to 30 s), until the disk takes them; the status line says so.
    // The next open draws whatever pages are still missing, and owes those the disk refuses then
    // `quietly` (the open's words stay in the status line until they are drawn).
    void slidesUnwritten(const QRVNLiveModel::SlidesUnwritten& unwritten, bool quietly = false);
    bool owesSlides() const { return slidesOwed_->owes(); }
    // Draws a deck's made slides into `package` on the slide worker: the one way the operator's
    // edits and the agent's songs are drawn. From its asking to its answer an edit of the item
    // starts from it, and a Save As or a copy kept on this computer that doesn't wait for it holds
    // its words. `land` runs once, later, on the executor with the result (the item named by its
    // pages where a Save As moved the show meanwhile), as Show Mode lets it when asked while
    // editing was on; pages the disk refused are owed once it ran.
    using SlidesLanding = std::function<void(QRVNLiveAgent::AgentPlatform::SlidesResult)>;
    void drawForShow(QRVNLiveModel::MediaItem item, ShowPackage package, std::vector<QRVNLiveModel::MediaItem> library,
                     SlidesLanding land, std::shared_ptr<std::atomic<std::size_t>> drawn = {});
    // A new song the agent asked, in no show until its drawing lands: how it lands (its item and
    // its cue where it was asked), held until the drawing answers, so that a Save As that doesn't
    // wait for it and the changes kept on this computer hold the song.
    using SongPlacing = std::function<std::vector<ShowEdit>(const Show&, const QRVNLiveModel::MediaItem&)>;
    void newSongAsked(const UUID& itemID, SongPlacing placing);
    // What a window waiting for slides says: how far they came and, while the slide worker makes
    // no step, what it waits on. `watch` (slidesWatch) counts the worker's silence between calls,
    // in real time, as the window's own timer looks.
    QRVNSupport::Silence slidesWatch() const;
    std::string slidesWaitSentence(QRVNSupport::Silence& watch) const;
    void renameMedia(const UUID& itemID, const std::string& name);
    void openSlideEditor(const UUID& itemID, std::int64_t slideIndex);
    void openInSlides(const UUID& cueID);

    // MARK: presenting (AppModelPresent.cpp)
    // Lets the operator pick PDF, Keynote and PowerPoint files and imports each with a cue. Silent
    // in Show Mode and while an import runs.
    void importPresentations();
    // One background behind a whole deck or song, or none (absent). Silent when refused or when
    // nothing changes; a page that can't be drawn shows an alert and records nothing.
    void setPresentationBackground(const std::optional<QRVNLiveModel::CountdownLook::Backdrop>& background,
                                   const UUID& itemID);

    // MARK: the media library and its music entries (AppModelLibrary.cpp)
    // The item becomes the safe slide's picture, title and subtitle kept.
    void useAsSafeSlide(const UUID& itemID);
    // The show's playlist cues in run order.
    std::vector<QRVNLiveModel::Cue> playlistCues() const;
    // Sound items without an NDI source whose length is unknown or over a minute, in library order.
    std::vector<UUID> librarySongs() const;
    // Appends the item to a playlist cue unless it is there already; no edit when nothing changes.
    void addSong(const UUID& itemID, const UUID& playlistCueID);
    // A playlist cue of these items: "Walk-in music" while the show has none, else "Playlist".
    void addPlaylist(const std::vector<UUID>& songs);
    // An Apple Music song cue with no song chosen yet.
    void addAppleMusicCue();
    // Opens the Spotify entry window through the opener the views installed; not in Show Mode.
    void showSpotifyPicker();
    void setSpotifyPickerOpener(std::function<void()> opener) { spotifyPickerOpener_ = std::move(opener); }
    // The NDI source browser's window, kept so a visible one is brought forward, not doubled.
    QObject* ndiSourcesWindow() const { return ndiSourcesWindow_.data(); }
    void setNDISourcesWindow(QObject* window) { ndiSourcesWindow_ = window; }
    QObject* spotifyEntryWindow() const { return spotifyEntryWindow_.data(); }
    void setSpotifyEntryWindow(QObject* window) { spotifyEntryWindow_ = window; }

    // MARK: the agent service's host (AppModelAgent.cpp)
    const Show* show() const override;
    std::optional<ShowPackage> package() const override;
    std::optional<QRVNLiveModel::EngineState> engineState() const override;
    std::set<QRVNLiveAgentKit::AgentTier> allowedTiers() const override;
    std::optional<std::string> agentEdit(const ShowEdit& edit) override;
    void agentPerform(const EngineCommand& command) override;
    std::optional<QRVNLiveModel::GoOutcome> lastGoOutcome() const override;
    void agentLock() override;
    void agentNewShow(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate) override;
    void agentNewShowAside(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate, NewShowDone done) override;
    void agentOpenShow(const std::filesystem::path& url, OpenShowDone done) override;
    void agentOpenKept(const std::filesystem::path& url, OpenShowDone done) override;
    std::optional<std::string> changesOnNoDisk() const override { return unkeptReason(); }
    std::optional<std::string> takeOpenNote() override { return std::exchange(agentOpenNote_, std::nullopt); }
    std::optional<std::string> keptOnThisComputer() const override {
        return changesKeptHere() ? std::optional<std::string>(keptSentence) : std::nullopt;
    }
    std::optional<std::string> keepingOnThisComputer() const override { return keepingHere(); }
    void agentOpenShowWatched(const std::filesystem::path& url, OpenShowDone done,
                              OpenShowMoved moved) override;
    void agentSaveShow(const std::optional<std::filesystem::path>& to, SaveShowDone done) override;
    // Answered when the save lands, however long it moves; `unlanded` (saveNotLandedSentence)
    // once it answered no call for Limits::agentSaveAnswer, the history then saying how it ends.
    // Without `unlanded`, `done` hears that sentence as why it isn't saved yet.
    std::optional<std::string> agentSaveNote() const override;
    void agentSaveShowWatched(const std::optional<std::filesystem::path>& to, SaveShowDone done,
                              SaveShowMoved moved, SaveShowUnlanded unlanded) override;
    // A look aside answered with lookNotAnsweredSentence.
    void agentLookAside(const std::filesystem::path& place, std::function<void(const LookStep& step)> look,
                        LookDone done) override;
    bool agentUndo() override;
    bool agentRedo() override;
    std::vector<QRVNLiveModel::ReadyItem> agentReadyItems() override;
    bool agentReadyIsChecking() override;
    void agentRecheckReady() override;
    PackagePlace agentPackagePlace() override;
    std::vector<QRVNLiveModel::DisplayInfo> agentDisplays() override;
    void agentNote(const std::string& text) override;
    // Saves first; a save that fails keeps the show open with a warning in the history, since
    // nobody is there to answer whether to quit unsaved.
    std::optional<std::string> agentPrepareQuit(QRVNLiveAgent::QuitMode mode) override;
    void agentPrepareQuitAside(QRVNLiveAgent::QuitMode mode, PrepareQuitDone done, PrepareQuitMoved moved,
                               PrepareQuitUnlanded unlanded) override;
    void agentQuitWithoutWaiting() override;
    std::optional<std::string> agentQuitWarning() const override;
    bool agentQuit(QRVNLiveAgent::QuitMode mode) override;

    // MARK: what the inspector reads (AppModelInspector.cpp)
    const QRVNSupport::Calendar& calendar() const;
    // A moving level to a music application, through the one application-wide throttle.
    void sendLiveVolume(QRVNLiveModel::StreamApp app, double level);
    // Whether a run of this cue is in progress.
    bool isRunning(const UUID& cueID) const;
    // The music applications and their one test session, for the song editors.
    const std::shared_ptr<MusicRemote>& music() const { return services_.music; }
    const std::shared_ptr<MusicTesting>& musicTest() const { return services_.musicTest; }

    // MARK: output setup (AppModelOutputs.cpp)
    // The displays connected now, in the system's order.
    std::vector<QRVNLiveModel::DisplayInfo> availableDisplays() const;
    NDIRuntimeState ndiRuntimeStatus() const;
    // The Stage Display preview window, kept for reuse; not observed.
    QObject* speakerWindow() const { return speakerWindow_.data(); }
    void setSpeakerWindow(QObject* window) { speakerWindow_ = window; }
    // MARK: the Settings window (AppModelSettings.cpp)
    SetupServices& setupServices();
    // The mood's raw name under "live.mood" (capture mode has a file of its own); every window
    // following the operator's mood changes with it.
    void setMoodName(const std::string& rawName);

    // For tests: waits for a save running on the worker.
    void drainSaves();
    // For tests: waits for the made-slide pages an open left to the worker.
    void drainPageDrawing();
    // For tests: work that runs on that worker in turn with the pages.
    void postOnPageWorker(std::function<void()> work);
    // The one worker that draws made slides, shared with the agent's platform so that song edits
    // from either side land in the order they were asked for.
    const std::shared_ptr<SlideDrawing>& slideDrawing() const { return slideDrawing_; }

signals:
    void showChanged();
    void packageChanged();
    void engineChanged();
    void isDirtyChanged();
    void lastSavedChanged();
    void saveFailureChanged();
    void statusChanged();
    // quitWaits() changed.
    void quitWaitChanged();
    void isImportingChanged();
    // importProgress() or canCancelImport() changed.
    void importProgressChanged();
    void agentMayRunChanged();
    void agentMayEditChanged();
    void skipsQuitQuestionChanged();
    void agentConnectionsChanged();
    void agentErrorChanged();
    void centerChanged();
    void selectedCueIDChanged();
    void selectedMediaIDChanged();
    void showLibraryChanged();
    void showInspectorChanged();
    void previewShowsSpeakerChanged();
    void libraryWidthChanged();
    void inspectorHeightChanged();
    void railWidthChanged();
    void railOrderChanged();
    void inspectorTabChanged();
    void sheetChanged();
    void settingsRequestChanged();
    void showHistoryChanged();
    void searchTextChanged();
    void slidesDeckCueIDChanged();
    void controlsMusicAppsChanged();
    void recentsChanged();
    void unsavedShowsChanged();
    void keptCopiesChanged();
    void keptHereChanged();
    void historyChanged();
    void savePendingChanged();
    void thumbnailsChanged();
    void slideImagesChanged();
    void waveformsChanged();
    void copiedSlideChanged();
    void slideEditorSelectionChanged();
    void renamingChanged();
    void renameTextChanged();
    void engineStateChanged();
    void readyChanged();
    void moodNameChanged();

private:
    template <class T> bool assign(T& field, T value, void (AppModel::*signal)());
    void writeBool(std::string_view key, bool value);
    void writeDouble(std::string_view key, double value);
    bool readBool(std::string_view key, bool fallback) const;
    double readDouble(std::string_view key, double fallback) const;
    void setShow(std::optional<Show> show);
    // `place`: where the package was found when it was read; without it, it is looked for on the
    // looks worker, and until then another spelling of the open show is told by its text alone.
    void setPackage(std::optional<ShowPackage> package, std::optional<ShowReading::Place> place = std::nullopt);
    void setEngine(std::shared_ptr<ShowEngine> engine);
    // A save landed now, carrying every edit made (`everyEdit`) or those up to the one it took.
    void saveLanded(bool everyEdit);
    // Says the failure in the status line and keeps it as the save failure.
    void saveFailed(const std::string& sentence);
    void setRecents(std::vector<std::filesystem::path> recents);
    void historyMutated();

    // MARK: edits (AppModelEditing.cpp)
    void commit(Show show, const std::set<UUID>& touched);
    void scheduleSave();
    void cancelAutosave();
    void autosaveNow();

    // MARK: import (AppModelImport.cpp)
    // Takes the import flag and starts the importer, or returns the sentence refusing it. `landed`
    // gets the result while the show that asked is open, its request holds the flag and Show Mode
    // is off, and lets the flag go itself; otherwise the flag goes and `dropped` gets the sentence.
    std::optional<std::string> startImport(QRVNLiveModel::ImportRequest request, ImportRun::Landed landed,
                                           std::function<void(std::string)> dropped,
                                           QRVNLiveAgent::AgentPlatform::ImportProgressHandler watch = {});
    // True while the request that took the import flag still holds it.
    bool ownsImport(const UUID& requestID) const { return import_->owns(requestID); }
    void finishImport(const UUID& requestID);
    // Loading or closing a show: the running import stops and no longer counts.
    void abandonImport();
    // The failure alert; the request ends once the operator dismissed it.
    void reportImportProblems(const QRVNLiveModel::ImportResult& result, const UUID& requestID);
    // Whether work started for `showID` may still change the open show.
    bool stillOpen(const UUID& showID) const { return show_ && show_->id == showID; }
    void clearPictureCaches();
    void lookForMissingPicturesAgain();
    // From the shelf's cache, else looked for and read on the picture worker (null meanwhile);
    // `changed` is emitted when it lands. `inPlace`, asked there, says whether the file is where
    // its name says.
    template <class Key>
    QImage pictureFromWorker(PictureShelf<Key> PictureCache::*shelf, const Key& key, const std::filesystem::path& file,
                             int longerSide, void (AppModel::*changed)(), std::function<bool()> inPlace = {});
    // Draws a deck's made slides into the package on the slide worker; `done` runs later with the
    // drawn item while the same show is open (a Save As meanwhile voids nothing), or with none
    // after the failure text and the reason went to the status line (`alert`: to an alert instead).
    // `keepsChange`: pages the disk refused with the system's error don't drop the change: `done`
    // gets the item named by its pages, which are drawn again later (slidesUnwritten).
    void drawSlides(const QRVNLiveModel::MediaItem& item, const std::string& failure,
                    std::function<void(std::optional<QRVNLiveModel::MediaItem>)> done, bool alert = false,
                    bool keepsChange = false);
    // The same, `done` hearing how the show holds the item it lands (DrawnSlides::judge).
    void drawAndJudgeSlides(const QRVNLiveModel::MediaItem& item, const std::string& failure,
                            std::function<void(std::optional<QRVNLiveModel::DrawnSlides::Lands>)> done, bool alert,
                            bool keepsChange);
    // The item an edit of its slides starts from: the one being drawn, else the stored one.
    std::optional<QRVNLiveModel::MediaItem> itemForSlideEdit(const UUID& itemID) const;

    // MARK: shows (AppModelShows.cpp)
    // The open's steps after the read: saves the open show, loads, remembers and says so.
    // `organized`: its files were already put in order where it was read.
    // `done` (perhaps before this returns) hears nothing once it opened, else why not.
    // `read`: the package the show was read from, which holds its folder.
    void landOpenedShow(const std::filesystem::path& url, Show show, bool organized,
                        std::optional<ShowReading::Place> place, std::function<void(std::optional<std::string>)> done,
                        std::optional<ShowPackage> read = std::nullopt);
    void landRead(std::uint64_t request, const std::filesystem::path& url, ShowReading::Outcome outcome);
    // Reads the open's steps every openStepLook; once it has taken none for openAnswerLimit its
    // asker hears openNotAnsweredSentence and the read is dropped.
    void openTakesLong(std::uint64_t request);
    // A newer open, new show, close or quit: the open being read no longer lands.
    void supersedeOpening();
    // The new show's step once the open show is settled: made and loaded, or the status says why.
    bool makeNewShow(QRVNLiveModel::ShowTemplate showTemplate, const std::string& title);
    // Puts the package's files where the show wants them (saving the show when that changed it)
    // and removes pages no deck uses; `failure` hears why a save failed. Every step looks at the
    // package's files, which may be on a share that stopped answering: the open worker does it.
    // `stop` is asked between the entries listed.
    // `files`: the package as the open looked at it, so its folders are not listed again.
    static Show organizeFiles(const Show& show, const ShowPackage& package, std::string& failure,
                              const std::function<bool()>& stop = {},
                              const QRVNSupport::FolderTree* files = nullptr);
    static Show organized(const Show& show, const ShowPackage& package, std::string& failure);
    // Says workerLeftSentence once the teardown limit has passed, if a worker of the show just
    // closed still runs then (in a read of a file that stopped answering).
    void sayIfStillReading(QRVNSupport::LeftWorkers::Running left);
    // load's steps once the files are in order.
    void install(Show loaded, ShowPackage package, std::optional<ShowReading::Place> place = std::nullopt);
    // Draws, on the pages worker, every made-slide page of the show that its package lacks.
    void drawMissingPages();
    void remember(const std::filesystem::path& url);
    void closeEditors();
    void endAwakeActivity();
    // Finishes the rename, runs the staged edit and saves when dirty or a save waits (or
    // `always`); the autosave is cancelled. `then` runs on the executor, perhaps before this
    // returns: true once that save landed (or none was needed), however long it took, false with
    // "Couldn't save: …" in the status line when it was refused or failed; a failure from the
    // system is tried again (retrySave). While slides are being drawn, the status line
    // follows the drawing (slidesBeingDrawnSentence), and so does `moved`; given `moved` (the
    // quit's), both then follow the save's steps too (quitAwaitsSaveSentence).
    void settleOpenShow(std::function<void(bool settled)> then, bool always = false, WaitMoved moved = {});
    // Executor thread: the status line says how far the wait came, and `moved` hears it too.
    void tellWaitProgress(const WaitProgress& progress, const WaitMoved& moved);
    // Waits off this thread for the slide drawing to settle, its progress told in the status line
    // (and to `moved`) now and as it moves.
    void settleDrawing(std::function<void()> done, WaitMoved moved = {});
    // Runs `step` once the open show is settled, unless the open show changed or another open,
    // new show, close or quit was asked meanwhile; `done` hears whether `step` ran (true now or
    // on its way, when asked at once: see newShow). Returns that answer when known at once.
    bool afterSettling(std::function<void()> step, std::function<void(bool ran)> done = {}, bool always = false);
    void warnAgentQuitRefused();
    // Saves the open show in place on the save worker, after the saves before it; `done` runs on
    // the executor with nothing once it landed, or with "Couldn't save: …", which the status line
    // says too. Changes a save didn't take go to the autosave, or to retrySave.
    void saveInPlaceAside(SaveDone done);
    // The save in place both saveInPlaceAside and saveOverChange make: `over` says whether it may
    // replace a show.json another application saved.
    void saveInPlace(QRVNLiveModel::ShowPackage::Over over, SaveDone done);
    // Starts a save with `start` and answers `done` once it lands. With `unlanded`, once the saves
    // answered no call for Limits::agentSaveAnswer before that, `unlanded` is answered instead and
    // `late` hears the landing. `moved` hears each look that found the saves moving.
    void waitForSave(const std::function<void(SaveDone landed)>& start, SaveDone done,
                     std::function<void(SaveUnlanded)> unlanded = {}, SaveDone late = {},
                     std::function<void(std::uint64_t steps)> moved = {});
    // Executor thread. `then` runs once every save posted so far has landed, perhaps before this
    // returns, however long they take. `moved` hears each look that found the saves moving, with
    // the worker's steps; `silent` each look at all, with the saves' silence.
    void afterSaves(std::function<void()> then, std::function<void(std::uint64_t steps)> moved = {},
                    std::function<void(QRVNSupport::Duration silence)> silent = {});
    // unsavedAtQuit(save) in the status line, the save failure and the history.
    void sayUnsavedAtQuit(const std::string& save);
    // After a save of the open show failed with an error from the system: "<failed>: <reason>
    // Trying again in 4 s." in the status line, and an autosave then, while the show has changes.
    // Each failure in a row doubles the wait; an edit, a save asked or a landing starts it afresh.
    // `diskGone`: the show's disk itself failed the save (WriteFailure::diskGone).
    void retrySave(const std::string& failed, const std::string& reason, bool diskGone = false);
    // A quit's wait, answered once: by its end, or at once by quitWithoutWaiting.
    struct QuitWaiter {
        std::function<void(QuitPrepared)> done;
        bool answered = false;
        // A quit nobody can be asked about whose save the system refused: its next round waits
        // for the save's tries (watchQuitWait), with what it tells its progress to.
        std::optional<WaitMoved> afterRetry;
        std::function<void(QRVNSupport::Duration)> silent;
        // Someone can be asked: told when the save was refused and waits for its tries.
        std::function<void()> refused;
    };
    std::vector<std::shared_ptr<QuitWaiter>> quitWaiters_;
    void answerQuit(const std::shared_ptr<QuitWaiter>& waiter, QuitPrepared prepared);
    // One round of the quit: settles, then waits for the saves; again while changes came meanwhile.
    void prepareToQuitRound(std::shared_ptr<QuitWaiter> waiter, WaitMoved moved);
    // While a quit waits: its sentence in the status line, refreshed with how long the save made no
    // step.
    std::optional<QRVNSupport::Executor::TimerID> quitWatch_;
    void watchQuitWait();
    // What the unlanded work has done: any change is a step of unlandedSilence()'s.
    struct UnlandedSteps {
        std::uint64_t saveSteps = 0;
        std::uint64_t savesEnded = 0;
        std::uint64_t drawingSteps = 0; // a file-system call of the drawing is a step too
        std::size_t drawn = 0;
        std::size_t asked = 0;
        bool operator==(const UnlandedSteps&) const = default;
    };
    // Made once work is unlanded, gone once nothing is.
    std::optional<QRVNSupport::BasicSilence<UnlandedSteps>> unlandedQuiet_;
    // What quitWithoutWaiting said on stderr, so the teardown doesn't say it again.
    bool unlandedSaid_ = false;
    std::optional<QRVNSupport::Duration> quitAfterSilence_;
    // Such a quit goes on (quitWithoutWaiting) once the kept copy on this computer holds every edit
    // and neither the saves nor the slide drawing it waits for took a step for Limits::work: they
    // hold nothing of the operator's then. True when it went on.
    bool quitPastKeptWork();
    // A close waits for the saves and slides (by the close asked, counted as asked).
    std::uint64_t closeWaits_ = 0;
    // Runs `work` on the save worker after the saves before it, counted as one of them and named
    // by `what` ("the save of …"), writing at `place` (whose disk the status line names while it
    // waits); `land` runs on the executor afterwards, while the model lives. `awaited`: tests on
    // virtual time wait for its landing as for work due now (the autosave, which nobody asked
    // for, is not).
    // On `queue` when given (a Save As runs on a worker of its own, beside the saves in place),
    // else on the save worker.
    void postSaveWork(std::function<void()> work, std::function<void(AppModel&)> land, std::string what,
                      std::filesystem::path place, bool awaited = true,
                      QRVNSupport::SerialQueue* queue = nullptr);
    // Why a write failed, and whether the system refused it (a full disk, a refused write, a
    // share's hiccup), which is worth another try, rather than the show or its place.
    struct WriteFailure {
        std::string sentence;
        bool fromSystem = false;
        bool changedElsewhere = false; // show.json was saved by another program since it was read
        // The show's disk itself failed (gone, unreachable, erring), not a refusal of a disk that
        // answers (permissions, space).
        bool diskGone = false;
    };
    // Writes the open show into its package on the save worker; `land` is told what went wrong.
    void postShowWrite(std::function<void(AppModel&, const std::optional<WriteFailure>& failure)> land,
                       bool awaited = true,
                       QRVNLiveModel::ShowPackage::Over over = QRVNLiveModel::ShowPackage::Over::ifUnchanged);
    // show.json was saved elsewhere since it was read here: saves in place hold until the operator
    // chooses (keep theirs and reopen, save over it, or Save As), and the status line says so.
    void holdSavesForChange(const std::string& failed, const std::string& sentence);
    void askAboutChangeElsewhere();
    void saveOverChange();
    // Reads the open show's folder again, the changes made here let go; `done` hears how it ends.
    void reopenTheirs(OpenDone done = {});
    // A Save As landed: the show goes on in the copy, its media named as the copy stored them
    // (`copy.stored`), in the show and every undo step.
    void landSaveAs(const std::filesystem::path& to, const UUID& showID, const std::filesystem::path& from,
                    std::uint64_t generation, const QRVNLiveModel::ShowPackageSavedAs& copy);
    // A save (`saved`) or a look found the show's folder moved to `place` on its disk: the show
    // goes on there.
    void followMovedFolder(const std::filesystem::path& from, const std::filesystem::path& place, bool saved = true);
    // Watches the open show's folder (none for a show not saved yet): called whenever the package changes.
    void watchShowFolder();
    // The open package's path and the place it was found at, for the open worker to tell whether
    // a show asked for is open by looking at the asked path alone.
    struct OpenPlace {
        std::mutex mutex;
        std::optional<std::filesystem::path> url;
        std::optional<ShowReading::Place> place;
        // Where `url` lies with links followed, once looked at on its own disk's worker.
        std::optional<std::filesystem::path> real;
    };
    std::shared_ptr<OpenPlace> openPlace_ = std::make_shared<OpenPlace>();
    // Opens the show an unclean exit left open, with the operator warning.
    void reopenAfterUnexpectedQuit(const std::filesystem::path& url);
    // Drops from the recent shows those no longer there, once the looks worker has looked.
    void leaveOutGoneRecents();
    std::shared_ptr<std::function<void(const std::filesystem::path& gone)>> recentsLooked_;
    std::vector<UnsavedShow> unsavedShows_;
    std::shared_ptr<std::function<void(std::vector<UnsavedShow>)>> unsavedShowsLooked_;
    // Thrown by the open worker for a show that is the one open, by another spelling.
    struct AlreadyOpen {};

    AppModelServices services_;
    std::shared_ptr<QRVNSupport::PreferencesStore> defaults_;
    std::unique_ptr<QRVNSupport::SerialQueue> saveQueue_;
    // Looks at places on disk that may hang (recent shows, a destination), on a worker of the
    // place's disk or share: nothing waits for them, a look at a dead share holds only that
    // share's, and a look stuck past the limit is given up, so each lands by a handle of its own.
    std::unique_ptr<QRVNSupport::DiskQueues> looksQueue_;
    // The watch on the open show's folder, and the folder it watches.
    std::shared_ptr<ShowFolderWatch> folderWatch_;
    std::optional<std::filesystem::path> watchedFolder_;
    // Saves are numbered as posted. A Save As runs beside the saves in place, so saves may end out
    // of turn: load() is the number up to which every save has ended, and those ended past it
    // wait in `early`.
    struct SavesEnded {
        std::atomic<std::uint64_t> upTo{0};
        std::mutex mutex;
        std::set<std::uint64_t> early;
        std::uint64_t load() const { return upTo.load(); }
        void end(std::uint64_t number);
        bool ended(std::uint64_t number);
    };
    std::uint64_t savesPosted_ = 0;
    std::shared_ptr<SavesEnded> savesEnded_ = std::make_shared<SavesEnded>();
    // What each save posted and not yet landed writes, and where, by number (see unlandedSave).
    struct SaveName {
        std::string what;
        std::filesystem::path place;
    };
    std::map<std::uint64_t, SaveName> saveNames_;
    // The watch over the saves posted and not landed: every saveLook it looks whether the save
    // worker took a step, and says in the status line what a save running past saveLook waits on.
    struct SaveWaiter {
        std::uint64_t upTo = 0;
        std::function<void()> then;
        std::function<void(std::uint64_t steps)> moved;
        std::function<void(QRVNSupport::Duration silence)> silent;
    };
    std::vector<SaveWaiter> saveWaiters_;
    std::optional<QRVNSupport::Executor::TimerID> saveWatch_;
    // The save workers' steps, counted afresh from the first save in line.
    QRVNSupport::Silence saveQuiet_{services_.executor.clock(), 0};
    QRVNSupport::MonotonicTime saveBegan_{};
    // The disk or share each save in hand (by number) writes onto or waits on, as its worker found it.
    struct SaveDisk {
        std::mutex mutex;
        std::map<std::uint64_t, std::string> names;
        void set(std::uint64_t number, std::string disk) {
            std::lock_guard lock(mutex);
            names[number] = std::move(disk);
        }
        void erase(std::uint64_t number) {
            std::lock_guard lock(mutex);
            names.erase(number);
        }
    };
    std::shared_ptr<SaveDisk> saveDisk_ = std::make_shared<SaveDisk>();
    // The last savingSentence the status line took, to clear once the saves landed.
    std::string savingStatus_;
    bool savingWasSilent_ = false;
    // Kept changes opened at their own place while its folder can't be read: the status line keeps
    // saying so, and the kept sentence, while the autosave's tries fail, until a save lands there.
    struct WaitingForDisk {
        UUID showID;
        std::filesystem::path url;
    };
    std::optional<WaitingForDisk> waitingForDisk_;
    bool waitingForDisk() const {
        return waitingForDisk_ && show_ && show_->id == waitingForDisk_->showID && package_ &&
               package_->url == waitingForDisk_->url;
    }
    // Each Save As runs on a worker of its own, by save number, until it lands or is superseded:
    // saves in place go on into the original meanwhile, and a later Save As waits for it only
    // while it moves.
    struct SaveAsRun {
        std::unique_ptr<QRVNSupport::SerialQueue> queue;
        std::shared_ptr<std::atomic<bool>> superseded;
        std::shared_ptr<SaveDone> done;
        QRVNSupport::Silence silence; // of its worker
    };
    std::map<std::uint64_t, SaveAsRun> savesAs_;
    // Superseded ones whose disk never answered, left to end on their own.
    std::vector<std::unique_ptr<QRVNSupport::SerialQueue>> savesAsLeft_;
    // Steps of the save workers no longer in use (each Save As's, and a save worker left behind
    // when the show moved into a copy).
    std::uint64_t savesAsStepsEnded_ = 0;
    // The saves posted on the save worker and not landed, by number.
    std::set<std::uint64_t> inPlacePending_;
    // The shows of the writes of show.json not returned yet, by their save's number: one may still
    // land after the kept copy was made (a share that answers late), and is this application's own.
    std::map<std::uint64_t, Show> showWrites_;
    // Save As asked while an earlier one moves, to go on once it lands or falls silent.
    std::vector<std::function<void()>> saveAsWaiters_;
    // The newest show committed while a Save As runs, which its copy writes as it lands.
    struct LatestShow {
        std::mutex mutex;
        std::optional<Show> show;
        std::uint64_t generation = 0;
    };
    std::shared_ptr<LatestShow> latestShow_ = std::make_shared<LatestShow>();
    void publishLatestShow();
    // Every save worker's steps: the saves in place and each Save As.
    std::uint64_t saveSteps() const;
    // Looks at the Save As runs: supersedes one silent for Limits::file while another waits.
    void lookAtSavesAs();
    void supersedeSaveAs(std::uint64_t number);
    void releaseSaveAsWaiters();
    // What the last Save As left out, for the agent's answer.
    std::optional<std::string> saveNote_;
    std::optional<std::filesystem::path> mediaOrigin_; // setMediaOrigin
    void watchSaves();
    void lookAtSaves();
    std::string saveDiskName() const;
    // After a save's landing on the executor.
    void savesLanded();
    std::string saveName(const std::filesystem::path& to) const;
    std::optional<std::string> agentQuitWarning_; // from the last agentPrepareQuit
    std::unique_ptr<QRVNSupport::SerialQueue> thumbnailQueue_;
    // Reads thumbnails and slide pages. Lets it skip what is queued once the model is gone.
    std::shared_ptr<std::atomic<bool>> thumbnailsWanted_ = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<QRVNSupport::SerialQueue> pagesQueue_;
    std::shared_ptr<std::atomic<bool>> pagesCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SlideDrawing> slideDrawing_;
    std::unique_ptr<ShowReading> showReading_;
    // The open being read, if any, and the count of opens asked for.
    struct PendingOpen {
        std::uint64_t request = 0;
        OpenDone done;
        std::function<void(std::uint64_t steps)> moved;
        std::filesystem::path url;
        QRVNSupport::MonotonicTime begun{};
        // Of the read's steps, from its start.
        std::optional<QRVNSupport::Silence> quiet;
    };
    std::optional<PendingOpen> pendingOpen_;
    // The last openingSentence the status line took, to clear once the open ended.
    std::string openingStatus_;
    // Executor thread: says how far the open in hand came, once it has run saveLook.
    void sayOpenProgress(QRVNSupport::Duration silence);
    // Executor thread: the open's sentence goes once it ends, unless another was said since.
    void endOpenProgress();
    std::uint64_t openRequests_ = 0;
    // The items being drawn, the new songs among them, the worker's silence and the pages owed.
    std::shared_ptr<SlidesOwed> slidesOwed_ = std::make_shared<SlidesOwed>(services_.executor);
    void retryUnwrittenSlides();
    // How long the import's and the slide drawing's workers made no step, looked at every
    // `Limits::fileLook` while either works: a Save As doesn't wait for work bound for a disk that
    // stopped answering, and a Cancel ends an import stuck on one at once.
    bool watchingWorkers_ = false;
    void watchWorkers();
    QRVNSupport::Duration importSilence();
    QRVNSupport::Duration drawingSilence();
    // The import canceled or given up while its worker waits on a disk that stopped answering: the
    // model is done with it at once, its caller answered as canceled; the worker's answer, if one
    // ever comes, adds nothing.
    void letImportGo();
    // A Save As that stops waiting for slides silent on the show's disk: the items being drawn
    // go into the show as asked, named by their pages, which are drawn wherever the show goes.
    void keepWordsOfSilentDrawings();
    // The items being drawn as asked, named by their pages, where they differ from the show's
    // (new songs included).
    std::vector<QRVNLiveModel::MediaItem> wordsBeingDrawn() const;
    // `show` holding those items: each one it holds changed, each new song placed.
    Show withWordsBeingDrawn(Show show, const std::vector<QRVNLiveModel::MediaItem>& drawn) const;
    // Slides are being drawn and the drawing moves: it made a step within `Limits::file`.
    bool drawingMoves();
    // Runs `again` once, when the slide drawing settles or has been silent for `Limits::file`,
    // whichever comes first; `sayProgress` tells how far it came meanwhile (settleDrawing).
    void afterDrawing(std::function<void()> again, bool sayProgress);
    void whenDrawingSilent(std::shared_ptr<std::function<void()>> go);
    // Any thread: a copy of the show (Save As, Collect for Another Computer) goes only where
    // nothing is, or a show is (a folder holding show.json, to be replaced); else AppModelError.
    static void refuseAnythingButAShowAt(const std::filesystem::path& to);
    // Slides asked for before Show Mode went on are being stored (landDrawnSlides).
    bool landingDrawnSlides_ = false;

    std::optional<Show> show_;
    std::optional<ShowPackage> package_;
    std::shared_ptr<ShowEngine> engine_;
    // Where the saves stand: changes, held, refused, the retry, the last landing and failure.
    std::shared_ptr<ShowSaves> saves_;
    std::shared_ptr<ShowSaves> makeShowSaves();
    void heardSaves(const ShowSaves::Event& event);
    // A save landed, or another show opened: a failure the status line still says is past.
    void saveFailurePast();
    // The running import: its flag, request, progress, cancel, silence and waits.
    std::shared_ptr<ImportRun> import_;
    std::shared_ptr<ImportRun> makeImportRun();
    void waitForShowDisk(QRVNLiveModel::ImportResult result);
    // Between two attempts: its caller is answered anew, as canceled with what it made when the
    // model lets it go; a Cancel ends it at once.
    void holdImport();
    // The import waits on a disk that errs, or that stopped answering (silent for the file limit):
    // it holds no Save As.
    bool importWaitsOnDisk();
    void runImport();
    // Imports with the model's own landing: the items added, and cues where the request says.
    void importWithCues(QRVNLiveModel::ImportRequest request);
    void holdImportForSaveAs();
    void resumeImport(const UUID& requestID);
    // The changes kept on this computer: the one owner of that work (its workers, its slot, whether
    // the copy landed, a copy being put back, the copies offered).
    std::shared_ptr<KeptChanges> kept_;
    std::shared_ptr<KeptChanges> makeKeptChanges();
    // What the agent's last open_show is told beside the show (where kept changes went).
    std::optional<std::string> agentOpenNote_;
    // `done` once the kept copy holds every edit (nothing), or why it doesn't: its worker made no
    // step for the file limit (`quiet`, of its steps since asked).
    void whenKept(std::shared_ptr<QRVNSupport::Silence> quiet, std::function<void(std::optional<std::string>)> done);
    // Opens the slot `find` gives, looked for on the kept copies' worker.
    void openKeptFound(std::function<std::optional<std::string>()> find, bool asAgent,
                       std::function<void(std::optional<std::string>)> done);
    // Runs `look` on the looks worker of the place's disk; `done` hears, on this thread, how it
    // ended, or `silentSentence` once the look (or, before it starts, the looks ahead of it) took no
    // step for openAnswerLimit, and then it never starts or acts.
    void lookAside(const std::filesystem::path& place, std::function<void(const LookStep& step)> look,
                   LookDone done, std::string silentSentence);
    void lookAtKeptFolder(QRVNLiveModel::KeptCopy copy, Show show, bool asAgent,
                          std::function<void(std::optional<std::string>)> done);
    // What a kept copy holds beside its show: the media files imported since the last save that
    // landed, the import pending, and the files of both not posted to be copied yet.
    struct KeptFiles {
        std::vector<std::string> media;
        std::optional<QRVNLiveModel::ImportRequest> import;
        std::vector<QRVNLiveModel::KeptFile> files;
        std::map<std::string, std::filesystem::path> sources;
    };
    KeptFiles keptFilesOf(const Show& show);
    // A kept copy opened: its files are put back where the show's folder lacks them and its pending
    // import is done there; meanwhile its slot stays.
    void restoreKeptFiles(const QRVNLiveModel::KeptCopy& copy);
    void releaseKeptFiles();
    // Writes the open show's kept copy behind those posted, unless this state of the show is
    // posted; a song's words still being drawn and an import pending go into the copy as asked.
    void keepOnThisComputer();
    // The open show's kept copy goes: a save landed carrying every edit, and nothing else waits.
    void letKeptCopyGo();
    // The open show's changes leave with it (another show opened, this one read again): its copy
    // stays, offered at the next start.
    void leaveKeptCopy();
    void sayKept(bool kept);
    // Tells the operator of copies kept of the show just opened that it doesn't carry.
    void mentionKeptCopiesOfOpenShow();
    // What the look at a kept copy's show folder found.
    void openKeptCopyAfterLook(QRVNLiveModel::KeptCopy copy, Show show, KeptFolderLook look, bool asAgent,
                               std::function<void(std::optional<std::string>)> done);
    // The kept changes as a show of their own beside the show's folder: a show not saved yet, to
    // be placed with Save As.
    void openKeptAsOwnShow(const QRVNLiveModel::KeptCopy& copy, Show show, const std::string& why,
                           std::function<void(std::optional<std::string>)> done);
    // At the quit's end: the open show's changes that landed nowhere are kept, waited for at most
    // `limit`; said on stderr. True when it said where they are.
    bool keepAtExit(QRVNSupport::Duration limit);
    // Whether keepAtExit has changes to keep, and so says where they are.
    bool keepsAtExit() const;
    std::string status_;
    std::string statusShortenedPart_;
    // What status() and statusShortenedPart() give: status_ with the kept sentence.
    std::string statusLine_;
    std::string statusLineShortened_;
    void composeStatus();
    bool agentMayRun_ = false;
    bool agentMayEdit_ = false;
    bool skipsQuitQuestion_ = false;
    int agentConnections_ = 0;
    std::optional<std::string> agentError_;
    CenterView center_ = CenterView::cues;
    QRVNLiveModel::OperatorViewFollow operatorViewFollow_;
    bool applyingOperatorView_ = false;
    std::optional<UUID> selectedCueID_;
    std::optional<UUID> selectedMediaID_;
    bool showLibrary_ = true;
    bool showInspector_ = true;
    bool previewShowsSpeaker_ = false;
    double libraryWidth_ = 300;
    double inspectorHeight_ = 300;
    double railWidth_ = 440;
    std::vector<RailPanel> railOrder_;
    InspectorTab inspectorTab_ = InspectorTab::main;
    std::optional<Sheet> sheet_;
    std::optional<SettingsPage> settingsRequest_;
    bool showHistory_ = false;
    std::string searchText_;
    std::optional<UUID> slidesDeckCueID_;
    bool controlsMusicApps_ = true;
    std::vector<std::filesystem::path> recents_;
    std::shared_ptr<MIDIControl> midi_;
    QRVNLiveModel::EditHistory history_{QRVNLiveModel::EditHistory::applicationLimit};
    std::optional<QRVNSupport::Executor::TimerID> saveTimer_;
    std::uint64_t commitGeneration_ = 0;
    std::map<std::string, std::vector<float>> waveforms_;
    std::shared_ptr<PictureCache> pictures_;
    std::optional<QRVNLiveModel::MadeSlide> copiedSlide_;
    std::map<UUID, UUID> slideEditorSelection_;
    std::set<UUID> slideEditors_;
    std::optional<std::uint32_t> awakeCookie_;
    std::optional<Rename> renaming_;
    std::string renameText_;
    struct PendingEdit {
        const void* owner;
        std::function<void()> apply;
    };
    std::optional<PendingEdit> pendingEdit_;
    std::function<void()> spotifyPickerOpener_;
    QPointer<QObject> ndiSourcesWindow_;
    QPointer<QObject> spotifyEntryWindow_;
    QPointer<QObject> speakerWindow_;
    std::shared_ptr<LiveVolume> liveVolume_;
};

template <class T> bool AppModel::assign(T& field, T value, void (AppModel::*signal)()) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    emit(this->*signal)();
    return true;
}

} // namespace QRVNLive
