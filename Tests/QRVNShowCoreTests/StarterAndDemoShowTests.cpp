/*
 * Checks the built-in shows field by field: the starter document, the small demo and the larger
 * showcase. The starter is made with a stepping clock and a counting id source, so the asserted
 * ids and dates also fix the order in which StarterShow::make asks for them. The demo shows take
 * no arguments and must come out equal on repeated calls, with their ids spelled out in the tests.
 * Each of the three shows finally has to pass validateForPersistence and come through an encode
 * and decode round trip unchanged.
 */
#include "QRVNShowCore/Document/DemoShow.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Document/StarterShow.hpp"

#include "CodingTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// A wall clock that moves on by one second at each reading.
class SteppingClock final : public QRVNSupport::WallClock {
public:
    // The post-increment makes the first reading exactly start_ and the second one second later,
    // so a date in the document tells which reading it came from.
    QRVNSupport::WallTime now() const override {
        const auto reading = start_ + std::chrono::seconds(readings_++);
        return reading;
    }

private:
    QRVNSupport::WallTime start_ = QRVNSupport::WallTime(std::chrono::seconds(1735689600));
    // Mutable because now() is const in the interface and still has to count its calls.
    mutable int readings_ = 0;
};

// The count lives behind a shared pointer so that copies of the returned function draw from one
// sequence. An int captured by value would restart or fork the numbering with each copy, and ids
// would repeat.
ShowIdentifierSource counter() {
    auto next = std::make_shared<int>(1);
    return [next] { return fixtureID((*next)++); };
}

} // namespace

