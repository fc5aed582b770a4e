#pragma once

// The playback engine of the open show. Every playback command enters through perform(); the
// engine turns fired cues into runs, starts each by its kind, drives the visual stack, the
// players, the timer and the messages, notices ends on a 0.1-second tick, and after every
// command and tick publishes the audience picture to the outputs and one EngineState value.
//
// Main thread only, on an injected executor and clocks. Timed work is EngineTasks that hold
// the engine weakly (QPointer) and the run weakly, and check after every wait that both still
// exist, that the run is still registered and that the task was not cancelled.

#include "QRVNLiveEngine/Engine/EngineLimits.hpp"
#include "QRVNLiveEngine/Engine/EngineTask.hpp"
#include "QRVNLiveEngine/Engine/GroupPlayback.hpp"
#include "QRVNLiveEngine/Engine/Run.hpp"
#include "QRVNLiveEngine/Engine/TimerRun.hpp"
#include "QRVNLiveEngine/Inputs/NetworkInput.hpp"
#include "QRVNLiveEngine/Music/StreamRemote.hpp"
#include "QRVNLiveEngine/Outputs/OutputManaging.hpp"
#include "QRVNLiveEngine/Playback/MediaFactory.hpp"
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Live/GoOutcome.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNShowStage/QueuedCall.hpp"
#include "QRVNShowStage/VisualStack.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/FileRefusal.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// What the engine runs on and talks to. The executor, clocks and calendar outlive the engine.
struct LiveEngineServices {
    QRVNSupport::Executor& executor;
    const QRVNSupport::WallClock& wallClock;
    const QRVNSupport::Calendar& calendar;
    std::shared_ptr<MediaFactory> media;
    std::shared_ptr<StreamRemote> stream;            // none: music-application cues are simulated
    std::shared_ptr<NetworkInputFactory> network;    // none: network inputs cannot start
};

class LiveEngine final : public QObject {
    Q_OBJECT

public:
    using LayerKind = QRVNLiveModel::LayerKind;
    using UUID = QRVNSupport::UUID;
    using RunPtr = std::shared_ptr<Run>;

    static constexpr double dipLevel = 0.25;
    static constexpr double dipFade = 1.0;
    static constexpr double goLockout = 0.25;
    static constexpr double panicFade = 2.0;
    static constexpr double panicWindow = 2.5;
    // Silence: a run's file that is being found, read or opened and takes no step for this long
    // fails the run as one that can't play (on a share that stopped answering, a lookup never
    // returns at all); one that moves is waited for. See EngineLimits.
    static constexpr double openingLimit = EngineLimits::fileSilence;
    static constexpr double openingLook = EngineLimits::fileSilenceLook;
    // Why such a run didn't play, as its history line says after "didn't play — ".
    static constexpr const char* fileDidNotAnswerReason =
        "its file stopped answering for 10 seconds; the disk or share may have stopped answering";
    static constexpr std::size_t historyLimit = 400;
    static constexpr std::size_t publishedHistory = 200;
    static constexpr std::size_t imageCacheCount = 200;
    static constexpr std::int64_t imageCacheBytes = std::int64_t{1} << 30;
    static constexpr std::size_t lyricPictureLimit = 65;
    static inline const std::string programDestination = "_program";
    static const UUID& talkOverID();

    LiveEngine(QRVNLiveModel::Show show, QRVNLiveModel::ShowPackage package, std::shared_ptr<OutputManaging> outputs,
               bool controlsMusicApps, LiveEngineServices services);
    ~LiveEngine() override;
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // The one entry of every playback command; always publishes afterwards.
    void perform(const QRVNLiveModel::EngineCommand& command);
    // Stops everything without a fade and closes the outputs; the engine is not used again.
    void shutdown();
    void replacePackage(QRVNLiveModel::ShowPackage package);

