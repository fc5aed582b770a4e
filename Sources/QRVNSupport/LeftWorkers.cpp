/*
 * Keeps a per-thread chain of gatherers linked through outer_, in which the innermost collects the
 * flags of workers left on its thread, so they must be destroyed in reverse order of creation.
 */
#include "QRVNSupport/LeftWorkers.hpp"

#include <algorithm>
#include <utility>

namespace QRVNSupport {

namespace {
thread_local LeftWorkers* gatheringLeft = nullptr;
} // namespace

LeftWorkers::LeftWorkers() : outer_(gatheringLeft) { gatheringLeft = this; }

LeftWorkers::~LeftWorkers() { gatheringLeft = outer_; }

LeftWorkers::Running LeftWorkers::take() { return std::exchange(gathered_, {}); }

bool LeftWorkers::anyRuns(const Running& running) {
    return std::any_of(running.begin(), running.end(), [](const auto& flag) { return flag->load(); });
}

std::shared_ptr<std::atomic<bool>> LeftWorkers::noteLeft() {
    auto flag = std::make_shared<std::atomic<bool>>(true);
    // Without a gatherer the flag is still returned, just kept by nobody else.
    if (gatheringLeft)
        gatheringLeft->gathered_.push_back(flag);
    return flag;
}

} // namespace QRVNSupport
