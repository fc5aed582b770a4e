#pragma once

#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

namespace QRVNShowCore {

// The running order of one document's cues, worked out once: every cue (acts, then their scenes,
// then their cues, each level by rank and then by id text), and the runnable ones (cue, scene and
// act enabled) in the same order. The stored order of the lists does not count. A session keeps one
// per document, so a lookup or a step to the next cue never sorts the show again.
class ShowCueOrder {
public:
    ShowCueOrder() = default;
    explicit ShowCueOrder(const ShowDocument& document);

    const std::vector<Cue>& allCues() const { return allCues_; }
    const std::vector<Cue>& runnableCues() const { return runnableCues_; }

    // The first cue with the id in the all-cues order; null when none has it.
    const Cue* cue(const QRVNSupport::UUID& id) const;
    bool isRunnable(const QRVNSupport::UUID& id) const { return runnableIndex_.contains(id); }
    // The runnable cue after the first runnable one with the id; none when the id is not runnable or last.
    std::optional<Cue> nextRunnableCue(const QRVNSupport::UUID& after) const;
    std::optional<Cue> firstRunnableCue() const {
        return runnableCues_.empty() ? std::nullopt : std::optional(runnableCues_.front());
    }

private:
    std::vector<Cue> allCues_;
    std::vector<Cue> runnableCues_;
    // The first position of each id.
    std::unordered_map<QRVNSupport::UUID, std::size_t> allIndex_;
    std::unordered_map<QRVNSupport::UUID, std::size_t> runnableIndex_;
};

} // namespace QRVNShowCore
