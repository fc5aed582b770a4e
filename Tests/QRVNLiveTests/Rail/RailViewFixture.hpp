/*
 * Lets a test drive the rail's widgets against an engine that does no work of its own: it records
 * commands and look-ups, and hands out the states, scenes and levels a test puts in. `open` writes
 * a show to a package file and has the model open it, which builds a RailEngine. `publish` then
 * stores a state there and calls the engine's listener. Widgets reach FakeOutputs through
 * `outputs()`, while tests read and change its public fields directly. The helpers act on the
 * newest engine, so `open` has to come first.
 */
#pragma once

// The app model on virtual time with an engine whose outputs the test drives: it records what the
// rail asks, feeds registered monitors, and answers picture look-ups when the test says so.

#include "AppModelFixture.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "RailFixture.hpp"

#include <QPointer>

#include <map>
#include <set>

namespace RailTesting {

// A scene of one amber still in the upper left over `background`: something to see in a monitor.
inline QRVNShowStage::OutputScene stillScene(QRVNShowStage::SceneColor background) {
    QRVNShowStage::OutputScene scene;
    scene.background = background;
    // RGB32 has no alpha, so the still covers what lies under it completely.
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(QColor(230, 180, 40));
    scene.layers.emplace_back(QRVNSupport::UUID::random(),
                              QRVNShowStage::SceneContent::still(
                                  QRVNShowStage::StillImage::make(QRVNSupport::UUID::random(), still)),
                              QRVNShowStage::SceneRect{0.1, 0.1, 0.4, 0.3}, QRVNShowStage::SceneScaling::fill, 1, 0, 0,
                              std::nullopt);
    return scene;
}

class FakeOutputs final : public QRVNLive::LiveOutputs {
public:
    void addMirror(QObject& owner, QRVNLive::SceneMirror& mirror) override {
        // Dead entries go first because the check below compares addresses: a new mirror built
        // where a dead one stood would otherwise be taken for a duplicate and get no scene.
        dropDead();
        for (const auto& entry : mirrors) {
            if (entry.mirror == &mirror) {
                return;
            }
        }
        mirrors.push_back({&owner, &mirror});
        // A new mirror gets the current scene at once, so a test can set `scene` before it builds
        // a panel and needs no `draw` for the first picture.
        mirror.apply(scene, surfaces);
    }
    // The engine's draw: every living mirror gets the program scene.
    void draw() {
        dropDead();
        for (auto& entry : mirrors) {
            entry.mirror->apply(scene, surfaces);
        }
    }
    void showProgramPreview() override { ++previews; }
    std::optional<OutputTestPattern> testPattern(const std::string& screenID) const override {
        const auto found = patterns.find(screenID);
        return found == patterns.end() ? std::nullopt : std::optional(found->second);
    }
    bool testWindowIsVisible(const std::string& screenID) const override { return testWindows.count(screenID) > 0; }
    void setTestWindowVisible(bool visible, const std::string& screenID) override {
        visible ? (void)testWindows.insert(screenID) : (void)testWindows.erase(screenID);
    }
    void identifyOutput(const std::string& screenID, double seconds) override { identified.emplace_back(screenID, seconds); }
    void setOutputTestPattern(std::optional<OutputTestPattern> pattern, const std::string& screenID) override {
        pattern ? (void)(patterns[screenID] = *pattern) : (void)patterns.erase(screenID);
    }
    // Nothing is answered here. The test calls `done` on a stored look-up when it likes, which
    // lets it answer late or out of order.
    void standbyImage(const UUID& cueID, std::function<void(std::optional<QImage>)> done) override {
        lookups.push_back({cueID, std::move(done)});
    }
    double meterLevel() const override { return level; }
    void onMeterLevelChanged(QObject& receiver, std::function<void()> changed) override {
        meterListeners.push_back({&receiver, std::move(changed)});
    }
    // Listeners are called directly, so a widget has followed the level by the time this returns.
    // Entries whose receiver has died are skipped, as their callbacks may hold pointers into it.
    void setLevel(double value) {
        level = value;
        for (auto& [receiver, changed] : meterListeners) {
            if (receiver) {
                changed();
            }
        }
    }
    // The engine draws the stage picture when it is asked for one that is out of date.
    QRVNShowStage::OutputScene stagePreviewScene() const override {
        // Counted in a const method, hence the mutable counter.
        ++stageAsks;
        return stage;
    }
    std::vector<SoundOutput> soundOutputs() const override { return sounds; }

