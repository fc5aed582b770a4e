/*
 * Flattens a show document into two lists of copied cues, one complete and one runnable, each with
 * a map from id to position. The constructor does all the sorting and filtering; the lookups only
 * read the maps, so a changed document needs a new object.
 */
#include "QRVNShowCore/Session/ShowCueOrder.hpp"

#include <algorithm>

namespace QRVNShowCore {

namespace {

// One level sorted by rank, then by id text; stable, so equal ranks with equal ids keep their place.
template <class Item> std::vector<const Item*> sorted(const SharedList<Item>& items, bool enabledOnly) {
    std::vector<const Item*> result;
    result.reserve(items.size());
    for (const Item& item : items) {
        if (!enabledOnly || item.isEnabled) {
            result.push_back(&item);
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Item* a, const Item* b) { return a->order.precedes(b->order, a->id, b->id); });
    return result;
}

} // namespace

ShowCueOrder::ShowCueOrder(const ShowDocument& document) {
    for (const ShowAct* act : sorted(document.acts, false)) {
        for (const Scene* scene : sorted(act->scenes, false)) {
            const bool runnableScene = act->isEnabled && scene->isEnabled;
            for (const Cue* cue : sorted(scene->cues, false)) {
                // When an id repeats, try_emplace keeps its first position, while the later cue
                // still joins the list. Positions stay right as the vector grows, where pointers
                // would dangle.
                allIndex_.try_emplace(cue->id, allCues_.size());
                allCues_.push_back(*cue);
                if (runnableScene && cue->isEnabled) {
                    runnableIndex_.try_emplace(cue->id, runnableCues_.size());
                    runnableCues_.push_back(*cue);
                }
            }
        }
    }
}

const Cue* ShowCueOrder::cue(const QRVNSupport::UUID& id) const {
    const auto found = allIndex_.find(id);
    return found == allIndex_.end() ? nullptr : &allCues_[found->second];
}

std::optional<Cue> ShowCueOrder::nextRunnableCue(const QRVNSupport::UUID& after) const {
    const auto found = runnableIndex_.find(after);
    // With three runnable cues, position 1 leads to position 2, but position 2 gives 2 + 1 >= 3
    // and so none.
    if (found == runnableIndex_.end() || found->second + 1 >= runnableCues_.size()) {
        return std::nullopt;
    }
    return runnableCues_[found->second + 1];
}

} // namespace QRVNShowCore