    // History entries of the agent and MIDI (agent) and of the recovery (warning), published at once.
    void note(const std::string& text);
    void warn(const std::string& text);
    // Output settings, stage routing menu and program panel.
    void identifyOutput(const std::string& screenID, double seconds);
    void setOutputTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern, const std::string& screenID);
    // The picture a cue will put up, without firing it; `done` runs on the main thread, later
    // unless the picture was decoded already.
    void standbyImage(const UUID& cueID, std::function<void(std::optional<QImage>)> done);

    // Observed properties; their signals fire only when the value changed.
    const QRVNLiveModel::EngineState& state() const { return state_; }
    const QRVNLiveModel::Show& show() const { return show_; }
    const QRVNLiveModel::ShowPackage& package() const { return package_; }
    const QRVNShowStage::OutputScene& audienceScene() const { return audienceScene_; }
    const std::map<UUID, LayerKind>& audienceLayerKinds() const { return audienceLayerKinds_; }
    const LayerRoutes& audienceLayerRoutes() const { return audienceLayerRoutes_; }
    const VideoPlayerMap& surfaces() const { return surfaces_; }
    double meterLevel() const { return meterLevel_; }
    // What the last GO did, or why it did nothing; none before the first GO.
    const std::optional<QRVNLiveModel::GoOutcome>& lastGoOutcome() const { return goOutcome_; }

    // Called before a music application is made to play (the owner points it at the preview).
    std::function<void(StreamApp)> onProviderWillStart;
    // Where a built-in backdrop's loop movie already lies; makes it when missing (on a worker).
    std::function<std::optional<std::filesystem::path>(QRVNLiveModel::BuiltInBackdrop)> backdropReadyURL;
    std::function<void(QRVNLiveModel::BuiltInBackdrop,
                       std::function<void(std::optional<std::filesystem::path>)>)> prepareBackdropLoop;
    // What the default preparation runs on the engine's loop worker: blocks, and stops within a
    // frame once cancelled.
    std::function<std::filesystem::path(QRVNLiveModel::BuiltInBackdrop, const QRVNSupport::CancellationToken&)>
        renderBackdropLoop;

    // Draws the safe slide's title card; none when it cannot be drawn.
    std::function<std::optional<QImage>(const std::string& title, const std::string& subtitle)> makeHoldingCard;

    // For tests and benchmarks: the engine's inner state.
    const QRVNShowStage::VisualStack& stack() const { return stack_; }
    std::vector<RunPtr> activeRuns() const;
    RunPtr run(const UUID& runID) const;
    const TimerRun* timer() const { return timer_.get(); }
    std::size_t imageCacheSize() const { return imageCache_.size(); }
    std::size_t lyricPictureCount() const { return lyricPictures_.size(); }
    const std::vector<QRVNLiveModel::HistoryEntry>& history() const { return history_; }
    std::optional<UUID> firstManualCue(std::optional<UUID> after) const;
    std::set<std::string> pictureDestinations(const QRVNLiveModel::Cue& cue) const;
    std::int64_t lyricPartCount(const Run& run) const;
    // Runs one tick now (the tick loop calls it every 0.1 s).
    void tick();
    // Waits until the lyric parts drawn ahead on the worker are done; pictures being read land
    // through the executor (virtual time waits for them).
    void drainDecoding();

    // The operator's selected cue, which GO CUE fires: prepared ahead like the Next cue.
    void setSelectedCue(std::optional<UUID> cueID);
    // A video or sound cue made ready ahead of GO: its player with the file open and, once
    // ready, the picture at the in point decoded or the sound's first buffers.
    struct PreparedCue {
        QRVNLiveModel::CueKind kind; // as prepared; a GO of anything else makes its own player
        std::filesystem::path file;
        std::optional<std::string> device;
        std::shared_ptr<VideoPlayer> video;
        std::optional<VideoSurfaceInfo> videoInfo; // the picture at the in point is there
        std::shared_ptr<SoundPlayer> sound;        // opened and cued at the in point
    };
    // For tests and benchmarks: the cue's preparation, null when none.
    const PreparedCue* prepared(const UUID& cueID) const;

signals:
    void stateChanged();
    void showChanged();
    void packageChanged();
    void audienceSceneChanged();
    void audienceLayerKindsChanged();
    void audienceLayerRoutesChanged();
    void surfacesChanged();
    void meterLevelChanged();
    // A cue couldn't have the show's media file `name` (as the show names it) for another reason
    // than that it isn't there, or couldn't play it: whoever keeps what is known of the show's
    // files looks at it again.
    void mediaFileUnreadable(const std::string& name);

