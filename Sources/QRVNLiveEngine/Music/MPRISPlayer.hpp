#pragma once

#include "QRVNLiveEngine/Music/MusicPlayer.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>

namespace QRVNLiveEngine {

// A music application reached over MPRIS on a D-Bus connection. Every call blocks the calling
// thread (the music command queue) for one round trip of at most `timeout`; a D-Bus error or
// a time-out throws StreamError with D-Bus's message.
class MPRISPlayer final : public MusicPlayer {
public:
    static constexpr std::chrono::milliseconds standardTimeout{6000};
    static inline const QString spotifyBusName = QStringLiteral("org.mpris.MediaPlayer2.spotify");

    MPRISPlayer(QDBusConnection connection, QString busName, std::chrono::milliseconds timeout = standardTimeout);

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

    QDBusConnection connection_;
    QString busName_;
    int timeoutMilliseconds_;
};

} // namespace QRVNLiveEngine
