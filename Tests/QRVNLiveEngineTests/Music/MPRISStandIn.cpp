/*
 * Plays the part of Spotify on a private D-Bus session bus, so tests can send real MPRIS calls to
 * a player whose quirks they choose. The constructor connects, exposes the player object and takes
 * the bus name; after that Qt D-Bus hands each call to handleMessage, which logs it, updates the
 * behaviour and sends the reply. Tests edit the behaviour and read the log from their own thread,
 * so one mutex guards both.
 */
#include "MPRISStandIn.hpp"

#include "QRVNTestSupport/ChildProcess.hpp"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

#include <chrono>
#include <string>

namespace QRVNLiveEngineTests {

namespace {

const QString spotifyName = QStringLiteral("org.mpris.MediaPlayer2.spotify");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Turns "/com/spotify/track/Song1" into "spotify:track:Song1"; a path without the track prefix
// comes back unchanged.
QString olderForm(const QString& path) {
    const QString prefix = QStringLiteral("/com/spotify/track/");
    return path.startsWith(prefix) ? QStringLiteral("spotify:track:") + path.mid(prefix.size()) : path;
}

// The reverse of olderForm for track URIs. Anything else, such as "spotify:playlist:List1",
// becomes one fixed path, because an object path can't contain colons.
QString objectPathOf(const QString& uri) {
    const QString prefix = QStringLiteral("spotify:track:");
    return uri.startsWith(prefix) ? QStringLiteral("/com/spotify/track/") + uri.mid(prefix.size())
                                  : QStringLiteral("/com/spotify/other");
}

class PrivateBus {
public:
    PrivateBus() : daemon_("dbus-daemon", {"--session", "--print-address", "--nofork"}) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The address may arrive in pieces, so reading goes on until its newline or until a read
        // fails.
        while (out.find('\n') == std::string::npos && daemon_.read(out, deadline, 1)) {
        }
        // Without a newline, find gives npos and substr keeps all that was read. A daemon that
        // printed nothing leaves the address empty, which the test fixture checks for.
        address = QString::fromStdString(out.substr(0, out.find('\n')));
    }
    QString address;

private:
    QRVNTestSupport::ChildProcess daemon_;
};

} // namespace

const QString& privateBusAddress() {
    // Started on the first call and shared by every later caller in the process.
    static PrivateBus bus;
    return bus.address;
}

MPRISStandIn::MPRISStandIn(const QString& address)
    : connectionName_(QStringLiteral("standin-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    thread_.setObjectName(QStringLiteral("mpris-standin"));
    thread_.start();
    moveToThread(&thread_);
    auto connection = QDBusConnection::connectToBus(address, connectionName_);
    // The object is in place before the name is taken, so a client that sees the name appear finds
    // something answering.
    connection.registerVirtualObject(playerPath, this, QDBusConnection::SingleNode);
    connection.registerService(spotifyName);
}

MPRISStandIn::~MPRISStandIn() {
    {
        // This handle has to go out of scope before disconnectFromBus, since Qt closes a
        // connection only when no copy of it is left.
        auto connection = QDBusConnection(connectionName_);
        connection.unregisterObject(playerPath);
        connection.unregisterService(spotifyName);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
    thread_.quit();
    thread_.wait();
    // Messages are handled on Qt D-Bus's own thread, which ends out of the race detector's sight:
    // the handlers' lock orders what they wrote before the members go.
    QMutexLocker lock(&mutex_);
}

QStringList MPRISStandIn::log() const {
    QMutexLocker lock(&mutex_);
    return log_;
}

void MPRISStandIn::clearLog() {
    QMutexLocker lock(&mutex_);
    log_.clear();
}

MPRISStandIn::Behaviour MPRISStandIn::behaviour() const {
    QMutexLocker lock(&mutex_);
    return behaviour_;
}

// `edit` runs with the mutex held, so handleMessage sees several changed fields as one step. It
// must not call log, behaviour or change, because the mutex isn't recursive and would deadlock.
void MPRISStandIn::change(const std::function<void(Behaviour&)>& edit) {
    QMutexLocker lock(&mutex_);
    edit(behaviour_);
}

void MPRISStandIn::quit() {
    QDBusConnection(connectionName_).unregisterService(spotifyName);
}

QString MPRISStandIn::introspect(const QString&) const {
    return {};
}

// Reads behaviour_ without locking, so the caller must hold mutex_, as handleMessage does.
QVariantMap MPRISStandIn::properties() const {
    QVariantMap metadata;
    if (!behaviour_.trackID.isEmpty()) {
        metadata.insert(QStringLiteral("mpris:trackid"),
                        behaviour_.olderID ? QVariant(olderForm(behaviour_.trackID))
                                           : QVariant::fromValue(QDBusObjectPath(behaviour_.trackID)));
        metadata.insert(QStringLiteral("xesam:title"), QStringLiteral("Song"));
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{QStringLiteral("A"), QStringLiteral("B")});
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(behaviour_.lengthSeconds * 1e6));
    }
    QVariantMap result;
    result.insert(QStringLiteral("PlaybackStatus"), behaviour_.playbackStatus);
    result.insert(QStringLiteral("Metadata"), metadata);
    // The error touches only what is reported: 30 s with an error of 1.5 goes out as 31500000
    // microseconds, while the stored position stays 30.
    result.insert(QStringLiteral("Position"), qlonglong((behaviour_.positionSeconds + behaviour_.positionError) * 1e6));
    result.insert(QStringLiteral("Volume"), behaviour_.volume);
    result.insert(QStringLiteral("Shuffle"), behaviour_.shuffle);
    return result;
}

