/*
 * Pauses the registered preview players together and ends the music test. Nothing has to
 * unregister: entries of released players are swept out at each add and each stop.
 */
#include "QRVNLive/Library/Audition.hpp"

#include "QRVNLive/Library/LibraryServices.hpp"

#include <algorithm>

namespace QRVNLive::Library {

Audition::Audition(std::function<void()> stopMusicTest) : stopMusicTest_(std::move(stopMusicTest)) {}

void Audition::add(const std::shared_ptr<PreviewPlaying>& player) {
    std::erase_if(entries_, [&](const std::weak_ptr<PreviewPlaying>& entry) {
        const auto held = entry.lock();
        return !held || held == player;
    });
    entries_.push_back(player);
}

void Audition::stop() {
    // The callback is optional, and calling an empty std::function would throw.
    if (stopMusicTest_) {
        stopMusicTest_();
    }
    // A pause may release another view's player through its listeners: walk a copy.
    const auto entries = entries_;
    for (const auto& entry : entries) {
        if (const auto player = entry.lock()) {
            player->pause();
        }
    }
    std::erase_if(entries_, [](const std::weak_ptr<PreviewPlaying>& entry) { return entry.expired(); });
}

// Ends the music test whichever app is named; registered players keep their state.
void Audition::cancelForLive(QRVNLiveModel::StreamApp) {
    if (stopMusicTest_) {
        stopMusicTest_();
    }
}

} // namespace QRVNLive::Library