private:
    friend class LiveEngineTestAccess;

    // MARK: runs and history (LiveEngine.cpp)
    QRVNSupport::MonotonicTime now() const { return executor_.clock().now(); }
    QRVNSupport::WallTime wallNow() const { return wallClock_.now(); }
    void log(QRVNLiveModel::HistoryEntry::Kind kind, std::string text);
    void setState(QRVNLiveModel::EngineState state);
    void setSurfaces(VideoPlayerMap surfaces);
    void removeSurface(const UUID& surfaceID);
    bool isRegistered(const Run& run) const;
    EngineTask after(double seconds, std::function<void()> body);
    // Runs `body` after the seconds for the run while engine and run live and the run is registered.
    EngineTask runTask(const RunPtr& run, double seconds, std::function<void(LiveEngine&, const RunPtr&)> body);
    void scheduleTick();
    void healthChanged(const std::vector<QRVNLiveModel::OutputHealth>& health);

    // MARK: commands and firing (LiveEngineCommands.cpp)
    void go();
    // A follower's firing (`asFollower`) never moves Next back over cues the operator already fired.
    void fire(const QRVNLiveModel::Cue& cue, std::optional<std::int64_t> requestedSlideIndex, bool backgroundOnly,
              bool asFollower = false);
    void releaseOrHold(const UUID& cueID);
    void discardHeldFollowers(const std::string& reason);
    void setMasterLevel(double level);
    // Pause All and Resume All reach a group's driver that has left the runs.
    void pauseGroupDriver(bool paused);
    void setTalkOver(bool on);

    // MARK: starting and ending runs (LiveEngineRuns.cpp)
    void begin(const RunPtr& run);
    void fail(const RunPtr& run, const std::string& reason);
    // The run is opening its file from now on: it fails (or `late` runs) if this step of its
    // opening has not ended within the opening limit. A later step starts its own limit.
    // The run is opening until its file answers; it fails (or `late` runs) once `file`'s work has
    // taken no step for the opening limit (without a file, once the limit passed).
    void startOpening(const RunPtr& run, const std::optional<std::filesystem::path>& file,
                      std::function<void(LiveEngine&, const RunPtr&)> late = {});
    void finish(const RunPtr& run, bool clearVisual, double fade, bool fireFollowers);
    void beginSlides(const RunPtr& run, const QRVNLiveModel::SlidesCue& slides);
    void beginImage(const RunPtr& run, const QRVNLiveModel::ImageCue& image);
    void beginVideo(const RunPtr& run, const QRVNLiveModel::VideoCue& video);
    void beginAudio(const RunPtr& run, const QRVNLiveModel::AudioCue& audio);
    void beginPlaylist(const RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist);
    void beginStream(const RunPtr& run);
    void beginTimer(const RunPtr& run, const QRVNLiveModel::TimerCue& timer);
    void beginGraphic(const RunPtr& run, const QRVNLiveModel::GraphicCue& graphic);
    void beginClear(const RunPtr& run, const QRVNLiveModel::ClearCue& clear);
    // Opens the song at `from`, or the next that can play, on the song file's own thread and plays
    // it; `started` runs (at once or later, while the run is registered) with whether one did.
    using SongStarted = std::function<void(const RunPtr& run, bool started)>;
    void startPlaylistSong(const RunPtr& run, std::int64_t from, double fadeIn, SongStarted started);
    void tryPlaylistSong(const RunPtr& run, std::int64_t from, std::int64_t step, std::int64_t tries, double fadeIn,
                         std::uint64_t opening, SongStarted started);
    void playPlaylistSong(const RunPtr& run, std::int64_t position, const std::shared_ptr<SoundPlayer>& player,
                          double fadeIn);
    void tickPlaylist(const RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist);
    // Where `fileName` leads inside Media, looked up on the file's own thread: the main thread
    // never looks at the disk, which may be a share that stopped answering. `found` runs on the
    // main thread while the engine lives, with no path when the name leads nowhere or outside,
    // and not answered when no file thread could be had (the file was never looked at).
    struct FoundMedia {
        std::optional<std::filesystem::path> path;
        // Why the file was never looked at, when no file thread (or no descriptor) could be had for it.
        std::optional<QRVNSupport::FileRefusal> notLookedAt = std::nullopt;
        // Without a path: the system's error for the look that failed, 0 when it led nowhere.
        int error = 0;
        // A cue's reason for a file not found, `what` naming it ("the sound file"): missing only
        // where the system said it isn't there, else the system's own reason.
        std::string failure(const char* what) const {
            return notLookedAt ? notLookedAt->reason() : QRVNSupport::fileReason(what, error);
        }
    };
    void lookUpMedia(const std::string& fileName, std::function<void(FoundMedia)> found);
    void playVideo(const RunPtr& run, const QRVNLiveModel::VideoCue& video, const std::filesystem::path& path,
                   const std::optional<std::string>& device, std::shared_ptr<VideoPlayer> surface,
                   std::optional<VideoSurfaceInfo> preparedInfo);
    void playSound(const RunPtr& run, const QRVNLiveModel::AudioCue& audio, const std::shared_ptr<SoundPlayer>& player,
                   const std::filesystem::path& path, const std::optional<std::string>& device);

    // MARK: stop, pause, seek, clear (LiveEngineStops.cpp)
    void stop(const RunPtr& run, double fade);
    void pause(const RunPtr& run);
    void resume(const RunPtr& run);
    void seek(const RunPtr& run, double seconds);
    void clear(QRVNLiveModel::ClearTarget target, double fade, bool preservingGroup);
    void clearLayer(LayerKind layer, double fade);
    void stopPlayer(AudioPlayback& playback, double fade);
    void releaseSurfaceLater(const std::shared_ptr<VideoPlayer>& surface, double fade);
    bool isSurfaceInUse(const std::shared_ptr<VideoPlayer>& surface) const;
    void releaseKeptSurfaces();
    void skipTrack();

    // MARK: sound levels; the plain behaviour the cue-kind work builds on (LiveEngineLevels.cpp)
    bool isMusic(const Run& run) const;
    double houseFactor() const;
    double dipFactor(const Run& run) const;
    void applyLevels();
    void rampMusic(double seconds);
    void rampVideo(const std::shared_ptr<VideoPlayer>& surface, double level, double seconds);
    std::optional<std::string> deviceUID(QRVNLiveModel::AudioBus bus, const QRVNLiveModel::Cue* cue) const;

    // MARK: cue groups: no group plays yet (LiveEngineGroups.cpp)
    bool beginPlaybackGroup(const QRVNLiveModel::CueGroup& group);
    void cancelPlaybackGroup();
    void groupRunFinished(const Run& run, bool naturally);

    // MARK: publishing and the state (LiveEnginePublishing.cpp)
    void publish();
    void refresh();
    QRVNLiveModel::RunningCue runningCue(Run& run, bool isOnScreen) const;
    std::optional<QRVNLiveModel::NowPlayingMusic> nowPlaying() const;
    QRVNLiveModel::ConfidenceState confidence() const;

    // MARK: schedule (LiveEngineSchedule.cpp)
    void trackSchedule(const QRVNLiveModel::Cue& cue, QRVNSupport::WallTime at);
    std::string numberLabel(const UUID& cueID) const;
    std::optional<int> scheduleDelta() const;
    // Minute of the day of a moment in the engine's calendar.
    std::int64_t minuteOfDay(QRVNSupport::WallTime moment) const;

    // MARK: destinations and pictures (LiveEnginePictures.cpp)
    std::set<std::string> effectiveDestinations(const Run& run) const;
    std::set<std::string> allDestinations() const;
    void takeLayer(LayerKind kind, const RunPtr& run, const std::optional<std::set<std::string>>& destinations);
    void retire(const QRVNShowStage::VisualStack::Entry& entry, const RunPtr& run, double fade,
                const std::optional<std::set<std::string>>& destinations);
    void replacePictures(const RunPtr& run, double fade, const std::optional<std::set<std::string>>& destinations);
    static bool isForegroundPicture(const QRVNLiveModel::Cue& cue);
    std::optional<QRVNLiveModel::CueGeometry> geometry(const Run& run) const;
    // A picture of the package: decoded already, missing (unreadable), or on its way. A file is
    // read and decoded off the main thread, never on it, since a read may never return; while the
    // picture is on its way, `whenLoaded` runs on the main thread once it has landed (decoded into
    // the cache, or found missing), and the engine publishes after it.
    struct PictureLookup {
        std::optional<QImage> image;
        bool pending = false;
        // Set when no file thread could be had, and the file wasn't looked at.
        std::optional<QRVNSupport::FileRefusal> notLookedAt = std::nullopt;
        // Set when the file was read but holds a picture too large to show: the sentence why.
        std::optional<std::string> tooLarge = std::nullopt;
        // Without a picture: the system's error for the look or read that failed, 0 when none did.
        int error = 0;
        // A cue's reason for a picture not had, `what` naming it ("the image"): missing only where
        // the system said it isn't there, else the system's own reason.
        std::string failure(const char* what) const {
            if (notLookedAt) {
                return notLookedAt->reason();
            }
            return tooLarge ? *tooLarge : QRVNSupport::fileReason(what, error);
        }
    };
    PictureLookup lookUpPicture(const std::string& name, std::function<void()> whenLoaded = {});
    // The picture when decoded already; none while it is on its way or missing.
    std::optional<QImage> loadImage(const std::string& name, std::function<void()> whenLoaded = {});
    void pictureLanded(const std::string& name, const QImage& image, const std::optional<QRVNSupport::FileRefusal>& notLookedAt,
                       const std::optional<std::string>& tooLarge, int error);
    // Again, once the run's opening picture has landed, unless the run ended meanwhile.
    std::function<void()> beginWhenLoaded(const RunPtr& run);
    void storeImage(const std::string& name, const QImage& image);
    // Prepares what the Next cue and the active deck will show: pages and pictures decoded, lyric
    // parts drawn, all on the decode worker, so that GO and a slide step only switch pictures.
    void decodeAhead();
    void decodeAhead(const std::string& name);
    // The standby picture's answers, decoded or drawn on the decode worker unless decoded already.
    void answerPicture(const std::string& name, std::function<void(std::optional<QImage>)> done);
    void answerDrawing(std::function<std::optional<QImage>()> draw, std::function<void(std::optional<QImage>)> done);

    // MARK: slides and decks (LiveEngineSlides.cpp)
    double slideDissolve(const QRVNLiveModel::SlidesCue& slides) const;
    const QRVNLiveModel::DeckInfo* deck(const Run& run) const;
    void showSlide(std::int64_t index, const RunPtr& run);
    void showSlide(std::int64_t index);
    // The slide asked for, as its page's lookup answered: up and counted, or said why not.
    void putSlide(const RunPtr& run, std::int64_t index, const PictureLookup& looked);
    void putSlide(const RunPtr& run, const QImage& picture);
    void moveSlide(std::int64_t offset);
    void showDeckSlide(const UUID& cueID, std::int64_t index);
    void showDeckBackground(const UUID& cueID);
    void applyDeckBackground(const QRVNLiveModel::CountdownBackdrop& backdrop, const RunPtr& run);
    RunPtr newestLiveRun(const UUID& cueID) const;
    RunPtr activeDeckRun() const;

    // MARK: backdrops and lyrics (LiveEngineBackdrops.cpp)
    void showBackdrop(const QRVNLiveModel::CountdownBackdrop& backdrop, const RunPtr& run);
    void loopBackdrop(const std::filesystem::path& file, const RunPtr& run, const UUID& token);
    struct LiveLyric {
        QRVNLiveModel::MadeSlide slide;
        std::vector<std::string> lines;
    };
    std::optional<LiveLyric> liveLyric(const Run& run) const;
    std::optional<LiveLyric> liveLyric(const QRVNLiveModel::Cue& cue, std::int64_t slideIndex) const;
    // One part of a lyric slide cut for a line limit: the slide that shows it and its cache key.
    struct LyricPart {
        std::string key;
        QRVNLiveModel::MadeSlide slide;
        std::optional<std::string> backgroundFile;
    };
    // Every part of the lyric slide for the limit; none when the slide fits the limit whole.
    std::vector<LyricPart> lyricParts(const UUID& cueID, const LiveLyric& lyric, std::int64_t limit) const;
    std::pair<std::optional<UUID>, LyricPartPictures> lyricPartPictures();
    void storeLyricPicture(const std::string& key, const QImage& picture);
    // Draws every lyric part of the slide on the decode worker (for every limit the outputs use).
    void drawLyricsAhead(const QRVNLiveModel::Cue& cue, std::int64_t slideIndex);

    // MARK: timer and messages (LiveEngineTimer.cpp)
    void updateAudienceTimer();
    void sendMessage(const std::string& text, QRVNLiveModel::MessageTarget target, std::optional<double> duration,
                     std::optional<UUID> runID);
    void clearMessage(QRVNLiveModel::MessageTarget target);

    // MARK: panic and safe slide (LiveEnginePanic.cpp)
    void panic();
    // The end of a panic fade: stops what the first press faded.
    void settlePanic();
    void stopEverything(double fade);
    void setHolding(bool on);

    QRVNSupport::Executor& executor_;
    const QRVNSupport::WallClock& wallClock_;
    const QRVNSupport::Calendar& calendar_;
    std::shared_ptr<MediaFactory> media_;
    std::shared_ptr<StreamRemote> streamRemote_;
    std::shared_ptr<NetworkInputFactory> network_;

    QRVNLiveModel::EngineState state_;
    QRVNLiveModel::Show show_;
    QRVNLiveModel::ShowPackage package_;
    QRVNShowStage::OutputScene audienceScene_;
    std::map<UUID, LayerKind> audienceLayerKinds_;
    LayerRoutes audienceLayerRoutes_;
    VideoPlayerMap surfaces_;
    std::set<UUID> keptSurfaces_; // released surfaces whose frame was still on screen
    double meterLevel_ = 0;
    std::shared_ptr<OutputManaging> outputs_;
    bool controlsMusicApps_ = false;

    QRVNShowStage::VisualStack stack_;
    std::map<UUID, RunPtr> runs_;
    std::vector<UUID> runOrder_;
    std::map<UUID, UUID> afterFinish_;
    std::vector<UUID> heldFollowers_;
    std::map<UUID, std::set<std::string>> visualRoutes_;
    std::map<UUID, std::set<std::string>> supersededDestinations_;
    std::optional<EngineTask> tickTask_;
    std::int64_t tickCount_ = 0;
    std::optional<QRVNSupport::MonotonicTime> lastGo_;
    std::optional<QRVNLiveModel::GoOutcome> goOutcome_;
    // The disabled Next cue a GO already noted in the history, so pressing again writes no more.
    std::optional<UUID> notedDisabledNext_;
    std::unique_ptr<TimerRun> timer_;
    std::map<QRVNLiveModel::MessageTarget, EngineTask> messageTasks_;
    std::map<std::string, QImage> imageCache_;
    std::int64_t imageCacheBytes_ = 0;
    std::set<std::string> decoding_;
    // Pictures a worker read from inside Media: the stage screen is given their paths, which the
    // main thread never looks up itself.
    std::set<std::string> foundInMedia_;
    std::map<std::string, std::vector<std::function<void()>>> pictureWaiters_;
    // The picture landing now (null when unreadable) and whether its file was looked at, while
    // its waiters run.
    struct Landing {
        QImage image;
        std::optional<QRVNSupport::FileRefusal> notLookedAt;
        std::optional<std::string> tooLarge;
        int error = 0;
    };
    std::map<std::string, Landing> landing_;
    bool redrawTimer_ = false;
    std::map<UUID, QRVNSupport::WallTime> sectionStarts_;
    std::vector<QRVNLiveModel::HistoryEntry> history_;
    std::optional<EngineTask> panicTask_;
    std::optional<QRVNSupport::MonotonicTime> panicWindowEnd_;
    std::optional<UUID> activeDeckRunID_;
    std::map<std::string, QRVNShowStage::StillImageRef> lyricPictures_;
    std::set<std::string> drawingLyrics_;
    // The lyric parts the last preparation asked for: kept when the cache makes room.
    std::set<std::string> wantedLyrics_;
    std::string lastAudienceTimerText_;
    std::string lastAudienceTimerTitle_;
    std::map<StreamApp, EngineTask> streamFades_;
    std::set<UUID> dippers_;
    std::map<UUID, EngineTask> videoRamps_;
    std::map<UUID, UUID> videoRampTokens_;
    // Renders built-in backdrop loops (made on first use); the engine's end cancels what it
    // renders, which stops within a frame, and waits for it at most the teardown limit: a render
    // stuck in a write is left to end on its own and hands nothing back.
    struct LoopWorker {
        explicit LoopWorker(QObject* engine) : back(engine) {}
        QRVNSupport::CancellationSource cancel;
        QRVNShowStage::ReturnPath back;
        std::unique_ptr<QRVNSupport::SerialQueue> queue;
        ~LoopWorker() {
            cancel.cancel();
            back.close();
            queue.reset();
        }
    };
    LoopWorker loops_{this};
    // What the panic's settle may stop: what the first press faded.
    struct PanicFaded {
        std::set<UUID> runs;
        std::set<UUID> surfaces;
        std::set<UUID> layers;
        bool stageMessage = false;
        bool audienceMessage = false;
        bool holding = false;
    };
    std::optional<PanicFaded> panicFaded_;
    bool shutDown_ = false;
    std::unique_ptr<QRVNSupport::SerialQueue> decoder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // MARK: prepared cues (LiveEnginePrepare.cpp)
    void schedulePrepare();
    void prepareAhead();
    std::vector<const QRVNLiveModel::Cue*> cuesToPrepare() const;
    // The file and sound device a video or sound cue plays with; none for other cues.
    std::optional<std::pair<std::filesystem::path, std::optional<std::string>>> preparation(
        const QRVNLiveModel::Cue& cue) const;
    void prepareCue(const QRVNLiveModel::Cue& cue, std::filesystem::path file, std::optional<std::string> device);
    // Opens the preparation's file once it was found.
    void prepareFile(const std::shared_ptr<PreparedCue>& entry);
    static void releasePrepared(PreparedCue& prepared);
    // The preparation of the run's cue when it was made for what the run plays; it leaves the table.
    std::shared_ptr<PreparedCue> takePrepared(const Run& run, const std::filesystem::path& file,
                                              const std::optional<std::string>& device);
    // Sets a sound player up for the cue; GO plays what it returns.
    AudioPlayback cueSound(const std::shared_ptr<SoundPlayer>& player, const QRVNLiveModel::AudioCue& audio,
                           const std::filesystem::path& file, const std::optional<std::string>& device) const;
    std::map<UUID, std::shared_ptr<PreparedCue>> prepared_;
    std::optional<UUID> selectedCueID_;
    bool preparePosted_ = false;

    // MARK: music applications, sound hand-offs and playlists (LiveEngineMusic.cpp,
    // LiveEngineLevels.cpp, LiveEnginePlaylists.cpp)
