#pragma once

#include "QRVNLiveEngine/MIDI/MIDIInputting.hpp"
#include "QRVNLiveModel/Control/MIDISourceInfo.hpp"
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Control/MIDIMatcher.hpp"
#include "QRVNLiveModel/Control/MIDIMessage.hpp"
#include "QRVNLiveModel/Control/MIDISettings.hpp"
#include "QRVNSupport/Clock.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNSupport {
class Executor;
}

namespace QRVNLiveEngine {

using QRVNLiveModel::MIDISourceInfo;

// The last message heard, as the operator reads it, and when it came.
struct MIDIHeard {
    std::string message;
    QRVNSupport::WallTime time;
    friend bool operator==(const MIDIHeard&, const MIDIHeard&) = default;
};

// Turns MIDI messages into the show's four remote actions under the operator's bindings, learns
// a binding from the next control played, and shows the state of MIDI input. It knows nothing of
// the engine or of storage: its hooks carry commands out, ask whether anything plays, store the
// settings and add notes to the operator history; each does nothing until set. Main thread only.
class MIDIControlCenter final : public QObject {
    Q_OBJECT

public:
    using InputFactory = std::function<std::shared_ptr<MIDIInputting>()>;

    // Nothing touches MIDI before start(). The wall clock times what was heard and outlives the
    // centre.
    MIDIControlCenter(QRVNLiveModel::MIDISettings settings, InputFactory makeInput,
                      const QRVNSupport::WallClock& wallClock, QObject* parent = nullptr);
    ~MIDIControlCenter() override;

    // The application's input: the ALSA sequencer, delivering on `executor`, which outlives it.
    static InputFactory systemInput(QRVNSupport::Executor& executor);

    std::function<void(const QRVNLiveModel::EngineCommand&)> perform;
    std::function<bool()> isAnythingPlaying;
    std::function<void(const QRVNLiveModel::MIDISettings&)> save;
    std::function<void(const std::string&)> note;

    const QRVNLiveModel::MIDISettings& settings() const { return settings_; }
    const std::optional<QRVNLiveModel::MIDIAction>& learning() const { return learning_; }
    const std::vector<MIDISourceInfo>& sources() const { return sources_; }
    const std::optional<MIDIHeard>& lastHeard() const { return lastHeard_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    // Makes, wires and starts the input once; a second call does nothing.
    void start();
    // Stops and drops the input and empties the sources; a later start() makes a new input.
    void stop();
    // Every message the input hears, with its source when known.
    void receive(const QRVNLiveModel::MIDIMessage& message, const std::optional<MIDISourceInfo>& source);

    void setEnabled(bool enabled);
    // Waits for the next note-on, pressed controller or program change to bind to the action.
    void learn(QRVNLiveModel::MIDIAction action);
    void cancelLearning();
    void unbind(QRVNLiveModel::MIDIAction action);

    // "Note C3 on · ch 1 · velocity 100", "Note C3 off · ch 1", "CC 7 = 127 · ch 2", "Program 1 · ch 3".
    static std::string describe(const QRVNLiveModel::MIDIMessage& message);
    // None only for an action this build does not know.
    static std::optional<QRVNLiveModel::EngineCommand> command(QRVNLiveModel::MIDIAction action, bool anythingPlaying);

signals:
    // Emitted when a field changes; settingsChanged on every change in place.
    void settingsChanged();
    void learningChanged();
    void sourcesChanged();
    void lastHeardChanged();
    void lastErrorChanged();

private:
    void setSources(std::vector<MIDISourceInfo> sources);
    void setLastError(std::optional<std::string> error);
    void setLearning(std::optional<QRVNLiveModel::MIDIAction> action);
    void saveSettings();
    void learnFrom(QRVNLiveModel::MIDIAction action, const QRVNLiveModel::MIDIMessage& message);

    QRVNLiveModel::MIDISettings settings_;
    std::optional<QRVNLiveModel::MIDIAction> learning_;
    std::vector<MIDISourceInfo> sources_;
    std::optional<MIDIHeard> lastHeard_;
    std::optional<std::string> lastError_;
    QRVNLiveModel::MIDIMatcher matcher_;
    std::shared_ptr<MIDIInputting> input_;
    InputFactory makeInput_;
    const QRVNSupport::WallClock& wallClock_;
};

} // namespace QRVNLiveEngine
