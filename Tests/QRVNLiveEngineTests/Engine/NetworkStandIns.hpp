/*
 * Replaces the network inputs and the music remote with objects that use no clock: they do their
 * work inside the call and note it in public fields. The factory hands out receivers and sound
 * players and keeps a shared pointer to each, so a test can feed a receiver or inspect a player
 * while the engine uses it. The music remote turns commands into text lines and calls back before
 * the call returns.
 */
#pragma once

// Stand-ins at the engine's network-input and music-application seams: a receiver the test
// feeds by hand, a sound player that records what it is given, and a music remote that records
// its commands and answers at once.

#include "QRVNLiveEngine/Inputs/NetworkInput.hpp"
#include "QRVNLiveEngine/Music/StreamRemote.hpp"

#include <QColor>
#include <QImage>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace EngineStandIns {

// Holds whatever the test puts in. Reading the picture leaves it in place, while reading sound
// uses it up.
class FedReceiver final : public QRVNLiveEngine::NetworkReceiver {
public:
    QRVNLiveEngine::NetworkInputStatus status() const override { return currentStatus; }
    std::optional<QRVNLiveEngine::NetworkVideoFrame> latestVideo() const override { return video; }
    std::vector<QRVNLiveEngine::NetworkAudioFrame> drainAudio(std::size_t maxFrames) override {
        std::vector<QRVNLiveEngine::NetworkAudioFrame> taken;
        // Frames leave oldest first and those beyond `maxFrames` wait for the next call: with 5
        // queued and a limit of 3, the second call gets 2.
        while (!sound.empty() && taken.size() < maxFrames) {
            taken.push_back(sound.front());
            sound.pop_front();
        }
        return taken;
    }
    // Calls are counted, so a test can tell a single close from a repeated one. Pictures and sound
    // already given stay available.
    void close() override { ++closes; }

    // A new picture of one colour, numbered after the last.
    void send(QColor colour, QSize size = QSize(64, 36)) {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(colour);
        // The first picture gets number 1 and each later one is one higher, so the same colour
        // sent twice still counts as a new picture.
        video = QRVNLiveEngine::NetworkVideoFrame{picture, (video ? video->sequence : 0) + 1};
    }
    void sendSound(int frames) {
        for (int index = 0; index < frames; ++index) {
            QRVNLiveEngine::NetworkAudioFrame frame;
            frame.sampleRate = 48000;
            frame.channels = 2;
            frame.samplesPerChannel = 480;
            // Two channels of 480 samples make 960 values. At 48000 samples a second a frame lasts
            // 10 ms, so sendSound(100) queues one second.
            frame.samples.assign(960, 0.25f);
            sound.push_back(frame);
        }
    }
    void setPhase(QRVNLiveEngine::NetworkInputPhase phase, std::string message) {
        currentStatus = {phase, std::move(message)};
    }

    QRVNLiveEngine::NetworkInputStatus currentStatus;
    std::optional<QRVNLiveEngine::NetworkVideoFrame> video;
    std::deque<QRVNLiveEngine::NetworkAudioFrame> sound;
    int closes = 0;
};

class RecordingSoundPlayer final : public QRVNLiveEngine::NetworkSoundPlayer {
public:
    bool append(const QRVNLiveEngine::NetworkAudioFrame&) override {
        // Tested first, so a refusal sets the error even when the player is paused or stopped.
        if (refuse) {
            error = refuse;
            return false;
        }
        // A paused or stopped player turns sound away without setting an error, so lastError tells
        // a refusal apart from a pause.
        if (paused_ || stopped) {
            return false;
        }
        ++accepted;
        return true;
    }
    std::optional<std::string> lastError() const override { return error; }
    double volume() const override { return volume_; }
    void setVolume(double level) override { volume_ = level; }
    bool paused() const override { return paused_; }
    void setPaused(bool paused) override { paused_ = paused; }
    bool isFadingOut() const override { return fading; }
    // The fade is noted, not carried out: the volume doesn't move, sound is still accepted, and
    // isFadingOut stays true until stop() is called.
    void fadeOutAndStop(double seconds) override {
        fading = true;
        fadeSeconds = seconds;
    }
    void stop() override {
        fading = false;
        // Nothing in the class clears this, so a stopped player accepts no more sound.
        stopped = true;
    }
    void setDevice(std::optional<std::string> uid) override { device = std::move(uid); }

    std::optional<std::string> refuse;
    // Keeps the last refusal, even after `refuse` has been emptied.
    std::optional<std::string> error;
    std::optional<std::string> device;
    double volume_ = 1;
    bool paused_ = false;
    bool fading = false;
    bool stopped = false;
    std::optional<double> fadeSeconds;
    int accepted = 0;
};

