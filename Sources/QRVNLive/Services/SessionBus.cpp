/*
 * Talks to two desktop services with blocking method calls on the session bus. Each function
 * fetches the shared connection anew and gives up at once when it is down, so no state is kept
 * here: the cookie from the inhibit call is the caller's to hold and hand back.
 */
#include "QRVNLive/Services/SessionBus.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QUrl>

namespace QRVNLive::SessionBus {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// Each call holds the calling thread until its answer comes, so this bounds how long a service
// that hangs can freeze it.
constexpr int callTimeoutMilliseconds = 2000;

} // namespace

std::optional<std::uint32_t> inhibitSleep(const std::string& reason) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    auto call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                               QStringLiteral("Inhibit"));
    call << QStringLiteral("Quorvane") << QString::fromStdString(reason);
    // The typed reply is invalid after an error, a timeout or an answer that isn't an unsigned
    // integer, so one test covers them all.
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    return reply.value();
}

void uninhibitSleep(std::uint32_t cookie) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    auto call = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService,
                                               QStringLiteral("UnInhibit"));
    // The C++ type decides the D-Bus type sent, and the service takes an unsigned 32-bit cookie.
    call << static_cast<uint>(cookie);
    bus.call(call, QDBus::Block, callTimeoutMilliseconds);
}

bool reveal(const std::vector<std::filesystem::path>& paths) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || paths.empty()) {
        return false;
    }
    QStringList uris;
    for (const auto& path : paths) {
        uris << QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("ShowItems"));
    call << uris << QString();
    const auto reply = bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    // A missing service or a timeout comes back as an error message, not as a reply.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace QRVNLive::SessionBus
