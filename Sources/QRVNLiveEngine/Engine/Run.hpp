#pragma once

#include "QRVNLiveEngine/Engine/EngineTask.hpp"
#include "QRVNLiveEngine/Inputs/NetworkInput.hpp"
#include "QRVNLiveEngine/Music/StreamRemote.hpp"
#include "QRVNLiveEngine/Playback/SoundPlayer.hpp"
#include "QRVNLiveEngine/Playback/VideoPlayer.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// One playing sound file of a run, with its in and out points in the file.
struct AudioPlayback {
    std::shared_ptr<SoundPlayer> player;
    double inPoint = 0;
    double outPoint = 0;
    double fadeOut = 0;
    double cueLevel = 1;
    bool isFadingOut = false;
    bool isPaused = false;
    std::filesystem::path file; // for loop copies of the same file
};

// One fired cue in progress. Owned by the engine's run table; tasks hold it weakly. Times are
// on the monotonic clock. Main thread only.
struct Run {
    explicit Run(QRVNLiveModel::Cue cue, QRVNSupport::MonotonicTime now);

    QRVNSupport::UUID id = QRVNSupport::UUID::random();
    QRVNLiveModel::Cue cue;
    QRVNSupport::MonotonicTime started;
    QRVNSupport::UUID group = QRVNSupport::UUID::random();
    std::optional<QRVNSupport::MonotonicTime> pausedAt;
    double pausedTotal = 0;
    std::optional<QRVNSupport::MonotonicTime> waitingUntil;
    std::shared_ptr<VideoPlayer> video;
    bool opening = false; // its video's file is still opening: nothing shows or sounds yet
    std::uint64_t openingStep = 0; // counts the steps of its opening; the limit of an older one does nothing
    std::filesystem::path openingFile; // the file it waits on while opening, when it has one
    std::optional<AudioPlayback> audio;
    std::optional<StreamApp> stream;
    std::optional<StreamStatus> streamStatus;
    std::optional<EngineTask> streamStartupTask;
    std::shared_ptr<NetworkReceiver> ndi;
    std::shared_ptr<NetworkSoundPlayer> ndiAudio;
    std::uint64_t ndiSequence = 0;
    NetworkInputPhase ndiPhase = NetworkInputPhase::connecting;
    bool ndiAudioStarted = false;
    std::optional<std::string> ndiAudioError;
    bool simulated = false;
    std::optional<double> duration;
    // The slide whose page the program shows (before its first page: the one it opens on).
    std::int64_t slideIndex = 0;
    std::int64_t slideCount = 0;
    // A slide asked for whose page is still being read: it goes up, and counts, once it lands.
    std::optional<std::int64_t> slideAsked;
    // Why the slide asked last couldn't go up ("slide 3 couldn't be read: Input/output error").
    std::optional<std::string> slideRefused;
    bool isBackgroundOnly = false;
    QRVNSupport::UUID backdropToken = QRVNSupport::UUID::random();
    std::int64_t slidePart = 0;
    bool fadingOut = false;
    bool soundHandedOff = false;
    std::vector<EngineTask> tasks;
    std::optional<EngineTask> loopTask;
    std::vector<QRVNSupport::UUID> playlistOrder;
    std::int64_t playlistIndex = 0;
    std::uint64_t songOpening = 0; // counts the songs asked to open; an answer for an older one is dropped
    std::vector<AudioPlayback> audioTails;
    // A crossfaded sound loop's next copy, opened ahead on its file's thread.
    std::shared_ptr<SoundPlayer> loopCopy;
    bool loopCopyOpening = false;
    std::filesystem::path videoFile; // the file `video` plays, for loop copies

    bool isPaused() const { return pausedAt.has_value(); }
    // The current player, then the older ones still fading out.
    std::vector<AudioPlayback*> allAudio();
    // Seconds played: from the start to the pause (or now), less the pauses and the pre-wait.
    double wallElapsed(QRVNSupport::MonotonicTime now) const;
    void cancelTasks();

    // Where a music application's start stands: nothing sent yet while the engine asks whether
    // the application runs, sent and not yet confirmed (the song is still silent), or playing.
    enum class StreamPhase { none, checking, starting, playing };
    StreamPhase streamPhase = StreamPhase::none;
    // A status poll was asked and has not answered: the next one waits for it.
    bool streamPollPending = false;
};

} // namespace QRVNLiveEngine
