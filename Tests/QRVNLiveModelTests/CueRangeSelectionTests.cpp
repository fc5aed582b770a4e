/*
 * Checks operations on a show's cues: selecting a range by clicks, finding places to insert or
 * move cues, choosing the cue to arm, and applying looked-up titles to Spotify tracks. The first
 * three share one idea: a cue that follows withPrevious belongs to the moment of the cue before
 * it, even across a section boundary. Ranges widen and insertion points shift so that a moment
 * stays whole. The lookup tests first make a request from a cue and later apply the answer to the
 * cue as it then stands, which may have changed in between.
 */
#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNLiveModel/Songs/SpotifyMetadataRequest.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveModel;
using namespace ShowFixtures;

namespace {

using Ids = std::set<UUID>;

// A plain click selects one cue and makes it the anchor. A shift click selects from the anchor to
// the clicked cue and then takes in the cues that start together with the end of that range; a cue
// that follows afterPrevious begins its own moment and stays out.
TEST(CueRangeSelectionTest, ClicksAndShiftClicks) {
    // S1 = [A manual, B withPrevious, C manual, D withPrevious, E afterPrevious], S2 = [F]
    const Show s = show({section(id(100), {cue(id(1), "A"), cue(id(2), "B", Follow::withPrevious), cue(id(3), "C"),
                                           cue(id(4), "D", Follow::withPrevious),
                                           cue(id(5), "E", Follow::afterPrevious)}),
                         section(id(200), {cue(id(11), "F")})});
    CueRangeSelection selection;
    // An id that is not in the show changes nothing, so the selection stays empty.
    selection.select(id(999), false, s);
    EXPECT_EQ(selection, CueRangeSelection{});
    selection.select(id(3), true, s); // no anchor: a plain click
    EXPECT_EQ(selection.anchor, id(3));
    EXPECT_EQ(selection.cueIDs, Ids{id(3)}); // a plain click does not widen

    selection.select(id(1), false, s);
    selection.select(id(3), true, s);
    EXPECT_EQ(selection.cueIDs, (Ids{id(1), id(2), id(3), id(4)})); // D widened in, E not
    EXPECT_EQ(selection.anchor, id(1));
    selection.select(id(2), true, s); // nearer: shrinks, recomputed from the anchor
    EXPECT_EQ(selection.cueIDs, (Ids{id(1), id(2)}));

    selection.select(id(3), false, s);
    // A shift click on the anchor itself is a range of one cue, and it still widens: C brings D
    // along, which the plain click just before did not.
    selection.select(id(3), true, s);
    EXPECT_EQ(selection.cueIDs, (Ids{id(3), id(4)}));
    selection.select(id(2), false, s);
    EXPECT_EQ(selection.cueIDs, Ids{id(2)});
    selection.select(id(11), true, s); // another section: a plain click
    EXPECT_EQ(selection.anchor, id(11));
    EXPECT_EQ(selection.cueIDs, Ids{id(11)});
}

TEST(CueRangeSelectionTest, FollowingTheSelectedCue) {
    const Show s = show(std::vector<Cue>{cue(id(1), "A"), cue(id(2), "B"), cue(id(3), "C")});
    CueRangeSelection selection;
    selection.select(id(1), false, s);
    selection.select(id(3), true, s);
    // The followed cue lies inside the range, so the range stays as it is.
    selection.followSelection(id(2), s);
    EXPECT_EQ(selection.cueIDs, (Ids{id(1), id(2), id(3)}));
    const Show without = show(std::vector<Cue>{cue(id(1), "A"), cue(id(2), "B")});
    // C has gone from the show, so it drops out of the range while the rest and the anchor remain.
    selection.followSelection(id(3), without);
    EXPECT_EQ(selection.cueIDs, (Ids{id(1), id(2)}));
    EXPECT_EQ(selection.anchor, id(1));
    selection.followSelection(id(2), s);
    EXPECT_EQ(selection.cueIDs, (Ids{id(1), id(2)}));
    // C is back in the show but no longer in the range, so following it acts like a plain click:
    // it becomes the sole selection and the new anchor.
    selection.followSelection(id(3), s);
    EXPECT_EQ(selection.cueIDs, Ids{id(3)});
    EXPECT_EQ(selection.anchor, id(3));
    selection.followSelection(std::nullopt, s);
    EXPECT_EQ(selection, CueRangeSelection{});
}

TEST(CueInsertionPointTest, PointsNeverSplitAMoment) {
    // b1 starts with a2, so the two form one moment that spans both sections. No insertion point
    // may fall between them.
    const Show s = show({section(id(100), {cue(id(1), "a1"), cue(id(2), "a2")}),
                         section(id(200), {cue(id(11), "b1", Follow::withPrevious), cue(id(12), "b2")}),
                         section(id(300), {})});
    // A point names a section and the cue to insert before; without a cue it means the end of the
    // section. Before b1 therefore becomes before a2, and after a2 becomes before b2, each in the
    // section of the cue it names.
    EXPECT_EQ(insertionPoint(s, id(11), false), (CueInsertionPoint{id(100), id(2)}));
    EXPECT_EQ(insertionPoint(s, id(2), true), (CueInsertionPoint{id(200), id(12)}));
    EXPECT_EQ(insertionPoint(s, id(12), true), (CueInsertionPoint{id(200), std::nullopt}));
    EXPECT_EQ(insertionPoint(s, id(999), true), std::nullopt);
    // An optional id selects the overload that takes a section. No section gives the default
    // point, an unknown one gives no point, and an empty section gives its own end.
    EXPECT_EQ(insertionPoint(s, std::optional<UUID>()), CueInsertionPoint{});
    EXPECT_EQ(insertionPoint(s, std::optional<UUID>(id(999))), std::nullopt);
    EXPECT_EQ(insertionPoint(s, std::optional<UUID>(id(300))), (CueInsertionPoint{id(300), std::nullopt}));
    // The end of S1 lies behind the moment that runs on into S2.
    EXPECT_EQ(insertionPoint(s, std::optional<UUID>(id(100))), (CueInsertionPoint{id(200), id(12)}));
    // Either cue of that moment moves to the same place.
    EXPECT_EQ(reorderDestination(s, id(2), CueMoveDirection::up), reorderDestination(s, id(11), CueMoveDirection::up));
    EXPECT_EQ(reorderDestination(s, id(2), CueMoveDirection::down),
              reorderDestination(s, id(11), CueMoveDirection::down));
}

TEST(CueInsertionPointTest, ReorderPassesOneNeighbouringMoment) {
    // The empty section between the two does not count as a step. Moving a2 down passes b1 and
    // lands before b2, and moving b1 up lands before a2.
    const Show s = show({section(id(100), {cue(id(1), "a1"), cue(id(2), "a2")}), section(id(150), {}),
                         section(id(200), {cue(id(11), "b1"), cue(id(12), "b2")})});
    EXPECT_EQ(reorderDestination(s, id(2), CueMoveDirection::down), (CueInsertionPoint{id(200), id(12)}));
    EXPECT_EQ(reorderDestination(s, id(11), CueMoveDirection::up), (CueInsertionPoint{id(100), id(2)}));
    // There is no moment to pass above the first cue or below the last, so there is no
    // destination, and none for an unknown id either.
    EXPECT_EQ(reorderDestination(s, id(1), CueMoveDirection::up), std::nullopt);
    EXPECT_EQ(reorderDestination(s, id(12), CueMoveDirection::down), std::nullopt);
    EXPECT_EQ(reorderDestination(s, id(999), CueMoveDirection::down), std::nullopt);
}

TEST(ArmTargetTest, ArmingAndStartTogether) {
    // Builds a disabled cue; the trailing false turns it off.
    const auto off = [](const UUID& cueID, Follow follow = Follow::manual) {
        return cue(cueID, "off", follow, CueKind(), false);
    };
    const Show s = show({section(id(100), {cue(id(1), "head"), cue(id(2), "b", Follow::withPrevious),
                                           off(id(3)), cue(id(4), "d", Follow::withPrevious),
                                           cue(id(5), "e", Follow::afterPrevious)}),
                         section(id(200), {cue(id(11), "x", Follow::withPrevious), off(id(12)), cue(id(13), "g"),
                                           cue(id(14), "h")})},
                        {}, std::vector<CueGroup>{CueGroup(id(700), "G", {id(12), id(13), id(14)}, false)});
    // A disabled cue has no arm target. A cue that starts with the previous one leads to the head
    // of its moment, so b arms head, while e follows afterPrevious and is its own target.
    EXPECT_EQ(armTarget(s, id(3)), std::nullopt);
    EXPECT_EQ(armTarget(s, id(2)), id(1));
    EXPECT_EQ(armTarget(s, id(5)), id(5));
    EXPECT_EQ(armTarget(s, id(999)), std::nullopt);
    EXPECT_EQ(armTarget(s, id(14)), id(13)); // the group's first enabled cue
    EXPECT_EQ(armTarget(s, id(11)), id(5));  // a link at the top of a section leads into the previous one

    // With the head disabled, the first enabled cue of the moment takes its place: c leads to b.
    const Show disabledHead = show(std::vector<Cue>{off(id(1)), cue(id(2), "b", Follow::withPrevious),
                                                    cue(id(3), "c", Follow::withPrevious)});
    EXPECT_EQ(armTarget(disabledHead, id(3)), id(2));

    EXPECT_EQ(startTogetherPredecessor(s, id(1)), std::nullopt);
    // d is linked to the cue directly before it, which is disabled, so there is no predecessor;
    // the search does not go further back to b.
    EXPECT_EQ(startTogetherPredecessor(s, id(4)), std::nullopt);
    // The link reaches over the section boundary to e, even though e itself follows afterPrevious.
    EXPECT_EQ(startTogetherPredecessor(s, id(11))->id, id(5));
    EXPECT_EQ(startTogetherPredecessor(s, id(2))->id, id(1));
}

// The artist defaults to Old so that the tests can tell a kept artist from a replaced one. The cue
// id is always 1, which lets two cues built here pass as the same cue at different times.
Cue spotify(std::string name, std::string reference, std::string title = "", std::string artist = "Old") {
    StreamTrackCue track;
    track.reference = std::move(reference);
    track.title = std::move(title);
    track.artist = std::move(artist);
    return cue(id(1), std::move(name), Follow::manual, CueKind::spotifyTrack(track));
}

// The cue must be of the Spotify track kind, and it must outlive the use of the returned
// reference. A temporary lasts to the end of its statement, which is enough for the comparisons
// below.
const StreamTrackCue& track(const Cue& c) { return *c.kind.get<CueKind::Case::spotifyTrack>(); }

TEST(SpotifyMetadataRequestTest, RequestsOnlyForSpotifyTrackLinks) {
    // Web links and a capitalised scheme are refused: the reference must start with exactly
    // spotify:track:.
    EXPECT_FALSE(SpotifyMetadataRequest::make(spotify("Song", "https://open.spotify.com/track/abc")));
    EXPECT_FALSE(SpotifyMetadataRequest::make(spotify("Song", "Spotify:track:abc")));
    StreamPlaylistCue playlist;
    playlist.reference = "spotify:playlist:abc";
    EXPECT_FALSE(SpotifyMetadataRequest::make(cue(id(1), "Song", Follow::manual, CueKind::spotifyPlaylist(playlist))));
    StreamTrackCue music;
    music.reference = "spotify:track:abc";
    // The kind counts as well as the reference, so another service's track is refused even with a
    // Spotify reference.
    EXPECT_FALSE(SpotifyMetadataRequest::make(cue(id(1), "Song", Follow::manual, CueKind::musicTrack(music))));
    for (const char* placeholder : {"Song", "Spotify song", "Choose a song"})
        EXPECT_TRUE(SpotifyMetadataRequest::make(spotify(placeholder, "spotify:track:abc"))->mayNameCue);
    // The empty name equals the empty title here, yet that match does not allow renaming.
    EXPECT_FALSE(SpotifyMetadataRequest::make(spotify("", "spotify:track:abc", ""))->mayNameCue);
    EXPECT_FALSE(SpotifyMetadataRequest::make(spotify("Walk-in music", "spotify:track:abc"))->mayNameCue);
}

TEST(SpotifyMetadataRequestTest, ApplyingTheLookedUpTitle) {
    const Cue placeholder = spotify("Spotify song", "spotify:track:abc");
    const auto request = *SpotifyMetadataRequest::make(placeholder);
    // White space around the title is trimmed before it goes into both the cue's name and the
    // track's title.
    const Cue named = *request.applying(" Hymn \n", std::string("Band"), placeholder);
    EXPECT_EQ(named.name, "Hymn");
    EXPECT_EQ(track(named).title, "Hymn");
    EXPECT_EQ(track(named).artist, "Band");
    // No artist keeps the old one, whereas an empty string is a value and replaces it. A title
    // that is blank after trimming discards the whole answer.
    EXPECT_EQ(track(*request.applying("Hymn", std::nullopt, placeholder)).artist, "Old");
    EXPECT_EQ(track(*request.applying("Hymn", std::string(""), placeholder)).artist, "");
    EXPECT_EQ(request.applying(" \n ", std::string("Band"), placeholder), std::nullopt);

    const Cue own = spotify("Walk-in music", "spotify:track:abc");
    const Cue kept = *SpotifyMetadataRequest::make(own)->applying("Hymn", std::string("Band"), own);
    EXPECT_EQ(kept.name, "Walk-in music");
    EXPECT_EQ(track(kept).title, "Hymn");

    // A name equal to the track's present title counts as not chosen by the user, so it follows
    // the new title.
    const Cue filled = spotify("Old title", "spotify:track:abc", "Old title");
    EXPECT_EQ(SpotifyMetadataRequest::make(filled)->applying("New", std::nullopt, filled)->name, "New");

    // The cue was renamed after the request was made. The request allowed naming, but the name is
    // no longer the one it saw, so just the title is filled in.
    Cue renamed = placeholder;
    renamed.name = "Mine";
    const Cue afterRename = *request.applying("Hymn", std::nullopt, renamed);
    EXPECT_EQ(afterRename.name, "Mine");
    EXPECT_EQ(track(afterRename).title, "Hymn");

    // An answer applies to the cue and reference it was requested for. If either differs by then,
    // it is dropped.
    EXPECT_EQ(request.applying("Hymn", std::nullopt, spotify("Spotify song", "spotify:track:other")), std::nullopt);
    Cue otherCue = placeholder;
    otherCue.id = id(2);
    EXPECT_EQ(request.applying("Hymn", std::nullopt, otherCue), std::nullopt);
}

} // namespace
