// Spotify cues from links and from what Spotify plays, their titles from the application or from
// the public link metadata, and that metadata client against a local TLS server.

#include "AppModelFixture.hpp"

#include "QRVNLive/Model/SpotifyMetadata.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace AppModelTesting {
namespace {

using QRVNLive::NowPlayingTrack;
using QRVNLive::SpotifyPublicMetadata;
using QRVNLiveModel::CueKind;

class FakeMusic final : public QRVNLive::MusicRemote {
public:
    std::optional<NowPlayingTrack> nowPlaying(QRVNLiveModel::StreamApp) override { return playing; }
    void readNowPlaying(QRVNLiveModel::StreamApp, std::function<void(std::optional<NowPlayingTrack>)> answer) override {
        ++reads;
        answer(playing);
    }
    std::optional<NowPlayingTrack> playing;
    int reads = 0;
};

class FakeLinks final : public QRVNLive::LinkMetadata {
public:
    void spotifyTitle(std::string reference, std::function<void(std::optional<std::string>)> done) override {
        asked.push_back(reference);
        waiting.push_back(std::move(done));
    }
    std::vector<std::string> asked;
    std::vector<std::function<void(std::optional<std::string>)>> waiting;
};

NowPlayingTrack track(std::string reference, std::string title, std::string artist, double position) {
    NowPlayingTrack playing;
    playing.reference = std::move(reference);
    playing.title = std::move(title);
    playing.artist = std::move(artist);
    playing.positionSeconds = position;
    return playing;
}

const std::string song = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";

class AppModelMusicTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        services.music = music;
        services.linkMetadata = links;
    }
    const QRVNLiveModel::Cue& selected() { return *model->currentShow()->cue(*model->selectedCueID()); }
    const QRVNLiveModel::StreamTrackCue& selectedTrack() { return *selected().kind.streamTrack(); }

    std::shared_ptr<FakeMusic> music = std::make_shared<FakeMusic>();
    std::shared_ptr<FakeLinks> links = std::make_shared<FakeLinks>();
};

TEST_F(AppModelMusicTest, PastedSongLinkAddsASongCueAndTakesThePublicTitle) {
    openNamedShow();
    EXPECT_TRUE(model->addStream("  " + song + "\n"));
    EXPECT_EQ(selected().name, "Song");
    const auto* payload = selected().kind.get<CueKind::Case::spotifyTrack>();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->reference, song);
    EXPECT_EQ(payload->title, "Spotify song");
    EXPECT_EQ(payload->fadeOut, 3);
    EXPECT_EQ(payload->level, 70);
    EXPECT_FALSE(payload->playFor);
    ASSERT_EQ(links->asked, std::vector<std::string>{song});

    links->waiting[0]("  Glass Harbour ");
    EXPECT_EQ(selected().name, "Glass Harbour");
    EXPECT_EQ(selectedTrack().title, "Glass Harbour");
    EXPECT_EQ(selectedTrack().artist, "");
    model->undo();
    EXPECT_EQ(selected().name, "Song") << "the title arrives as one undoable edit";
}

