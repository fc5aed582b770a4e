#pragma once

#include "QRVNLiveEngine/NDI/FeedSender.hpp"
#include "QRVNLiveEngine/Outputs/FramePacer.hpp"
#include "QRVNLiveEngine/Outputs/OutputManaging.hpp"
#include "QRVNLiveEngine/Outputs/RepeatingTimer.hpp"
#include "QRVNLiveEngine/Outputs/SceneSink.hpp"
#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNSupport/Executor.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QScreen;

namespace QRVNSupport {
class SerialQueue;
}

namespace QRVNLiveEngine {

class FeedRunner;
class NDISoundMix;
class OutputWindow;
class VideoSurface;

// Carries the show's pictures out of the engine: one frameless window per display that a
// logical screen names, the audience test window on request, the program preview and the
// in-app mirrors, each showing its screen's routed and filtered picture or, in its place, an
// identification card, a test pattern or the stage picture. Main thread only.
class OutputManager final : public QObject, public OutputManaging {
    Q_OBJECT
public:
    // `never` makes a manager that opens no window, test window or preview and works otherwise
    // the same: tests and capture mode use it.
    enum class Windows { open, never };

    // The executor runs the identification cards' time-outs; its clock drives every renderer.
    // Both must outlive the manager.
    OutputManager(QRVNSupport::Executor& executor, Windows windows, QObject* parent = nullptr);
    ~OutputManager() override;

    // Makes the sender of a network feed; may throw (its what() becomes the feed's error) or
    // return null. The application makes an NDIFeedSender.
    using FeedSenderFactory = std::function<std::shared_ptr<FeedSender>(const QRVNLiveModel::NetworkFeed&)>;

    // The display key standing for the audience test window instead of a physical display.
    static constexpr std::string_view testWindowID = "test-window";
    // The key a logical screen's display destination stores for this screen; none when Qt
    // reports neither maker, model, serial number nor connector name.
    static std::optional<std::string> displayKey(const QScreen& screen);
    // The connected displays that have a key, in Qt's order.
    static std::vector<QRVNLiveModel::DisplayInfo> availableDisplays();

    bool opensWindows() const { return opensWindows_; }
    const QRVNLiveModel::OutputSetup& setup() const { return setup_; }

    // OutputManaging
    void configure(const QRVNLiveModel::OutputSetup& setup) override;
    void apply(const QRVNShowStage::OutputScene& scene, const std::map<QRVNSupport::UUID, QRVNLiveModel::LayerKind>& kinds,
               const VideoPlayerMap& surfaces, const LayerRoutes& routes, const LyricPartPictures& lyricParts,
               const std::optional<QRVNSupport::UUID>& lyricLayerID) override;
    void updateStage(const QRVNLiveModel::ConfidenceState& confidence, const std::optional<QRVNLiveModel::TimerState>& timer,
                     const std::optional<std::string>& nextCueName, QRVNSupport::WallTime date) override;
    QRVNShowStage::OutputScene programScene() const override;
    std::optional<std::string> programOutputID() const override;
    std::string programOutputName() const override;
    std::optional<std::string> programOutputSelection() const override { return programOutputSelection_; }
    void setProgramOutputSelection(std::optional<std::string> outputID) override;
    std::vector<QRVNLiveModel::OutputHealth> health() const override { return health_; }
    void setOnHealthChange(HealthHandler handler) override { onHealthChange_ = std::move(handler); }
    void identify(const std::string& screenID, double seconds) override;
    void setTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern, const std::string& screenID) override;
    void clearDiagnostics() override;
    void closeAll() override;

    // The picture of one logical screen: its override, else its live picture by role and look.
    QRVNShowStage::OutputScene previewScene(const std::string& screenID) const;
    // The scene with only the layers that have no route or whose route names the destination.
    static QRVNShowStage::OutputScene routedScene(const QRVNShowStage::OutputScene& scene, const LayerRoutes& routes,
                                                  std::string_view destinationID);
    // The scene with only the layers of the shown kinds; a layer of no known kind always stays.
    static QRVNShowStage::OutputScene sceneShowing(const QRVNShowStage::OutputScene& scene,
                                                   const std::map<QRVNSupport::UUID, QRVNLiveModel::LayerKind>& kinds,
                                                   const QRVNLiveModel::LayerSet& showing);

    // Mirrors receive the program scene on every apply, first at once. `sink` must be a QObject.
    void addMirror(SceneSink& sink);
    void removeMirror(SceneSink& sink);
    // Opens the program preview window, or brings the open one forward.
    void showProgramPreview();
    OutputWindow* programPreviewWindow() const { return programPreview_; }