    void onStageChanged(QObject& receiver, std::function<void()> changed) override {
        stageListeners.push_back({&receiver, std::move(changed)});
    }
    // The engine's stage picture lands.
    void drawStage(QRVNShowStage::OutputScene scene) {
        stage = std::move(scene);
        for (auto& [receiver, changed] : stageListeners) {
            if (receiver) {
                changed();
            }
        }
    }

    std::size_t livingMirrors() {
        dropDead();
        return mirrors.size();
    }

    struct Mirror {
        // Turns null when the owner is destroyed. The raw `mirror` beside it may be used only
        // while this is set, which is why `dropDead` runs before the list is walked.
        QPointer<QObject> owner;
        QRVNLive::SceneMirror* mirror;
    };
    struct Lookup {
        UUID cueID;
        std::function<void(std::optional<QImage>)> done;
    };
    std::vector<Mirror> mirrors;
    QRVNShowStage::OutputScene scene;
    QRVNShowStage::SurfaceMap surfaces;
    QRVNShowStage::OutputScene stage;
    std::map<std::string, OutputTestPattern> patterns;
    std::set<std::string> testWindows;
    std::vector<std::pair<std::string, double>> identified;
    std::vector<Lookup> lookups;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> meterListeners;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> stageListeners;
    std::vector<SoundOutput> sounds;
    double level = 0;
    int previews = 0;
    mutable int stageAsks = 0;

private:
    void dropDead() {
        std::erase_if(mirrors, [](const Mirror& entry) { return !entry.owner; });
    }
};

class RailEngine final : public QRVNLive::ShowEngine {
public:
    void perform(const EngineCommand& command) override {
        // Recorded before the hook runs, so a hook that publishes a new state already finds its
        // command in `performed`.
        performed.push_back(command);
        if (onPerform) {
            onPerform(command);
        }
    }
    void apply(const Show&, const std::set<UUID>&) override {}
    void replacePackage(const ShowPackage&) override {}
    void shutdown() override {}
    const EngineState& state() const override { return engineState; }
    void setStateListener(std::function<void()> newListener) override { listener = std::move(newListener); }
    std::vector<ReadyItem> readyItems() const override { return {}; }
    void note(const std::string&) override {}
    void warn(const std::string&) override {}
    QRVNLive::LiveOutputs* outputs() override { return &fakeOutputs; }

    void publish(EngineState state) {
        // The state is stored before the listener is called, since `state()` is where a listener
        // can read it.
        engineState = std::move(state);
        if (listener) {
            listener();
        }
    }

    EngineState engineState;
    std::vector<EngineCommand> performed;
    std::function<void(const EngineCommand&)> onPerform;
    std::function<void()> listener;
    FakeOutputs fakeOutputs;
};

class RailViewTest : public AppModelTesting::AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        // The shared pointer is kept here as well as handed to the model, so an engine and its
        // outputs outlive the model's use of them and can still be inspected after another show is
        // opened.
        services.makeEngine = [this](const Show&, const ShowPackage&, bool) {
            auto engine = std::make_shared<RailEngine>();
            railEngines.push_back(engine);
            return engine;
        };
    }

    void open(const Show& show) {
        // The counter gives each show of a test a file of its own: Rail1, Rail2 and so on.
        const auto url = folder / ("Rail" + std::to_string(++shows) + ".quorvane");
        ShowPackage::create(url, show);
        model->openShow(url);
        // The open show goes once its save landed, off the main thread.
        time.runUntilIdle();
    }
    // The newest engine. Before the first `open` the list is empty and `back()` has nothing to
    // return.
    RailEngine& rail() { return *railEngines.back(); }
    FakeOutputs& outputs() { return rail().fakeOutputs; }
    void publish(EngineState state) { rail().publish(std::move(state)); }
    std::vector<EngineCommand> performed() const { return railEngines.back()->performed; }

    std::vector<std::shared_ptr<RailEngine>> railEngines;
    int shows = 0;
};

} // namespace RailTesting