TEST(StarterShow, BuildsTheStandardDocumentFromInjectedIdsAndClock) {
    SteppingClock clock;
    // The spaces around the title are deliberate input: the title must be stored as given, without
    // trimming.
    const ShowDocument document = StarterShow::make("  Gala ", clock, counter());
    EXPECT_EQ(document.title, "  Gala ");
    // Ids are numbered in the order they are requested: 1 show, 2 act, 3 scene, 4 and 5
    // transitions, 6 to 30 destinations with their connections and layers, 31 control profile, 32
    // pad page, 33 onward audio buses. A new request placed early in the builder shifts all later
    // numbers here.
    EXPECT_EQ(document.id, fixtureID(1));
    EXPECT_EQ(document.schemaVersion, 1);
    EXPECT_EQ(document.modelRevision, 8);
    EXPECT_EQ(document.notes, "Cue. Present. Perform.");
    // Two readings, created first.
    EXPECT_EQ(document.createdAt, ShowDate::fromUnixSeconds(1735689600));
    EXPECT_EQ(document.modifiedAt, ShowDate::fromUnixSeconds(1735689601));

    // The size checks use ASSERT because the indexing after them would read past the end of a
    // shorter vector.
    ASSERT_EQ(document.acts.size(), 1u);
    const ShowAct& act = document.acts[0];
    EXPECT_EQ(act.id, fixtureID(2));
    EXPECT_EQ(act.showID, document.id);
    EXPECT_EQ(act.title, "Act 1");
    ASSERT_EQ(act.scenes.size(), 1u);
    EXPECT_EQ(act.scenes[0].id, fixtureID(3));
    EXPECT_EQ(act.scenes[0].actID, act.id);
    EXPECT_EQ(act.scenes[0].title, "Scene 1");
    EXPECT_EQ(act.scenes[0].triggerMode, SceneTriggerMode::sequential);
    EXPECT_TRUE(act.scenes[0].cues.empty());

    ASSERT_EQ(document.transitions.size(), 2u);
    EXPECT_EQ(document.transitions[0].id, fixtureID(4));
    EXPECT_EQ(document.transitions[0].name, "Cut");
    EXPECT_EQ(document.transitions[1].name, "Dissolve");
    EXPECT_EQ(document.transitions[1].duration, DurationValue(0.35));
    // The default is held as an id, not as a copy, so it must match the "Cut" entry in the
    // transitions list.
    EXPECT_EQ(document.defaultTransitionID, document.transitions[0].id);

    struct Expected {
        std::string name;
        DestinationRole role;
        std::int64_t width;
        std::int64_t height;
    };
    const std::vector<Expected> destinations = {{"Main", DestinationRole::main, 1920, 1080},
                                                {"Confidence", DestinationRole::confidence, 1280, 720},
                                                {"Preview", DestinationRole::preview, 1920, 1080},
                                                {"Stream", DestinationRole::stream, 1920, 1080},
                                                {"Auxiliary", DestinationRole::auxiliary, 1920, 1080}};
    ASSERT_EQ(document.destinations.size(), 5u);
    ASSERT_EQ(document.connections.size(), 5u);
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        SCOPED_TRACE(destinations[i].name);
        const ShowDestination& destination = document.destinations[i];
        // Each destination uses five ids. For i = 1 the destination is 11, its connection 12 and
        // its layers 13 to 15; for i = 4 the last layer is 30, which is why the control profile
        // starts at 31.
        const int first = 6 + static_cast<int>(i) * 5; // destination, connection, three layers
        EXPECT_EQ(destination.id, fixtureID(first));
        EXPECT_EQ(destination.name, destinations[i].name);
        EXPECT_EQ(destination.role, destinations[i].role);
        EXPECT_EQ(destination.format, (DestinationFormat{destinations[i].width, destinations[i].height, 60}));
        EXPECT_EQ(destination.clearPolicy, DestinationClearPolicy::clearToBlack);
        EXPECT_EQ(destination.lookID, std::nullopt);
        EXPECT_EQ(destination.transitionID, document.transitions[0].id);
        // Connections run parallel to destinations by index, but the link itself is the id, so
        // both the reference and the numbering are checked.
        EXPECT_EQ(destination.connectionID, document.connections[i].id);
        EXPECT_EQ(document.connections[i].id, fixtureID(first + 1));
        EXPECT_EQ(document.connections[i].name, destinations[i].name + " workspace preview");
        EXPECT_EQ(document.connections[i].kind, DestinationConnectionKind::operatorPreviewWindow);
        ASSERT_EQ(destination.layers.size(), 3u);
        const std::vector<std::string> names = {"Background", "Presentation", "Overlay"};
        const std::vector<std::string> orders = {"a0", "b0", "c0"};
        for (std::size_t l = 0; l < 3; ++l) {
            EXPECT_EQ(destination.layers[l].id, fixtureID(first + 2 + static_cast<int>(l)));
            EXPECT_EQ(destination.layers[l].destinationID, destination.id);
            EXPECT_EQ(destination.layers[l].name, names[l]);
            // The ranks rise with the index, so sorting the layers by rank gives the same sequence
            // as the stored one.
            EXPECT_EQ(destination.layers[l].order, SortRank(orders[l]));
        }
        EXPECT_EQ(destination.layers[2].concurrencyPolicy, ActionConcurrencyPolicy::mix);
        EXPECT_EQ(destination.layers[0].concurrencyPolicy, ActionConcurrencyPolicy::replace);
    }

    ASSERT_EQ(document.controlProfiles.size(), 1u);
    const ControlProfile& profile = document.controlProfiles[0];
    EXPECT_EQ(profile.id, fixtureID(31));
    EXPECT_EQ(profile.name, "Default Operator");
    EXPECT_TRUE(profile.bindings.empty());
    ASSERT_EQ(profile.padPages.size(), 1u);
    EXPECT_EQ(profile.padPages[0].id, fixtureID(32));
    EXPECT_EQ(profile.padPages[0].title, "Favorites");
    EXPECT_TRUE(profile.padPages[0].isFavoritesEmergency);
    EXPECT_TRUE(profile.padPages[0].slots.empty());
    EXPECT_EQ(document.activeControlProfileID, profile.id);

    ASSERT_EQ(document.audioBuses.size(), 3u);
    EXPECT_EQ(document.audioBuses[0].id, fixtureID(33));
    EXPECT_EQ(document.audioBuses[0].name, "Music");
    EXPECT_EQ(document.audioBuses[1].role, AudioBusRole::programSpeech);
    EXPECT_EQ(document.audioBuses[2].name, "Preview");
    EXPECT_EQ(document.settings, ShowSettings::standard());
    EXPECT_TRUE(document.timers.empty());
    EXPECT_TRUE(document.looks.empty());
    EXPECT_TRUE(document.assets.empty());

    EXPECT_NO_THROW(document.validateForPersistence());
    EXPECT_EQ(roundTrip(document), document);
}