    std::optional<QRVNLiveModel::OutputTestPattern> testPattern(const std::string& screenID) const;
    const std::set<std::string>& requestedTestWindowIDs() const { return requestedTestWindowIDs_; }
    bool testWindowIsVisible(const std::string& screenID) const;
    void setTestWindowVisible(bool visible, const std::string& screenID);
    // The stage picture as last drawn. One that is out of date is drawn on the stage worker, and
    // stageChanged() says when it lands; the main thread never draws it.
    QRVNShowStage::OutputScene stagePreviewScene() const;
    // For tests: waits until every stage picture asked for is drawn; each lands on a later turn
    // of the event loop.
    void drainStageDrawing();

    // The open output window of a logical screen (display or test window), or null.
    OutputWindow* window(const std::string& screenID) const;
    std::vector<OutputWindow*> windows() const;

    // What the last rebuild found for each screen sent to a display or the test window, in the
    // order of the effective screens; the health entries are built from it.
    struct DisplayClaim {
        std::string screenID;
        std::string displayKey;
        bool isAvailable = false;  // the test window, or a connected display with that key
        bool isFirstClaim = false; // no earlier screen named the same key
        bool wantsWindow = false;  // a window is (or would be) open for it
    };
    const std::vector<DisplayClaim>& displayClaims() const { return displayClaims_; }

    // Set once, before the first configure.
    void setMakeFeedSender(FeedSenderFactory factory) { makeFeedSender_ = std::move(factory); }
    // How feeds pace their pictures and sound: on threads of their own unless told otherwise
    // (tests on virtual time pace them on the executor). Set once, before the first configure.
    void setFeedPacing(FramePacing pacing) { feedPacing_ = pacing; }
    FramePacing feedPacing() const { return feedPacing_; }
    // The scene a network feed shows now: its screen's identification or test pattern, else its
    // source's picture (the audience routed by its screen or its own id, the stage, a screen).
    QRVNShowStage::OutputScene feedScene(const QRVNLiveModel::NetworkFeed& feed) const;
    // The health entries of the screens that send to a network feed, in screen order.
    std::vector<QRVNLiveModel::OutputHealth> feedHealth() const;

    // The running feeds by feed id, and why a feed last failed to start.
    const std::map<QRVNSupport::UUID, std::shared_ptr<FeedRunner>>& feedRunners() const { return feedRunners_; }
    const std::map<QRVNSupport::UUID, std::string>& feedErrors() const { return feedErrors_; }
    // Retired senders that have not yet reported that they closed.
    std::size_t closingFeedCount() const { return closingFeedTokens_.size(); }
    // The mix of every tapped video's sound that feeds with sound carry.
    const std::shared_ptr<NDISoundMix>& soundMix() const { return soundMix_; }
    std::size_t tappedSurfaceCount() const { return tappedSurfaces_.size(); }
    bool isSoundTimerRunning() const { return soundTimer_ != nullptr; }
    bool isHealthTimerRunning() const { return healthTimer_ != nullptr; }

signals:
    // A newly drawn stage picture is in stagePreviewScene() and on every stage output.
    void stageChanged();

private:
    struct StageSnapshot {
        QRVNLiveModel::ConfidenceState confidence;
        std::optional<QRVNLiveModel::TimerState> timer;
        std::optional<std::string> nextCueName;
        std::int64_t second = 0;
        friend bool operator==(const StageSnapshot&, const StageSnapshot&) = default;
    };
    struct Mirror {
        QPointer<QObject> object;
        SceneSink* sink = nullptr;
    };
    struct Identification {
        QRVNSupport::Executor::TimerID timer = 0;
        std::uint64_t token = 0;
    };

    void rebuild();
    void scheduleRebuild();
    void watchScreen(QScreen* screen);
    void hideWindowsOn(QScreen* screen);
    void install(OutputWindow* window, const std::string& screenID);
    void openTestWindow(const std::string& screenID);
    void releaseWindow(OutputWindow* window);
    void refreshPictures();
    void cancelIdentification(const std::string& screenID);

    const QRVNLiveModel::LogicalScreen* effectiveScreen(std::string_view screenID) const;
    QRVNShowStage::OutputScene picture(const QRVNLiveModel::LogicalScreen& screen) const;
    QRVNShowStage::OutputScene withLyricPart(QRVNShowStage::OutputScene scene, std::optional<std::int64_t> limit) const;
    // Some screen or feed shows the stage picture.
    bool showsStage() const;
    // Asks the worker for the stage picture of the latest inputs unless it is drawn or asked for.
    void requestStage() const;
    void stageDrawn(const StageSnapshot& snapshot, std::optional<QImage> image);

