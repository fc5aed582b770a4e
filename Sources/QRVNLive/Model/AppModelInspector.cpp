/*
 * Picks the calendar in use, tells whether a cue is running, and passes live volume levels to the
 * music remote through a sender built on first use.
 */
#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Model/LiveVolume.hpp"
#include "QRVNSupport/Calendar.hpp"

#include <algorithm>

namespace QRVNLive {

const QRVNSupport::Calendar& AppModel::calendar() const {
    static const QRVNSupport::SystemCalendar system;
    return services_.calendar ? *services_.calendar : system;
}

void AppModel::sendLiveVolume(QRVNLiveModel::StreamApp app, double level) {
    if (!liveVolume_) {
        // Held weakly, so the stored callback doesn't prolong the remote's life and drops a level
        // once the remote is gone.
        std::weak_ptr<MusicRemote> music = services_.music;
        liveVolume_ = std::make_shared<LiveVolume>(services_.executor, [music](QRVNLiveModel::StreamApp target, std::int64_t percent) {
            if (auto remote = music.lock()) {
                remote->setVolume(target, percent);
            }
        });
    }
    liveVolume_->send(app, level);
}

bool AppModel::isRunning(const UUID& cueID) const {
    // Without an engine no cue counts as running.
    if (!engine_) {
        return false;
    }
    const auto& running = engine_->state().running;
    return std::any_of(running.begin(), running.end(), [&](const auto& run) { return run.cueID == cueID; });
}

} // namespace QRVNLive
