// Show queries, playback groups, operator choices, view follow and media naming.
#include "QRVNLiveModel/Control/OperatorChoices.hpp"
#include "QRVNLiveModel/Control/OperatorViewFollow.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Editing/ShowEditError.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace QRVNLiveModel;
using namespace ShowFixtures;

namespace {

// The optional length is left out, which two tests lean on: a song without a length has no end of
// its own in groupCueHasEnd, and it still counts as music in soundRole. Giving this helper a
// length would change the first of those expectations.
CueKind spotify() {
    return CueKind::spotifyTrack(StreamTrackCue("spotify:track:1", "Song", "Band", 0, 0, std::nullopt, 0, 100));
}
// Same shape as the helper above but for the other service, so a test can put both in one moment
// and show that songs of different services do not replace each other.
CueKind musicApp() {
    return CueKind::musicTrack(StreamTrackCue("ABC", "Hymn", "Choir", 0, 0, std::nullopt, 0, 100));
}
// With role left at nullopt, soundRole has to decide from the media item's length. Passing a role
// tests the override instead.
CueKind audioOf(const UUID& mediaID, std::optional<SoundRole> role = std::nullopt, bool loops = false) {
    return CueKind::audio(AudioCue(mediaID, 0, std::nullopt, 0, 0, 1, loops, AudioBus::house, role));
}
CueKind videoOf(const UUID& mediaID, bool loops = false) {
    return CueKind::video(VideoCue(mediaID, LayerKind::media, 0, std::nullopt, loops, false, 0, 0, 1, std::nullopt));
}

// Keeps the order of the cues it is given, so a comparison against a list of ids checks the
// sequence as well as the membership.
std::vector<UUID> ids(const std::vector<Cue>& cues) {
    std::vector<UUID> result;
    for (const Cue& c : cues)
        result.push_back(c.id);
    return result;
}

// The sentence a validation refuses with, or "" when it passes.
std::string refusal(const Show& show, const CueGroup& group) {
    // The returned, tidied group is dropped here because just the outcome matters. An exception of
    // another type is not caught, so it fails the test instead of passing as a refusal.
    try {
        show.validatedCueGroup(group);
        return "";
    } catch (const ShowEditError& error) {
        return error.what();
    }
}

} // namespace

// One name gives "cue", several give "cues" joined by commas. The other cases carry a fixed
// sentence, except invalidCueGroup, which passes its own text through unchanged.
TEST(ShowEditError, SentencesOfEveryCase) {
    const std::pair<ShowEditError, std::string> cases[] = {
        {ShowEditError::mediaInUse({"Intro"}), "Still used by cue Intro."},
        {ShowEditError::mediaInUse({"Intro", "Outro"}), "Still used by cues Intro, Outro."},
        {ShowEditError::invalidCueGroup("Choose consecutive cues in one section."),
         "Choose consecutive cues in one section."},
        {ShowEditError::cueNotFound(), "That cue no longer exists."},
        {ShowEditError::sectionNotFound(), "That section no longer exists."},
        {ShowEditError::mediaNotFound(), "That media is missing from the show."},
        {ShowEditError::emptyName(), "Names can't be empty."},
        {ShowEditError::locked(), "Show Mode is on. Return to Edit to make changes."},
        {ShowEditError::cueGroupNotFound(), "That cue group no longer exists."},
    };
    // Both accessors are compared because refusal() reads what() while other callers may read
    // errorDescription(); the two have to stay word for word the same.
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.errorDescription(), sentence);
        EXPECT_EQ(std::string(error.what()), sentence);
    }
    // Twelve names show that a long list is written out in full, "C1, C2, ... C12", with no
    // shortening. The expected text is built with the separator before each name but the first.
    std::vector<std::string> twelve;
    std::string expected = "Still used by cues ";
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back("C" + std::to_string(i));
        expected += (i > 1 ? ", C" : "C") + std::to_string(i);
    }
    EXPECT_EQ(ShowEditError::mediaInUse(twelve).errorDescription(), expected + ".");
    // Equality looks at what the error carries, not just at its case: the same names in another
    // order, or another sentence, make a different error. The EXPECT_EQ on a caught error in the
    // group tests depends on this.
    EXPECT_EQ(ShowEditError::mediaInUse({"A", "B"}), ShowEditError::mediaInUse({"A", "B"}));
    EXPECT_FALSE(ShowEditError::mediaInUse({"A", "B"}) == ShowEditError::mediaInUse({"B", "A"}));
    EXPECT_FALSE(ShowEditError::invalidCueGroup("x") == ShowEditError::invalidCueGroup("y"));
}

