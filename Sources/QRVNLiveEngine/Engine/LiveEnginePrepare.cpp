/*
 * Opens the files of the next and the selected cue ahead of time, so that GO can take them ready
 * to play. schedulePrepare posts one prepareAhead, which compares the cues wanted now with the
 * entries in prepared_, releases those that no longer fit and makes the missing ones. takePrepared
 * then hands an entry over to the run. The map holds the entries and the pending callbacks hold
 * them weakly, so an entry that is dropped before its file is ready simply ignores the late
 * answer.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineLimits.hpp"

#include <QPointer>

#include <algorithm>

namespace QRVNLiveEngine {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;

void LiveEngine::setSelectedCue(std::optional<UUID> cueID) {
    if (cueID == selectedCueID_) {
        return;
    }
    selectedCueID_ = cueID;
    schedulePrepare();
}

// The pointer is good only while the entry stays in prepared_, and the entry may still be waiting
// for its file, with neither videoInfo nor sound filled in.
const LiveEngine::PreparedCue* LiveEngine::prepared(const UUID& cueID) const {
    const auto found = prepared_.find(cueID);
    return found == prepared_.end() ? nullptr : found->second.get();
}

// Can be called as often as wanted: while one pass is posted, further calls do nothing.
void LiveEngine::schedulePrepare() {
    if (preparePosted_ || shutDown_ || !media_ || !media_->preparesAhead()) {
        return;
    }
    // In the next turn: a GO finishes first, and the cues it started take their preparations
    // before the new Next cue's are made.
    preparePosted_ = true;
    executor_.post([self = QPointer<LiveEngine>(this)] {
        if (self) {
            // Cleared before the pass runs, so a change made during it can post another.
            self->preparePosted_ = false;
            self->prepareAhead();
        }
    });
}

// The pointers lead into show_, so the list is for use at once and not for keeping. A cue can
// appear twice, when the selected cue is also the next one or starts with it.
std::vector<const Cue*> LiveEngine::cuesToPrepare() const {
    std::vector<const Cue*> wanted;
    if (!state_.nextCueID && !selectedCueID_) {
        return wanted;
    }
    // Each with the cues that start with it.
    const std::vector<const Cue*> cues = show_.allCues();
    for (const auto& first : {state_.nextCueID, selectedCueID_}) {
        if (!first) {
            continue;
        }
        auto at = std::ranges::find_if(cues, [&](const Cue* cue) { return cue->id == *first; });
        // The first cue is taken whatever its own follow is, then those after it as long as they
        // start with the previous one. A disabled cue is left out but doesn't end the chain: for
        // A, B (with, disabled), C (with), D (not with), the result is A and C.
        for (const auto start = at; at != cues.end(); ++at) {
            if (at != start && (*at)->follow != QRVNLiveModel::Follow::withPrevious) {
                break;
            }
            if ((*at)->isEnabled) {
                wanted.push_back(*at);
            }
        }
    }
    return wanted;
}

// Names the file and sound device a cue would need, or nothing when there is no file to open
// ahead: other kinds of cue, media gone from the library, or an NDI source.
std::optional<std::pair<std::filesystem::path, std::optional<std::string>>> LiveEngine::preparation(
    const Cue& cue) const {
    std::optional<UUID> mediaID;
    std::optional<std::string> device;
    if (const auto* video = cue.kind.get<CueKind::Case::video>()) {
        mediaID = video->mediaID;
        device = deviceUID(QRVNLiveModel::AudioBus::house, &cue);
    } else if (const auto* audio = cue.kind.get<CueKind::Case::audio>()) {
        mediaID = audio->mediaID;
        device = deviceUID(audio->bus, &cue);
    } else {
        return std::nullopt;
    }
    const QRVNLiveModel::MediaItem* item = show_.media(*mediaID);
    if (!item || item->ndiSource) {
        return std::nullopt;
    }
    // By name: the file is looked up on its own thread when prepared.
    const auto path = package_.namedMediaPath(item->fileName);
    if (!path) {
        return std::nullopt;
    }
    return std::make_pair(*path, device);
}

// Brings prepared_ in line with what is wanted now. Entries that no longer fit are released first,
// so an edited cue is missing from the map by the second loop and is made anew.
void LiveEngine::prepareAhead() {
    if (shutDown_ || !media_ || !media_->preparesAhead()) {
        return;
    }
    std::map<UUID, std::pair<const Cue*, std::pair<std::filesystem::path, std::optional<std::string>>>> wanted;
    for (const Cue* cue : cuesToPrepare()) {
        if (auto made = preparation(*cue)) {
            // emplace keeps the first entry for an ID, so a cue wanted twice is prepared once.
            wanted.emplace(cue->id, std::make_pair(cue, std::move(*made)));
        }
    }
    for (auto it = prepared_.begin(); it != prepared_.end();) {
        const auto found = wanted.find(it->first);
        const PreparedCue& entry = *it->second;
        // An entry is kept only if kind, file and device all still match; the kind carries
        // settings such as the in point, which are already built into the prepared player.
        if (found != wanted.end() && entry.kind == found->second.first->kind && entry.file == found->second.second.first
            && entry.device == found->second.second.second) {
            ++it;
            continue;
        }
        releasePrepared(*it->second);
        it = prepared_.erase(it);
    }
    for (auto& [cueID, want] : wanted) {
        if (!prepared_.contains(cueID)) {
            prepareCue(*want.first, std::move(want.second.first), std::move(want.second.second));
        }
    }
}

void LiveEngine::prepareCue(const Cue& cue, std::filesystem::path file, std::optional<std::string> device) {
    auto entry = std::make_shared<PreparedCue>();
    entry->kind = cue.kind;
    entry->file = std::move(file);
    entry->device = std::move(device);
    // Stored before the file is looked up, so the next pass finds it and doesn't start a second
    // lookup. An entry whose file fails stays as well, and isn't tried again while the cue stays
    // wanted and unchanged.
    prepared_[cue.id] = entry;
    const std::weak_ptr<PreparedCue> weakEntry = entry;
    const auto* item = [&]() -> const QRVNLiveModel::MediaItem* {
        if (const auto* video = cue.kind.get<CueKind::Case::video>()) {
            return show_.media(video->mediaID);
        }
        const auto* audio = cue.kind.get<CueKind::Case::audio>();
        return audio ? show_.media(audio->mediaID) : nullptr;
    }();
    if (!item) {
        return;
    }
    // Looked up on the file's thread first; a file that isn't found isn't prepared, and GO meets
    // it again and reports it.
    lookUpMedia(item->fileName, [self = QPointer<LiveEngine>(this), weakEntry](const FoundMedia& found) {
        const auto entry = weakEntry.lock();
        if (self && entry && found.path == entry->file && !self->shutDown_ && self->media_) {
            self->prepareFile(entry);
        }
    });
}

// Fills an entry whose file was found: a video gets its player and first picture, an audio cue its
// opened sound.
void LiveEngine::prepareFile(const std::shared_ptr<PreparedCue>& entry) {
    const std::weak_ptr<PreparedCue> weakEntry = entry;
    if (const auto* video = entry->kind.get<CueKind::Case::video>()) {
        entry->video = media_->makeVideo(UUID::random(), entry->file);
        entry->video->setAudioOutputDeviceUID(entry->device);
        const double inPoint = video->inPoint;
        entry->video->prepare(EngineLimits::videoFirstPicture, [weakEntry, inPoint](const VideoPlayer::PrepareResult& result) {
            const auto ready = weakEntry.lock();
            const auto* info = std::get_if<VideoSurfaceInfo>(&result);
            if (!ready || !info) {
                return; // taken by GO meanwhile, or a failure that GO meets again and reports
            }
            if (inPoint <= 0) {
                ready->videoInfo = *info;
                return;
            }
            // videoInfo is set only when the seek has come back, so its presence means the picture
            // at the in point is ready, and not just the file's first one.
            ready->video->seek(inPoint, [weakEntry, info = *info] {
                if (const auto sought = weakEntry.lock()) {
                    sought->videoInfo = info;
                }
            });
        });
        return;
    }
    const auto* audio = entry->kind.get<CueKind::Case::audio>();
    if (!audio) {
        return;
    }
    media_->openSoundAhead(entry->file, [self = QPointer<LiveEngine>(this), weakEntry,
                                         audio = *audio](std::shared_ptr<SoundPlayer> player) {
        const auto opened = weakEntry.lock();
        // Without an entry to go to, the player is let go here and never cued.
        if (!self || !opened || !player) {
            return;
        }
        // Cued at the in point with the cue's loops and device, its first buffers decoded.
        self->cueSound(player, audio, opened->file, opened->device);
        opened->sound = std::move(player);
    });
}

// Silences what was prepared but leaves the map alone; the callers erase the entry themselves.
void LiveEngine::releasePrepared(PreparedCue& prepared) {
    if (prepared.video) {
        prepared.video->pause();
    }
    if (prepared.sound) {
        prepared.sound->stop();
    }
}

// Hands the prepared entry to the run that is starting. It leaves prepared_ in either case, so the
// caller owns it from here and a later pass can't release it under a playing run.
std::shared_ptr<LiveEngine::PreparedCue> LiveEngine::takePrepared(const Run& run, const std::filesystem::path& file,
                                                                  const std::optional<std::string>& device) {
    const auto found = prepared_.find(run.cue.id);
    if (found == prepared_.end()) {
        return nullptr;
    }
    std::shared_ptr<PreparedCue> entry = found->second;
    prepared_.erase(found);
    if (entry->kind == run.cue.kind && entry->file == file && entry->device == device) {
        return entry;
    }
    // Made for the cue before an edit.
    releasePrepared(*entry);
    return nullptr;
}

} // namespace QRVNLiveEngine