class StandInNetwork final : public QRVNLiveEngine::NetworkInputFactory {
public:
    std::shared_ptr<QRVNLiveEngine::NetworkReceiver> receiver(const QRVNLiveModel::NDISourceReference& source,
                                                              const std::string& name) override {
        // Noted before the failure check, so failed attempts are counted as well. After a failure
        // `opened` is longer than `receivers`, and equal indexes no longer belong together.
        opened.push_back(source);
        receiverNames.push_back(name);
        if (failure) {
            throw QRVNLiveEngine::NetworkInputError(*failure);
        }
        receivers.push_back(std::make_shared<FedReceiver>());
        return receivers.back();
    }
    // `failure` plays no part here: sound players are made even while receivers fail.
    std::shared_ptr<QRVNLiveEngine::NetworkSoundPlayer> soundPlayer(std::optional<std::string> uid, double volume) override {
        auto player = std::make_shared<RecordingSoundPlayer>();
        player->device = std::move(uid);
        player->volume_ = volume;
        // The same object is kept and returned, so changes the engine makes show in `players`.
        players.push_back(player);
        return player;
    }

    std::optional<std::string> failure;
    std::vector<QRVNLiveModel::NDISourceReference> opened;
    std::vector<std::string> receiverNames;
    std::vector<std::shared_ptr<FedReceiver>> receivers;
    std::vector<std::shared_ptr<RecordingSoundPlayer>> players;
};

// Records every command as a line of text; everything answers at once, with `failure` when set.
class RecordingRemote final : public QRVNLiveEngine::StreamRemote {
public:
    using StreamApp = QRVNLiveEngine::StreamApp;
    static std::string name(StreamApp app) { return app == StreamApp::music ? "music" : "spotify"; }

    void isRunning(StreamApp, std::function<void(bool)> answer) override { answer(true); }
    // The confirmation callback is never called; a start is answered through `done` alone. Offset,
    // fade-in and level don't appear in the recorded line.
    void startTrack(StreamApp app, std::string reference, double, double, std::int64_t, QRVNSupport::CancellationToken,
                    std::function<void(const QRVNLiveEngine::StreamStatus&)>, Done done) override {
        commands.push_back(name(app) + " start " + reference);
        reply(done);
    }
    void startPlaylist(std::string reference, bool, double, std::int64_t, QRVNSupport::CancellationToken, Done done) override {
        commands.push_back("spotify playlist " + reference);
        reply(done);
    }
    // Answers that there is no status and leaves no line in `commands`.
    void status(StreamApp, std::function<void(std::optional<QRVNLiveEngine::StreamStatus>)> answer) override {
        answer(std::nullopt);
    }
    void setVolume(StreamApp app, std::int64_t level, Done done) override {
        commands.push_back(name(app) + " volume " + std::to_string(level));
        reply(done);
    }
    void ramp(StreamApp app, std::int64_t from, std::int64_t to, double seconds, QRVNSupport::CancellationToken,
              std::function<void(std::int64_t)> done) override {
        std::string text = name(app) + " ramp " + std::to_string(from) + " " + std::to_string(to) + " over ";
        // Whole milliseconds, with any remainder cut off: 1.5 seconds reads "1500 ms".
        text += std::to_string(static_cast<int>(seconds * 1000)) + " ms";
        commands.push_back(text);
        // Reports the end level at once. This callback carries a level and not an error, so
        // `failure` has no effect on ramps.
        done(to);
    }
    void pause(StreamApp app, Done done) override {
        commands.push_back(name(app) + " pause");
        reply(done);
    }
    void play(StreamApp app, Done done) override {
        commands.push_back(name(app) + " play");
        reply(done);
    }
    void nextTrack(StreamApp app, Done done) override {
        commands.push_back(name(app) + " next");
        reply(done);
    }
    void seek(StreamApp app, double position, Done done) override {
        // std::to_string writes six decimals, so a seek to 12.5 reads "seek 12.500000".
        commands.push_back(name(app) + " seek " + std::to_string(position));
        reply(done);
    }

    std::vector<std::string> commands;
    std::optional<std::string> failure;

private:
    void reply(const Done& done) const {
        // `failure` is read for each answer, so setting or clearing it between two commands
        // changes just the later one.
        done(failure ? std::optional<QRVNLiveEngine::StreamError>(QRVNLiveEngine::StreamError(*failure)) : std::nullopt);
    }
};

} // namespace EngineStandIns
