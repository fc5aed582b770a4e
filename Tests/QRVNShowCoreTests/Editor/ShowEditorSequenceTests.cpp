// Seeded random sequences of edits on the rich show: whatever the editor accepts must validate and
// read back equal from show text, whatever it refuses must leave it untouched, and undoing every
// accepted edit must give the first show back.

#include "QRVNShowCore/Editor/ShowEditor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "EditorTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

using Command = ShowEditCommand;

// Draws random commands that fit the document as it stands. It keeps its own generator and id
// counter, so with the same seed and the same documents a build repeats the same sequence, and a
// failing seed can be run again.
class CommandMaker {
public:
    explicit CommandMaker(std::uint32_t seed) : random_(seed) {}

    // Takes the current document on each call, since earlier edits may have removed what a command
    // would refer to. A kind that needs an item the document no longer has breaks out of the
    // switch and ends in the rename at the bottom.
    Command next(const ShowDocument& document) {
        const std::vector<Cue> cues = allCues(document);
        const std::vector<const Scene*> scenes = allScenes(document);
        // The count must equal the number of cases, 0 to 16; a case added without raising it would
        // not be drawn.
        switch (pick(17)) {
        case 0: return Command::RenameShow{"Show " + std::to_string(pick(4))};
        case 1: return Command::SetShowNotes{"Notes " + std::to_string(pick(4))};
        case 2: {
            ShowAct act{.id = freshID(), .showID = document.id, .title = "Act", .order = rank(), .isEnabled = coin(),
                        .notes = {}, .scenes = {}};
            // The act arrives with a scene already inside, whose actID has to name the new act.
            act.scenes.push_back(newScene(act.id));
            return Command::InsertAct{act};
        }
        case 3:
            if (document.acts.empty()) break;
            {
                const UUID actID = document.acts[pick(document.acts.size())].id;
                return Command::InsertScene{actID, newScene(actID)};
            }
        case 4:
            if (cues.empty() || scenes.empty()) break;
            {
                const UUID sceneID = scenes[pick(scenes.size())]->id;
                return Command::InsertCue{sceneID, copyOf(cues[pick(cues.size())], sceneID)};
            }
        case 5:
            if (scenes.empty() || cues.empty()) break;
            return insertProviderCue(document, scenes[pick(scenes.size())]->id, cues[pick(cues.size())].id);
        // No check for an empty cue list is needed here: the id helper then supplies an id that is
        // not in the show.
        case 6: return Command::RemoveCues{someIDs(cues, 2)};
        case 7:
            if (scenes.empty()) break;
            return Command::RemoveScenes{{scenes[pick(scenes.size())]->id}};
        case 8:
            if (document.acts.empty()) break;
            return Command::RemoveActs{{document.acts[pick(document.acts.size())].id}};
        case 9:
            if (scenes.empty()) break;
            // Only the target scene has to exist; the cue list may be empty or hold repeats, which
            // the editor has to accept or refuse.
            return Command::DuplicateCues{idList(cues, 3), scenes[pick(scenes.size())]->id, "d-"};
        case 10:
            if (scenes.empty()) break;
            return Command::MoveCues{idList(cues, 3), scenes[pick(scenes.size())]->id, "m-"};
        case 11:
            if (scenes.empty()) break;
            {
                const Scene& scene = *scenes[pick(scenes.size())];
                std::vector<UUID> ids;
                for (const auto& cue : scene.cues) ids.push_back(cue.id);
                // Shuffles the complete list of the scene's cues, so this is a true permutation;
                // for a scene without cues it is an empty list.
                std::shuffle(ids.begin(), ids.end(), random_);
                return Command::ReorderCues{scene.id, ids};
            }
        case 12: {
            // Each field is set or left absent by its own coin, so the patch may be empty. The
            // fallback cue is drawn from the whole show and can be one of the cues being updated.
            CueEditPatch patch;
            if (coin()) patch.title = "Cue " + std::to_string(pick(4));
            if (coin()) patch.isEnabled = coin();
            if (coin()) patch.tags = std::vector<std::string>{"tag" + std::to_string(pick(3))};
            if (coin() && !cues.empty()) {
                patch.failurePolicy = coin() ? ShowFailurePolicy::useVerifiedFallback(cues[pick(cues.size())].id)
                                             : ShowFailurePolicy::continueWithWarning();
            }
            return Command::UpdateCues{someIDs(cues, 2), patch};
        }
        case 13: {
            auto destinations = document.destinations.toVector();
            // Keeps the same destinations and connections and changes just their order; a second
            // such edit puts the order back.
            std::reverse(destinations.begin(), destinations.end());
            return Command::UpdateDestinations{destinations, document.connections.toVector()};
        }
        case 14:
            if (document.timers.empty()) break;
            {
                // Starts from a timer already in the show and keeps its id, so the upsert takes
                // the update path rather than adding a timer.
                ShowTimer timer = document.timers[pick(document.timers.size())];
                if (coin()) {
                    timer.title = "Timer " + std::to_string(pick(4));
                    return Command::UpsertTimer{timer};
                }
                return Command::RemoveTimer{timer.id};
            }
        case 15:
            if (document.operatorMessages.empty()) break;
            {
                OperatorMessage message = document.operatorMessages[pick(document.operatorMessages.size())];
                if (coin()) {
                    message.text = "Message " + std::to_string(pick(4));
                    return Command::SendOperatorMessage{message};
                }
                return Command::RemoveOperatorMessage{message.id};
            }
        case 16:
            if (document.presentations.empty()) break;
            return Command::RemovePresentation{document.presentations.front().id};
        }
        // Reached when the drawn kind had nothing to work on: a rename to the title the show
        // already has.
        return Command::RenameShow{document.title};
    }

private:
    static std::vector<Cue> allCues(const ShowDocument& document) {
        std::vector<Cue> cues;
        for (const auto& act : document.acts)
            for (const auto& scene : act.scenes) cues.insert(cues.end(), scene.cues.begin(), scene.cues.end());
        return cues;
    }
    // The pointers lead into the given document and hold only while it is alive and unchanged,
    // which is enough within one call of next().
    static std::vector<const Scene*> allScenes(const ShowDocument& document) {
        std::vector<const Scene*> scenes;
        for (const auto& act : document.acts)
            for (const auto& scene : act.scenes) scenes.push_back(&scene);
        return scenes;
    }

