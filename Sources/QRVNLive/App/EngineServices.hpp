#pragma once

// The real engine behind the model's interfaces: LiveEngine with its OutputManager, the media it
// plays, network inputs, the NDI feed senders, the music applications, the ready check and the
// MIDI control center.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <memory>

namespace QRVNLiveEngine {
class MediaFactory;
class MediaPreviewPlayer;
class MusicApplicationRemote;
class NetworkInputFactory;
class PreviewPlatform;
class ProviderPreviewSession;
class ReadyMachine;
} // namespace QRVNLiveEngine

namespace QRVNLive {

// Library previews and music-app test previews: one of each per process.
class AppAuditions final : public Auditions {
public:
    AppAuditions(QRVNSupport::Executor& executor, std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> music);
    ~AppAuditions() override;
    AppAuditions(const AppAuditions&) = delete;
    AppAuditions& operator=(const AppAuditions&) = delete;

    void stopAll() override;
    void cancelForLive(QRVNLiveModel::StreamApp app) override;

    QRVNLiveEngine::MediaPreviewPlayer& library() { return *library_; }
    QRVNLiveEngine::ProviderPreviewSession& musicTest() { return *musicTest_; }

private:
    std::unique_ptr<QRVNLiveEngine::PreviewPlatform> platform_;
    std::unique_ptr<QRVNLiveEngine::MediaPreviewPlayer> library_;
    std::unique_ptr<QRVNLiveEngine::ProviderPreviewSession> musicTest_;
};

// What every engine of the process shares: players, network inputs and the one owner of the
// music applications' volume.
struct EngineParts {
    std::shared_ptr<QRVNLiveEngine::MediaFactory> media;
    std::shared_ptr<QRVNLiveEngine::NetworkInputFactory> network;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> music;
    std::shared_ptr<Auditions> auditions; // told when live playback takes a music application
    // What the ready check reads of this computer, and the worker it reads and evaluates on.
    std::shared_ptr<const QRVNLiveEngine::ReadyMachine> readyMachine;
    std::shared_ptr<QRVNSupport::SerialQueue> readyQueue;
};

// The application's parts over this computer's sound server, NDI runtime and session bus.
EngineParts makeEngineParts(QRVNSupport::Executor& executor);

enum class OutputWindows { open, never };

// Builds a LiveEngine and its output manager for each loaded show.
EngineFactory makeLiveEngineFactory(QRVNSupport::Executor& executor, const QRVNSupport::WallClock& wallClock,
                                    const QRVNSupport::Calendar& calendar, EngineParts parts, OutputWindows windows);

// The MIDI rows of the ready list.
MIDIReadyRows makeMIDIReadyRows();

class OutputDisplays final : public DisplayList {
public:
    std::vector<QRVNLiveModel::DisplayInfo> availableDisplays() const override;
};

} // namespace QRVNLive