TEST_F(AppModelMusicTest, AlbumAndPlaylistLinksAddShuffledCuesWithoutALookup) {
    openNamedShow();
    struct Case {
        std::string link;
        std::string name;
        std::string reference;
        std::string title;
    };
    const std::vector<Case> cases{
        {"https://open.spotify.com/album/1DFixLWuPkv3KT3TnV35m3?si=abc", "Album", "spotify:album:1DFixLWuPkv3KT3TnV35m3",
         "Spotify album"},
        {"spotify:playlist:37i9dQZF1DXcBWIGoYBM5M", "Playlist", "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M",
         "Spotify playlist"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(model->addStream(c.link));
        EXPECT_EQ(selected().name, c.name);
        const auto* payload = selected().kind.get<CueKind::Case::spotifyPlaylist>();
        ASSERT_TRUE(payload) << c.link;
        EXPECT_EQ(payload->reference, c.reference);
        EXPECT_EQ(payload->title, c.title);
        EXPECT_TRUE(payload->shuffle);
        EXPECT_EQ(payload->level, 40);
        EXPECT_EQ(payload->fadeIn, 2);
    }
    EXPECT_TRUE(links->asked.empty());
    EXPECT_EQ(music->reads, 0);
}

TEST_F(AppModelMusicTest, TextThatIsNoSpotifyLinkIsRefused) {
    openNamedShow();
    const auto cues = model->currentShow()->allCues().size();
    for (const std::string text : {"https://example.com/track/4uLU6hMCjMI75M1A2tKUQC", "walk-in music", ""}) {
        model->setStatus("");
        EXPECT_FALSE(model->addStream(text)) << text;
        EXPECT_EQ(model->status(), "That isn't a Spotify song, album, or playlist link");
    }
    EXPECT_EQ(model->currentShow()->allCues().size(), cues);
}

TEST_F(AppModelMusicTest, SpotifyPlayingTheSameTrackGivesTitleAndArtistWithoutAWebRequest) {
    openNamedShow();
    music->playing = track(song, "Glass Harbour", "The Lanterns", 10);
    model->addStream(song);
    EXPECT_TRUE(links->asked.empty());
    EXPECT_EQ(selected().name, "Glass Harbour");
    EXPECT_EQ(selectedTrack().artist, "The Lanterns");

    // Another track playing: the public lookup answers instead.
    music->playing = track("spotify:track:0000000000000000000000", "Other", "Someone", 1);
    model->addStream(song);
    EXPECT_EQ(links->asked.size(), 1u);
}

TEST_F(AppModelMusicTest, LateAnswersFollowTheCueAsItIsNow) {
    openNamedShow();
    model->addStream(song);
    const auto renamed = selected().id;
    auto cue = selected();
    cue.name = "Walk-in";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(cue)));
    links->waiting[0]("Glass Harbour");
    EXPECT_EQ(model->currentShow()->cue(renamed)->name, "Walk-in");
    EXPECT_EQ(model->currentShow()->cue(renamed)->kind.streamTrack()->title, "Glass Harbour");

    // White space only changes nothing, and leaves no undo step.
    model->addStream(song);
    const auto steps = model->history().undoStack().size();
    links->waiting[1](" \t ");
    EXPECT_EQ(selected().name, "Song");
    EXPECT_EQ(model->history().undoStack().size(), steps);

    // An answer after Show Mode came on is dropped for good.
    model->addStream(song);
    model->setLocked(true);
    links->waiting[2]("Glass Harbour");
    model->setLocked(false);
    EXPECT_EQ(selected().name, "Song");

    // An answer for a show that was replaced is dropped.
    model->addStream(song);
    openNamedShow("Second", "Second night");
    const auto before = *model->currentShow();
    links->waiting[3]("Glass Harbour");
    EXPECT_EQ(*model->currentShow(), before);
}

TEST_F(AppModelMusicTest, CaptureRoundsThePositionToATenthAndRefusesWhatItCannotCapture) {
    openNamedShow();
    struct Case {
        std::optional<NowPlayingTrack> playing;
        std::string status;
        std::optional<double> startAt;
    };
    const std::vector<Case> cases{
        {std::nullopt, "Spotify isn't playing anything to capture", std::nullopt},
        {track("spotify:episode:512ojhOuo1ktJprKbVcKyQ", "Talk", "Host", 3), "Spotify is playing something that can't be captured", std::nullopt},
        {track(song, "Glass Harbour", "The Lanterns", 83.46), "Added Glass Harbour", 83.5},
        {track(song, "Glass Harbour", "The Lanterns", 83.44), "Added Glass Harbour", 83.4},
    };
    for (const auto& c : cases) {
        music->playing = c.playing;
        const auto cues = model->currentShow()->allCues().size();
        model->captureSpotify();
        EXPECT_EQ(model->status(), c.status);
        if (!c.startAt) {
            EXPECT_EQ(model->currentShow()->allCues().size(), cues);
            continue;
        }
        const auto& payload = selectedTrack();
        EXPECT_EQ(payload.startAt, *c.startAt);
        EXPECT_EQ(payload.artist, "The Lanterns");
        EXPECT_EQ(payload.fadeIn, 2);
        EXPECT_EQ(payload.fadeOut, 3);
        EXPECT_EQ(payload.level, 70);
    }
    EXPECT_TRUE(links->asked.empty()) << "a capture looks nothing up";
}

// MARK: the public link metadata