    // The count must not be zero, as the remainder would be undefined; callers check for empty
    // lists before picking from them.
    std::size_t pick(std::size_t count) { return static_cast<std::size_t>(random_() % count); }
    bool coin() { return random_() % 2 == 0; }
    // Numbering starts at 100000, away from the 50000 where the editor's own source starts and
    // from the 999000 used for an absent id, so new items do not collide with those.
    UUID freshID() { return fixtureID(nextID_++); }
    // One letter from a to e and one digit from 0 to 2, so picks of 2 and 1 give "c1". With just
    // 15 possible ranks, equal ranks among siblings do turn up.
    SortRank rank() { return SortRank(std::string(1, static_cast<char>('a' + pick(5))) + std::to_string(pick(3))); }

    Scene newScene(const UUID& actID) {
        return Scene{.id = freshID(), .actID = actID, .title = "Scene", .order = rank(), .isEnabled = coin(),
                     .notes = {}, .triggerMode = SceneTriggerMode::sequential,
                     .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(), .cues = {}};
    }

    Cue copyOf(Cue cue, const UUID& sceneID) {
        cue.id = freshID();
        cue.sceneID = sceneID;
        cue.order = rank();
        // The actions need new ids as well, and their cueID must follow the copy; otherwise they
        // would share identities with the original and point back to it.
        for (auto& action : cue.actions) {
            action.id = freshID();
            action.cueID = cue.id;
        }
        return cue;
    }

    // A streaming cue whose link falls back to an existing cue, so that removing that cue later
    // goes through the link's clean-up.
    Command insertProviderCue(const ShowDocument& document, const UUID& sceneID, const UUID& standByCueID) {
        // These three ids tie the parts together: the payload names the reference and the link,
        // and the link names the new cue and its stand-by.
        const UUID cueID = freshID(), referenceID = freshID(), linkID = freshID();
        // Removals may have left the show without a reference, in which case the rich fixture
        // provides the model to copy.
        ProviderReference reference = document.providerReferences.empty()
                                          ? richDocument().providerReferences.front()
                                          : document.providerReferences.front();
        reference.id = referenceID;
        ProviderAudioPayload payload;
        payload.providerReferenceID = referenceID;
        payload.fallbackLinkID = linkID;
        // The second value is 2, 3 or 4, so it stays above the first, which is 1.
        payload.playbackWindow = ProviderPlaybackWindow(DurationValue(1), DurationValue(2 + static_cast<double>(pick(3))));
        ShowAction action{.id = freshID(), .cueID = cueID, .title = "Stream", .order = SortRank("a0"),
                          .isEnabled = true, .notes = {}, .timing = CueTiming::standard(),
                          .target = ActionTarget::none(),
                          .concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances,
                          .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                          .payload = ActionPayload::providerAudio(payload)};
        Cue cue{.id = cueID, .sceneID = sceneID, .type = CueType::appleMusicAudio, .title = "Stream",
                .order = rank(), .isEnabled = true, .notes = {}, .tags = {}, .timing = CueTiming::standard(),
                .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(), .actions = {action}};
        return Command::InsertProviderCue{sceneID, cue, reference,
                                          ProviderFallbackLink(linkID, cueID, standByCueID,
                                                               ProviderLossPolicy::useVerifiedLocalFallback,
                                                               ShowDate{1000})};
    }

