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

double dissolveLimits(double seconds) {
    if (std::isnan(seconds) || seconds < 0) {
        return 0;
    }
    return std::min(seconds, 10.0);
}
} // namespace

double LiveEngine::slideDissolve(const QRVNLiveModel::SlidesCue& slides) const {
    if (slides.dissolve) {
        return dissolveLimits(*slides.dissolve);
    }
    return dissolveLimits(show_.slideDissolve.value_or(QRVNLiveModel::Show::defaultSlideDissolveSeconds));
}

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

LiveEngine::RunPtr LiveEngine::newestLiveRun(const UUID& cueID) const {
    const std::vector<RunPtr> active = activeRuns();
    for (auto it = active.rbegin(); it != active.rend(); ++it) {
        if ((*it)->cue.id == cueID && !(*it)->fadingOut) {
            return *it;
        }
    }
    return nullptr;
}

void LiveEngine::showSlide(std::int64_t index, const RunPtr& run) {
    const QRVNLiveModel::DeckInfo* deckInfo = deck(*run);
    if (!deckInfo || deckInfo->pages.empty()) {
        return;
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(deckInfo->pages.size()) - 1);
    if (!run->isBackgroundOnly && clamped == run->slideIndex && run->slidePart == 0 &&
        stack_.runID(LayerKind::slides) == run->id) {
        return;
    }
    run->slideIndex = clamped;
    run->slidePart = 0;
    run->isBackgroundOnly = false;
    const std::string& page = deckInfo->pages[static_cast<std::size_t>(clamped)];
    // A page still being read goes up when it lands, if the deck is still on it.
    const std::optional<QImage> picture =
        loadImage(page, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), clamped, page] {
            const RunPtr waiting = weakRun.lock();
            if (!self || !waiting || !self->isRegistered(*waiting) || waiting->slideIndex != clamped ||
                waiting->isBackgroundOnly || self->activeDeckRunID_ != waiting->id) {
                return;
            }
            if (const auto landed = self->loadImage(page)) {
                self->putSlide(waiting, *landed);
            }
        });
    if (!picture) {
        return;
    }
    putSlide(run, *picture);
}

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
    if (deckRun->isBackgroundOnly) {
        if (offset >= 1) {
            showSlide(0, deckRun);
        }
        return;
    }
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
        if (found->waitingUntil) {
            return;
        }
        activeDeckRunID_ = found->id;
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
