/*
 * Supplies the preview player interface with answers that stay the same whatever is called, so a
 * test double derived from it overrides just the calls it records. Commands leave no trace, since
 * the class holds no state.
 */
#pragma once

#include "QRVNLive/Library/LibraryServices.hpp"

namespace QRVNLiveTests {

// A ready preview player with nothing loaded that ignores every command; tests override what they watch.
class IdlePlayer : public QRVNLive::Library::PreviewPlaying {
public:
    // The callback is dropped, so code that waits for a change notice from this player gets none.
    void setOnChange(std::function<void()>) override {}
    void load(const std::optional<std::filesystem::path>&, double, std::optional<double>) override {}
    void stop() override {}
    void pause() override {}
    void play() override {}
    void seek(double, bool) override {}
    void setSound(bool, const std::optional<std::string>&, float) override {}
    double position() const override { return 0; }
    double duration() const override { return 0; }
    bool isPlaying() const override { return false; }
    bool isLoading() const override { return false; }
    bool isReady() const override { return true; }
    bool soundEnabled() const override { return false; }
    std::optional<std::string> error() const override { return std::nullopt; }
    QImage currentFrame() const override { return {}; }
};

} // namespace QRVNLiveTests
