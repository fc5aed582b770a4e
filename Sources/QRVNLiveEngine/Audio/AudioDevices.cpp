#include "QRVNLiveEngine/Audio/AudioDevices.hpp"

#include <QAudioDevice>
#include <QMediaDevices>

namespace QRVNLiveEngine {

QList<AudioDevice> AudioDevices::outputs()
{
    const QAudioDevice defaultDevice = QMediaDevices::defaultAudioOutput();
    const QByteArray defaultID = defaultDevice.isNull() ? QByteArray() : defaultDevice.id();
    QList<AudioDevice> result;
    for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
        if (device.isNull() || device.mode() != QAudioDevice::Output || device.id().isEmpty())
            continue;
        const auto format = device.preferredFormat();
        if (format.isValid() && format.channelCount() == 0)
            continue;
        AudioDevice entry;
        entry.id = QString::fromUtf8(device.id());
        entry.name = device.description().isEmpty() ? entry.id : device.description();
        entry.isDefault = !defaultID.isEmpty() && device.id() == defaultID;
        result.push_back(entry);
    }
    return result;
}

bool AudioDevices::isPresent(const QString& uid)
{
    const auto list = outputs();
    if (uid == systemUID)
        return !list.isEmpty();
    for (const auto& device : list)
        if (device.id == uid)
            return true;
    return false;
}

QString AudioDevices::name(const std::optional<QString>& uid)
{
    return name(uid, outputs());
}

QString AudioDevices::name(const std::optional<QString>& uid, const QList<AudioDevice>& outputs)
{
    if (isSystem(uid)) {
        for (const auto& device : outputs)
            if (device.isDefault)
                return device.name + QStringLiteral(" (default)");
        return QStringLiteral("this computer (default)");
    }
    for (const auto& device : outputs)
        if (device.id == *uid)
            return device.name;
    return QStringLiteral("Missing device");
}

} // namespace QRVNLiveEngine