public:
    // Shuffled playlists draw from this source; a seed makes a shuffle repeatable.
    void seedPlaylistShuffle(std::uint64_t seed) { playlistRandom_.seed(seed); }

private:
    // A music application's volume while the music is dipped: a quarter, halves away from zero.
    static std::int64_t dippedStreamLevel(std::int64_t level);
    // The application level of a music-application cue; none for other kinds.
    static std::optional<std::int64_t> streamCueLevel(const QRVNLiveModel::Cue& cue);
    std::int64_t wantedStreamLevel(std::int64_t level) const;
    std::int64_t currentStreamLevel(const Run& run) const;
    static double handOffFade(const QRVNLiveModel::Cue& cue, double fadeIn);
    void setStreamLevel(std::int64_t level, const RunPtr& run);
    void applyMusicRule(const RunPtr& run, const QRVNLiveModel::VideoCue& video);
    void handOffMusic(const RunPtr& run, double fadeIn);
    void handOffVideoSound(const RunPtr& run, double fadeIn);

    void takeStreamApp(const RunPtr& run, StreamApp app);
    void startSong(const RunPtr& run, StreamApp app, const QRVNLiveModel::StreamTrackCue& track);
    void startStreamPlaylist(const RunPtr& run, const QRVNLiveModel::StreamPlaylistCue& playlist);
    void scheduleStreamStop(const RunPtr& run, const QRVNLiveModel::StreamTrackCue& track, double elapsed);
    void fadeOutStream(StreamApp app, std::int64_t from, double over, std::int64_t restoreTo);
    // The application's side of a stop or a panic.
    void stopStream(const RunPtr& run, double fade);
    void pollStreams();
    // The application's status, or none when it has not answered within the seconds.
    void readStreamStatus(StreamApp app, double limit, std::function<void(std::optional<StreamStatus>)> answer);

    std::vector<UUID> playingOrder(const QRVNLiveModel::PlaylistCue& playlist, std::optional<UUID> avoidingFirst);
    void reorderPlaylist(const RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist);
    void advancePlaylist(const RunPtr& run, double fade);

    std::mt19937_64 playlistRandom_{std::random_device{}()};

    // MARK: cue kinds: video files, loops, cue groups, network inputs, live edits, music stops
