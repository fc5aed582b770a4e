#pragma once

#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"

#include <QString>

#include <memory>
#include <optional>

class QThread;

namespace QRVNLiveEngine {

// Our own mixer in front of the sound server: every source names an output device by UID
// (absent or "system": the default output); all sources of one device are summed into one
// playback stream on the `SoundServerConnection`, opened while the device has sources. The
// streams live on the mixer's own thread, so a busy main thread never starves the sound. A
// device (or the whole server) that disappears closes its stream and marks its sources
// unavailable; when it returns, the stream opens again and the sources play on.
class AudioOutputMixer : public std::enable_shared_from_this<AudioOutputMixer> {
public:
    // The device buffer: sound reaches the speakers about this long after the mixer takes it.
    static constexpr double outputLatencySeconds = 0.1;
    // How far ahead of its time a source should write: the device buffer plus a margin that
    // keeps the mixer from running dry between two writes. Sound written this early plays on time.
    static constexpr double sourceLeadSeconds = outputLatencySeconds + 0.06;

    AudioOutputMixer();
    ~AudioOutputMixer();
    AudioOutputMixer(const AudioOutputMixer&) = delete;
    AudioOutputMixer& operator=(const AudioOutputMixer&) = delete;

    // The application's mixer, made on first use (main thread, with a QCoreApplication), or again
    // when the last could get no thread; it closes its sinks when the application object goes away.
    static std::shared_ptr<AudioOutputMixer> shared();
    // False when no thread could be had for it: then it plays nothing.
    bool isStarted() const { return started_; }

    // Any thread.
    std::shared_ptr<AudioMixerSource> addSource(const std::optional<QString>& deviceUID);
    void setDevice(const std::shared_ptr<AudioMixerSource>& source, const std::optional<QString>& deviceUID);
    void removeSource(const std::shared_ptr<AudioMixerSource>& source);
    // Number of device sinks now open and playing (for diagnostics and tests).
    int openOutputCount() const;

private:
    class Worker;
    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr; // lives on thread_
    bool started_ = false;
};

} // namespace QRVNLiveEngine