constexpr const char* certificatePEM = R"(-----BEGIN CERTIFICATE-----
MIIBmzCCAUGgAwIBAgIUPE/kHFARQepmuVSiH1Og7417ZUcwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIxNDAwMjMyNloYDzIxMjYxMTIw
MDAyMzI2WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQWDNYljKhbA/TeBFYQe48vvy1B5Uf9RYuxHe5z10Hdo0ecH/aQqC6b
N4P10bPd2NwBeVxZDZvEiaK+dmpwNzjJo28wbTAdBgNVHQ4EFgQUG92VMabVIbLT
+HLxM+D6N5572I4wHwYDVR0jBBgwFoAUG92VMabVIbLT+HLxM+D6N5572I4wDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARgglsb2NhbGhvc3SHBH8AAAEwCgYIKoZI
zj0EAwIDSAAwRQIhANgsuUPTbn/Wz1gg5fdI1McIt2gcceN33wmLuKFop78pAiAL
V76lhjpErJBKw3t2+6gtTu4FQcTQhhBTBboU0SGerw==
-----END CERTIFICATE-----
)";

constexpr const char* keyPEM = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgW+1uc4ewCvqUsKxd
wTo6ISXccsHZMMrAC1Y1GqHJ21ihRANCAAQWDNYljKhbA/TeBFYQe48vvy1B5Uf9
RYuxHe5z10Hdo0ecH/aQqC6bN4P10bPd2NwBeVxZDZvEiaK+dmpwNzjJ
-----END PRIVATE KEY-----
)";

QSslCertificate testCertificate() { return QSslCertificate(QByteArray(certificatePEM), QSsl::Pem); }

