#pragma once

// The engine fixture with a music application behind the stream remote, and cues that play
// sound: sound files, playlists and music-application songs.

#include "EngineFixture.hpp"
#include "MusicStandIn.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLiveEngine {
// Reaches the engine's inner steps that no command leads to alone.
class LiveEngineTestAccess {
public:
    // Whether a song started, once the songs' files were looked up and opened.
    static bool startPlaylistSong(LiveEngine& engine, QRVNSupport::VirtualTime& time, const LiveEngine::RunPtr& run,
                                  std::int64_t from) {
        // Stays empty if the callback never runs, which the return line reports as false, just
        // like a song that failed to start.
        std::optional<bool> started;
        engine.startPlaylistSong(run, from, 0, [&](const LiveEngine::RunPtr&, bool playing) { started = playing; });
        // The lookup and opening may answer later on the clock, and the callback writes to a local
        // of this function, so the clock is run out before returning.
        time.runUntilIdle();
        return started.value_or(false);
    }
    static void reorderPlaylist(LiveEngine& engine, const LiveEngine::RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist) {
        engine.reorderPlaylist(run, playlist);
    }
    static std::vector<QRVNSupport::UUID> playingOrder(LiveEngine& engine, const QRVNLiveModel::PlaylistCue& playlist,
                                                      std::optional<QRVNSupport::UUID> avoiding) {
        return engine.playingOrder(playlist, avoiding);
    }
    static void applyMusicRule(LiveEngine& engine, const LiveEngine::RunPtr& run, const QRVNLiveModel::VideoCue& video) {
        engine.applyMusicRule(run, video);
    }
    static void setStreamLevel(LiveEngine& engine, std::int64_t level, const LiveEngine::RunPtr& run) {
        engine.setStreamLevel(level, run);
    }
    static void rampVideo(LiveEngine& engine, const std::shared_ptr<VideoPlayer>& surface, double level, double seconds) {
        engine.rampVideo(surface, level, seconds);
    }
    static std::int64_t dippedStreamLevel(std::int64_t level) { return LiveEngine::dippedStreamLevel(level); }
    // The engine counts as dipped for as long as at least one entry is left in dippers_.
    static bool isDipped(const LiveEngine& engine) { return !engine.dippers_.empty(); }
    static std::optional<std::string> deviceUID(const LiveEngine& engine, QRVNLiveModel::AudioBus bus,
                                                const QRVNLiveModel::Cue& cue) {
        return engine.deviceUID(bus, &cue);
    }
};
} // namespace QRVNLiveEngine

namespace MusicFixture {

using namespace EngineFixture;
using QRVNLiveEngine::LiveEngineTestAccess;
using QRVNLiveEngine::StreamApp;
using QRVNLiveModel::AudioBus;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::SoundRole;
using QRVNLiveModel::StreamTrackCue;

// The argument order differs from the order of the fields: fadeIn comes last. So song("x", 10, 30)
// starts at second 10 and plays for 30 seconds at level 70 with no fades.
inline StreamTrackCue song(std::string reference, double startAt = 0, std::optional<double> playFor = std::nullopt,
                           double fadeOut = 0, std::int64_t level = 70, double fadeIn = 0) {
    StreamTrackCue track;
    track.reference = std::move(reference);
    track.title = "Song";
    track.artist = "Band";
    track.startAt = startAt;
    track.fadeIn = fadeIn;
    track.playFor = playFor;
    track.fadeOut = fadeOut; // kept as given, so odd values reach the engine
    track.level = level;
    return track;
}

inline CueKind spotifySong(StreamTrackCue track) { return CueKind::spotifyTrack(std::move(track)); }
inline CueKind musicSong(StreamTrackCue track) { return CueKind::musicTrack(std::move(track)); }
// The level is a whole number as for stream songs (70 by default), unlike the sound, playlist and
// video helpers, whose level is a double with 1 as the default.
inline CueKind spotifyList(std::string reference, std::int64_t level = 70, bool shuffle = false, double fadeIn = 0) {
    return CueKind::spotifyPlaylist(QRVNLiveModel::StreamPlaylistCue(std::move(reference), "List", shuffle, fadeIn, level));
}
// The role defaults to music. Pass std::nullopt to get a cue with no role set, which is not the
// same as leaving the argument out.
inline CueKind sound(int item, double level = 1, std::optional<SoundRole> role = SoundRole::music, double fadeIn = 0) {
    return CueKind::audio(QRVNLiveModel::AudioCue(id(item), 0, std::nullopt, fadeIn, 0, level, false, AudioBus::house, role));
}
// Items keep the order given and duplicates are kept too, so {1, 2, 1} makes a list of three
// entries.
inline CueKind playlist(std::vector<int> items, bool shuffle = false, bool repeats = false, double crossfade = 0,
                        double level = 1, double fadeIn = 0) {
    std::vector<UUID> ids;
    for (int item : items) {
        ids.push_back(id(item));
    }
    return CueKind::playlist(QRVNLiveModel::PlaylistCue(std::move(ids), shuffle, repeats, crossfade, fadeIn, level, AudioBus::house));
}
inline CueKind video(int item, double level = 1, double fadeIn = 0) {
    return CueKind::video(QRVNLiveModel::VideoCue(id(item), LayerKind::media, 0, std::nullopt, false, false, fadeIn, 0, level,
                                                  std::nullopt));
}
inline MediaItem audioFile(int n, const std::string& name) {
    return file(n, MediaKind::audio, "Audio/" + name + ".wav", name);
}

// Videos of the clock media that report a sound track when asked to.
class SoundingVideo final : public QRVNLiveEngine::VideoPlayer {
public:
    SoundingVideo(std::shared_ptr<QRVNLiveEngine::VideoPlayer> inner, bool hasSound) : inner_(std::move(inner)), hasSound_(hasSound) {}

