/*
 * Tests what musicConfigurationIssue answers for a cue that another music application would play:
 * no value when the cue has what it needs, or the exact sentence shown to the operator. A table
 * pairs cues with expected answers and one loop compares them. For the two track kinds the
 * reference string alone decides, because song() fixes the other fields.
 */
#include "QRVNLiveModel/Music/MusicConfiguration.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveModel;

namespace {

// Any case other than musicTrack gives a Spotify track, so pass one of the two track cases.
CueKind song(CueKind::Case app, std::string reference) {
    StreamTrackCue track(std::move(reference), "Song", "Band", 0, 0, std::nullopt, 0, 100);
    return app == CueKind::Case::musicTrack ? CueKind::musicTrack(track) : CueKind::spotifyTrack(track);
}

TEST(MusicConfiguration, WhatAMusicApplicationCueStillLacks) {
    const std::string spotifySong = "Choose a Spotify song or paste a valid Spotify track link.";
    const std::string spotifyList = "Choose a Spotify playlist or album, or paste its Spotify link.";
    const std::string music = "Choose a Music library song. Its saved library ID is missing or invalid.";
    struct Case {
        CueKind kind;
        std::optional<std::string> issue;
    };
    // A music reference passes with exactly 16 hex digits after outer whitespace is trimmed: 15,
    // 17 or a "g" fail. A Spotify reference must also be of the right sort, so a track given as a
    // playlist is refused.
    const Case cases[] = {
        {song(CueKind::Case::spotifyTrack, "spotify:track:4uLU6hMCjMI75M1A2tKUQC"), std::nullopt},
        {song(CueKind::Case::spotifyTrack, "spotify:playlist:37i9dQZF1DX"), spotifySong},
        {song(CueKind::Case::spotifyTrack, "spotify:track:"), spotifySong},
        {song(CueKind::Case::spotifyTrack, "spotify:track:ab-c"), spotifySong},
        {song(CueKind::Case::spotifyTrack, "spotify:track:abc:d"), spotifySong},
        {CueKind::spotifyPlaylist(StreamPlaylistCue("https://open.spotify.com/album/1ATL5GLyefJaxhQzSPVrLX", "A", false, 0, 100)),
         std::nullopt},
        {CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:track:4uLU6hMCjMI75M1A2tKUQC", "A", false, 0, 100)), spotifyList},
        {song(CueKind::Case::musicTrack, " 0123456789abcdef\t\n"), std::nullopt},
        {song(CueKind::Case::musicTrack, "0123456789ABCDE"), music},
        {song(CueKind::Case::musicTrack, "0123456789ABCDEg"), music},
        {song(CueKind::Case::musicTrack, "0123456789ABCDEF0"), music},
        {song(CueKind::Case::musicTrack, "\xef\xbc\x90\x31\x32\x33\x34\x35\x36\x37\x38\x39\x41\x42\x43\x44\x45"), music}, // full-width 0
        {song(CueKind::Case::musicTrack, ""), music},
        {CueKind(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.caseName()));
        EXPECT_EQ(musicConfigurationIssue(c.kind), c.issue);
    }
}

} // namespace