// A is disabled and sits alone in the first section, so a query that skipped disabled cues would
// call C number 2 rather than 3.
TEST(ShowQueries, SearchesAndNumbersCountDisabledCues) {
    const Show s = show({section(id(100), {cue(id(1), "A", Follow::manual, CueKind(), false)}),
                         section(id(101), {cue(id(2), "B"), cue(id(3), "C")})},
                        {item(id(50), MediaKind::image, "a.png")});
    EXPECT_EQ(s.allCues().size(), 3u);
    EXPECT_EQ(s.number(id(3)), 3);
    EXPECT_FALSE(s.number(id(99)));
    // A location counts section and cue from zero within their parents, while number() counts from
    // one across the whole show: C is {1, 1} and also number 3.
    EXPECT_EQ(s.location(id(3)), (CueLocation{1, 1}));
    EXPECT_FALSE(s.location(id(99)));
    ASSERT_NE(s.cue(id(2)), nullptr);
    EXPECT_EQ(s.cue(id(2))->name, "B");
    EXPECT_NE(s.media(id(50)), nullptr);
    EXPECT_EQ(s.media(id(51)), nullptr);
}

// The stored value is clamped on reading to the range 0 to 10 seconds, with 0.15 when none is
// stored. NaN becomes 0, so a damaged value ends as a plain cut instead of spreading through later
// arithmetic.
TEST(ShowQueries, SlideDissolveDefaultsAndLimits) {
    Show s = show({cue(id(1), "A")});
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 0.15}, {-1.0, 0}, {0.0, 0}, {12.0, 10}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {0.5, 0.5}};
    for (const auto& [stored, effective] : cases) {
        s.slideDissolve = stored;
        EXPECT_EQ(s.effectiveSlideDissolve(), effective);
    }
    // The loop above leaves 0.5 in the show, so it is cleared before testing a cue that has no
    // dissolve of its own and must fall through to the 0.15 default.
    s.slideDissolve = std::nullopt;
    EXPECT_EQ(s.slideDissolveSeconds(SlidesCue(id(5), 0, std::nullopt)), 0.15);
    // A cue's own dissolve wins over the show's and goes through the same limits: 12 becomes 10
    // and -1 becomes 0. A negative value is thus a cut, not a request for the default.
    SlidesCue own(id(5), 0, std::nullopt);
    own.dissolve = 12;
    EXPECT_EQ(s.slideDissolveSeconds(own), 10);
    own.dissolve = -1;
    EXPECT_EQ(s.slideDissolveSeconds(own), 0);
    // Clearing the cue's value again hands the decision back to the show, now 2 seconds.
    s.slideDissolve = 2;
    own.dissolve = std::nullopt;
    EXPECT_EQ(s.slideDissolveSeconds(own), 2);
}

