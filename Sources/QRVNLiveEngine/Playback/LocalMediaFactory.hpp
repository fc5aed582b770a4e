#pragma once

#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"
#include "QRVNLiveEngine/Playback/MediaFactory.hpp"
#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNLiveEngine {

class AudioOutputMixer;

// The application's players: video surfaces and sound-file players decoding with FFmpeg into
// the output mixer, their media time on the executor's monotonic clock, and single frames from
// the frame grabber's worker. Main thread only.
class LocalMediaFactory final : public MediaFactory {
public:
    // The executor (and its clock) must outlive every player made here. The mixer is the
    // application's shared one when null.
    explicit LocalMediaFactory(QRVNSupport::Executor& executor, std::shared_ptr<AudioOutputMixer> mixer = nullptr);
    ~LocalMediaFactory() override;

    std::shared_ptr<VideoPlayer> makeVideo(const QRVNSupport::UUID& id, const std::filesystem::path& file) override;
    std::shared_ptr<SoundPlayer> openSound(const std::filesystem::path& file) override;
    bool preparesAhead() const override { return true; }
    void openSoundAhead(const std::filesystem::path& file,
                        std::function<void(std::shared_ptr<SoundPlayer>)> done) override;
    void openSoundLater(const std::filesystem::path& file, std::function<void(SoundOpening)> done) override;
    void grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                   std::function<void(std::optional<QImage>)> done) override;

private:
    QRVNSupport::Executor& executor_;
    std::shared_ptr<AudioOutputMixer> mixer_;
    FrameGrabber grabber_;
    // Sound files open on their own files' threads, which nothing waits for: an open that never
    // returns posts nothing once the factory is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace QRVNLiveEngine