    // Repeated ids collapse in the set, so the result may be smaller than the number drawn, but it
    // holds at least one.
    ShowEditIDSet someIDs(const std::vector<Cue>& cues, std::size_t most) {
        ShowEditIDSet ids;
        for (const auto& id : idList(cues, most)) ids.insert(id);
        return ids;
    }

    // May repeat an id or name one that is not there, so the refusals are exercised too.
    std::vector<UUID> idList(const std::vector<Cue>& cues, std::size_t most) {
        std::vector<UUID> ids;
        // Between 1 and most: with most 3, a pick of 2 gives three ids.
        const std::size_t count = 1 + pick(most);
        for (std::size_t n = 0; n < count; ++n) {
            // Testing for empty first also keeps the pick in the other branch from dividing by
            // zero. With cues present, about one id in ten is the absent one.
            if (cues.empty() || pick(10) == 0) {
                ids.push_back(fixtureID(999000));
            } else {
                ids.push_back(cues[pick(cues.size())].id);
            }
        }
        return ids;
    }

    std::mt19937 random_;
    int nextID_ = 100000;
};

// What a refused edit must leave alone: the document, the length of the history and both undo
// depths. Comparing the counts catches an edit that was recorded although the document did not
// change.
struct Snapshot {
    ShowDocument document;
    std::size_t records;
    std::size_t undoCount;
    std::size_t redoCount;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(const ShowEditor& editor) {
    return {editor.document(), editor.editHistory().size(), editor.undoCount(), editor.redoCount()};
}

} // namespace

TEST(ShowEditorSequenceTests, EveryAcceptedEditSavesAndReadsBackAndUndoingAllGivesTheFirstShow) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const ShowDocument first = richDocument();
        // The editor gets a fresh identifier source for each seed, so one seed's run does not
        // depend on those before it.
        ShowEditor editor(first, ShowWorkspaceMode::build, countingIdentifiers(50000));
        CommandMaker maker(seed);
        int accepted = 0;
        double at = 2000;
        for (int step = 0; step < 60; ++step) {
            const Command command = maker.next(editor.document());
            // Has to be taken before apply(), as it is the state a refusal is measured against.
            const Snapshot before = snapshot(editor);
            try {
                // The clock moves on with each attempt, refused or not: the first edit is at
                // 2001.5, the next at 2003.
                editor.apply(command, ShowEditIntent::routine, ShowEditPreflight::notRequired(), {}, ShowDate{at += 1.5});
            } catch (const ShowEditingError&) {
                // Only editing errors count as refusals; another exception type escapes and fails
                // the test. A refused command ends the step here, since there is no new state to
                // validate.
                ASSERT_EQ(snapshot(editor), before) << command.summary();
                continue;
            }
            ++accepted;
            const ShowDocument document = editor.document();
            ASSERT_NO_THROW(document.validateForPersistence()) << command.summary();
            // Declared outside the assertion, because the macro runs its statement in a block of
            // its own and the comparison below needs the result.
            ShowDocument reread;
            ASSERT_NO_THROW(reread = decodeJSON<ShowDocument>(encodeJSON(document))) << command.summary();
            ASSERT_EQ(reread, document) << command.summary();
        }
        // Without this, a run in which nearly everything was refused would pass while testing
        // little.
        EXPECT_GT(accepted, 10);

        while (editor.undoCount() > 0) {
            editor.undo({}, {}, ShowDate{at += 1});
        }
        ShowDocument undone = editor.document();
        // The modification date is set equal first, so it takes no part in the comparison;
        // everything else must match the first show.
        undone.modifiedAt = first.modifiedAt;
        EXPECT_EQ(undone, first);
    }
}