// "First on" has nothing enabled before it to follow, so it is treated as manual although it is
// stored as afterPrevious. The disabled cue ahead of it keeps its stored follow, even though it is
// the first in the list.
TEST(ShowQueries, EffectiveFollowTreatsOnlyTheFirstEnabledCueAsManual) {
    const Show s = show({cue(id(1), "Off", Follow::afterPrevious, CueKind(), false),
                         cue(id(2), "First on", Follow::afterPrevious), cue(id(3), "Next", Follow::withPrevious)});
    EXPECT_EQ(s.effectiveFollow(*s.cue(id(2))), Follow::manual);
    EXPECT_EQ(s.effectiveFollow(*s.cue(id(1))), Follow::afterPrevious);
    EXPECT_EQ(s.effectiveFollow(*s.cue(id(3))), Follow::withPrevious);

    // With no enabled cue there is no first enabled one, so the stored follow is returned
    // unchanged.
    const Show noneEnabled = show({cue(id(1), "A", Follow::withPrevious, CueKind(), false)});
    EXPECT_EQ(noneEnabled.effectiveFollow(*noneEnabled.cue(id(1))), Follow::withPrevious);
}

// An explicit role beats the length, as with the 600 second file marked as an effect. Without one,
// 60.0 is still an effect and 60.5 is music; an unknown length or a missing item counts as music.
// Kinds that are not sound cues give no role, even when a video points at a short audio item.
TEST(ShowQueries, SoundRoleByKindRoleAndFileLength) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Show s = show({cue(id(1), "A")}, {item(id(60), MediaKind::audio, "a.wav", 60.0),
                                            item(id(61), MediaKind::audio, "b.wav", 60.5),
                                            item(id(62), MediaKind::audio, "c.wav"),
                                            item(id(63), MediaKind::audio, "d.wav", 600.0)});
    // The item is built in a lambda called on the spot, because its NaN length is set on the field
    // after construction.
    const Show withNaN = show({cue(id(1), "A")}, {[&] {
                                  MediaItem m = item(id(64), MediaKind::audio, "e.wav");
                                  m.duration = nan; // as a file could hold it
                                  return m;
                              }()});
    const std::pair<CueKind, std::optional<SoundRole>> cases[] = {
        {audioOf(id(60)), SoundRole::effect},
        {audioOf(id(61)), SoundRole::music},
        {audioOf(id(62)), SoundRole::music},
        {audioOf(id(99)), SoundRole::music},
        {audioOf(id(63), SoundRole::effect), SoundRole::effect},
        {CueKind::playlist(PlaylistCue({}, false, false, 0, 0, 1, AudioBus::house)), SoundRole::music},
        {spotify(), SoundRole::music},
        {musicApp(), SoundRole::music},
        {videoOf(id(60)), std::nullopt},
        {CueKind::message(MessageCue("Hi", MessageTarget::stage, std::nullopt)), std::nullopt},
    };
    for (const auto& [kind, role] : cases)
        EXPECT_EQ(s.soundRole(cue(id(1), "A", Follow::manual, kind)), role) << kind.caseName();
    // NaN lands on the effect side while an absent length lands on music. Comparisons such as
    // greater than or less than are false for NaN, so rewriting the sixty second test the other
    // way round could flip this result.
    EXPECT_EQ(withNaN.soundRole(cue(id(1), "A", Follow::manual, audioOf(id(64)))), SoundRole::effect);
}

// A clash pairs a song with the latest enabled song of the same service before it. S2 replaces S1
// and S3 replaces S2, not S1; M is from the other service and the disabled cue is skipped. Slides
// follows with afterPrevious, which starts a fresh count, so S4 clashes with nothing.
TEST(ShowQueries, SongClashesWithinOneMoment) {
    const Show s = show({
        cue(id(1), "S1", Follow::manual, spotify()),
        cue(id(2), "S2", Follow::withPrevious, spotify()),
        cue(id(3), "M", Follow::withPrevious, musicApp()),
        cue(id(4), "Off", Follow::withPrevious, spotify(), false),
        cue(id(5), "S3", Follow::withPrevious, spotify()),
        cue(id(6), "Slides", Follow::afterPrevious),
        cue(id(7), "S4", Follow::withPrevious, spotify()),
        cue(id(8), "M2", Follow::withPrevious, musicApp()),
    });
    // Reduced to id pairs, the later cue first and the one it replaces second, so the expected
    // list also fixes the order in which clashes are reported.
    std::vector<std::pair<UUID, UUID>> pairs;
    for (const SongClash& clash : s.songClashes())
        pairs.emplace_back(clash.cue.id, clash.replaced.id);
    EXPECT_EQ(pairs, (std::vector<std::pair<UUID, UUID>>{{id(2), id(1)}, {id(5), id(2)}}));
}

