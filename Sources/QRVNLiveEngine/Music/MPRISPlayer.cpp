/*
 * Controls a music player over D-Bus by its MPRIS interface. Commands and property access go
 * through call(), which blocks up to the time limit and turns a failed call into a StreamError.
 * Values come back in variants and in differing types, so the helpers unwrap and convert them
 * before use. Shuffle and volume are read back after being set, since an accepted write doesn't
 * prove that the player applied it.
 */
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QRVNLiveEngine {

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Players differ in how they type numbers (x, t, i, u, d); none of them is trusted to fit.
std::optional<double> number(const QVariant& value) {
    if (!value.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const double result = value.toDouble(&ok);
    // Present but unreadable is not the same as absent: the reading is refused.
    return ok ? result : std::numeric_limits<double>::quiet_NaN();
}

QVariant unwrapped(QVariant value) {
    // A variant may hold another variant, so this goes on until the value inside is a plain one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

QVariantMap asMap(const QVariant& value) {
    // QtDBus leaves nested containers marshalled as a QDBusArgument, which toMap() can't read, so
    // they need the cast.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value.toMap();
}

QStringList asStrings(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    }
    // A bare string counts as a list of one, for a player that sends its artist that way.
    if (value.userType() == QMetaType::QString) {
        return {value.toString()};
    }
    return value.toStringList();
}

// The id may come as an object path or as a plain string; any other type counts as no id.
std::optional<std::string> trackID(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path().toStdString();
    }
    if (value.userType() == QMetaType::QString) {
        return value.toString().toStdString();
    }
    return std::nullopt;
}

bool isObjectPath(const std::string& text) {
    return !text.empty() && text.front() == '/';
}

// Seconds as MPRIS's microseconds; the caller has already refused what is not finite.
qlonglong microseconds(double seconds) {
    constexpr double limit = 1e12; // eleven days of song is more than any player holds
    // The bound applies to seconds, before the scaling: 1e12 becomes at most 1e18, which fits in
    // 64 bits (about 9.2e18).
    return static_cast<qlonglong>(std::llround(std::clamp(seconds, -limit, limit) * 1e6));
}

} // namespace

// The limit is held between 1 ms and ten minutes, so it fits an int and a negative value can't
// reach QtDBus, where -1 asks for its default time-out.
MPRISPlayer::MPRISPlayer(QDBusConnection connection, QString busName, std::chrono::milliseconds timeout)
    : connection_(std::move(connection)), busName_(std::move(busName)),
      timeoutMilliseconds_(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 600000))) {}

QDBusMessage MPRISPlayer::call(const QString& interface, const QString& method, const QList<QVariant>& arguments) {
    auto message = QDBusMessage::createMethodCall(busName_, objectPath, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = connection_.call(message, QDBus::Block, timeoutMilliseconds_);
    // A time-out arrives here as an error message too. The text is the error's message, else its
    // name, else a fixed sentence.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        throw StreamError(text.isEmpty() ? std::string("The music application did not answer.") : text.toStdString());
    }
    return reply;
}

QVariant MPRISPlayer::property(const QString& name) {
    const auto reply = call(propertiesInterface, QStringLiteral("Get"), {playerInterface, name});
    // A reply without a value gives an invalid QVariant, which number() reads as absent.
    return reply.arguments().isEmpty() ? QVariant() : unwrapped(reply.arguments().front());
}

void MPRISPlayer::setProperty(const QString& name, const QVariant& value) {
    // Set expects a variant as its third argument, so the value is wrapped; without that it would
    // be sent as its bare type.
    call(propertiesInterface, QStringLiteral("Set"), {playerInterface, name, QVariant::fromValue(QDBusVariant(value))});
}

bool MPRISPlayer::isRunning() {
    // Asks the bus itself who owns the name, so the player need not respond. A failed call gives
    // false and doesn't throw.
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message.setArguments({busName_});
    const QDBusMessage reply = connection_.call(message, QDBus::Block, timeoutMilliseconds_);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().front().toBool();
}