    std::vector<QRVNLiveModel::OutputHealth> screenHealth() const;
    std::vector<QRVNLiveModel::OutputHealth> rebuildFeeds();
    void applyToFeeds();
    void retireFeed(FeedRunner& runner);
    void retireFeeds();
    void updateSoundTaps();
    void updateSoundSenders();
    void sendSound();
    void startHealthTimer();
    void stopHealthTimer();
    void updateHealth(std::vector<QRVNLiveModel::OutputHealth> health);

    QRVNSupport::Executor& executor_;
    const bool opensWindows_;

    std::map<std::string, QPointer<OutputWindow>> windows_;
    std::map<std::string, std::string> windowDisplayIDs_;
    std::set<std::string> requestedTestWindowIDs_;
    QPointer<OutputWindow> programPreview_;
    std::vector<DisplayClaim> displayClaims_;
    bool rebuildPending_ = false;

    QRVNLiveModel::OutputSetup setup_;
    std::vector<QRVNLiveModel::LogicalScreen> screens_;
    std::vector<QRVNLiveModel::NetworkFeed> feeds_;
    bool feedsAreActive_ = true; // false from closeAll to the next configure

    QRVNShowStage::OutputScene lastScene_;
    VideoPlayerMap lastSurfaces_;
    QRVNShowStage::SurfaceMap lastFrameSources_; // lastSurfaces_ as the renderers take them
    std::map<QRVNSupport::UUID, QRVNLiveModel::LayerKind> lastKinds_;
    LayerRoutes lastRoutes_;
    LyricPartPictures lastLyricParts_;
    std::optional<QRVNSupport::UUID> lastLyricLayerID_;

    std::vector<Mirror> mirrors_;

    // The stage picture is asked for on demand, also from const readers of a screen's picture,
    // and drawn on the stage worker from a copy of its inputs.
    QRVNShowStage::OutputScene stageScene_;
    std::optional<StageSnapshot> stageSnapshot_;
    std::optional<StageSnapshot> renderedStageSnapshot_;
    mutable std::optional<StageSnapshot> requestedStageSnapshot_;
    // Bumped with each request, so the worker skips a picture a newer request has superseded.
    std::shared_ptr<std::atomic<std::uint64_t>> stageRequest_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    // Open while the manager lives: the stage worker hands a drawing back only under its lock,
    // since teardown does not wait long for the worker.
    struct StageHandOver {
        std::mutex mutex;
        bool open = true;
    };
    std::shared_ptr<StageHandOver> stageHandOver_ = std::make_shared<StageHandOver>();
    std::unique_ptr<QRVNSupport::SerialQueue> stageWorker_;
    const QRVNSupport::UUID stageLayerID_;

    std::map<std::string, QRVNLiveModel::OutputTestPattern> testPatterns_;
    std::map<std::string, QRVNShowStage::OutputScene> overrides_;
    std::map<std::string, Identification> identifications_;
    std::uint64_t nextIdentificationToken_ = 0;

    std::optional<std::string> programOutputSelection_;
    std::vector<QRVNLiveModel::OutputHealth> health_;
    HealthHandler onHealthChange_;
    std::unique_ptr<RepeatingTimer> healthTimer_;

    FeedSenderFactory makeFeedSender_;
    FramePacing feedPacing_ = FramePacing::ownThread;
    std::map<QRVNSupport::UUID, std::shared_ptr<FeedRunner>> feedRunners_;
    std::set<QRVNSupport::UUID> closingFeedTokens_; // one per retired sender still closing
    std::map<QRVNSupport::UUID, std::string> feedErrors_;

    // Held by the video sound taps' sinks too, which may push after the manager is gone.
    std::shared_ptr<NDISoundMix> soundMix_;
    std::unique_ptr<FramePacer> soundTimer_;
    // The senders of the running feeds with sound, read by the sound pacer under the lock, so
    // that once a sender is taken off the list no block reaches it any more.
    std::mutex soundSendersLock_;
    std::vector<std::shared_ptr<FeedSender>> soundSenders_;
    std::map<QRVNSupport::UUID, std::weak_ptr<VideoSurface>> tappedSurfaces_;
};

} // namespace QRVNLiveEngine