// The first flag says the cue is linked to the one before, the second that the next cue is linked
// to it. Both kinds of follow count, and C being disabled does not break the link. The ends of the
// list give false where there is no neighbour.
TEST(ShowQueries, LinkMarks) {
    const std::vector<Cue> cues{cue(id(1), "A"), cue(id(2), "B", Follow::withPrevious),
                                cue(id(3), "C", Follow::afterPrevious, CueKind(), false)};
    EXPECT_EQ(CueLink::of(cues, 0), CueLink(false, true));
    EXPECT_EQ(CueLink::of(cues, 1), CueLink(true, true));
    EXPECT_EQ(CueLink::of(cues, 2), CueLink(true, false));
}

// When a group breaks several rules, the sentence shown is that of the first rule checked: name,
// number of cues, existence, consecutiveness, With Previous links, then overlap. Most cases below
// hold down one place in that order.
TEST(CueGroups, RefusalsComeInTheirOrder) {
    // Section one: A B C D(withPrevious) E; section two: F(withPrevious) G.
    const Show s = show(
        {section(id(100), {cue(id(1), "A", Follow::withPrevious), cue(id(2), "B"), cue(id(3), "C"),
                           cue(id(4), "D", Follow::withPrevious), cue(id(5), "E")}),
         section(id(101), {cue(id(6), "F", Follow::withPrevious), cue(id(7), "G")})},
        {}, std::vector<CueGroup>{CueGroup(id(30), "Stored", {id(2), id(3), id(4)}, false)});
    const std::string atLeastTwo = "Select at least two different cues to make a group.";
    const std::string consecutive = "Choose consecutive cues in one section.";
    const std::string withPrevious = "Include every cue linked to start With Previous.";
    const std::string onlyOne = "A cue can belong to only one playback group.";
    // Id 40 stands for a new group and id 30 for an edit of the stored one, whose own members must
    // not count as an overlap. So {1, 2} is refused under 40, because B is already in the stored
    // group, yet passes under 30. A repeated cue is refused even when two different ones remain,
    // as in {5, 7, 5}.
    const struct {
        const char* what;
        CueGroup group;
        std::string sentence;
    } cases[] = {
        {"a blank name comes first", CueGroup(id(40), " \n\t", {id(99)}, false), "Names can't be empty."},
        {"one cue", CueGroup(id(40), "G", {id(5)}, false), atLeastTwo},
        {"one cue twice", CueGroup(id(40), "G", {id(5), id(5)}, false), atLeastTwo},
        {"three entries, two cues", CueGroup(id(40), "G", {id(5), id(7), id(5)}, false), atLeastTwo},
        {"unknown cue before consecutiveness", CueGroup(id(40), "G", {id(1), id(99)}, false),
         "That cue no longer exists."},
        {"two sections", CueGroup(id(40), "G", {id(5), id(7)}, false), consecutive},
        {"a gap", CueGroup(id(40), "G", {id(1), id(3)}, false), consecutive},
        {"cuts a With Previous run at its start", CueGroup(id(40), "G", {id(4), id(5)}, false), withPrevious},
        {"ends before a With Previous cue of the next section", CueGroup(id(30), "G", {id(4), id(5)}, false),
         withPrevious},
        {"ends before a With Previous cue", CueGroup(id(30), "G", {id(2), id(3)}, false), withPrevious},
        {"overlaps another group", CueGroup(id(40), "G", {id(1), id(2)}, false), onlyOne},
        {"starts at the show's first cue, and re-validates its own id", CueGroup(id(30), "G", {id(1), id(2)}, false),
         ""},
        {"a group that opens a section with a With Previous cue", CueGroup(id(40), "G", {id(6), id(7)}, false),
         withPrevious},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(s, c.group), c.sentence) << c.what;

    // Validation also returns a cleaned copy. The ids are passed as {2, 1} and come back as {1,
    // 2}, so callers should keep the result rather than the group they passed in.
    const Show tail = show({section(id(100), {cue(id(1), "A"), cue(id(2), "B")})});
    const CueGroup tidied = tail.validatedCueGroup(CueGroup(id(40), "  Walk-in \n", {id(2), id(1)}, true));
    EXPECT_EQ(tidied, CueGroup(id(40), "Walk-in", {id(1), id(2)}, true)) << "name trimmed, cues in show order";
    // This group has both an empty name and too few cues; the caught error must equal emptyName,
    // which checks the case itself and not just its sentence.
    try {
        tail.validatedCueGroup(CueGroup(id(40), "", {id(1)}, true));
        FAIL();
    } catch (const ShowEditError& error) {
        EXPECT_EQ(error, ShowEditError::emptyName());
    }
}

