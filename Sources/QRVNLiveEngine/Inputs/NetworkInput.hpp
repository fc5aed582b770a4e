#pragma once

#include "QRVNLiveEngine/NDI/NDIAudioFrame.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// A network input that cannot start, with the operator's sentence.
class NetworkInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NetworkInputPhase { connecting, connected, disconnected, stopped, failed };

struct NetworkInputStatus {
    NetworkInputPhase phase = NetworkInputPhase::connecting;
    std::string message; // a sentence for the operator
    friend bool operator==(const NetworkInputStatus&, const NetworkInputStatus&) = default;
};

struct NetworkVideoFrame {
    // BGRA premultiplied; may share the receiver's memory, so the engine deep-copies a picture
    // it keeps, once per sequence number.
    QImage picture;
    std::uint64_t sequence = 0; // grows with every picture, from 1
};

// Planar float sound as the NDI receiver hands it on.
using NetworkAudioFrame = NDIAudioFrame;

// The receiver of one NDI source. Its worker receives on its own queue; every call reads or
// changes its state under its lock, so the engine may call it on the main thread.
class NetworkReceiver {
public:
    virtual ~NetworkReceiver() = default;
    virtual NetworkInputStatus status() const = 0;
    virtual std::optional<NetworkVideoFrame> latestVideo() const = 0;
    // Removes up to `maxFrames` received sound frames, oldest first.
    virtual std::vector<NetworkAudioFrame> drainAudio(std::size_t maxFrames) = 0;
    // Ends reception; safe to call more than once.
    virtual void close() = 0;
};

// A player of received sound on one device. Main thread only.
class NetworkSoundPlayer {
public:
    virtual ~NetworkSoundPlayer() = default;
    // False when paused, stopped or refused (a refusal sets lastError).
    virtual bool append(const NetworkAudioFrame& frame) = 0;
    virtual std::optional<std::string> lastError() const = 0;
    virtual double volume() const = 0;
    virtual void setVolume(double level) = 0;
    virtual bool paused() const = 0;
    virtual void setPaused(bool paused) = 0;
    virtual bool isFadingOut() const = 0;
    // Ramps to silence over the seconds on the engine's executor, then stops.
    virtual void fadeOutAndStop(double seconds) = 0;
    virtual void stop() = 0;
    virtual void setDevice(std::optional<std::string> deviceUID) = 0;
};

// Where the engine gets its network inputs.
class NetworkInputFactory {
public:
    virtual ~NetworkInputFactory() = default;
    // Starts receiving at once; throws NetworkInputError with its sentence.
    virtual std::shared_ptr<NetworkReceiver> receiver(const QRVNLiveModel::NDISourceReference& source,
                                                      const std::string& receiverName) = 0;
    virtual std::shared_ptr<NetworkSoundPlayer> soundPlayer(std::optional<std::string> deviceUID, double volume) = 0;
};

} // namespace QRVNLiveEngine
