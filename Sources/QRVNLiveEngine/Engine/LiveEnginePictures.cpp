/*
 * Decides which older pictures a new cue pushes off which outputs, and gets picture files read
 * before they are needed. Outputs are compared as sets of destination ids: a run's route or cue
 * setting gives its set, and what newer cues took is subtracted. replacePictures and takeLayer
 * pick the entries to go, and retire narrows or clears each. Files are answered from a result just
 * landed or from the cache, or else read on another thread, whose result comes back through the
 * executor to pictureLanded, which fills the cache and calls those who waited.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNLiveModel/Control/OperatorChoices.hpp"
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNShowStage/PictureReads.hpp"
#include "QRVNSupport/OutsideWork.hpp"

#include <QPointer>
#include <QString>

#include <algorithm>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNShowStage::VisualStack;

namespace {

// False if either set is empty, so an entry that is shown nowhere meets nothing and retire leaves
// it alone.
bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::ranges::any_of(a, [&](const std::string& id) { return b.contains(id); });
}

// A deck counts whatever its layer, but a video or image only on the media layer. One used as a
// background therefore doesn't push other pictures away.
bool isMediaPicture(const QRVNLiveModel::Cue& cue) {
    switch (cue.kind.kind()) {
    case CueKind::Case::slides:
        return true;
    case CueKind::Case::video:
        return cue.kind.get<CueKind::Case::video>()->layer == QRVNLiveModel::LayerKind::media;
    case CueKind::Case::image:
        return cue.kind.get<CueKind::Case::image>()->layer == QRVNLiveModel::LayerKind::media;
    default:
        return false;
    }
}

} // namespace

std::set<std::string> LiveEngine::allDestinations() const {
    std::set<std::string> all;
    for (const std::string& id : QRVNLiveModel::visualDestinations(show_.outputs)) {
        all.insert(id);
    }
    // The program is added to the outputs, so the set isn't empty even in a show without visual
    // outputs.
    all.insert(programDestination);
    return all;
}

std::set<std::string> LiveEngine::pictureDestinations(const QRVNLiveModel::Cue& cue) const {
    std::set<std::string> destinations;
    // No value means the cue isn't limited and goes to every visual output. A value that is an
    // empty set leaves the program alone.
    if (const auto outputs = show_.visualOutputs(cue)) {
        destinations = *outputs;
    } else {
        for (const std::string& id : QRVNLiveModel::visualDestinations(show_.outputs)) {
            destinations.insert(id);
        }
    }
    destinations.insert(programDestination);
    return destinations;
}

// A route set for the run goes before the cue's own outputs, and what newer cues took is then
// removed. A route of A, B and program with A superseded gives B and program. An empty result
// means the run has nowhere left to show.
std::set<std::string> LiveEngine::effectiveDestinations(const Run& run) const {
    const auto routed = visualRoutes_.find(run.id);
    std::set<std::string> destinations = routed != visualRoutes_.end() ? routed->second : pictureDestinations(run.cue);
    if (const auto superseded = supersededDestinations_.find(run.id); superseded != supersededDestinations_.end()) {
        for (const std::string& id : superseded->second) {
            destinations.erase(id);
        }
    }
    return destinations;
}

void LiveEngine::takeLayer(LayerKind kind, const RunPtr& run, const std::optional<std::set<std::string>>& destinations) {
    for (const VisualStack::Placed& placed : stack_.allEntries()) {
        // The run's own entries are passed over, so a cue that already has a picture on the layer
        // doesn't clear itself.
        if (placed.kind == kind && placed.entry.runID != run->id) {
            retire(placed.entry, run, 0, destinations);
        }
    }
}

// Takes an older entry off the destinations a new run needs. It works out where the entry is still
// seen, compares that with what is taken, and then leaves it, hides it on part of the outputs, or
// clears it and perhaps stops its run.
void LiveEngine::retire(const VisualStack::Entry& entry, const RunPtr& run, double fade,
                        const std::optional<std::set<std::string>>& destinations) {
    if (entry.runID == run->id) {
        return;
    }
    std::set<std::string> shown;
    // An entry without a run or without a route is taken to be on all destinations. Those it is
    // already excluded from, or has lost to newer cues, are then removed, so they can't keep it
    // alive.
    const auto routed = entry.runID ? visualRoutes_.find(*entry.runID) : visualRoutes_.end();
    shown = routed != visualRoutes_.end() ? routed->second : allDestinations();
    for (const std::string& id : entry.excludedDestinations) {
        shown.erase(id);
    }
    if (entry.runID) {
        if (const auto superseded = supersededDestinations_.find(*entry.runID); superseded != supersededDestinations_.end()) {
            for (const std::string& id : superseded->second) {
                shown.erase(id);
            }
        }
    }
    const std::set<std::string> taken = destinations ? *destinations : effectiveDestinations(*run);
    if (!meets(shown, taken)) {
        return;
    }
    // An entry on A and B with only A taken is excluded from A and stays on B. One seen on A
    // alone, with A and B taken, is cleared. Without an overlap the code has already returned.
    const bool allTaken = std::ranges::all_of(shown, [&](const std::string& id) { return taken.contains(id); });
    if (!allTaken) {
        stack_.exclude(taken, entry.layerID);
        return;
    }
    stack_.clearLayer(entry.layerID, std::max(finiteFade(fade), 0.0));
    if (entry.runID) {
        const RunPtr owner = this->run(*entry.runID);
        // The owner is stopped only when the stack has no layer of its own left, so a run that
        // still shows something else, such as a backdrop, goes on.
        if (owner && !stack_.layer(owner->id)) {
            stop(owner, fade);
        }
    }
}

bool LiveEngine::isForegroundPicture(const QRVNLiveModel::Cue& cue) {
    return (!cue.geometry || cue.geometry->isFull()) && isMediaPicture(cue);
}

std::optional<QRVNLiveModel::CueGeometry> LiveEngine::geometry(const Run& run) const {
    // The show's present cue comes first, so a placement edited while the cue plays is used. The
    // run's own copy serves when the cue has been deleted or has no placement.
    if (const QRVNLiveModel::Cue* current = show_.cue(run.cue.id); current && current->geometry) {
        return current->geometry;
    }
    return run.cue.geometry;
}

void LiveEngine::replacePictures(const RunPtr& run, double fade, const std::optional<std::set<std::string>>& destinations) {
    // Only a full-size foreground picture replaces others. A cue set to keep what is on screen,
    // one that goes with the previous cue, and one placed in part of the picture all leave the
    // rest alone.
    const auto placement = geometry(*run);
    if (run->cue.keepOnScreen.value_or(false) || run->cue.follow == QRVNLiveModel::Follow::withPrevious ||
        (placement && !placement->isFull()) || !isForegroundPicture(run->cue)) {
        return;
    }
    const std::set<std::string> target = destinations ? *destinations : effectiveDestinations(*run);

    // Deals with older runs that have nothing on the stack, such as one still waiting for its
    // file. Their destinations are marked as taken, so that they don't come up over the newer
    // picture; runs of the same group are spared.
    for (const RunPtr& older : activeRuns()) {
        if (older == run || !(older->started < run->started) || older->group == run->group || stack_.layer(older->id) ||
            !isForegroundPicture(older->cue) || !isRegistered(*older)) {
            continue;
        }
        // Adds to what earlier cues took. An older run for A, B and program that loses A and
        // program keeps B; when another cue takes B its set is empty and it is stopped.
        auto& superseded = supersededDestinations_[older->id];
        superseded.insert(target.begin(), target.end());
        if (effectiveDestinations(*older).empty()) {
            stop(older, 0);
        }
    }

    const auto groupOf = [&](const std::optional<UUID>& runID) -> std::optional<UUID> {
        if (!runID) {
            return std::nullopt;
        }
        const RunPtr owner = this->run(*runID);
        return owner ? std::optional<UUID>(owner->group) : std::nullopt;
    };
    for (const VisualStack::Placed& placed : stack_.allEntries()) {
        if ((placed.kind != LayerKind::media && placed.kind != LayerKind::slides) || !placed.entry.geometry.isFull() ||
            placed.entry.runID == run->id) {
            continue;
        }
        // An entry whose run is no longer found has no group, which differs from this run's group,
        // so it is retired as well.
        if (!placed.entry.runID || groupOf(placed.entry.runID) != run->group) {
            retire(placed.entry, run, fade, target);
        }
    }
    // The stack is read again, since the loop above may have cleared entries. Here only a
    // background whose run shows nothing else goes; a backdrop that belongs to a fuller run is
    // left to that run.
    for (const VisualStack::Placed& placed : stack_.allEntries()) {
        if (placed.kind != LayerKind::background || !placed.entry.runID || placed.entry.runID == run->id) {
            continue;
        }
        const RunPtr owner = this->run(*placed.entry.runID);
        if (owner && owner->isBackgroundOnly && owner->group != run->group) {
            retire(placed.entry, run, fade, target);
        }
    }
}

// The name must not be in the cache yet: the bytes are added without subtracting an old picture's,
// so storing over one would count both. pictureLanded checks this before it calls.
void LiveEngine::storeImage(const std::string& name, const QImage& image) {
    // Emptied whole past the count, or past the pixel budget.
    const std::int64_t bytes = image.sizeInBytes();
    // Tested before the insert and with a strict comparison, so with a count of 10 the eleventh
    // picture is still added and the twelfth empties the cache first. A picture larger than the
    // whole budget is kept too, after emptying.
    if (imageCache_.size() > imageCacheCount || imageCacheBytes_ + bytes > imageCacheBytes) {
        imageCache_.clear();
        imageCacheBytes_ = 0;
    }
    imageCache_[name] = image;
    imageCacheBytes_ += bytes;
}

// Answers at once if it can, and otherwise starts or joins a read. whenLoaded is kept only when a
// read is under way: for an immediate answer, or a name that gives no path, it is dropped without
// being called.
LiveEngine::PictureLookup LiveEngine::lookUpPicture(const std::string& name, std::function<void()> whenLoaded) {
    // Looked at before the cache because it also holds failures. A waiter asking again would
    // otherwise miss the cache, start another read of the same bad file and wait once more.
    if (const auto landing = landing_.find(name); landing != landing_.end()) {
        const Landing& landed = landing->second;
        return {landed.image.isNull() ? std::nullopt : std::optional<QImage>(landed.image), false, landed.notLookedAt,
                landed.tooLarge, landed.error};
    }
    if (const auto cached = imageCache_.find(name); cached != imageCache_.end()) {
        return {cached->second, false};
    }
    // Named only: the main thread never looks at the disk, which may be a share that stopped
    // answering. The read's thread checks where the name really leads.
    const auto path = package_.namedMediaPath(name);
    if (!path) {
        return {};
    }
    // Added before the check for a read in progress, so that a second caller for the same file is
    // also called back.
    if (whenLoaded) {
        pictureWaiters_[name].push_back(std::move(whenLoaded));
    }
    if (!decoding_.insert(name).second) {
        return {std::nullopt, true};
    }
    // Read on the file's thread (joining a read of the same file in flight) and decoded there
    // from memory; the work keeps alive only what it holds, so an engine that ends while the read
    // hangs leaves nothing of its own behind.
    QRVNShowStage::PictureReads::read(
        *path, [&executor = executor_, alive = std::weak_ptr<bool>(alive_), self = QPointer<LiveEngine>(this), name,
                path = *path, package = package_, hold = QRVNSupport::expectPost(executor_)](const QRVNShowStage::PictureReads::Read& read) {
            // Checked here to save decoding for an engine that has ended, and again after
            // decoding, which may take a while. The executor is held by reference and is used only
            // past the second check.
            if (alive.expired()) {
                return;
            }
            // The system's error for the read, or for the look that confines the name to Media.
            int error = read.error;
            bool inMedia = false;
            if (read.bytes) {
                std::error_code looked;
                // The bytes count only if the name resolves to the very path that was read. A link
                // that leads elsewhere gives a different path, and the image stays null although
                // the read worked.
                inMedia = package.resolvedMediaPath(name, looked) == path;
                error = looked.value();
            }
            QImage image = inMedia ? QRVNShowStage::PictureFile::decode(*read.bytes, path) : QImage();
            // One that didn't decode may be whole but too large: the cue says so, not "missing".
            std::optional<std::string> tooLarge;
            if (inMedia && image.isNull()) {
                QRVNShowStage::PictureFile picture(*read.bytes, path);
                // Bytes that don't open as a picture give no size problem, so they are reported as
                // a plain failure.
                if (picture.isOpen()) {
                    tooLarge = QRVNShowStage::PictureFile::sizeProblem(picture.reader().size(), picture.reader().imageFormat());
                }
            }
            if (alive.expired()) {
                return;
            }
            // The engine's maps are changed only once this runs on the executor, where the engine
            // is checked again because it may have gone in between.
            executor.post([self, name, image = std::move(image), notLookedAt = read.notLookedAt, tooLarge, error] {
                if (self) {
                    self->pictureLanded(name, image, notLookedAt, tooLarge, error);
                }
            });
        });
    return {std::nullopt, true};
}

// Without an image the caller can't tell a read in progress from a file that is missing or failed;
// lookUpPicture gives the reasons.
std::optional<QImage> LiveEngine::loadImage(const std::string& name, std::function<void()> whenLoaded) {
    return lookUpPicture(name, std::move(whenLoaded)).image;
}

void LiveEngine::pictureLanded(const std::string& name, const QImage& image,
                               const std::optional<QRVNSupport::FileRefusal>& notLookedAt,
                               const std::optional<std::string>& tooLarge, int error) {
    // Removed first, so that a later request for a name that failed can start a new read.
    decoding_.erase(name);
    if (image.isNull() && QRVNSupport::saysUnreadable(error)) {
        emit mediaFileUnreadable(name);
    }
    if (!image.isNull() && !imageCache_.contains(name)) {
        storeImage(name, image);
    }
    // A deck page read ahead is the stage screen's next slide.
    const bool newlyFound = !image.isNull() && foundInMedia_.insert(name).second;
    const auto found = pictureWaiters_.find(name);
    // Nobody waited, so this was a read ahead. The state is published only the first time a name
    // is found, not for each later read of it.
    if (found == pictureWaiters_.end()) {
        if (newlyFound) {
            publish();
        }
        return;
    }
    // The waiters are moved out before they are called, because a callback may ask for pictures
    // itself and change the map.
    const std::vector<std::function<void()>> waiting = std::move(found->second);
    pictureWaiters_.erase(found);
    // A picture that can't be read is missing to those who waited for it (or not looked at, when
    // no file thread could be had), and read again when asked for later.
    landing_[name] = {image, notLookedAt, tooLarge, error};
    for (const auto& again : waiting) {
        again();
    }
    landing_.erase(name);
    publish();
}

std::function<void()> LiveEngine::beginWhenLoaded(const RunPtr& run) {
    // The run is held weakly, so waiting for a file doesn't keep a stopped one alive, and one no
    // longer registered is not begun. begin then runs again and finds the result that has landed.
    return [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run)] {
        const RunPtr waiting = weakRun.lock();
        if (self && waiting && self->isRegistered(*waiting) && !self->shutDown_) {
            waiting->opening = false;
            self->begin(waiting);
            self->publish(); // whether it opened or failed, the state says so now
        }
    };
}

void LiveEngine::decodeAhead(const std::string& name) {
    // No callback is given, as the result is only wanted in the cache. For a name already cached
    // or being read this starts nothing.
    lookUpPicture(name);
}

void LiveEngine::decodeAhead() {
    // The Next cue's opening picture (a deck's start page and its neighbour, its background and
    // a song's lyric parts) and the active deck's neighbouring pages and parts, so that GO and a
    // slide step find them ready.
    wantedLyrics_.clear();
    if (state_.nextCueID) {
        if (const QRVNLiveModel::Cue* next = show_.cue(*state_.nextCueID)) {
            if (const auto* slides = next->kind.get<CueKind::Case::slides>()) {
                const auto* item = show_.media(slides->deckID);
                if (item && item->deck && !item->deck->pages.empty()) {
                    // The start page is kept within the deck: with 5 pages a start of 9 becomes 4,
                    // and its neighbour 5 is past the end and skipped. The test for an empty deck
                    // above keeps last from being -1.
                    const auto last = static_cast<std::int64_t>(item->deck->pages.size()) - 1;
                    const std::int64_t start = std::clamp<std::int64_t>(slides->startSlide, 0, last);
                    for (const std::int64_t index : {start, start + 1}) {
                        if (index <= last) {
                            decodeAhead(item->deck->pages[static_cast<std::size_t>(index)]);
                            drawLyricsAhead(*next, index);
                        }
                    }
                }
                if (item && item->deck && item->deck->background) {
                    const auto& backdrop = *item->deck->background;
                    if (const auto* media = std::get_if<QRVNLiveModel::CountdownBackdrop::Media>(&backdrop.value)) {
                        const auto* picture = show_.media(media->mediaID);
                        // Only a still backdrop is read ahead; other media kinds are passed over.
                        if (picture && picture->kind == QRVNLiveModel::MediaKind::image) {
                            decodeAhead(picture->fileName);
                        }
                    }
                }
            } else if (const auto* image = next->kind.get<CueKind::Case::image>()) {
                if (const auto* item = show_.media(image->mediaID)) {
                    decodeAhead(item->fileName);
                }
            }
        }
    }
    if (const RunPtr deckRun = activeDeckRun()) {
        if (const QRVNLiveModel::DeckInfo* deckInfo = deck(*deckRun)) {
            // The next page is asked for before the previous one. On the first page the previous
            // index is -1 and is skipped, as is the one past the last page.
            for (const std::int64_t index : {deckRun->slideIndex + 1, deckRun->slideIndex - 1}) {
                if (index >= 0 && index < static_cast<std::int64_t>(deckInfo->pages.size())) {
                    decodeAhead(deckInfo->pages[static_cast<std::size_t>(index)]);
                }
            }
            // Unlike the page pictures, the lyrics are also asked for on the current page.
            for (const std::int64_t index : {deckRun->slideIndex, deckRun->slideIndex + 1, deckRun->slideIndex - 1}) {
                drawLyricsAhead(deckRun->cue, index);
            }
        }
    }
}

void LiveEngine::drainDecoding() {
    // The results then wait on the executor.
    decoder_->drain();
}

} // namespace QRVNLiveEngine