// The ids are handed over backwards to show that steps follow show order. B starts with A and
// joins its step, C waits for the previous cue and opens a second, and the manual D opens a third.
TEST(CueGroups, StepsAndTheirDrivers) {
    const Show s = show({cue(id(1), "A"), cue(id(2), "B", Follow::withPrevious),
                         cue(id(3), "C", Follow::afterPrevious), cue(id(4), "D")});
    const auto steps = s.playbackSteps(CueGroup(id(40), "G", {id(4), id(3), id(2), id(1)}, false));
    // An ASSERT, because the lines below index into steps and would read past its end if there
    // were fewer.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(ids(steps[0].cues), (std::vector<UUID>{id(1), id(2)}));
    EXPECT_EQ(steps[0].driver.id, id(2)) << "the next step starts after this one ends: its last cue drives";
    EXPECT_EQ(ids(steps[1].cues), (std::vector<UUID>{id(3)}));
    EXPECT_EQ(steps[1].driver.id, id(3));
    EXPECT_EQ(steps[2].driver.id, id(4));
    EXPECT_EQ(steps[2].firstCueID(), id(4));

    // Disabled cues drop out before steps are formed. E is With Previous, but with its leader
    // disabled it opens the step itself, and F still joins E across the disabled cue between them.
    const Show disabled = show({cue(id(1), "Off", Follow::afterPrevious, CueKind(), false),
                                cue(id(2), "E", Follow::withPrevious),
                                cue(id(3), "Off too", Follow::withPrevious, CueKind(), false),
                                cue(id(4), "F", Follow::withPrevious)});
    const auto partial = disabled.playbackSteps(CueGroup(id(40), "G", {id(1), id(2), id(3), id(4)}, false));
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(ids(partial[0].cues), (std::vector<UUID>{id(2), id(4)}));

    // A group whose cues are all disabled is valid but has no steps, so code that plays a group
    // has to cope with an empty list.
    const Show allOff = show({cue(id(1), "A", Follow::manual, CueKind(), false),
                              cue(id(2), "B", Follow::manual, CueKind(), false)});
    const CueGroup offGroup(id(40), "G", {id(1), id(2)}, false);
    EXPECT_EQ(refusal(allOff, offGroup), "");
    EXPECT_TRUE(allOff.playbackSteps(offGroup).empty());
}

