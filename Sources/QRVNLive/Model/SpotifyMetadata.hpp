#pragma once

// The music service's public link metadata (oEmbed): the title of a Spotify track page, by one
// HTTPS GET. Only a track id of ASCII letters and digits is ever sent; the certificate is
// verified; a redirect may not leave the origin; the body is read up to 64 KiB and the answer
// dropped past that; the title comes back without control characters and at most 200 characters
// long. Main thread only.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNSupport/Executor.hpp"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace QRVNLive {

// Where the lookups go and whom they trust.
struct SpotifyMetadataOptions {
    QString origin = QStringLiteral("https://open.spotify.com"); // the endpoint and the track pages live here
    QList<QSslCertificate> extraAuthorities;                      // trusted besides the system's (tests)
};

class SpotifyPublicMetadata final : public LinkMetadata, public std::enable_shared_from_this<SpotifyPublicMetadata> {
public:
    static constexpr double timeoutSeconds = 8;
    static constexpr qint64 bodyLimit = 64 * 1024;
    static constexpr std::size_t titleLimit = 200; // characters
    using Options = SpotifyMetadataOptions;

    // The time-out runs on the executor's clock.
    static std::shared_ptr<SpotifyPublicMetadata> make(QRVNSupport::Executor& executor, Options options = {});
    ~SpotifyPublicMetadata() override;

    void spotifyTitle(std::string reference, std::function<void(std::optional<std::string>)> done) override;

    // The track id of a reference split at every ":" (empty pieces dropped) into exactly
    // "spotify", "track" and an id of ASCII letters and digits; nothing otherwise.
    static std::optional<std::string> trackID(const std::string& reference);
    // origin + "/oembed?url=" + the percent-encoded track page origin + "/track/" + id.
    static QUrl requestURL(const QString& origin, const std::string& trackID);
    // The "title" of a JSON object as text, cleaned; nothing for anything else.
    static std::optional<std::string> title(const QByteArray& body);
    // Without control characters, cut to titleLimit characters (never inside a character).
    static std::string cleanTitle(const QString& title);

private:
    SpotifyPublicMetadata(QRVNSupport::Executor& executor, Options options);

    QRVNSupport::Executor& executor_;
    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace QRVNLive
