#pragma once

#include "QRVNLiveEngine/Inputs/NetworkInput.hpp"
#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNLiveEngine {

class AudioOutputMixer;

// The application's network inputs: NDIReceiver for pictures and sound, NDIAudioPlayback
// through the output mixer for the sound. Main thread.
class NDINetworkInputFactory final : public NetworkInputFactory {
public:
    // The executor runs the playbacks' fades and outlives every input made here; the mixer is the
    // application's when null.
    explicit NDINetworkInputFactory(QRVNSupport::Executor& executor, std::shared_ptr<AudioOutputMixer> mixer = nullptr);

    // Opens the source by name, and by its URL only when one is given.
    std::shared_ptr<NetworkReceiver> receiver(const QRVNLiveModel::NDISourceReference& source,
                                              const std::string& receiverName) override;
    std::shared_ptr<NetworkSoundPlayer> soundPlayer(std::optional<std::string> deviceUID, double volume) override;

private:
    QRVNSupport::Executor& executor_;
    std::shared_ptr<AudioOutputMixer> mixer_;
};

} // namespace QRVNLiveEngine
