/*
 * Answers questions about the computer's sound outputs from the list the shared
 * SoundServerConnection keeps; no list is stored here. The naming and presence checks search that
 * list in order, and the first match wins.
 */
#include "QRVNLiveEngine/Audio/AudioDevices.hpp"

#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"

namespace QRVNLiveEngine {

QList<AudioDevice> AudioDevices::outputs()
{
    return SoundServerConnection::shared()->outputs();
}

bool AudioDevices::isConnected()
{
    return SoundServerConnection::shared()->isConnected();
}

bool AudioDevices::isOutOfThreads()
{
    return SoundServerConnection::shared()->isOutOfThreads();
}

bool AudioDevices::isPresent(const QString& uid)
{
    const auto list = outputs();
    // "system" names no sink of its own, so it counts as present once there is any output, even if
    // none is marked default.
    if (uid == systemUID)
        return !list.isEmpty();
    for (const auto& device : list)
        if (device.id == uid)
            return true;
    return false;
}

QString AudioDevices::name(const std::optional<QString>& uid)
{
    const auto connection = SoundServerConnection::shared();
    if (!connection->isConnected())
        return connection->isOutOfThreads() ? noThreadName : noOutputName;
    return name(uid, connection->outputs());
}

QString AudioDevices::name(const std::optional<QString>& uid, const QList<AudioDevice>& outputs)
{
    if (isSystem(uid)) {
        for (const auto& device : outputs)
            if (device.isDefault)
                return device.name + QStringLiteral(" (default)");
        return QStringLiteral("this computer (default)");
    }
    // isSystem() has ruled out an absent UID, so `*uid` is valid here.
    for (const auto& device : outputs)
        if (device.id == *uid)
            return device.name;
    return QStringLiteral("Missing device");
}

} // namespace QRVNLiveEngine