    const UUID& id() const override { return inner_->id(); }
    void prepare(double seconds, std::function<void(const PrepareResult&)> done) override {
        // The flag is copied into the callback instead of being read through this object, so the
        // answer doesn't depend on the wrapper still being alive when it arrives.
        inner_->prepare(seconds, [done = std::move(done), hasSound = hasSound_](const PrepareResult& result) {
            // The result arrives as const, so a copy is altered. A result that holds no
            // VideoSurfaceInfo is passed on unchanged.
            PrepareResult told = result;
            if (auto* info = std::get_if<QRVNLiveEngine::VideoSurfaceInfo>(&told)) {
                info->hasAudio = hasSound;
            }
            done(told);
        });
    }
    void play() override { inner_->play(); }
    void pause() override { inner_->pause(); }
    void seek(double seconds, std::function<void()> done) override { inner_->seek(seconds, std::move(done)); }
    double currentSeconds() const override { return inner_->currentSeconds(); }
    bool isPlaying() const override { return inner_->isPlaying(); }
    void setVolume(double level, bool muted) override { inner_->setVolume(level, muted); }
    double volume() const override { return inner_->volume(); }
    bool loops() const override { return inner_->loops(); }
    void setLoops(bool loops) override { inner_->setLoops(loops); }
    void setOnEnd(std::function<void()> onEnd) override { inner_->setOnEnd(std::move(onEnd)); }
    void setAudioOutputDeviceUID(std::optional<std::string> uid) override { inner_->setAudioOutputDeviceUID(std::move(uid)); }
    QImage currentFrame() const override { return inner_->currentFrame(); }

private:
    std::shared_ptr<QRVNLiveEngine::VideoPlayer> inner_;
    bool hasSound_;
};

// Hands all work to the clock media and wraps just the videos. Sounds still come from the inner
// factory, so soundOf can find them in the fixture's own media.
class SoundingMedia final : public QRVNLiveEngine::MediaFactory {
public:
    explicit SoundingMedia(std::shared_ptr<EngineStandIns::ClockMedia> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<QRVNLiveEngine::VideoPlayer> makeVideo(const UUID& id, const std::filesystem::path& file) override {
        // The flag is read at this moment, so a change to videosHaveSound affects videos made
        // later and leaves existing ones as they are.
        return std::make_shared<SoundingVideo>(inner_->makeVideo(id, file), videosHaveSound);
    }
    std::shared_ptr<QRVNLiveEngine::SoundPlayer> openSound(const std::filesystem::path& file) override {
        return inner_->openSound(file);
    }
    void grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                   std::function<void(std::optional<QImage>)> done) override {
        inner_->grabFrame(file, seconds, bounds, std::move(done));
    }

