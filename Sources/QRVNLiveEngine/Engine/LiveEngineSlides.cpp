/*
 * Puts a deck's pages and background on the program and steps through them. A slide number is
 * first noted in slideAsked; when the picture lookup answers, putSlide makes it the run's
 * slideIndex and shows it on the slides layer. moveSlide works on the run named by
 * activeDeckRunID_ and picks between lyric parts, neighbouring slides and the background.
 * showDeckSlide and showDeckBackground start from a cue instead: they reuse its live run and make
 * it the active deck, or fire the cue if it has none.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;

namespace {
constexpr double backgroundRemovalFade = 0.3;

// Not-a-number has to be caught before std::min, which would hand it straight back. Otherwise 12
// becomes 10, 0.4 stays 0.4, and infinity becomes 10.
double dissolveLimits(double seconds) {
    if (std::isnan(seconds) || seconds < 0) {
        return 0;
    }
    return std::min(seconds, 10.0);
}
} // namespace

// The cue's own value wins even when it is 0; the show's value, then the default, counts only
// where the cue has none set.
double LiveEngine::slideDissolve(const QRVNLiveModel::SlidesCue& slides) const {
    if (slides.dissolve) {
        return dissolveLimits(*slides.dissolve);
    }
    return dissolveLimits(show_.slideDissolve.value_or(QRVNLiveModel::Show::defaultSlideDissolveSeconds));
}

// Null when the cue is not a slides cue, when its media item is not in the show, or when the item
// has no deck. The pointer leads into the media item itself, so don't keep it across a change to
// the show; the picture callback in showSlide asks anew.
const QRVNLiveModel::DeckInfo* LiveEngine::deck(const Run& run) const {
    const auto* slides = run.cue.kind.get<CueKind::Case::slides>();
    if (!slides) {
        return nullptr;
    }
    const QRVNLiveModel::MediaItem* item = show_.media(slides->deckID);
    return item && item->deck ? &*item->deck : nullptr;
}

LiveEngine::RunPtr LiveEngine::activeDeckRun() const {
    return activeDeckRunID_ ? run(*activeDeckRunID_) : nullptr;
}

// Walks the runs from the back, so of two live runs of one cue the later one is found. A run
// already fading out is passed over, but one that still waits can be returned: callers check
// waitingUntil themselves.
LiveEngine::RunPtr LiveEngine::newestLiveRun(const UUID& cueID) const {
    const std::vector<RunPtr> active = activeRuns();
    for (auto it = active.rbegin(); it != active.rend(); ++it) {
        if ((*it)->cue.id == cueID && !(*it)->fadingOut) {
            return *it;
        }
    }
    return nullptr;
}

// The index is clamped into the deck: with 5 pages, 9 becomes 4 and -1 becomes 0. The page then
// goes up either at once, when the lookup has its answer, or later through the callback.
void LiveEngine::showSlide(std::int64_t index, const RunPtr& run) {
    const QRVNLiveModel::DeckInfo* deckInfo = deck(*run);
    if (!deckInfo || deckInfo->pages.empty()) {
        return;
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(deckInfo->pages.size()) - 1);
    // All four must hold for the slide to count as shown already. With a later lyric part up, or
    // the layer taken by another run, the same index goes through putSlide again and starts at
    // part 0.
    if (!run->isBackgroundOnly && clamped == run->slideIndex && run->slidePart == 0 &&
        stack_.runID(LayerKind::slides) == run->id) {
        // Back to the slide shown: one asked meanwhile no longer goes up.
        run->slideAsked.reset();
        run->slideRefused.reset();
        return;
    }
    // The slide counts once its page is on the program, never before: a page still being read, or
    // one that can't be, leaves the slide shown where it is.
    run->slideAsked = clamped;
    run->slideRefused.reset();
    const std::string& page = deckInfo->pages[static_cast<std::size_t>(clamped)];
    const PictureLookup looked = lookUpPicture(
        page, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), clamped, page] {
            // The run may have ended, another deck may have become active, or another slide may
            // have been asked since. If slide 3 was asked and then slide 4, the answer for 3 finds
            // 4 in slideAsked and is dropped.
            const RunPtr waiting = weakRun.lock();
            if (!self || !waiting || !self->isRegistered(*waiting) || waiting->slideAsked != clamped ||
                self->activeDeckRunID_ != waiting->id) {
                return;
            }
            // The deck may have been changed during the read, so the index must still lead to the
            // same page.
            const QRVNLiveModel::DeckInfo* info = self->deck(*waiting);
            if (!info || clamped >= static_cast<std::int64_t>(info->pages.size()) ||
                info->pages[static_cast<std::size_t>(clamped)] != page) {
                return;
            }
            self->putSlide(waiting, clamped, self->lookUpPicture(page));
        });
    if (!looked.pending) {
        putSlide(run, clamped, looked);
    }
}

// A failed lookup leaves slideIndex, slidePart and the layer untouched and only notes the refusal.
// The refusal counts slides from 1, so index 2 reads "slide 3".
void LiveEngine::putSlide(const RunPtr& run, std::int64_t index, const PictureLookup& looked) {
    run->slideAsked.reset();
    if (!looked.image) {
        run->slideRefused = looked.failure(("slide " + std::to_string(index + 1)).c_str());
        return;
    }
    run->slideIndex = index;
    run->slidePart = 0;
    run->isBackgroundOnly = false;
    run->slideRefused.reset();
    putSlide(run, *looked.image);
}

// Needs a run with a slides cue, as the cue's kind is dereferenced without a test.
void LiveEngine::putSlide(const RunPtr& run, const QImage& picture) {
    takeLayer(LayerKind::slides, run, std::nullopt);
    stack_.show(SceneContent::still(StillImage::make(UUID::random(), picture)), LayerKind::slides, run->id,
                slideDissolve(*run->cue.kind.get<CueKind::Case::slides>()), SceneScaling::fit, geometry(*run));
}

void LiveEngine::showSlide(std::int64_t index) {
    if (const RunPtr deckRun = activeDeckRun()) {
        showSlide(index, deckRun);
    }
}

void LiveEngine::moveSlide(std::int64_t offset) {
    const RunPtr deckRun = activeDeckRun();
    if (!deckRun) {
        return;
    }
    // A step taken while a page is still being read goes on from the slide asked, so no press is lost.
    if (deckRun->slideAsked && offset != 0) {
        // With slide 2 shown and 3 asked, a step of 1 asks for 4. A step that would land below 0
        // drops the asked slide and is worked out from the slide shown instead.
        if (const std::int64_t to = *deckRun->slideAsked + offset; to >= 0) {
            showSlide(to, deckRun);
            return;
        }
        deckRun->slideAsked.reset();
    }
    // The background stands before slide 0: a step forward of whatever size leads to slide 0, and
    // a step back does nothing.
    if (deckRun->isBackgroundOnly) {
        if (offset >= 1) {
            showSlide(0, deckRun);
        }
        return;
    }
    // A slide with 3 lyric parts takes two steps forward, through parts 1 and 2, before the next
    // slide comes. Changing the part only needs a publish, as the page stays the same. An offset
    // of 0 shows the current slide from its first part.
    if (offset >= 0) {
        if (offset != 0 && deckRun->slidePart < lyricPartCount(*deckRun) - 1) {
            ++deckRun->slidePart;
            publish();
            return;
        }
        showSlide(deckRun->slideIndex + offset, deckRun);
        return;
    }
    const QRVNLiveModel::DeckInfo* deckInfo = deck(*deckRun);
    if (deckRun->slideIndex == 0 && deckInfo && deckInfo->background) {
        showDeckBackground(deckRun->cue.id);
        return;
    }
    if (deckRun->slidePart > 0) {
        --deckRun->slidePart;
        publish();
        return;
    }
    // Stepping back lands on the first part of the earlier slide, not its last, since putSlide
    // sets slidePart to 0.
    showSlide(deckRun->slideIndex + offset, deckRun);
}

void LiveEngine::showDeckSlide(const UUID& cueID, std::int64_t index) {
    const QRVNLiveModel::Cue* cue = show_.cue(cueID);
    const auto* slides = cue ? cue->kind.get<CueKind::Case::slides>() : nullptr;
    const QRVNLiveModel::MediaItem* item = slides ? show_.media(slides->deckID) : nullptr;
    if (!item || !item->deck || item->deck->pages.empty()) {
        return;
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(item->deck->pages.size()) - 1);
    if (const RunPtr found = newestLiveRun(cueID)) {
        // A run still waiting gets only its slide number changed: nothing goes on the program, and
        // the active deck stays as it was.
        if (!found->waitingUntil) {
            activeDeckRunID_ = found->id;
            showSlide(clamped, found);
        } else {
            found->slideIndex = clamped;
            found->isBackgroundOnly = false;
        }
        return;
    }
    if (cue->isEnabled) {
        // A copy, so that the calls below don't lean on a pointer into the show.
        const QRVNLiveModel::Cue chosen = *cue;
        discardHeldFollowers("Started deck from a slide thumbnail");
        fire(chosen, clamped, false);
    }
}

void LiveEngine::showDeckBackground(const UUID& cueID) {
    const QRVNLiveModel::Cue* cue = show_.cue(cueID);
    const auto* slides = cue ? cue->kind.get<CueKind::Case::slides>() : nullptr;
    const QRVNLiveModel::MediaItem* item = slides ? show_.media(slides->deckID) : nullptr;
    if (!item || !item->deck || !item->deck->background) {
        return;
    }
    const QRVNLiveModel::CountdownBackdrop background = *item->deck->background;
    const double dissolve = slideDissolve(*slides);
    if (const RunPtr found = newestLiveRun(cueID)) {
        found->isBackgroundOnly = true;
        // With nothing asked any more, a page still being read fails the callback's test and can't
        // cover the background when it lands.
        found->slideAsked.reset();
        found->slideRefused.reset();
        if (found->waitingUntil) {
            return;
        }
        activeDeckRunID_ = found->id;
        // The background goes up before the page above it is cleared, so it is there while the
        // page dissolves. One this run already has on the layer is left alone.
        if (!stack_.entry(found->id, LayerKind::background)) {
            applyDeckBackground(background, found);
        }
        if (const auto page = stack_.entry(found->id, LayerKind::slides)) {
            stack_.clearLayer(page->layerID, dissolve);
        }
        return;
    }
    if (cue->isEnabled) {
        const QRVNLiveModel::Cue chosen = *cue;
        discardHeldFollowers("Started deck from its background tile");
        fire(chosen, std::nullopt, true);
    }
}

void LiveEngine::applyDeckBackground(const QRVNLiveModel::CountdownBackdrop& backdrop, const RunPtr& run) {
    // The surface is removed by the video's id, so this must come before the pointer is let go.
    if (run->video) {
        run->video->pause();
        removeSurface(run->video->id());
        run->video.reset();
    }
    if (backdrop.kind() != QRVNLiveModel::CountdownBackdrop::Case::none) {
        takeLayer(LayerKind::background, run, std::nullopt);
        showBackdrop(backdrop, run);
        return;
    }
    run->backdropToken = UUID::random();
    takeLayer(LayerKind::background, run, std::nullopt);
    if (const auto entry = stack_.entry(run->id, LayerKind::background)) {
        stack_.clearLayer(entry->layerID, backgroundRemovalFade);
    }
}

} // namespace QRVNLiveEngine
