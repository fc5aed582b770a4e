/*
 * Wraps a LiveEngine and a MIDIControlCenter in the model's interfaces. For each show the factory
 * makes an output manager, gives it a way to make feed senders, builds the engine on it,
 * configures the outputs and puts both in an adapter. One media object serves the engines of all
 * shows a factory loads. Commands go down through the adapter, and state changes come back through
 * a single listener that shutdown clears.
 */
#include "QRVNLive/App/EngineWiring.hpp"

#include "QRVNLive/App/RailOutputs.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Media/VideoSurfaceError.hpp"
#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"
#include "QRVNLiveEngine/Playback/MediaFactory.hpp"

#include <QPointer>

namespace QRVNLive {

namespace {

using namespace QRVNLiveEngine;

// Video files stand here until the video player over VideoSurface lands: a cue that plays one
// fails with a sentence in the history instead of showing nothing silently.
class UnavailableVideo final : public VideoPlayer {
public:
    explicit UnavailableVideo(QRVNSupport::UUID id) : id_(id) {}
    const QRVNSupport::UUID& id() const override { return id_; }
    // Answers with the failure before returning, so a caller must be ready for done to run inside
    // this call.
    void prepare(double, std::function<void(const PrepareResult&)> done) override {
        done(VideoSurfaceError::loadFailed("video playback isn't available in this build"));
    }
    void play() override {}
    void pause() override {}
    // Nothing moves, but done is still called, at once, so a caller that waits for the seek goes
    // on.
    void seek(double, std::function<void()> done) override { done(); }
    double currentSeconds() const override { return 0; }
    bool isPlaying() const override { return false; }
    // Kept so that volume() reads back what was set; the second argument is ignored.
    void setVolume(double level, bool) override { volume_ = level; }
    double volume() const override { return volume_; }
    bool loops() const override { return loops_; }
    void setLoops(bool loops) override { loops_ = loops; }
    // The handler is dropped: nothing plays here, so no end is reported.
    void setOnEnd(std::function<void()>) override {}
    void setAudioOutputDeviceUID(std::optional<std::string>) override {}
    // A null image, which isNull() tells from a real frame.
    QImage currentFrame() const override { return {}; }

private:
    QRVNSupport::UUID id_;
    double volume_ = 1;
    bool loops_ = false;
};

class AppMedia final : public MediaFactory {
public:
    explicit AppMedia(QRVNSupport::Executor& executor) : frames_(executor) {}
    // The path is ignored, so the file isn't opened or checked here; a good file and a missing one
    // fail alike, in prepare.
    std::shared_ptr<VideoPlayer> makeVideo(const QRVNSupport::UUID& id, const std::filesystem::path&) override {
        return std::make_shared<UnavailableVideo>(id);
    }
    std::shared_ptr<SoundPlayer> openSound(const std::filesystem::path& file) override {
        return std::make_shared<SoundFilePlayer>(file);
    }
    void grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                   std::function<void(std::optional<QImage>)> done) override {
        frames_.grab(file, seconds, bounds, std::move(done));
    }

private:
    // One grabber takes the frame requests of all engines that share this object.
    FrameGrabber frames_;
};

// Owns one show's engine and passes calls to it. Unlike the engine's other calls, shutdown is
// guarded by a flag, because both the owner and the destructor may ask for it.
class LiveEngineAdapter final : public ShowEngine {
public:
    LiveEngineAdapter(std::unique_ptr<LiveEngine> engine, std::shared_ptr<OutputManager> outputs)
        : engine_(std::move(engine)), outputs_(std::move(outputs)), rail_(makeRailOutputs(*engine_, *outputs_)) {
        // The listener is looked up at each signal, not captured, so setting or clearing it takes
        // effect at the next change. The connection ends with the engine, which is its context.
        QObject::connect(engine_.get(), &LiveEngine::stateChanged, engine_.get(), [this] {
            if (listener_) {
                listener_();
            }
        });
    }
    // Covers an owner that lets go without calling shutdown. The listener is cleared first, so
    // changes signalled while the engine stops aren't passed on.
    ~LiveEngineAdapter() override {
        listener_ = nullptr;
        if (!shutDown_) {
            engine_->shutdown();
        }
    }
    void perform(const QRVNLiveModel::EngineCommand& command) override { engine_->perform(command); }
    // The engine reads its show at creation; taking edits while it plays comes with the engine's own
    // apply step.
    void apply(const QRVNLiveModel::Show&, const std::set<UUID>&) override {}
    void replacePackage(const QRVNLiveModel::ShowPackage& package) override { engine_->replacePackage(package); }
    void shutdown() override {
        listener_ = nullptr;
        if (!shutDown_) {
            // Set before the call, so a second shutdown that arrives from inside the engine's own
            // does nothing more.
            shutDown_ = true;
            engine_->shutdown();
        }
    }
    const QRVNLiveModel::EngineState& state() const override { return engine_->state(); }
    void setStateListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    // No check runs behind this adapter, so an empty list here doesn't mean that everything is
    // ready.
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return {}; }
    void note(const std::string& text) override { engine_->note(text); }
    void warn(const std::string& text) override { engine_->warn(text); }
    LiveOutputs* outputs() override { return rail_.get(); }

private:
    // rail_ is built from the two members above it, so they must stay declared first; in
    // destruction the rail goes before this object lets go of either.
    std::unique_ptr<LiveEngine> engine_;
    std::shared_ptr<OutputManager> outputs_;
    std::unique_ptr<LiveOutputs> rail_;
    std::function<void()> listener_;
    bool shutDown_ = false;
};