    bool videosHaveSound = false;

private:
    std::shared_ptr<EngineStandIns::ClockMedia> inner_;
};

// Adds a music application to the engine fixture. Tests derive from it and start the engine
// themselves through startWithMusic, as often as they need.
class MusicEngine : public Engine {
protected:
    // The engine drives the stand-in application (or, when `controls` is off, plays music cues
    // simulated with the stand-in still there to show that nothing reaches it).
    void startWithMusic(QRVNLiveModel::Show theShow, bool controls = true) {
        // The running engine was built with the current package, so it is destroyed before that
        // package is replaced below.
        engine.reset();
        // A package of its own for every start, so a test may start several engines in turn.
        package = std::make_unique<QRVNLiveModel::ShowPackage>(QRVNLiveModel::ShowPackage::create(
            folder / ("Show " + std::to_string(++starts) + ".quorvane"), theShow));
        // Audio and video items get a file on disk before the engine is built. Items of other
        // kinds get none here.
        for (const MediaItem& item : theShow.library) {
            if (item.kind == MediaKind::audio || item.kind == MediaKind::video) {
                writeFile(item.fileName);
            }
        }
        // The engine receives the wrapped media, so videosHaveSound applies, and whatever `music`
        // points to now. Calling freshMusic later doesn't change the remote of an engine already
        // built.
        engine = std::make_unique<QRVNLiveEngine::LiveEngine>(
            theShow, *package, outputs, controls,
            QRVNLiveEngine::LiveEngineServices{time, time.wallClock(), calendar, sounding, music, network});
        // A fixed seed makes shuffled playlists come out in the same order on each test run.
        engine->seedPlaylistShuffle(7);
    }

    void fire(int cueNumber) { perform(EngineCommand::fire(id(cueNumber))); }
    // Stops by the run's own id, looked up by name. When no run has that name, nothing is
    // performed, so a test that relies on the stop should check that the run was there.
    void stopRun(const std::string& name) {
        if (const auto run = runOf(name)) {
            perform(EngineCommand::stop(run->id));
        }
    }
    // Moves time to the given seconds since the engine started.
    void advanceTo(double seconds) { time.advance(seconds - music->seconds()); }
    std::vector<std::string> warnings() const {
        std::vector<std::string> all;
        for (const HistoryEntry& entry : engine->history()) {
            if (entry.kind == HistoryEntry::Kind::warning) {
                all.push_back(entry.text);
            }
        }
        return all;
    }
    // Compares the whole text of an entry; a partial match doesn't count.
    bool hasEntry(const std::string& text) const {
        const auto all = texts();
        return std::ranges::find(all, text) != all.end();
    }
    // `since` is a log length noted earlier, so lines written before that moment can't satisfy the
    // check.
    bool logged(std::size_t since, const std::string& line) const {
        const auto all = music->logSince(since);
        return std::ranges::find(all, line) != all.end();
    }
    std::shared_ptr<EngineStandIns::ClockSound> soundOf(const std::string& fileName) const {
        // Searched from the newest to the oldest: when a file was opened twice, the later player
        // is returned. A file that was never opened gives nullptr.
        for (auto it = media->sounds.rbegin(); it != media->sounds.rend(); ++it) {
            if ((*it)->file == fileName) {
                return *it;
            }
        }
        return nullptr;
    }

    // Log lines since the count, without the status reads of the polls.
    std::vector<std::string> commandsSince(std::size_t count) const {
        std::vector<std::string> lines = music->logSince(count);
        // Status lines read "spotify status" or "music status". The leading space in the suffix
        // matches the gap after the application's tag.
        std::erase_if(lines, [](const std::string& line) { return line.ends_with(" status"); });
        return lines;
    }
    // Works on the package of the latest start, so call it after startWithMusic. Removing a file
    // that isn't there is not an error.
    void removeFile(const std::string& relative) { std::filesystem::remove(package->mediaFolder() / relative); }

    // A new application for the next start; the old one lives on, as its answers may still be due.
    void freshMusic() {
        retired.push_back(music);
        music = std::make_shared<EngineStandIns::StandInMusic>(time);
    }
    // Steps time in 10 ms until `done` holds or the stand-in's clock reaches `limit`; gives the
    // seconds reached.
    double stepUntil(const std::function<bool()>& done, double limit) {
        // The condition is checked before the first step, so no time passes if it holds already.
        // The last step may pass the limit by up to 10 ms: from 0.995 with a limit of 1, the
        // result is about 1.005.
        while (!done() && music->seconds() < limit) {
            time.advance(0.01);
        }
        return music->seconds();
    }

    // Wraps the base fixture's media, so tests can keep driving the clock media directly while the
    // engine sees the wrapper.
    std::shared_ptr<SoundingMedia> sounding = std::make_shared<SoundingMedia>(media);
    // Numbers the package folders: the first start makes "Show 1", the next "Show 2".
    int starts = 0;
    std::vector<std::shared_ptr<EngineStandIns::StandInMusic>> retired;
    std::shared_ptr<EngineStandIns::StandInMusic> music = std::make_shared<EngineStandIns::StandInMusic>(time);
};

} // namespace MusicFixture