// A positive groupDuration gives even a looping cue an end, and a zero one takes away the end a
// plain video would have. Without it the kind decides: loops, live NDI sources, empty playlists
// and count-up timers have no end.
TEST(CueGroups, WhichCuesEndByThemselves) {
    MediaItem ndi = item(id(61), MediaKind::video, "ndi");
    // The NDI source is what sets this item apart from the ordinary video: same media kind, but a
    // live feed has no last frame to end on.
    ndi.ndiSource = NDISourceReference("Camera", std::nullopt);
    const Show s = show({cue(id(1), "A")}, {item(id(60), MediaKind::video, "v.mov"), ndi});
    // Takes the cue by value, so setting the duration changes a copy that is then returned for the
    // table.
    auto with = [](Cue c, std::optional<double> groupDuration) {
        c.groupDuration = groupDuration;
        return c;
    };
    // The 30.0 is the length that the spotify() helper leaves empty, which turns the answer from
    // no end to an end.
    StreamTrackCue timed("spotify:track:1", "Song", "Band", 0, 0, 30.0, 0, 100);
    const struct {
        const char* what;
        Cue cue;
        bool ends;
    } cases[] = {
        {"looping video with a duration", with(cue(id(1), "A", Follow::manual, videoOf(id(60), true)), 5.0), true},
        {"video with a zero duration", with(cue(id(1), "A", Follow::manual, videoOf(id(60))), 0.0), false},
        {"video", cue(id(1), "A", Follow::manual, videoOf(id(60))), true},
        {"video of a missing item", cue(id(1), "A", Follow::manual, videoOf(id(99))), true},
        {"NDI video", cue(id(1), "A", Follow::manual, videoOf(id(61))), false},
        {"looping audio", cue(id(1), "A", Follow::manual, audioOf(id(60), std::nullopt, true)), false},
        {"audio", cue(id(1), "A", Follow::manual, audioOf(id(60))), true},
        {"empty playlist",
         cue(id(1), "A", Follow::manual, CueKind::playlist(PlaylistCue({}, false, false, 0, 0, 1, AudioBus::house))),
         false},
        {"playlist",
         cue(id(1), "A", Follow::manual,
             CueKind::playlist(PlaylistCue({id(60)}, false, false, 0, 0, 1, AudioBus::house))),
         true},
        {"song without a length", cue(id(1), "A", Follow::manual, spotify()), false},
        {"song with a length", cue(id(1), "A", Follow::manual, CueKind::musicTrack(timed)), true},
        {"count up",
         cue(id(1), "A", Follow::manual,
             CueKind::timer(TimerCue(TimerMode::countUp(), 0, true, false, std::nullopt, std::nullopt))),
         false},
        {"count to",
         cue(id(1), "A", Follow::manual,
             CueKind::timer(TimerCue(TimerMode::countTo(540), 0, true, false, std::nullopt, std::nullopt))),
         true},
        {"countdown",
         cue(id(1), "A", Follow::manual,
             CueKind::timer(TimerCue(TimerMode::countdown(60), 0, true, false, std::nullopt, std::nullopt))),
         true},
        {"timed lower third", cue(id(1), "A", Follow::manual, CueKind::graphic(GraphicCue("T", "S", 8.0))), true},
        {"message with a duration",
         cue(id(1), "A", Follow::manual, CueKind::message(MessageCue("Hi", MessageTarget::stage, 5.0))), false},
        {"slides", cue(id(1), "A", Follow::manual, CueKind::slides(SlidesCue(id(60), 0, std::nullopt))), false},
    };
    // A message with a duration still counts as having no end, unlike a timed lower third, so a
    // duration on the kind is not enough by itself.
    for (const auto& c : cases)
        EXPECT_EQ(s.groupCueHasEnd(c.cue), c.ends) << c.what;
}