// Forwards to a center it shares with its maker and keeps no state of its own: settings and
// sources are references to what the center returns.
class CenterControl final : public MIDIControl {
public:
    explicit CenterControl(std::shared_ptr<MIDIControlCenter> center) : center_(std::move(center)) {}
    const QRVNLiveModel::MIDISettings& settings() const override { return center_->settings(); }
    const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const override { return center_->sources(); }
    // Each hook is moved into the center's own field and replaces the one before; an empty
    // function clears it. The hooks stay on the center after this object is gone, so what they
    // capture must live as long as the center may call them.
    void setHooks(std::function<void(const QRVNLiveModel::EngineCommand&)> perform, std::function<bool()> isAnythingPlaying,
                  std::function<void(const QRVNLiveModel::MIDISettings&)> save,
                  std::function<void(const std::string&)> note) override {
        center_->perform = std::move(perform);
        center_->isAnythingPlaying = std::move(isAnythingPlaying);
        center_->save = std::move(save);
        center_->note = std::move(note);
    }
    void start() override { center_->start(); }
    void stop() override { center_->stop(); }

private:
    std::shared_ptr<MIDIControlCenter> center_;
};

} // namespace

// The executor, clock and calendar are captured by reference and must outlive the factory and what
// it builds.
EngineFactory makeLiveEngineFactory(QRVNSupport::Executor& executor, const QRVNSupport::WallClock& wallClock,
                                    const QRVNSupport::Calendar& calendar) {
    // Made once, outside the lambda, and captured as a shared pointer, so loading another show
    // doesn't make another frame grabber.
    auto media = std::make_shared<AppMedia>(executor);
    return [&executor, &wallClock, &calendar, media](const QRVNLiveModel::Show& show,
                                                     const QRVNLiveModel::ShowPackage& package,
                                                     bool controlsMusicApps) -> std::shared_ptr<ShowEngine> {
        auto outputs = std::make_shared<OutputManager>(executor, OutputManager::Windows::open);
        outputs->setMakeFeedSender([&executor](const QRVNLiveModel::NetworkFeed& feed) -> std::shared_ptr<FeedSender> {
            return std::make_shared<NDIFeedSender>(feed, executor);
        });
        // The two nulls stand in the places of the music remote and the network inputs: engines
        // built here get neither.
        LiveEngineServices services{executor, wallClock, calendar, media, nullptr, nullptr};
        auto engine = std::make_unique<LiveEngine>(show, package, outputs, controlsMusicApps, services);
        // Comes after setMakeFeedSender, so that network feeds among the show's outputs can be
        // given their senders.
        outputs->configure(show.outputs);
        // The engine was handed a copy of the outputs pointer, so this one can be moved into the
        // adapter.
        return std::make_shared<LiveEngineAdapter>(std::move(engine), std::move(outputs));
    };
}

std::shared_ptr<MIDIControl> makeMIDIControl(std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center) {
    return std::make_shared<CenterControl>(std::move(center));
}

// Asks the class, not a manager, so the displays can be listed before any show is loaded.
std::vector<QRVNLiveModel::DisplayInfo> OutputDisplays::availableDisplays() const {
    return QRVNLiveEngine::OutputManager::availableDisplays();
}

} // namespace QRVNLive