public:
    // Brings what runs in line with an edited show (edits, undo, redo), without restarting
    // anything; `touched` is accepted and not consulted: every running cue is compared itself.
    void apply(QRVNLiveModel::Show show, const std::set<UUID>& touched);
    // For tests: the group in playback, the sound tails of ended network inputs, video ramps.
    const GroupPlayback* playbackGroup() const { return playbackGroup_.get(); }
    std::size_t networkSoundTailCount() const { return ndiAudioTails_.size(); }
    bool isRampingVideo(const UUID& surfaceID) const { return videoRamps_.contains(surfaceID); }

    static constexpr double videoRampStep = 0.033;
    static constexpr double networkPollSeconds = 0.033;
    static constexpr double networkTailSeconds = 0.016;
    static constexpr std::size_t networkFramesPerPass = 16;
    static constexpr double groupAdvanceDelay = 0.02;

private:
    // Video files (LiveEngineVideo.cpp).
    void startVideo(const RunPtr& run, const std::shared_ptr<VideoPlayer>& surface, const QRVNLiveModel::VideoCue& video,
                    bool crossfadesLoop);
    void installVideoEnd(const RunPtr& run, const std::shared_ptr<VideoPlayer>& surface);
    // The file is open: the run's length and sound follow it; the picture is not shown yet.
    void videoLoaded(const RunPtr& run, const QRVNLiveModel::VideoCue& video, const VideoSurfaceInfo& info);
    void addSurface(const std::shared_ptr<VideoPlayer>& surface);

    // Looping media (LiveEngineLoops.cpp).
    static double loopCrossfade(double length);
    void crossfadeVideoLoop(const RunPtr& run, const std::filesystem::path& url);
    void crossfadeAudioLoop(const RunPtr& run, const std::filesystem::path& url);
    void videoLoopCycle(std::weak_ptr<Run> run, std::filesystem::path url, EngineTask keeper);
    void audioLoopCycle(std::weak_ptr<Run> run, std::filesystem::path url, EngineTask keeper);
    void openSoundLoopCopy(const RunPtr& run, const std::filesystem::path& url);
    bool keepsLooping(const Run& run, QRVNLiveModel::CueKind::Case kind) const;
    void armLoopKeeper(const RunPtr& run, const EngineTask& keeper, double seconds,
                       std::function<void(LiveEngine&, const RunPtr&)> body);
    void waitWhilePaused(const RunPtr& run, const std::filesystem::path& url, const EngineTask& keeper,
                         void (LiveEngine::*cycle)(std::weak_ptr<Run>, std::filesystem::path, EngineTask));

    // Cue groups (LiveEngineGroups.cpp).
    void playGroupStep(const std::shared_ptr<GroupPlayback>& playback, std::int64_t index);
    void advancePlaybackGroup(const std::shared_ptr<GroupPlayback>& playback, bool endingCurrentStep);
    void releaseHeldGroupStep();
    void tickPlaybackGroup();
    std::optional<QRVNLiveModel::Cue> cueAfter(const UUID& cueID) const;
    void startFiredRun(const RunPtr& run);

    // Network inputs (LiveEngineNetwork.cpp).
    struct NetworkSoundTail {
        std::shared_ptr<NetworkReceiver> receiver;
        std::shared_ptr<NetworkSoundPlayer> playback;
        double cueLevel = 0;
        std::optional<EngineTask> task;
        void stop();
    };
    void beginNetworkInput(const RunPtr& run, const QRVNLiveModel::VideoCue& video,
                           const QRVNLiveModel::NDISourceReference& source);
    void networkInputPass(const RunPtr& run, const std::shared_ptr<NetworkReceiver>& receiver,
                          const QRVNLiveModel::VideoCue& video);
    void endNetworkInput(Run& run, double fade);
    void feedNetworkTail(const UUID& runID, const std::shared_ptr<NetworkSoundTail>& tail);
    void stopNetworkTails();
    void fadeNetworkTails(double fade);

    // Live edits (LiveEngineEdits.cpp).
    void refreshSlideOnScreen(const RunPtr& run, const std::optional<std::string>& page, const std::optional<UUID>& slideID);

    std::shared_ptr<GroupPlayback> playbackGroup_;
    std::map<UUID, std::shared_ptr<NetworkSoundTail>> ndiAudioTails_;
};

} // namespace QRVNLiveEngine