// An HTTPS peer on the loopback that answers each request head with what the test returns;
// an empty answer never answers.
class TestServer {
public:
    explicit TestServer(std::function<QByteArray(const QByteArray&)> respond) : respond_(std::move(respond)) {
        auto tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(testCertificate());
        tls.setPrivateKey(QSslKey(QByteArray(keyPEM), QSsl::Ec, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const auto end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const auto head = buffer->left(end);
                    buffer->clear();
                    requests.push_back(head);
                    const auto answer = respond_(head);
                    if (!answer.isEmpty()) {
                        socket->write(answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    quint16 port() const { return server_.serverPort(); }
    QString origin() const { return QStringLiteral("https://localhost:%1").arg(port()); }

    static QByteArray response(int status, const QByteArray& body, const QByteArray& extra = {}, bool length = true) {
        QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n";
        if (length) {
            text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        return text + extra + "Connection: close\r\n\r\n" + body;
    }

    std::vector<QByteArray> requests;

private:
    QSslServer server_;
    std::function<QByteArray(const QByteArray&)> respond_;
};

class SpotifyPublicMetadataTest : public ::testing::Test {
protected:
    std::shared_ptr<SpotifyPublicMetadata> client(const TestServer& server, bool trusted = true) {
        SpotifyPublicMetadata::Options options;
        options.origin = server.origin();
        if (trusted) {
            options.extraAuthorities = {testCertificate()};
        }
        return SpotifyPublicMetadata::make(time, options);
    }
    // Runs Qt's events and the executor until the lookup answered.
    std::optional<std::string> lookUp(SpotifyPublicMetadata& metadata, const std::string& reference) {
        bool answered = false;
        std::optional<std::string> title;
        metadata.spotifyTitle(reference, [&](std::optional<std::string> result) {
            answered = true;
            title = std::move(result);
        });
        EXPECT_TRUE(waitFor([&] {
            time.runUntilIdle();
            return answered;
        }));
        return title;
    }
    template <class Condition> static bool waitFor(Condition condition) {
        QDeadlineTimer deadline(20000);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QRVNSupport::VirtualTime time;
};

TEST_F(SpotifyPublicMetadataTest, AskedForTheTrackPageItGivesTheTitleWithoutControlCharacters) {
    TestServer server([](const QByteArray&) {
        return TestServer::response(200, R"({"title":"Glass\u0007 Harbour\n","type":"rich"})");
    });
    const auto metadata = client(server);
    EXPECT_EQ(lookUp(*metadata, "spotify:track:4uLU6hMCjMI75M1A2tKUQC"), "Glass Harbour");
    ASSERT_EQ(server.requests.size(), 1u);
    const auto expected = "GET /oembed?url=https%3A%2F%2Flocalhost%3A" + QByteArray::number(server.port()) +
                          "%2Ftrack%2F4uLU6hMCjMI75M1A2tKUQC HTTP/1.1";
    EXPECT_TRUE(server.requests[0].startsWith(expected)) << server.requests[0].toStdString();
}

TEST_F(SpotifyPublicMetadataTest, AnswersThatCannotBeTrustedGiveNoTitle) {
    struct Case {
        std::string name;
        QByteArray answer;
    };
    const QByteArray big = R"({"title":"Big","pad":")" + QByteArray(100 * 1024, 'a') + R"("})";
    const std::vector<Case> cases{
        {"not found", TestServer::response(404, R"({"title":"Glass Harbour"})")},
        {"not JSON", TestServer::response(200, "<html>Glass Harbour</html>")},
        {"no title", TestServer::response(200, R"({"name":"Glass Harbour"})")},
        {"title not text", TestServer::response(200, R"({"title":7})")},
        {"big body with its length", TestServer::response(200, big)},
        {"big body without a length", TestServer::response(200, big, {}, false)},
    };
    for (const auto& c : cases) {
        TestServer server([&](const QByteArray&) { return c.answer; });
        const auto metadata = client(server);
        EXPECT_EQ(lookUp(*metadata, "spotify:track:4uLU6hMCjMI75M1A2tKUQC"), std::nullopt) << c.name;
    }
}

TEST_F(SpotifyPublicMetadataTest, RedirectOffTheHostIsNotFollowed) {
    // The certificate names 127.0.0.1 too, so only the rule keeps the client from following.
    TestServer elsewhere([](const QByteArray&) { return TestServer::response(200, R"({"title":"Elsewhere"})"); });
    TestServer server([&](const QByteArray&) {
        const QByteArray location = "Location: https://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/oembed\r\n";
        return TestServer::response(302, "", location);
    });
    const auto metadata = client(server);
    EXPECT_EQ(lookUp(*metadata, "spotify:track:4uLU6hMCjMI75M1A2tKUQC"), std::nullopt);
    EXPECT_TRUE(elsewhere.requests.empty());
}

TEST_F(SpotifyPublicMetadataTest, CertificateNotTrustedGivesNoTitle) {
    TestServer server([](const QByteArray&) { return TestServer::response(200, R"({"title":"Glass Harbour"})"); });
    const auto metadata = client(server, false);
    EXPECT_EQ(lookUp(*metadata, "spotify:track:4uLU6hMCjMI75M1A2tKUQC"), std::nullopt);
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(SpotifyPublicMetadataTest, PeerThatNeverAnswersTimesOutAfterEightSeconds) {
    TestServer server([](const QByteArray&) { return QByteArray(); });
    const auto metadata = client(server);
    bool answered = false;
    std::optional<std::string> title = "unset";
    metadata->spotifyTitle("spotify:track:4uLU6hMCjMI75M1A2tKUQC", [&](std::optional<std::string> result) {
        answered = true;
        title = std::move(result);
    });
    ASSERT_TRUE(waitFor([&] { return !server.requests.empty(); }));
    time.advance(7.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    time.advance(0.2);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(title, std::nullopt);
}

TEST_F(SpotifyPublicMetadataTest, OnlyLetterAndDigitTrackIdsAreSent) {
    TestServer server([](const QByteArray&) { return TestServer::response(200, R"({"title":"Glass Harbour"})"); });
    const auto metadata = client(server);
    for (const std::string reference : {"spotify:track:abc/../def", "spotify:track:abc%2F", "spotify:album:abc",
                                        "spotify:track:abc:extra", "spotify:track:", "spotify:track:abc def"}) {
        EXPECT_EQ(lookUp(*metadata, reference), std::nullopt) << reference;
    }
    EXPECT_TRUE(server.requests.empty());
    // Empty pieces are dropped, so two colons still name the track.
    EXPECT_EQ(lookUp(*metadata, "spotify:track::4uLU6hMCjMI75M1A2tKUQC"), "Glass Harbour");
}

TEST_F(SpotifyPublicMetadataTest, LongTitleIsCutWithoutSplittingACharacter) {
    const QString title = QString(250, QChar(0x00E9));
    const auto cleaned = SpotifyPublicMetadata::cleanTitle(title);
    EXPECT_EQ(QString::fromStdString(cleaned).size(), 200);
    EXPECT_EQ(cleaned.size(), 400u);
    EXPECT_EQ(SpotifyPublicMetadata::cleanTitle(QStringLiteral("A\u0000B\u001BC\u009FD")), "ABCD");
}

} // namespace
} // namespace AppModelTesting
