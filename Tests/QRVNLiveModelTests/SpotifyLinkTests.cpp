/*
 * Runs tables of text through the Spotify link functions. spotifyURI turns an identifier or a web
 * link into one spotify: form plus a flag, or into nothing when the text isn't a link it reads.
 * validSpotifyReference is stricter: it also weighs the identifier's characters and whether the
 * kind suits the caller's playlist choice. The bare "spotify:track:" shows the split, read by the
 * first and refused by the second.
 */
#include "QRVNLiveModel/Music/SpotifyLink.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveModel;

namespace {

struct LinkCase {
    const char* text;
    // The flag is true for playlists and albums, false for tracks; nullopt means the text isn't
    // read at all.
    std::optional<SpotifyURI> expected;
};

TEST(SpotifyLink, ReadsIdentifiersAndWebLinks) {
    // Outer whitespace, query, fragment, port and a locale segment such as intl-de all drop out.
    // The web host matches in either case, but the spotify: prefix must be lower case.
    const LinkCase cases[] = {
        {"  spotify:track:abc \n", SpotifyURI{"spotify:track:abc", false}},
        {"spotify:playlist:P1", SpotifyURI{"spotify:playlist:P1", true}},
        {"spotify:album:A1", SpotifyURI{"spotify:album:A1", true}},
        {"spotify:track:", SpotifyURI{"spotify:track:", false}}, // the bare prefix is read; the rule refuses it
        {"https://open.spotify.com/intl-de/album/XYZ?si=1#x", SpotifyURI{"spotify:album:XYZ", true}},
        {"https://open.spotify.com/track/T1?si=abc", SpotifyURI{"spotify:track:T1", false}},
        {"http://OPEN.SPOTIFY.COM:443/playlist/P2", SpotifyURI{"spotify:playlist:P2", true}},
        // a track wins over a playlist named earlier in the path
        {"https://open.spotify.com/playlist/P/track/T", SpotifyURI{"spotify:track:T", false}},
        // a kind that ends the path is passed over
        {"https://open.spotify.com/album/A/track", SpotifyURI{"spotify:album:A", true}},
        {"https://open.spotify.com/artist/XYZ", std::nullopt},
        {"Spotify:track:abc", std::nullopt},
        {"https://notspotify.com/track/T1", std::nullopt},
        {"https://open.spotify.com.evil.example/track/T1", std::nullopt},
        {"ftp://open.spotify.com/track/T1", std::nullopt},
        {"https:///track/T1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(spotifyURI(item.text), item.expected) << item.text;
    }
    EXPECT_TRUE(isSpotifyAlbum("spotify:album:A"));
    EXPECT_FALSE(isSpotifyAlbum("spotify:Album:A"));
}

TEST(SpotifyLink, TheReferenceRuleNeedsTheRightKindAndOneAlphanumericIdentifier) {
    struct Case {
        const char* text;
        // True asks for a playlist or an album, false for a track; the wrong kind is refused even
        // when well formed.
        bool playlist;
        bool valid;
    };
    // The bytes C3 A9 are one accented letter in UTF-8, so alphanumeric here means ASCII only.
    const Case cases[] = {
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", false, true},
        {" https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=x ", false, true},
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", true, false},
        {"spotify:album:A1", true, true},
        {"spotify:playlist:P1", false, false},
        {"spotify:track:", false, false},
        {"spotify:track:ab-c", false, false},
        {"spotify:track:abc:def", false, false},
        {"spotify:track:ab\xC3\xA9", false, false},
        {"spotify:track:a\"b", false, false},
        {"nonsense", false, false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(validSpotifyReference(item.text, item.playlist), item.valid) << item.text;
    }
}

} // namespace
