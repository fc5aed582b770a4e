#pragma once

// The output manager and live extras of one show's engine, as the operator rail reaches them:
// the program monitors, the test windows and patterns, identification, the Next cue's picture
// and the output meter. Main thread only.

#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNShowStage/OutputScene.hpp"
#include "QRVNShowStage/VideoFrameSource.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace QRVNLive {

// A receiver of composed output scenes (a monitor view). Only QObjects implement it, so the
// outputs can hold it weakly. The frame sources handed with a scene may be read on any thread.
class SceneMirror {
public:
    virtual ~SceneMirror() = default;
    virtual void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) = 0;
};

class LiveOutputs {
public:
    static constexpr std::string_view testWindowID = "test-window";

    virtual ~LiveOutputs() = default;
    // Feeds the mirror the program scene at once and on every draw. A mirror already registered
    // is ignored; `owner` is the mirror's own QObject, held weakly, and a destroyed one is dropped.
    virtual void addMirror(QObject& owner, SceneMirror& mirror) = 0;
    virtual void showProgramPreview() = 0;
    virtual std::optional<QRVNLiveModel::OutputTestPattern> testPattern(const std::string& screenID) const = 0;
    virtual bool testWindowIsVisible(const std::string& screenID) const = 0;
    virtual void setTestWindowVisible(bool visible, const std::string& screenID) = 0;
    virtual void identifyOutput(const std::string& screenID, double seconds) = 0;
    virtual void setOutputTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern,
                                      const std::string& screenID) = 0;
    // The picture a cue will put up; `done` once, later, on the main thread.
    virtual void standbyImage(const QRVNSupport::UUID& cueID, std::function<void(std::optional<QImage>)> done) = 0;
    // The output level, 0 silent to 1 full scale; `changed` runs while `receiver` lives.
    virtual double meterLevel() const = 0;
    virtual void onMeterLevelChanged(QObject& receiver, std::function<void()> changed) = 0;
    // The stage picture as last drawn; asking for one that is out of date has it drawn off the
    // main thread, and `changed` runs, while `receiver` lives, whenever a new one is drawn.
    virtual QRVNShowStage::OutputScene stagePreviewScene() const = 0;
    virtual void onStageChanged(QObject& receiver, std::function<void()> changed) = 0;
    // The sound outputs connected now, by uid and name.
    struct SoundOutput {
        std::string uid;
        std::string name;
    };
    virtual std::vector<SoundOutput> soundOutputs() const { return {}; }
};

// The operator names of this computer's sound outputs.
class SoundOutputNames {
public:
    virtual ~SoundOutputNames() = default;
    // The device's name; "Missing device" for a uid no output has; for none the default
    // output's name and " (default)".
    virtual std::string name(const std::optional<std::string>& uid) const = 0;
};

std::shared_ptr<SoundOutputNames> makeStandInSoundOutputNames();

} // namespace QRVNLive
