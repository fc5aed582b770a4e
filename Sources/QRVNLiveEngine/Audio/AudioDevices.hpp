#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace QRVNLiveEngine {

// One sound output of this computer. `id` is the sound server's sink name, which a show stores
// as the device UID.
struct AudioDevice {
    QString id;
    QString name;
    bool isDefault = false;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// The sound outputs as the sound server lists them now (any thread; the list is kept up to date
// by `SoundServerConnection`). A UID of "system" stands for the default output, as an absent
// UID does.
class AudioDevices {
public:
    static inline const QString systemUID = QStringLiteral("system");
    // Every output's name while there is no sound server to play on.
    static inline const QString noOutputName = QStringLiteral("No sound output");
    // Every output's name while no thread can be had for the sound server's connection.
    static inline const QString noThreadName = QStringLiteral("No sound output: the system has run out of threads");

    // In the order the sound server lists them; outputs only (monitors and microphones are
    // inputs). Empty while the sound server is gone.
    static QList<AudioDevice> outputs();
    // The sound server is there to play on.
    static bool isConnected();
    // No thread could be had to reach the sound server.
    static bool isOutOfThreads();
    static bool isPresent(const QString& uid);
    // The operator's name for a device: its name, "<default's name> (default)" for none or
    // "system", or "Missing device"; "No sound output" for any while the sound server is gone,
    // `noThreadName` while no thread can be had to reach it.
    static QString name(const std::optional<QString>& uid);
    // Naming against a list already fetched, for callers that name several devices in one pass.
    static QString name(const std::optional<QString>& uid, const QList<AudioDevice>& outputs);
    static bool isSystem(const std::optional<QString>& uid) { return !uid || *uid == systemUID; }
};

} // namespace QRVNLiveEngine
