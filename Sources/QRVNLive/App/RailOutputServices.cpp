/*
 * Carries the operator rail's calls to the live engine and the output manager, and lists and names
 * sound devices for it. Most calls go straight through, but a mirror takes a longer path: it is
 * wrapped in a sink that belongs to the mirror's owner, the output manager gets that sink, and
 * each scene applied to it reaches the mirror with its surfaces turned into frame sources. The
 * outputs remember their sinks weakly, so a mirror whose sink still lives isn't added twice.
 */
#include "QRVNLive/App/RailOutputServices.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Outputs/FrameReaders.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Outputs/SceneSink.hpp"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>

namespace QRVNLive {
namespace {

using namespace QRVNLiveEngine;

// Hands the output manager's scenes to a rail mirror, with frame sources its worker may read; a
// child of the mirror's own object, so it goes with it and the output manager's weak reference
// empties. A player only the main thread may read (a stand-in) is sampled here as often as the
// monitor draws.
class MirrorSink final : public QObject, public SceneSink {
public:
    MirrorSink(QObject& owner, SceneMirror& mirror)
        : QObject(&owner), mirror_(mirror), sampling_(new QTimer(this)) {
        // One sample every 33 ms, about 30 a second. The timer isn't started here: only a scene
        // that needs main-thread sampling starts it.
        sampling_->setInterval(33);
        connect(sampling_, &QTimer::timeout, this, [this] { sources_.sample(); });
    }
    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) override {
        mirror_.apply(scene, sources_.readable(surfaces));
        // Decided again for each scene, after its sources were made, so the timer stops once a
        // scene needs no main-thread reading. Calling start on a running timer begins its interval
        // anew.
        if (sources_.readsMainThread())
            sampling_->start();
        else
            sampling_->stop();
    }

private:
    SceneMirror& mirror_;
    FrameReaders sources_;
    QTimer* sampling_;
};

class EngineRailOutputs final : public LiveOutputs {
public:
    EngineRailOutputs(LiveEngine& engine, OutputManager& outputs) : engine_(engine), outputs_(outputs) {}

    void addMirror(QObject& owner, SceneMirror& mirror) override {
        // Entries whose sink went with its owner are dropped first. The map is keyed by address,
        // and a new mirror made at a freed one's address would otherwise be taken for one already
        // added.
        std::erase_if(sinks_, [](const auto& entry) { return !entry.second; });
        if (sinks_.count(&mirror)) {
            return;
        }
        // The owner deletes the sink as its child; the map's pointer only watches it and turns
        // null then.
        auto* sink = new MirrorSink(owner, mirror);
        sinks_[&mirror] = sink;
        outputs_.addMirror(*sink);
    }
    void showProgramPreview() override { outputs_.showProgramPreview(); }
    std::optional<QRVNLiveModel::OutputTestPattern> testPattern(const std::string& screenID) const override {
        return outputs_.testPattern(screenID);
    }
    bool testWindowIsVisible(const std::string& screenID) const override { return outputs_.testWindowIsVisible(screenID); }
    void setTestWindowVisible(bool visible, const std::string& screenID) override {
        outputs_.setTestWindowVisible(visible, screenID);
    }
    void identifyOutput(const std::string& screenID, double seconds) override { engine_.identifyOutput(screenID, seconds); }
    void setOutputTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern, const std::string& screenID) override {
        engine_.setOutputTestPattern(pattern, screenID);
    }
    void standbyImage(const QRVNSupport::UUID& cueID, std::function<void(std::optional<QImage>)> done) override {
        engine_.standbyImage(cueID, std::move(done));
    }
    double meterLevel() const override { return engine_.meterLevel(); }
    void onMeterLevelChanged(QObject& receiver, std::function<void()> changed) override {
        // The receiver is the connection's context: the callback runs in the receiver's thread,
        // and the connection ends when the receiver is destroyed, so nothing has to be
        // disconnected by hand.
        QObject::connect(&engine_, &LiveEngine::meterLevelChanged, &receiver, std::move(changed));
    }
    QRVNShowStage::OutputScene stagePreviewScene() const override { return outputs_.stagePreviewScene(); }
    void onStageChanged(QObject& receiver, std::function<void()> changed) override {
        QObject::connect(&outputs_, &OutputManager::stageChanged, &receiver, std::move(changed));
    }
    std::vector<SoundOutput> soundOutputs() const override {
        std::vector<SoundOutput> list;
        for (const AudioDevice& device : AudioDevices::outputs()) {
            list.push_back({device.id.toStdString(), device.name.toStdString()});
        }
        return list;
    }

private:
    LiveEngine& engine_;
    OutputManager& outputs_;
    std::map<SceneMirror*, QPointer<MirrorSink>> sinks_;
};

class DeviceNames final : public SoundOutputNames {
public:
    std::string name(const std::optional<std::string>& uid) const override {
        // No uid is passed on as no value, not as an empty string, so the device list can tell the
        // two apart.
        return AudioDevices::name(uid ? std::optional(QString::fromStdString(*uid)) : std::nullopt).toStdString();
    }
};

} // namespace

std::unique_ptr<LiveOutputs> makeRailOutputs(LiveEngine& engine, OutputManager& outputs) {
    return std::make_unique<EngineRailOutputs>(engine, outputs);
}

std::shared_ptr<SoundOutputNames> makeAudioDeviceNames() {
    return std::make_shared<DeviceNames>();
}

} // namespace QRVNLive