// A moment runs back to the cue that starts the chain and on through every linked cue. From C that
// gives A, B, C and stops at the manual D. Unlike the song clash count, an afterPrevious cue stays
// within the same moment.
TEST(OperatorChoices, MomentsFollowChainsAndGroups) {
    const Show s = show({section(id(100), {cue(id(1), "A"), cue(id(2), "B", Follow::withPrevious),
                                           cue(id(3), "C", Follow::afterPrevious), cue(id(4), "D")}),
                         section(id(101), {cue(id(5), "E", Follow::withPrevious), cue(id(6), "F"), cue(id(7), "G")})},
                        {}, std::vector<CueGroup>{CueGroup(id(30), "G", {id(6), id(7)}, false)});
    EXPECT_EQ(ids(s.moment(id(3))), (std::vector<UUID>{id(1), id(2), id(3)}));
    EXPECT_EQ(ids(s.moment(id(5))), (std::vector<UUID>{id(4), id(5)})) << "chains cross sections";
    EXPECT_EQ(ids(s.moment(id(6))), (std::vector<UUID>{id(6), id(7)})) << "a grouped cue's moment is its group";
    EXPECT_TRUE(s.moment(id(99)).empty());

    // The show's first cue starts the chain even when stored as With Previous, since there is
    // nothing before it.
    const Show firstFollows = show({cue(id(1), "A", Follow::withPrevious), cue(id(2), "B", Follow::afterPrevious)});
    EXPECT_EQ(ids(firstFollows.moment(id(2))), (std::vector<UUID>{id(1), id(2)}));
}

// A manual cue placed right after A would come between A and the B that follows it, so the anchor
// moves to C, the end of the chain. A With Previous cue joins the chain instead and can stay right
// after A.
TEST(OperatorChoices, InsertionAnchorNeverSplitsAChain) {
    const Show s = show({cue(id(1), "A"), cue(id(2), "B", Follow::withPrevious),
                         cue(id(3), "C", Follow::afterPrevious), cue(id(4), "D")});
    const Cue manual = cue(id(10), "New");
    const Cue following = cue(id(11), "New", Follow::withPrevious);
    EXPECT_EQ(s.defaultInsertionAnchor(manual, id(1)), id(3));
    EXPECT_EQ(s.defaultInsertionAnchor(following, id(1)), id(1));
    // An anchor that is not in the show is handed back untouched, and no anchor stays no anchor;
    // this query does not choose a place of its own.
    EXPECT_EQ(s.defaultInsertionAnchor(manual, id(99)), id(99));
    EXPECT_EQ(s.defaultInsertionAnchor(manual, std::nullopt), std::nullopt);
}

// The result has three states: no value means every visual output, an empty set means none, and a
// filled set names the outputs. Testing it just for emptiness would confuse the first two.
TEST(OperatorChoices, VisualOutputsAndDestinations) {
    Show s = show({cue(id(1), "A")});
    Cue routed = cue(id(2), "B");
    EXPECT_FALSE(s.visualOutputs(routed)) << "no routing anywhere: every visual output";
    // The show's default applies while the cue has no list of its own.
    s.outputs.defaultVisualOutputIDs = std::vector<std::string>{"main"};
    EXPECT_EQ(s.visualOutputs(routed), (std::set<std::string>{"main"}));
    // A list on the cue, even an empty one, overrides the show's default of "main".
    routed.visualOutputIDs = std::vector<std::string>{};
    EXPECT_EQ(s.visualOutputs(routed), std::set<std::string>{}) << "an empty list is no output, not every output";

    OutputSetup outputs;
    outputs.screens = {
        LogicalScreen("a", "Audience", ScreenRole::audience, ScreenDestination::placeholder(), {}, std::nullopt,
                      std::nullopt),
        LogicalScreen("s", "Stage", ScreenRole::stage, ScreenDestination::placeholder(), {}, std::nullopt,
                      std::nullopt),
        LogicalScreen("t", "Stream", ScreenRole::stream, ScreenDestination::placeholder(), {}, std::nullopt,
                      std::nullopt)};
    // The expected ids come from the logical screens, so the switch is turned on before asking.
    // The stage screen is left out, while audience and stream stay in list order.
    outputs.usesLogicalScreens = true;
    EXPECT_EQ(visualDestinations(outputs), (std::vector<std::string>{"a", "t"}));
}