TEST(StarterShow, EveryIdIsFreshByDefault) {
    // An empty title is accepted and kept. With no clock or id source passed, the two documents
    // must differ in their ids.
    const ShowDocument first = StarterShow::make("");
    const ShowDocument second = StarterShow::make("");
    EXPECT_EQ(first.title, "");
    EXPECT_NE(first.id, second.id);
    EXPECT_NO_THROW(first.validateForPersistence());
    const Json json = encodeValue(first);
    std::set<std::string> ids;
    // A std::function rather than auto, because the lambda calls itself and needs a named type to
    // capture by reference.
    std::function<void(const Json&)> collect = [&](const Json& value) {
        for (const auto& item : value.items()) {
            // Only the exact key "id" counts. References stored under other keys repeat an id on
            // purpose and would be reported as duplicates if they were collected.
            if (item.value().is_string() && (item.key() == "id")) {
                EXPECT_TRUE(ids.insert(item.value().get<std::string>()).second) << item.value();
            } else if (item.value().is_structured()) {
                collect(item.value());
            }
        }
    };
    collect(json);
    // One show, one act, one scene, two transitions, five destinations of five ids each, a profile
    // with its page, and three audio buses: 35 in all. The total shows that the walk reached each
    // part, which the duplicate check alone would not.
    EXPECT_EQ(ids.size(), 1u + 1 + 1 + 2 + 5 * 5 + 2 + 3);
}

TEST(DemoShow, SmallDemoIsFixedAndValid) {
    const ShowDocument document = DemoShow::make();
    // Two separate builds compare equal only if nothing in them comes from a random id or the
    // current time.
    EXPECT_EQ(document, DemoShow::make());
    EXPECT_EQ(document.id, *UUID::parse("10000000-0000-0000-0000-000000000001"));
    EXPECT_EQ(document.title, "Quorvane Demo");
    EXPECT_EQ(document.createdAt, ShowDate::fromUnixSeconds(1735689600));
    EXPECT_EQ(document.modifiedAt, document.createdAt);
    const Scene& scene = document.acts[0].scenes[0];
    EXPECT_EQ(scene.title, "Doors Open");
    ASSERT_EQ(scene.cues.size(), 5u);
    const std::vector<std::string> titles = {"House to Half", "Log Standby", "Optional Sponsor Roll", "Opening Hold",
                                             "Welcome"};
    for (std::size_t k = 0; k < 5; ++k) {
        const Cue& cue = scene.cues[k];
        EXPECT_EQ(cue.title, titles[k]);
        // The prefix ends in eleven zeros, so one appended digit completes the twelve-digit last
        // group. This works for cue numbers 1 to 9; a tenth would make the text one character too
        // long.
        EXPECT_EQ(cue.id.string(), "40000000-0000-0000-0000-00000000000" + std::to_string(k + 1));
        ASSERT_EQ(cue.actions.size(), 1u);
        EXPECT_EQ(cue.actions[0].id.string(), "50000000-0000-0000-0000-00000000000" + std::to_string(k + 1));
        EXPECT_EQ(cue.actions[0].title, cue.title);
        EXPECT_TRUE(cue.actions[0].isEnabled);
        EXPECT_EQ(cue.notes, "Deterministic demo cue " + std::to_string(k + 1));
    }
    // The third cue is switched off at cue level only, since the loop above expects its action to
    // stay enabled.
    EXPECT_FALSE(scene.cues[2].isEnabled);
    EXPECT_EQ(scene.cues[0].progression(), CueProgression::startWithNext(DurationValue::zero()));
    EXPECT_EQ(scene.cues[3].progression(), CueProgression::startAfterThis(DurationValue(0.25)));
    EXPECT_EQ(scene.cues[0].type, CueType::wait);
    EXPECT_EQ(scene.cues[4].actions[0].payload, ActionPayload::internalCommand("Welcome live"));
    EXPECT_TRUE(document.destinations.empty());
    EXPECT_TRUE(document.controlProfiles.empty());
    // With no profiles or transitions in the document, these references have to be empty rather
    // than name an id that nothing carries.
    EXPECT_EQ(document.activeControlProfileID, std::nullopt);
    EXPECT_EQ(document.defaultTransitionID, std::nullopt);
    EXPECT_NO_THROW(document.validateForPersistence());
    EXPECT_EQ(roundTrip(document), document);
}

