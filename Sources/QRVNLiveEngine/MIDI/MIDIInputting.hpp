#pragma once

#include "QRVNLiveModel/Control/MIDISourceInfo.hpp"
#include "QRVNLiveModel/Control/MIDIMessage.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

using QRVNLiveModel::MIDISourceInfo;

// What the MIDI control centre needs of its input, so that a stand-in can replace it. The owner
// sets the callbacks before start(); they are called on the main thread and hold the owner
// weakly. Main thread only.
class MIDIInputting {
public:
    using MessageHandler = std::function<void(const QRVNLiveModel::MIDIMessage&, const std::optional<MIDISourceInfo>&)>;
    using SourcesHandler = std::function<void(const std::vector<MIDISourceInfo>&)>;
    using StatusHandler = std::function<void()>;

    virtual ~MIDIInputting() = default;

    // Every message, with its source when it is a listed one.
    MessageHandler onMessage;
    // The new source list whenever it changed.
    SourcesHandler onSourcesChange;
    // Told when lastError() or the running state may have changed; a start that succeeds at once
    // does not call it, so the owner reads lastError() and sources() right after start().
    StatusHandler onStatusChange;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual const std::vector<MIDISourceInfo>& sources() const = 0;
    // The operator's sentence of the last failure to start; none while running.
    virtual const std::optional<std::string>& lastError() const = 0;
};

} // namespace QRVNLiveEngine
