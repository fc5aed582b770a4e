#pragma once

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNSupport/Limits.hpp"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

struct pa_stream;

namespace QRVNLiveEngine {

// Interleaved samples of a playback stream; the mixer's are 48 kHz stereo float.
struct PlaybackFormat {
    enum class Sample { float32, int16 };
    int sampleRate = 48000;
    int channels = 2;
    Sample sample = Sample::float32;
};

// The process's own connection to the sound server (PulseAudio, or PipeWire's pulse server)
// through libpulse, on a thread of its own. It keeps the list of outputs, says at once when the
// server is gone, and connects again within a quarter second of its return: Qt Multimedia's
// connection retries once after three seconds and then never again, so a server that was away
// longer would stay silent until the application restarted. Any thread.
class SoundServerConnection {
public:
    // Tries again this long after a failed attempt or a lost connection.
    static constexpr double retrySeconds = 0.25;

    // A loop whose thread gives no sign for this long after its start has none: the system has
    // run out of threads (libpulse says it started all the same).
    static constexpr double loopStartLimit = QRVNSupport::Limits::seconds(QRVNSupport::Limits::soundLoopStart);

    // The one connection, made on first use. That use waits for the first attempt (a few
    // seconds at most), so the first list of outputs is complete. One that got no thread is
    // made again on a later use, a second at most after the last try.
    static std::shared_ptr<SoundServerConnection> shared();

    SoundServerConnection();
    ~SoundServerConnection();
    SoundServerConnection(const SoundServerConnection&) = delete;
    SoundServerConnection& operator=(const SoundServerConnection&) = delete;

    // Connected, with the outputs listed.
    bool isConnected() const;
    // No thread could be had for the connection: it lists nothing and plays nothing.
    bool isOutOfThreads() const;
    // Counts the connections made: a stream of an earlier one is gone for good.
    std::uint64_t generation() const;
    // The output sinks in the server's order, the default marked; empty while disconnected.
    QList<AudioDevice> outputs() const;

    class Watch;
    // Calls `changed` on the calling thread's event loop each time the list of outputs changes
    // (the connection lost or made again included), until the watch is let go on that thread.
    std::unique_ptr<Watch> watchOutputs(std::function<void()> changed);

    using Format = PlaybackFormat;

    class Playback;
    // A stream into the sink named `sink` (empty: the server's default) with about
    // `latencySeconds` of buffer. It never moves to another sink: it fails when its sink or the
    // server goes. Null when it can't be opened.
    std::unique_ptr<Playback> play(const QByteArray& sink, double latencySeconds, Format format = {});

    struct State;

private:
    std::shared_ptr<State> state_;
};

class SoundServerConnection::Watch {
public:
    Watch(std::shared_ptr<State> state, std::function<void()> changed);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    friend struct State;
    // From the connection's thread, under the state's watch lock.
    void post();

    std::shared_ptr<State> state_;
    std::function<void()> changed_;
    // Lives on the watching thread: the calls posted to it go with it.
    std::unique_ptr<QObject> receiver_;
};

// One playback stream, used by one thread at a time.
class SoundServerConnection::Playback {
public:
    Playback(std::shared_ptr<State> state, pa_stream* stream);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Bytes the server takes now; 0 once the stream failed.
    std::size_t writableBytes() const;
    // Bytes beyond what the server takes now wait in the server's queue.
    void write(const char* data, std::size_t bytes);
    // The server or the sink went away: the stream plays no more.
    bool hasFailed() const;

private:
    std::shared_ptr<State> state_;
    pa_stream* stream_;
};

} // namespace QRVNLiveEngine
