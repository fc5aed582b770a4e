#pragma once

// The registry that silences every library preview at once: loading a show, PANIC and clearing
// everything call stop(). It holds players weakly, so a player lives exactly as long as the view
// that owns it. Main thread only.

#include "QRVNLive/Services/AppServices.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace QRVNLive::Library {

class PreviewPlaying;

class Audition final : public Auditions {
public:
    // `stopMusicTest` ends a music-app test preview whatever cue it belongs to.
    explicit Audition(std::function<void()> stopMusicTest = {});

    // Registering again moves the player to the end; entries of released players go.
    void add(const std::shared_ptr<PreviewPlaying>& player);
    // Pauses every live player (file, playhead and sound setting kept) after stopping the music
    // test; released entries go.
    void stop();
    std::size_t count() const { return entries_.size(); }

    void stopAll() override { stop(); }
    void cancelForLive(QRVNLiveModel::StreamApp) override;

private:
    std::function<void()> stopMusicTest_;
    std::vector<std::weak_ptr<PreviewPlaying>> entries_;
};

} // namespace QRVNLive::Library
