/*
 * Looks up a track's title over HTTPS and answers through a callback, with nothing on any failure.
 * spotifyTitle() checks the reference, builds the request and shares one Lookup between the
 * time-out and the reply's two handlers. Bytes gather in readyRead, while finished is the single
 * place where a started request is answered. The time-out and the size check only set a flag and
 * abort, which leads to that same place.
 */
#include "QRVNLive/Model/SpotifyMetadata.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <utility>

namespace QRVNLive {

namespace {

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One request's state, shared by the reply's handlers and the time-out.
struct Lookup {
    // Becomes null when the reply is deleted, so the handlers and the time-out test it before use.
    QPointer<QNetworkReply> reply;
    QByteArray body;
    bool tooBig = false;
    bool timedOut = false;
    std::optional<QRVNSupport::Executor::TimerID> timer;
    std::function<void(std::optional<std::string>)> done;
};

} // namespace

std::shared_ptr<SpotifyPublicMetadata> SpotifyPublicMetadata::make(QRVNSupport::Executor& executor, Options options) {
    return std::shared_ptr<SpotifyPublicMetadata>(new SpotifyPublicMetadata(executor, std::move(options)));
}

SpotifyPublicMetadata::SpotifyPublicMetadata(QRVNSupport::Executor& executor, Options options)
    : executor_(executor), options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {}

SpotifyPublicMetadata::~SpotifyPublicMetadata() = default;

std::optional<std::string> SpotifyPublicMetadata::trackID(const std::string& reference) {
    std::vector<std::string> pieces;
    std::string piece;
    // The added ":" closes the last piece. "spotify:track:abc1" gives three pieces, and so does
    // "spotify::track:abc1", since the empty one is dropped.
    for (const char c : reference + ":") {
        if (c != ':') {
            piece += c;
            continue;
        }
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
        // A moved-from string has no defined content, so it is cleared before the next piece is
        // gathered.
        piece.clear();
    }
    if (pieces.size() != 3 || pieces[0] != "spotify" || pieces[1] != "track") {
        return std::nullopt;
    }
    for (const char c : pieces[2]) {
        if (!isLetterOrDigit(c)) {
            return std::nullopt;
        }
    }
    return pieces[2];
}

QUrl SpotifyPublicMetadata::requestURL(const QString& origin, const std::string& trackID) {
    QUrl url(origin);
    url.setPath(QStringLiteral("/oembed"));
    QUrlQuery query;
    const QString page = origin + QStringLiteral("/track/") + QString::fromStdString(trackID);
    // The page address is encoded before it goes into the query, ":" as %3A and "/" as %2F, so it
    // stays one value of "url".
    query.addQueryItem(QStringLiteral("url"), QString::fromUtf8(QUrl::toPercentEncoding(page)));
    url.setQuery(query);
    return url;
}

std::string SpotifyPublicMetadata::cleanTitle(const QString& title) {
    QString cleaned;
    std::size_t characters = 0;
    // Walks whole code points, so a character made of two UTF-16 units counts once and is never
    // split. Control characters are skipped before the limit is tested: 3 of them among 203
    // characters still leave the full 200.
    for (const char32_t codePoint : title.toUcs4()) {
        if (QChar::category(codePoint) == QChar::Other_Control) {
            continue;
        }
        if (characters == titleLimit) {
            break;
        }
        cleaned += QString::fromUcs4(&codePoint, 1);
        ++characters;
    }
    return cleaned.toStdString();
}

std::optional<std::string> SpotifyPublicMetadata::title(const QByteArray& body) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const auto value = document.object().value(QStringLiteral("title"));
    if (!value.isString()) {
        return std::nullopt;
    }
    return cleanTitle(value.toString());
}

void SpotifyPublicMetadata::spotifyTitle(std::string reference, std::function<void(std::optional<std::string>)> done) {
    const auto id = trackID(reference);
    const QUrl url = id ? requestURL(options_.origin, *id) : QUrl();
    if (!url.isValid() || url.scheme() != QStringLiteral("https")) {
        // Posted rather than called, so done doesn't run inside spotifyTitle() and the caller
        // meets a refusal after the call, as with a network answer.
        executor_.post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A compressed body would grow past the limit only after it was read.
    request.setRawHeader("Accept-Encoding", "identity");
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options_.extraAuthorities.isEmpty()) {
        tls.addCaCertificates(options_.extraAuthorities);
    }
    request.setSslConfiguration(tls);

    auto lookup = std::make_shared<Lookup>();
    lookup->done = std::move(done);
    QNetworkReply* reply = network_->get(request);
    lookup->reply = reply;
    // One byte over the limit is enough to tell a body of exactly 65536 bytes, which is accepted,
    // from a longer one.
    reply->setReadBufferSize(bodyLimit + 1);

    auto& executor = executor_;
    // The timer holds the lookup weakly; the handlers connected to the reply keep it alive.
    std::weak_ptr<Lookup> weakLookup = lookup;
    lookup->timer = executor.schedule(QRVNSupport::duration(timeoutSeconds), [weakLookup] {
        if (auto lookup = weakLookup.lock(); lookup && lookup->reply) {
            // The timer id is dropped and the flag set before abort(), because abort() emits
            // finished at once and that handler reads both.
            lookup->timer.reset();
            lookup->timedOut = true;
            lookup->reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [lookup] {
        if (lookup->tooBig || !lookup->reply) {
            return;
        }
        // A declared length over the limit ends the request before any of the body is read here.
        const auto length = lookup->reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > bodyLimit) {
            lookup->tooBig = true;
        } else {
            // Reads no more than what is left up to limit plus one: with 60000 bytes held, at most
            // 5537 more.
            lookup->body += lookup->reply->read(bodyLimit + 1 - lookup->body.size());
            lookup->tooBig = lookup->body.size() > bodyLimit;
        }
        if (lookup->tooBig) {
            lookup->body.clear();
            lookup->reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [lookup, &executor] {
        QNetworkReply* reply = lookup->reply;
        if (lookup->timer) {
            executor.cancel(*lookup->timer);
            lookup->timer.reset();
        }
        std::optional<std::string> result;
        if (reply && !lookup->tooBig && !lookup->timedOut && reply->error() == QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            // Takes bytes that readyRead hasn't collected, so the size is tested once more before
            // parsing.
            lookup->body += reply->read(bodyLimit + 1 - lookup->body.size());
            if (lookup->body.size() <= bodyLimit) {
                result = title(lookup->body);
            }
        }
        if (reply) {
            // The reply is still emitting this signal, so it can't be deleted on the spot.
            reply->deleteLater();
        }
        // Moved out before the call, so done runs at most once even if finished were to arrive
        // again.
        auto done = std::move(lookup->done);
        lookup->done = nullptr;
        if (done) {
            done(std::move(result));
        }
    });
}

} // namespace QRVNLive
