#pragma once

#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace QRVNLiveEngineTests {

// A music application in memory, called on the music command queue. It plays what it is told
// to open (or `otherTrack`), lands `positionError` seconds off every seek, and logs each call.
// `hold()` makes the next call wait until `release()`, to keep work waiting in the queue.
class MemoryPlayer final : public QRVNLiveEngine::MusicPlayer {
public:
    bool running = true;
    std::string otherTrack;    // played in place of what was opened, when set
    double positionError = 0;  // seconds between a seek and where the player says it is
    bool takesShuffle = true;
    bool opensNothing = false; // ignores OpenUri
    std::string failVolumeWith;

    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<std::int64_t> levels() {
        std::lock_guard lock(mutex_);
        return levels_;
    }
    void clearLog() {
        std::lock_guard lock(mutex_);
        log_.clear();
        levels_.clear();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Waits until a call is kept waiting by `hold()`.
    void waitForHeldCall() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return waiting_ > 0; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    void setTrack(std::string track, bool playing = true) {
        std::lock_guard lock(mutex_);
        track_ = std::move(track);
        status_ = playing ? "Playing" : "Paused";
    }
    void quit() {
        std::lock_guard lock(mutex_);
        running = false;
    }

    bool isRunning() override {
        std::lock_guard lock(mutex_);
        return running;
    }
    void play() override {
        note("play");
        std::lock_guard lock(mutex_);
        status_ = "Playing";
    }
    void pause() override {
        note("pause");
        std::lock_guard lock(mutex_);
        status_ = "Paused";
    }
    void nextTrack() override { note("next"); }
    void openURI(const std::string& uri) override {
        note("open " + uri);
        std::lock_guard lock(mutex_);
        if (!opensNothing) {
            track_ = otherTrack.empty() ? uri : otherTrack;
            status_ = "Playing";
            position_ = 0;
        }
    }
    bool setShuffle(bool on) override {
        note(on ? "shuffle on" : "shuffle off");
        return takesShuffle;
    }
    void seek(double seconds) override {
        note("seek " + QRVNSupport::NumberText::fixed(seconds, 2));
        std::lock_guard lock(mutex_);
        position_ = seconds + positionError;
    }
    void setVolume(std::int64_t level) override {
        note("volume " + std::to_string(level));
        if (!failVolumeWith.empty()) {
            throw QRVNLiveEngine::StreamError(failVolumeWith);
        }
        std::lock_guard lock(mutex_);
        levels_.push_back(level);
        volume_ = level;
    }
    QRVNLiveEngine::MusicPlayerState state() override {
        note("state");
        std::lock_guard lock(mutex_);
        QRVNLiveEngine::MusicPlayerState state;
        state.playbackStatus = track_.empty() ? "Stopped" : status_;
        if (!track_.empty()) {
            state.trackID = track_;
        }
        state.title = "Song";
        state.artists = {"Artist"};
        state.lengthMicroseconds = 240e6;
        state.positionMicroseconds = position_ * 1e6;
        state.volume = static_cast<double>(volume_) / 100;
        return state;
    }

private:
    void note(const std::string& entry) {
        std::unique_lock lock(mutex_);
        if (held_) {
            ++waiting_;
            wake_.notify_all();
            wake_.wait(lock, [&] { return !held_; });
            --waiting_;
        }
        log_.push_back(entry);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    int waiting_ = 0;
    std::vector<std::string> log_;
    std::vector<std::int64_t> levels_;
    std::string track_;
    std::string status_ = "Stopped";
    double position_ = 0;
    std::int64_t volume_ = 0;
};

// Virtual time that moves only while no command is in flight on the queue.
struct MusicTime {
    QRVNSupport::VirtualTime time;
    QRVNSupport::SerialQueue queue{"test.music"};

    ~MusicTime() { queue.drain(); }

    void settle() {
        for (;;) {
            queue.drain();
            if (time.runUntilIdle() == 0) {
                return;
            }
        }
    }
    // Moves in 5 ms steps, settling between them.
    void run(double seconds) {
        settle();
        const auto steps = static_cast<int>(seconds / 0.005 + 0.5);
        for (int step = 0; step < steps; ++step) {
            time.advance(0.005);
            settle();
        }
    }
    double elapsed(QRVNSupport::MonotonicTime since) const { return QRVNSupport::seconds(time.now() - since); }
};

} // namespace QRVNLiveEngineTests