void MPRISPlayer::play() { call(playerInterface, QStringLiteral("Play")); }
void MPRISPlayer::pause() { call(playerInterface, QStringLiteral("Pause")); }
void MPRISPlayer::nextTrack() { call(playerInterface, QStringLiteral("Next")); }

void MPRISPlayer::openURI(const std::string& uri) {
    call(playerInterface, QStringLiteral("OpenUri"), {QString::fromStdString(uri)});
}

// True only if the player then reports exactly this value as a bool; a refused write or a failed
// read gives false, not an exception.
bool MPRISPlayer::setShuffle(bool on) {
    try {
        setProperty(QStringLiteral("Shuffle"), on);
        const QVariant now = property(QStringLiteral("Shuffle"));
        return now.userType() == QMetaType::Bool && now.toBool() == on;
    } catch (const StreamError&) {
        return false;
    }
}

void MPRISPlayer::seek(double seconds) {
    // Read first because both ways of seeking need it: one the track's id, the other the position.
    // If the player doesn't answer, the error leaves from here.
    const auto current = state();
    const qlonglong target = microseconds(std::max(seconds, 0.0));
    if (current.trackID && isObjectPath(*current.trackID)) {
        // SetPosition names the track it is meant for, so a player can ignore it if the track has
        // changed in the meantime.
        call(playerInterface, QStringLiteral("SetPosition"),
             {QVariant::fromValue(QDBusObjectPath(QString::fromStdString(*current.trackID))), target});
        return;
    }
    // An id that is no object path can't name the track for SetPosition: move by the offset.
    const double position = current.positionMicroseconds.value_or(0);
    // From 12 s to a target of 30 s the offset is 30000000 - 12000000 = 18000000, sent as 18 s
    // forward; a seek back gives a negative offset. An absent or unreadable position counts as 0.
    const double offset = static_cast<double>(target) - (std::isfinite(position) ? position : 0);
    call(playerInterface, QStringLiteral("Seek"), {microseconds(offset / 1e6)});
}

void MPRISPlayer::setVolume(std::int64_t level) {
    // MPRIS volume runs from 0 to 1, so level 35 becomes 0.35 and anything above 100 becomes 1.
    const double wanted = static_cast<double>(std::clamp<std::int64_t>(level, 0, 100)) / 100;
    try {
        setProperty(QStringLiteral("Volume"), wanted);
    } catch (const StreamError&) {
        throw StreamError(std::string(volumeUnavailableSentence));
    }
    const auto now = number(property(QStringLiteral("Volume")));
    // The tolerance is half a level, room for a player that rounds: for 0.35 a reading of 0.349
    // passes and 0.33 fails.
    if (!now || !std::isfinite(*now) || std::abs(*now - wanted) > 0.005) {
        throw StreamError(std::string(volumeUnavailableSentence));
    }
}

MusicPlayerState MPRISPlayer::state() {
    // One GetAll takes all the values from a single reply, where separate reads could straddle a
    // change of track.
    const auto reply = call(propertiesInterface, QStringLiteral("GetAll"), {playerInterface});
    const QVariantMap properties = reply.arguments().isEmpty() ? QVariantMap() : asMap(reply.arguments().front());
    MusicPlayerState result;
    // A missing property gives an empty string here, while missing numbers below stay absent.
    result.playbackStatus = unwrapped(properties.value(QStringLiteral("PlaybackStatus"))).toString().toStdString();
    result.positionMicroseconds = number(unwrapped(properties.value(QStringLiteral("Position"))));
    result.volume = number(unwrapped(properties.value(QStringLiteral("Volume"))));
    const QVariantMap metadata = asMap(unwrapped(properties.value(QStringLiteral("Metadata"))));
    result.trackID = trackID(unwrapped(metadata.value(QStringLiteral("mpris:trackid"))));
    result.title = unwrapped(metadata.value(QStringLiteral("xesam:title"))).toString().toStdString();
    for (const auto& artist : asStrings(unwrapped(metadata.value(QStringLiteral("xesam:artist"))))) {
        result.artists.push_back(artist.toStdString());
    }
    result.lengthMicroseconds = number(unwrapped(metadata.value(QStringLiteral("mpris:length"))));
    return result;
}

} // namespace QRVNLiveEngine
