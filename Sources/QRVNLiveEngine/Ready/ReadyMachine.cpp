#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"

#include "QRVNLiveEngine/Inspection/MediaReadability.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Music/MusicApplications.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/RegularFile.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cerrno>
#include <filesystem>

#include <unistd.h>

namespace QRVNLiveEngine {

ReadyMachine::MediaLook ReadyMachine::lookAtMediaFile(const QRVNLiveModel::ShowPackage& package,
                                                      const std::string& path) const {
    const auto unreadable = [](int error) {
        return MediaLook{Presence::unreadable, QRVNSupport::unreadableSentence(error)};
    };
    // Opened, not only looked up: a share gone away, or a disk with bad blocks, may answer a
    // look and refuse the open. The walk to it fails with the system's own reason where a look
    // on the way was refused for another than that the file isn't there.
    const int fd = package.openMediaFile(path);
    if (fd >= 0) {
        ::close(fd);
        return {Presence::there, {}};
    }
    const int error = -fd;
    if (QRVNSupport::saysMissing(error)) {
        // A show not saved yet (changes kept on this computer opened as a show of their own)
        // finds what its folder lacks where its media are read from.
        if (const auto origin = QRVNLiveModel::KeptCopies::mediaOriginOf(package.url)) {
            return lookAtMediaFile(QRVNLiveModel::ShowPackage(*origin), path);
        }
        return {Presence::missing, {}};
    }
    // Something there that is no ordinary file: what is found of it says why it can't be played.
    return QRVNSupport::saysUnreadable(error) ? unreadable(error) : MediaLook{Presence::there, {}};
}

std::optional<std::filesystem::path> ReadyMachine::mediaFile(const QRVNLiveModel::ShowPackage& package,
                                                             const std::string& path) const {
    if (const auto origin = QRVNLiveModel::KeptCopies::mediaOriginOf(package.url);
        origin && !package.hasMediaFile(path)) {
        return QRVNLiveModel::ShowPackage(*origin).resolvedMediaPath(path);
    }
    return package.resolvedMediaPath(path);
}

std::string ReadyMachine::stillCheckingOn(const std::filesystem::path& file) {
    const std::string disk = QRVNSupport::fileDisk(file).mountPoint;
    if (disk.empty()) {
        return stillChecking;
    }
    return "Still checking: \u201C" + disk + "\u201D, its disk or share, hasn't answered yet.";
}

SystemReadyMachine::SystemReadyMachine(AppQuery isInstalled, AppQuery isRunning)
    : isInstalled_(std::move(isInstalled)), isRunning_(std::move(isRunning)) {}

std::vector<QRVNLiveModel::DisplayInfo> SystemReadyMachine::displays() const {
    return OutputManager::availableDisplays();
}

QList<AudioDevice> SystemReadyMachine::audioOutputs() const { return AudioDevices::outputs(); }

bool SystemReadyMachine::isSoundOutOfThreads() const { return AudioDevices::isOutOfThreads(); }

NDIRuntimeStatus SystemReadyMachine::ndiStatus() const { return NDILibrary::status(); }

bool SystemReadyMachine::isInstalled(QRVNLiveModel::StreamApp app) const {
    return isInstalled_ ? isInstalled_(app) : MusicApplications::isInstalled(app);
}

bool SystemReadyMachine::isRunning(QRVNLiveModel::StreamApp app) const {
    if (isRunning_) {
        return isRunning_(app);
    }
    if (app != QRVNLiveModel::StreamApp::spotify) {
        return false;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QStringLiteral("org.mpris.MediaPlayer2.spotify"));
    return owned.isValid() && owned.value();
}

std::optional<std::string> SystemReadyMachine::mediaProblem(const std::filesystem::path& file,
                                                            QRVNLiveModel::MediaKind kind) const {
    return MediaReadability::rememberedProblem(file, kind);
}

std::optional<std::optional<std::string>> SystemReadyMachine::knownMediaProblem(const std::filesystem::path& file,
                                                                 QRVNLiveModel::MediaKind kind) const {
    return MediaReadability::knownProblem(file, kind);
}

} // namespace QRVNLiveEngine
