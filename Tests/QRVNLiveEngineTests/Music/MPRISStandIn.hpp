#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <memory>
#include <string>

namespace QRVNLiveEngineTests {

// A music player on a private session bus, answering MPRIS from a thread of its own. It logs
// every call it receives and can refuse Volume or Shuffle, play another track than it was asked
// to, misreport its position, name its track the older way, hang, or quit.
class MPRISStandIn final : public QDBusVirtualObject {
public:
    struct Behaviour {
        bool takesVolume = true;
        bool takesShuffle = true;
        QString otherTrack;          // a track id played in place of what OpenUri names
        double positionError = 0;    // seconds added to every reported position
        bool olderID = false;        // "spotify:track:…" text in place of an object path
        bool hangs = false;          // receives calls and never answers
        QString playbackStatus = QStringLiteral("Stopped");
        QString trackID;             // as an object path
        double positionSeconds = 0;
        double lengthSeconds = 200;
        double volume = 1;
        bool shuffle = false;
    };

    // Connects to the bus at `address` and takes the Spotify player's name.
    explicit MPRISStandIn(const QString& address);
    ~MPRISStandIn() override;

    QStringList log() const;
    void clearLog();
    Behaviour behaviour() const;
    void change(const std::function<void(Behaviour&)>& edit);
    // Gives the bus name up, as a player that quits does.
    void quit();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariantMap properties() const;

    mutable QMutex mutex_;
    Behaviour behaviour_;
    QStringList log_;
    QString connectionName_;
    QThread thread_;
};

} // namespace QRVNLiveEngineTests
