/*
 * Tracks drawings in flight separately from pages still owed to disk. asked() and answered() count
 * requests per item, and while that count is above zero the item and any new song's placing can be
 * merged into a show. owe(), paid() and reset() keep the owed set, its single retry timer and the
 * back-off, for one show at a time.
 */
#include "QRVNLive/Model/Slides/SlidesOwed.hpp"

#include "QRVNShowStage/SlideMaker.hpp"

#include <algorithm>
#include <utility>

namespace QRVNLive {

using QRVNLiveModel::ShowEdit;

SlidesOwed::SlidesOwed(QRVNSupport::Executor& executor, const QRVNSupport::MonotonicClock& realClock)
    : executor_(executor), realClock_(realClock) {}

SlidesOwed::~SlidesOwed() {
    if (retry_) {
        executor_.cancel(*retry_);
    }
}

void SlidesOwed::asked(const MediaItem& item, bool workerIdle, std::uint64_t steps) {
    if (workerIdle) {
        // Replaces any earlier count, so time the worker spent idle isn't taken for silence.
        silence_.emplace(executor_.clock(), realClock_, steps);
    }
    auto& drawing = drawing_[item.id];
    drawing.item = item;
    // Two requests for one item need two answers: waiting goes 2, 1, 0, and the entry goes at 0.
    ++drawing.waiting;
}

void SlidesOwed::answered(const UUID& itemID) {
    if (const auto found = drawing_.find(itemID); found != drawing_.end() && --found->second.waiting == 0) {
        drawing_.erase(found);
        newSongs_.erase(itemID);
    }
}

std::optional<SlidesOwed::MediaItem> SlidesOwed::drawing(const UUID& itemID) const {
    const auto found = drawing_.find(itemID);
    return found == drawing_.end() ? std::nullopt : std::optional(found->second.item);
}

void SlidesOwed::newSong(const UUID& itemID, const UUID& showID, Placing placing) {
    if (placing) {
        newSongs_[itemID] = {showID, std::move(placing)};
    }
}

std::vector<ShowEdit> SlidesOwed::placing(const UUID& itemID, const Show& show, const MediaItem& item) const {
    const auto found = newSongs_.find(itemID);
    return found == newSongs_.end() ? std::vector<ShowEdit>{} : found->second.placing(show, item);
}

std::vector<SlidesOwed::MediaItem> SlidesOwed::wordsBeingDrawn(const std::optional<Show>& show) const {
    std::vector<MediaItem> asked;
    if (!show) {
        return asked;
    }
    for (const auto& [itemID, drawing] : drawing_) {
        const auto* held = show->media(itemID);
        // A new song counts while it is being drawn for this show; it lands where it was asked.
        const auto song = newSongs_.find(itemID);
        if (!held && (song == newSongs_.end() || song->second.showID != show->id)) {
            continue;
        }
        auto item = QRVNShowStage::SlideMaker::withPageNames(drawing.item);
        // An item already identical to the show's copy is left out, so the result holds
        // differences alone.
        if (!held || item != *held) {
            asked.push_back(std::move(item));
        }
    }
    return asked;
}

SlidesOwed::Show SlidesOwed::withWordsBeingDrawn(Show show, const std::vector<MediaItem>& drawn) const {
    for (const auto& item : drawn) {
        try {
            if (show.media(item.id)) {
                show = ShowEdit::updateMedia(item).apply(show);
                continue;
            }
            const auto song = newSongs_.find(item.id);
            if (song == newSongs_.end()) {
                continue;
            }
            // The edits run on a copy, so a throw at the second of two edits leaves `show` without
            // the half-placed song.
            auto placed = show;
            for (const auto& edit : song->second.placing(placed, item)) {
                placed = edit.apply(placed);
            }
            show = std::move(placed);
        } catch (const std::exception&) {
            // Left to its drawing, whose landing says why it can't be placed.
        }
    }
    return show;
}

QRVNSupport::Duration SlidesOwed::silence(std::uint64_t steps) {
    if (!silence_) {
        silence_.emplace(executor_.clock(), realClock_, steps);
    }
    return silence_->after(steps);
}

QRVNSupport::Duration SlidesOwed::owe(const UUID& showID, const UUID& itemID, std::function<void()> retry,
                                      bool quietly) {
    // An empty owedShow_ also differs from any id, so the first debt passes through reset() as
    // well.
    if (owedShow_ != showID) {
        reset();
    }
    owedShow_ = showID;
    owed_.insert(itemID);
    if (quietly) {
        quiet_.insert(itemID);
    } else {
        // A later refusal that isn't quiet overrides an earlier quiet one for the same item.
        quiet_.erase(itemID);
    }
    // One timer serves every item owed, so a new refusal replaces the waiting retry and its
    // callback.
    if (retry_) {
        executor_.cancel(*retry_);
    }
    const auto delay = backoff_.next();
    retry_ = executor_.schedule(delay, [weak = weak_from_this(), retry = std::move(retry)] {
        if (const auto owner = weak.lock()) {
            // Cleared before retry() runs, because retry() may call owe(), which would otherwise
            // cancel a timer that has already fired.
            owner->retry_.reset();
            retry();
        }
    });
    return delay;
}

std::set<SlidesOwed::UUID> SlidesOwed::owedTo(const UUID& showID) const {
    return owedShow_ == showID ? owed_ : std::set<UUID>{};
}

void SlidesOwed::paid(const UUID& itemID) {
    owed_.erase(itemID);
    quiet_.erase(itemID);
    if (owed_.empty()) {
        backoff_.reset();
    }
}

void SlidesOwed::reset() {
    owed_.clear();
    quiet_.clear();
    owedShow_.reset();
    if (retry_) {
        // retry_ is emptied before the cancel, so no spent timer id stays behind.
        executor_.cancel(*std::exchange(retry_, std::nullopt));
    }
    backoff_.reset();
}

} // namespace QRVNLive