bool MPRISStandIn::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    QMutexLocker lock(&mutex_);
    const QString member = message.member();
    const auto arguments = message.arguments();
    QString entry = member;
    // Variants are unwrapped first because one may hold an object path, and neither type turns
    // into text by itself. The player interface name is dropped, so setting Volume to 0.4 is
    // logged as "Set Volume 0.4".
    for (const auto& argument : arguments) {
        QVariant value = argument;
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        }
        if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
            value = value.value<QDBusObjectPath>().path();
        }
        if (value.toString() != QStringLiteral("org.mpris.MediaPlayer2.Player")) {
            entry += QLatin1Char(' ') + value.toString();
        }
    }
    log_.append(entry);
    // Returning true claims the call, so Qt sends no error of its own and the caller waits until
    // it gives up. The call is already logged, but changes nothing.
    if (behaviour_.hangs) {
        return true;
    }
    auto& b = behaviour_;
    QDBusMessage reply = message.createReply();
    if (member == QStringLiteral("Play")) {
        b.playbackStatus = QStringLiteral("Playing");
    } else if (member == QStringLiteral("Pause")) {
        b.playbackStatus = QStringLiteral("Paused");
    } else if (member == QStringLiteral("Next")) {
    } else if (member == QStringLiteral("OpenUri")) {
        b.trackID = b.otherTrack.isEmpty() ? objectPathOf(arguments.value(0).toString()) : b.otherTrack;
        b.playbackStatus = QStringLiteral("Playing");
        b.positionSeconds = 0;
    } else if (member == QStringLiteral("SetPosition")) {
        b.positionSeconds = double(arguments.value(1).toLongLong()) / 1e6;
    } else if (member == QStringLiteral("Seek")) {
        b.positionSeconds += double(arguments.value(0).toLongLong()) / 1e6;
    } else if (member == QStringLiteral("GetAll")) {
        reply = message.createReply(QVariant(properties()));
    } else if (member == QStringLiteral("Get")) {
        reply = message.createReply(QVariant::fromValue(QDBusVariant(properties().value(arguments.value(1).toString()))));
    } else if (member == QStringLiteral("Set")) {
        const QString name = arguments.value(1).toString();
        const QVariant value = arguments.value(2).value<QDBusVariant>().variant();
        // A refused volume still gets an ordinary reply, so the caller can notice only by reading
        // it back; a refused Shuffle is answered with an error.
        if (name == QStringLiteral("Volume") && b.takesVolume) {
            b.volume = value.toDouble();
        } else if (name == QStringLiteral("Shuffle")) {
            if (!b.takesShuffle) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                                 QStringLiteral("Shuffle can't be set."));
            } else {
                b.shuffle = value.toBool();
            }
        }
    } else {
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }
    connection.send(reply);
    return true;
}

} // namespace QRVNLiveEngineTests
