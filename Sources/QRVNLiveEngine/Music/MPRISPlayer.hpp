#pragma once

#include "QRVNLiveEngine/Music/MusicPlayer.hpp"
#include "QRVNLiveEngine/Music/PulseStreamVolume.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace QRVNLiveEngine {

// A music application reached over MPRIS on a D-Bus connection. Every call blocks the calling
// thread (the music command queue) for one round trip of at most `timeout`; a D-Bus error or
// a time-out throws StreamError with D-Bus's message. A player that does not take MPRIS's
// `Volume` has its level set on its own sound stream instead, when `streamVolume` is given.
class MPRISPlayer final : public MusicPlayer {
public:
    static constexpr std::chrono::milliseconds standardTimeout{6000};
    static inline const QString spotifyBusName = QStringLiteral("org.mpris.MediaPlayer2.spotify");

    // Spotify on the session bus; a volume it doesn't take goes to its stream of binary "spotify".
    static std::shared_ptr<MPRISPlayer> spotify();

    MPRISPlayer(QDBusConnection connection, QString busName, std::shared_ptr<PulseStreamVolume> streamVolume = nullptr,
                std::chrono::milliseconds timeout = standardTimeout);

    bool isRunning() override;
    void play() override;
    void pause() override;
    void nextTrack() override;
    void openURI(const std::string& uri) override;
    bool setShuffle(bool on) override;
    void seek(double seconds) override;
    void setVolume(std::int64_t level) override;
    MusicPlayerState state() override;

private:
    QDBusMessage call(const QString& interface, const QString& method, const QList<QVariant>& arguments = {});
    QVariant property(const QString& name);
    void setProperty(const QString& name, const QVariant& value);
    std::optional<pid_t> ownerProcess();

    QDBusConnection connection_;
    QString busName_;
    std::shared_ptr<PulseStreamVolume> streamVolume_;
    int timeoutMilliseconds_;
    bool usesStream_ = false; // the level last set went to the sound stream
};

} // namespace QRVNLiveEngine
