/*
 * Carries MIDI messages from an input to engine commands and keeps the state shown beside them.
 * start() builds an input with the factory and points its callbacks at receive() and the setters.
 * receive() records what was heard, then either gives the message to learnFrom() or asks the
 * matcher which actions it fires and hands each command to the perform hook. The setters for
 * sources, error and learning store first and signal only on a real change, so a slot reads the
 * new value. Edits to the settings are signalled and then saved.
 */
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"

#include "QRVNLiveEngine/MIDI/ALSASequencer.hpp"
#include "QRVNLiveEngine/MIDI/MIDIInput.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"

#include <QPointer>

#include <utility>

namespace QRVNLiveEngine {

using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MIDIAction;
using QRVNLiveModel::MIDIActions;
using QRVNLiveModel::MIDIMatcher;
using QRVNLiveModel::MIDIMessage;
using QRVNLiveModel::MIDISettings;
using QRVNLiveModel::MIDITrigger;

namespace {

constexpr double stopAllFadeSeconds = 1.0;
constexpr std::string_view separator = " · ";

} // namespace

MIDIControlCenter::MIDIControlCenter(MIDISettings settings, InputFactory makeInput,
                                     const QRVNSupport::WallClock& wallClock, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), makeInput_(std::move(makeInput)), wallClock_(wallClock) {}

// Releases the input without calling stop(), so no sourcesChanged goes out during destruction.
MIDIControlCenter::~MIDIControlCenter() = default;

MIDIControlCenter::InputFactory MIDIControlCenter::systemInput(QRVNSupport::Executor& executor) {
    return [&executor]() -> std::shared_ptr<MIDIInputting> {
        // Each call wraps a new sequencer, so a start() after stop() shares no client or port with
        // the input before it.
        return MIDIInput::make(executor, std::make_shared<ALSASequencer>());
    };
}

void MIDIControlCenter::start() {
    if (input_ || !makeInput_)
        return;
    std::shared_ptr<MIDIInputting> input = makeInput_();
    // With no input made, input_ stays empty and a later start() asks the factory again.
    if (!input)
        return;
    // The callbacks are stored in the input and may outlast this object; the QPointer turns null
    // when it is destroyed.
    const QPointer<MIDIControlCenter> center(this);
    // A shared_ptr captured in the input's own callback would form a cycle, and the input would
    // never be freed.
    const std::weak_ptr<MIDIInputting> weakInput = input;
    input->onMessage = [center](const MIDIMessage& message, const std::optional<MIDISourceInfo>& source) {
        if (center)
            center->receive(message, source);
    };
    input->onSourcesChange = [center](const std::vector<MIDISourceInfo>& sources) {
        if (center)
            center->setSources(sources);
    };
    // A start that fails at once calls this from inside start(), before input_ is set, so it reads
    // through weakInput.
    input->onStatusChange = [center, weakInput] {
        if (!center)
            return;
        const auto current = weakInput.lock();
        center->setLastError(current ? current->lastError() : std::nullopt);
        center->setSources(current ? current->sources() : std::vector<MIDISourceInfo>{});
    };
    input->start();
    setLastError(input->lastError());
    setSources(input->sources());
    // Kept even when the start failed: the input's retries hold it only weakly, so dropping it
    // here would end them.
    input_ = std::move(input);
}

void MIDIControlCenter::stop() {
    // input_ is emptied first, so a start() from a slot that runs during stop() makes a new input
    // instead of returning early.
    if (const auto input = std::exchange(input_, nullptr))
        input->stop();
    setSources({});
}

void MIDIControlCenter::receive(const MIDIMessage& message, const std::optional<MIDISourceInfo>& source) {
    std::string heard = describe(message);
    if (source)
        heard += std::string(separator) + source->name;
    MIDIHeard next{std::move(heard), wallClock_.now()};
    // The time is part of the comparison, so the same note played again later still counts as a
    // change.
    if (lastHeard_ != next) {
        lastHeard_ = std::move(next);
        emit lastHeardChanged();
    }

    if (learning_) {
        // Passed by value: learnFrom() clears learning_ and still needs the action for its note.
        learnFrom(*learning_, message);
        return;
    }
    for (const MIDIAction action : matcher_.actions(message, settings_)) {
        // Asked per action, at the moment it fires.
        const bool playing = action == MIDIAction::pauseResume && isAnythingPlaying && isAnythingPlaying();
        const std::optional<EngineCommand> toPerform = command(action, playing);
        if (toPerform && perform)
            perform(*toPerform);
    }
}

void MIDIControlCenter::learnFrom(MIDIAction action, const MIDIMessage& message) {
    // Note-offs and released controllers are passed over; learning goes on.
    const std::optional<MIDITrigger> trigger = MIDIMatcher::learnableTrigger(message);
    if (!trigger)
        return;
    // The controller memory takes the press, so a controller held now fires only after a release
    // and a new press; nothing fires while learning.
    matcher_.actions(message, MIDISettings(false, {}));
    // Bound before learning ends, so a slot on learningChanged already finds the new trigger in
    // settings().
    settings_.bind(action, *trigger);
    emit settingsChanged();
    setLearning(std::nullopt);
    saveSettings();
    if (note)
        note("MIDI: " + std::string(MIDIActions::name(action)) + " is now " + trigger->description());
}

void MIDIControlCenter::setEnabled(bool enabled) {
    // Signals and saves even when the value is the same; nothing is compared here.
    settings_.isEnabled = enabled;
    emit settingsChanged();
    saveSettings();
}

void MIDIControlCenter::learn(MIDIAction action) {
    setLearning(action);
}

void MIDIControlCenter::cancelLearning() {
    setLearning(std::nullopt);
}

void MIDIControlCenter::unbind(MIDIAction action) {
    settings_.unbind(action);
    emit settingsChanged();
    saveSettings();
}

std::string MIDIControlCenter::describe(const MIDIMessage& message) {
    const std::string channel = std::string(separator) + "ch " + std::to_string(message.channel);
    switch (message.kind) {
    case MIDIMessage::Case::noteOn:
        return "Note " + MIDITrigger::noteName(message.number) + " on" + channel + std::string(separator) +
               "velocity " + std::to_string(message.value);
    case MIDIMessage::Case::noteOff:
        return "Note " + MIDITrigger::noteName(message.number) + " off" + channel;
    case MIDIMessage::Case::controlChange:
        return "CC " + std::to_string(message.number) + " = " + std::to_string(message.value) + channel;
    case MIDIMessage::Case::programChange:
        // Programs count from 0 in the message and from 1 for the operator: number 0 reads
        // "Program 1".
        return "Program " + std::to_string(message.number + 1) + channel;
    }
    return {};
}

std::optional<EngineCommand> MIDIControlCenter::command(MIDIAction action, bool anythingPlaying) {
    switch (action) {
    case MIDIAction::go:
        return EngineCommand::go();
    case MIDIAction::stopAll:
        return EngineCommand::clear(QRVNLiveModel::ClearTarget::everything, stopAllFadeSeconds);
    case MIDIAction::panic:
        return EngineCommand::panic();
    case MIDIAction::pauseResume:
        // One control toggles: it pauses everything while anything plays and otherwise resumes
        // everything.
        return anythingPlaying ? EngineCommand::pauseAll() : EngineCommand::resumeAll();
    }
    return std::nullopt;
}

void MIDIControlCenter::setSources(std::vector<MIDISourceInfo> sources) {
    if (sources_ == sources)
        return;
    sources_ = std::move(sources);
    emit sourcesChanged();
}

void MIDIControlCenter::setLastError(std::optional<std::string> error) {
    if (lastError_ == error)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

void MIDIControlCenter::setLearning(std::optional<MIDIAction> action) {
    if (learning_ == action)
        return;
    learning_ = action;
    emit learningChanged();
}

void MIDIControlCenter::saveSettings() {
    if (save)
        save(settings_);
}

} // namespace QRVNLiveEngine