TEST(DemoShow, ShowcaseIsFixedAndEveryReferenceResolves) {
    const ShowDocument document = DemoShow::makeShowcase();
    EXPECT_EQ(document, DemoShow::makeShowcase());
    const Scene& scene = document.acts[0].scenes[0];
    ASSERT_EQ(scene.cues.size(), 6u);
    EXPECT_EQ(scene.cues[4].type, CueType::timer);
    EXPECT_EQ(scene.cues[4].actions[0].target,
              ActionTarget::timer(*UUID::parse("74000000-0000-0000-0000-000000000001")));
    EXPECT_EQ(scene.cues[5].type, CueType::presentationSlide);
    ASSERT_EQ(scene.cues[5].actions.size(), 2u);
    EXPECT_EQ(scene.cues[5].actions[0].order, SortRank("a0"));
    EXPECT_EQ(scene.cues[5].actions[1].order, SortRank("b0"));
    // The sixth cue holds two actions, so action numbers run one ahead of cue numbers from here:
    // its second action ends in 7.
    EXPECT_EQ(scene.cues[5].actions[1].id.string(), "50000000-0000-0000-0000-000000000007");
    EXPECT_EQ(scene.cues[5].actions[1].title, "Welcome Preview");
    EXPECT_EQ(scene.cues[5].actions[0].target,
              ActionTarget::visualLayer(*UUID::parse("61000000-0000-0000-0000-000000000001"),
                                        *UUID::parse("62000000-0000-0000-0000-000000000001")));
    // The two actions of this cue address different destinations and layers. The first id here is
    // also the one the timer below lists among its destinations.
    EXPECT_EQ(scene.cues[5].actions[1].target,
              ActionTarget::visualLayer(*UUID::parse("61000000-0000-0000-0000-000000000002"),
                                        *UUID::parse("62000000-0000-0000-0000-000000000002")));
    EXPECT_EQ(scene.cues[5].notes, "Deterministic demo cue 6");

    ASSERT_EQ(document.presentations.size(), 1u);
    const ShowPresentation& deck = document.presentations[0];
    ASSERT_EQ(deck.slides.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // Ranks run from "00" to "05" and compare as text. The pattern keeps its order only up to
        // index 9, because "010" would sort before "02".
        EXPECT_EQ(deck.slides[i].order, SortRank("0" + std::to_string(i)));
        // Fingerprints and default notes count from one while the index counts from zero, so slide
        // index 3 carries "Demo slide 4".
        EXPECT_EQ(deck.slides[i].fingerprint, "demo-native-slide-" + std::to_string(i + 1));
        ASSERT_TRUE(deck.slides[i].document.has_value());
        EXPECT_EQ(deck.slides[i].document->textElements.size(), 2u);
    }
    EXPECT_EQ(deck.slides[0].document->textElements[0].fontSize, 96);
    EXPECT_EQ(deck.slides[1].document->textElements[0].fontSize, 76);
    EXPECT_EQ(deck.slides[1].document->backgroundHex, "#10131A");
    EXPECT_EQ(deck.slides[5].group, std::optional<std::string>("Close"));
    EXPECT_EQ(deck.slides[0].notes, "Opening title");
    EXPECT_EQ(deck.slides[3].notes, "Demo slide 4");

    ASSERT_EQ(document.controlProfiles.size(), 1u);
    const ControlPadPage& page = document.controlProfiles[0].padPages[0];
    ASSERT_EQ(page.slots.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(page.slots[k].order, SortRank("0" + std::to_string(k)));
        // Slot k points at cue k by id and repeats its title, so reordering or renaming a cue in
        // the showcase has to be carried over to the pad page.
        EXPECT_EQ(page.slots[k].target, ControlTarget::cue(scene.cues[k].id));
        EXPECT_EQ(page.slots[k].title, scene.cues[k].title);
    }
    EXPECT_EQ(document.activeControlProfileID, document.controlProfiles[0].id);
    ASSERT_EQ(document.timers.size(), 1u);
    EXPECT_EQ(document.timers[0].kind, ShowTimerKind::countdown(DurationValue(1500)));
    EXPECT_EQ(document.timers[0].destinationIDs,
              std::vector<UUID>{*UUID::parse("61000000-0000-0000-0000-000000000002")});
    EXPECT_NO_THROW(document.validateForPersistence());
    EXPECT_EQ(roundTrip(document), document);
}
