/*
 * Checks how one call turns a provider reference into a complete cue ready to be added to a scene.
 * The title comes from the reference's snapshot, the start from a raw number that may be unusable,
 * and the ids from a source that can be passed in. With a counting source the ids are predictable
 * and can be compared exactly; without one they differ from call to call. The resulting cue holds
 * a single action whose payload points back to the reference by id.
 */
#include "QRVNShowCore/Document/QuickMusicInsertion.hpp"

#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// Only title and artist vary. The id is fixed at 80, which the payload check further down relies
// on.
ProviderReference reference(std::string title, std::string artist) {
    return ProviderReference{.id = fixtureID(80),
                             .provider = MusicProvider::appleMusic,
                             .catalogID = "1",
                             .storefront = std::nullopt,
                             .metadataSnapshot = ProviderMetadataSnapshot{.title = std::move(title),
                                                                          .artist = std::move(artist),
                                                                          .album = std::nullopt,
                                                                          .duration = std::nullopt}};
}

// The count sits behind a shared pointer, so copies of the returned function go on counting
// together instead of each restarting. A new call to counter begins again at 1.
ShowIdentifierSource counter() {
    auto next = std::make_shared<int>(1);
    return [next] { return fixtureID((*next)++); };
}

// Needs a cue whose first action carries a provider audio payload. Callers keep the cue in a local
// variable for as long as they use the reference.
const ProviderAudioPayload& providerPayload(const Cue& cue) {
    return *cue.actions.at(0).payload.as<ProviderAudioPayload>();
}

} // namespace

TEST(QuickMusicInsertion, TitleFromTheSnapshot) {
    struct Row {
        std::string title;
        std::string artist;
        std::string expected;
    };
    // An empty artist leaves the title alone, with no dash. Nothing is trimmed: a single space
    // counts as an artist, and an empty title still gets the separator, giving " — Band".
    const std::vector<Row> rows = {
        {"Song", "", "Song"},
        {"Song", "Band", "Song \u2014 Band"},
        {"", "Band", " \u2014 Band"},
        {" Song ", " ", " Song  \u2014  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        const Cue cue = QuickMusicInsertion::makeCue(fixtureID(20), reference(row.title, row.artist), 0, "a0",
                                                     std::nullopt);
        EXPECT_EQ(cue.title, row.expected);
    }
}

TEST(QuickMusicInsertion, StartOfTheWindow) {
    struct Row {
        double start;
        double expected;
    };
    // Negative, NaN and infinite starts all become 0 instead of raising an error; finite values
    // from 0 up pass unchanged.
    const std::vector<Row> rows = {{-3, 0},
                                   {std::numeric_limits<double>::quiet_NaN(), 0},
                                   {std::numeric_limits<double>::infinity(), 0},
                                   {-std::numeric_limits<double>::infinity(), 0},
                                   {12.5, 12.5},
                                   {0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        const Cue cue = QuickMusicInsertion::makeCue(fixtureID(20), reference("S", ""), row.start, "a0", std::nullopt);
        const ProviderAudioPayload& payload = providerPayload(cue);
        EXPECT_EQ(payload.playbackWindow.start(), DurationValue(row.expected));
        EXPECT_EQ(payload.playbackWindow.end(), std::nullopt);
    }
}

TEST(QuickMusicInsertion, BuildsOneReadyCueWithOneAction) {
    const UUID bus = fixtureID(120);
    // Runs once without and once with a bus. Only the action's target may differ between the two.
    for (const std::optional<UUID>& busID : {std::optional<UUID>(), std::optional<UUID>(bus)}) {
        // Each pass gets its own counter, so the cue takes id 1 and its action id 2 both times.
        // Drawing the ids in another order would break these checks.
        const Cue cue = QuickMusicInsertion::makeCue(fixtureID(20), reference("Song", "Band"), 4, "m0", busID,
                                                     counter());
        EXPECT_EQ(cue.id, fixtureID(1));
        EXPECT_EQ(cue.sceneID, fixtureID(20));
        EXPECT_EQ(cue.type, CueType::appleMusicAudio);
        // The rank passed in belongs to the cue. The action has its own fixed "a0", and the two
        // differ here so that a mix-up would be noticed.
        EXPECT_EQ(cue.order, SortRank("m0"));
        EXPECT_TRUE(cue.isEnabled);
        EXPECT_EQ(cue.notes, "");
        EXPECT_TRUE(cue.tags.empty());
        EXPECT_EQ(cue.timing, CueTiming::standard());
        EXPECT_EQ(cue.failurePolicy, ShowFailurePolicy::holdOnRequiredFailure());
        ASSERT_EQ(cue.actions.size(), 1u);
        const ShowAction& action = cue.actions[0];
        EXPECT_EQ(action.id, fixtureID(2));
        EXPECT_EQ(action.cueID, cue.id);
        EXPECT_EQ(action.title, "Action");
        EXPECT_EQ(action.order, SortRank("a0"));
        EXPECT_EQ(action.timing, CueTiming::standard());
        EXPECT_EQ(action.target, busID ? ActionTarget::audioBus(*busID) : ActionTarget::none());
        EXPECT_EQ(action.concurrencyPolicy, ActionConcurrencyPolicy::allowMultipleInstances);
        const ProviderAudioPayload& payload = providerPayload(cue);
        EXPECT_EQ(payload.providerReferenceID, fixtureID(80));
        // Quick insertion sets up no fallback, so the payload must not demand a verified one
        // either.
        EXPECT_EQ(payload.fallbackLinkID, std::nullopt);
        EXPECT_FALSE(payload.requiresVerifiedFallbackForShow);
    }
    // Two calls differ in their ids only.
    Cue first = QuickMusicInsertion::makeCue(fixtureID(20), reference("Song", ""), 1, "a0", std::nullopt);
    const Cue second = QuickMusicInsertion::makeCue(fixtureID(20), reference("Song", ""), 1, "a0", std::nullopt);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.actions[0].id, second.actions[0].id);
    // Copies the ids across, including the action's link to its cue, so that the final comparison
    // covers everything else.
    first.id = second.id;
    first.actions[0].id = second.actions[0].id;
    first.actions[0].cueID = second.id;
    EXPECT_EQ(first, second);
}
