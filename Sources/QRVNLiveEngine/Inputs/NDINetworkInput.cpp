/*
 * Puts the NDI receiver and the NDI sound playback behind the engine's network input interfaces.
 * The factory builds the NDI objects and hands them out wrapped in Receiver and NDISoundPlayer,
 * which pass calls on and convert between QString and std::string, between the two phase enums and
 * between the frame types. Errors from NDI leave the factory as NetworkInputError, so callers need
 * to know only the interfaces.
 */
#include "QRVNLiveEngine/Inputs/NDINetworkInput.hpp"

#include "QRVNLiveEngine/NDI/NDIAudioPlayback.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDIReceiver.hpp"

namespace QRVNLiveEngine {

namespace {

// There is no default case, so a compiler can warn when an enumerator is added and not mapped; a
// value that matches no case is reported as failed.
NetworkInputPhase phase(NDIConnectionPhase phase) {
    switch (phase) {
    case NDIConnectionPhase::connecting:
        return NetworkInputPhase::connecting;
    case NDIConnectionPhase::connected:
        return NetworkInputPhase::connected;
    case NDIConnectionPhase::disconnected:
        return NetworkInputPhase::disconnected;
    case NDIConnectionPhase::stopped:
        return NetworkInputPhase::stopped;
    case NDIConnectionPhase::failed:
        break;
    }
    return NetworkInputPhase::failed;
}

class Receiver final : public NetworkReceiver {
public:
    explicit Receiver(std::unique_ptr<NDIReceiver> receiver) : receiver_(std::move(receiver)) {}

    NetworkInputStatus status() const override {
        // Taken once, so the phase and the message belong to the same moment even while the
        // receiver's worker goes on.
        const NDIReceiverStatus status = receiver_->status();
        return {phase(status.phase), status.message.toStdString()};
    }
    std::optional<NetworkVideoFrame> latestVideo() const override {
        std::optional<NDIReceivedVideo> video = receiver_->latestVideo();
        // A picture without a pixel buffer counts as no picture.
        if (!video || !video->pixelBuffer) {
            return std::nullopt;
        }
        // A view of the receiver's buffer, kept alive by the image; no copy here.
        return NetworkVideoFrame{PixelBuffer::image(video->pixelBuffer), video->sequence};
    }
    std::vector<NetworkAudioFrame> drainAudio(std::size_t maxFrames) override {
        // Capped at 65536 before the cast, so a huge request can't turn into a negative int:
        // 100000 becomes 65536, while 8 stays 8.
        return receiver_->drainAudio(static_cast<int>(std::min<std::size_t>(maxFrames, 1 << 16)));
    }
    void close() override { receiver_->close(); }

private:
    std::unique_ptr<NDIReceiver> receiver_;
};

class NDISoundPlayer final : public NetworkSoundPlayer {
public:
    explicit NDISoundPlayer(std::shared_ptr<NDIAudioPlayback> playback) : playback_(std::move(playback)) {}

    bool append(const NetworkAudioFrame& frame) override { return playback_->append(frame); }
    std::optional<std::string> lastError() const override {
        // An absent error stays absent and doesn't become an empty string.
        const auto& error = playback_->lastError();
        return error ? std::optional<std::string>(error->toStdString()) : std::nullopt;
    }
    double volume() const override { return playback_->volume(); }
    void setVolume(double level) override { playback_->setVolume(level); }
    bool paused() const override { return playback_->paused(); }
    void setPaused(bool paused) override { playback_->setPaused(paused); }
    bool isFadingOut() const override { return playback_->isFadingOut(); }
    void fadeOutAndStop(double seconds) override { playback_->fadeOutAndStop(seconds); }
    void stop() override { playback_->stop(); }
    void setDevice(std::optional<std::string> deviceUID) override {
        // No device is passed on as no device, not as an empty UID.
        playback_->setDevice(deviceUID ? std::optional<QString>(QString::fromStdString(*deviceUID)) : std::nullopt);
    }

private:
    std::shared_ptr<NDIAudioPlayback> playback_;
};

} // namespace

NDINetworkInputFactory::NDINetworkInputFactory(QRVNSupport::Executor& executor, std::shared_ptr<AudioOutputMixer> mixer)
    : executor_(executor), mixer_(std::move(mixer)) {}

std::shared_ptr<NetworkReceiver> NDINetworkInputFactory::receiver(const QRVNLiveModel::NDISourceReference& source,
                                                                 const std::string& receiverName) {
    std::optional<QString> url;
    // An empty URL is treated like a missing one, so the source is then opened by its name alone.
    if (source.url && !source.url->empty()) {
        url = QString::fromStdString(*source.url);
    }
    try {
        return std::make_shared<Receiver>(std::make_unique<NDIReceiver>(
            NDISource(QString::fromStdString(source.name), url), QString::fromStdString(receiverName), executor_));
    } catch (const NDIError& error) {
        throw NetworkInputError(error.what());
    }
}

std::shared_ptr<NetworkSoundPlayer> NDINetworkInputFactory::soundPlayer(std::optional<std::string> deviceUID, double volume) {
    // Each call makes a playback of its own, while the executor and the mixer are shared by all
    // players of this factory.
    return std::make_shared<NDISoundPlayer>(NDIAudioPlayback::make(
        deviceUID ? std::optional<QString>(QString::fromStdString(*deviceUID)) : std::nullopt, volume, executor_, mixer_));
}

} // namespace QRVNLiveEngine