// Each update gets the newest run, the set of active runs and the view that run asks for, and
// answers with the view to switch to, or nothing to leave the screen alone. The object remembers
// earlier calls, so each scenario starts with a fresh one and the order of calls matters.
TEST(OperatorChoices, ViewFollowSequences) {
    const UUID run1 = id(1), run2 = id(2);
    OperatorViewFollow follow;
    EXPECT_EQ(follow.update(run1, {run1}, CueOperatorView::slides), CueOperatorView::slides);
    EXPECT_EQ(follow.followingRunID(), run1);
    EXPECT_EQ(follow.update(run1, {run1}, CueOperatorView::slides), std::nullopt) << "a run switches once";
    EXPECT_EQ(follow.update(std::nullopt, {}, std::nullopt), CueOperatorView::cues) << "the followed run ended";
    EXPECT_FALSE(follow.followingRunID());

    // Once the operator has taken control, the end of the run no longer sends the view back to
    // cues.
    OperatorViewFollow manual;
    manual.update(run1, {run1}, CueOperatorView::slides);
    manual.takeManualControl();
    EXPECT_EQ(manual.update(std::nullopt, {}, std::nullopt), std::nullopt);

    // The first sighting of a run settles it: it came without a view, so a view offered later for
    // the same run is ignored.
    OperatorViewFollow observed;
    EXPECT_EQ(observed.update(run1, {run1}, std::nullopt), std::nullopt);
    EXPECT_EQ(observed.update(run1, {run1}, CueOperatorView::slides), std::nullopt)
        << "a run already seen never switches later";

    // A new run that asks for cues ends the following at once, although run1 is still active. When
    // run1 then goes away there is nothing left to return from, so the last update answers with
    // nothing.
    OperatorViewFollow replaced;
    replaced.update(run1, {run1}, CueOperatorView::slides);
    EXPECT_EQ(replaced.update(run2, {run1, run2}, CueOperatorView::cues), CueOperatorView::cues);
    EXPECT_FALSE(replaced.followingRunID());
    EXPECT_EQ(replaced.update(run2, {run2}, std::nullopt), std::nullopt);
}

// A name that is just a UUID string counts as machine made. It is replaced by the name of the
// first cue that shows the item directly, or by a general word for its kind when there is none.
TEST(OperatorChoices, MachineNamedMediaTakeTheirFirstCuesName) {
    const std::string machine = id(777).string();
    // Sets the name after construction, so these items differ from the readable one in having the
    // UUID text as their name.
    auto named = [&](const UUID& itemID, MediaKind kind) {
        MediaItem m = item(itemID, kind, "x");
        m.name = machine;
        return m;
    };
    MediaItem readable = item(id(65), MediaKind::image, "r.png");
    Show s = show({cue(id(1), "Playlist", Follow::manual,
                       CueKind::playlist(PlaylistCue({id(61)}, false, false, 0, 0, 1, AudioBus::house))),
                   cue(id(2), "Logo first", Follow::manual, CueKind::image(ImageCue(id(60), LayerKind::media, 0)),
                       false),
                   cue(id(3), "Logo second", Follow::manual, CueKind::image(ImageCue(id(60), LayerKind::media, 0)))},
                  {named(id(60), MediaKind::image), named(id(61), MediaKind::audio), named(id(62), MediaKind::audio),
                   named(id(63), MediaKind::deck), readable});
    // The result tells whether anything was renamed. The checks below go by position, so the
    // library has to keep its order.
    EXPECT_TRUE(s.nameMachineNamedMedia());
    EXPECT_EQ(s.library[0].name, "Logo first") << "a disabled cue counts like any other";
    EXPECT_EQ(s.library[1].name, "Sound") << "a playlist never names an item";
    // No cue uses this item at all, so it gets the same general word as the one found just in a
    // playlist; the names need not be unique.
    EXPECT_EQ(s.library[2].name, "Sound");
    EXPECT_EQ(s.library[3].name, "Deck");
    EXPECT_EQ(s.library[4], readable);
    // The new names are no longer UUID strings, so a second pass finds nothing to do and reports
    // no change.
    EXPECT_FALSE(s.nameMachineNamedMedia());
}
