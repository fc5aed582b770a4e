#include "EngineFixture.hpp"

#include <gmock/gmock.h>

#include <functional>

using namespace EngineFixture;
using QRVNLiveModel::AudioCue;
using QRVNLiveModel::CueGroup;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::Show;
using QRVNLiveModel::VideoCue;
using ::testing::Contains;

namespace {

// Both the show and its edits build their sounds here, so sound(70, 0.5) differs from the running
// sound(70) in its level alone, and the engine sees no other change.
CueKind sound(int item, double level = 1, bool loops = false) {
    return CueKind::audio(AudioCue(id(item), 0, std::nullopt, 0, 0, level, loops, QRVNLiveModel::AudioBus::house,
                                   QRVNLiveModel::SoundRole::music));
}

// Full level is the default, so a volume still at 1 after an edit to 0.3 means that the edit did
// not reach the player.
CueKind clip(int item, double level = 1) {
    return CueKind::video(VideoCue(id(item), LayerKind::media, 0, std::nullopt, false, false, 0, 0, level, std::nullopt));
}

// Changes the cue with this number in place.
Show editCue(Show show, int n, const std::function<void(Cue&)>& change) {
    // The search reads through const references and asks for an editable cue only at the match.
    for (std::size_t section = 0; section < show.sections.size(); ++section) {
        const auto& cues = show.sections[section].cues;
        for (std::size_t index = 0; index < cues.size(); ++index) {
            if (cues[index].id == id(n)) {
                change(show.sections.edit(section).cues.edit(index));
                return show;
            }
        }
    }
    // A number that no cue has gives the show back unchanged and without a failure, so a wrong
    // number in a case turns its edit into an edit of nothing.
    return show;
}

// Takes out the first cue with this number and returns at once, because the erase shifts the
// indexes that the loop counts by. An unknown number leaves the show as it was.
Show removeCue(Show show, int n) {
    for (std::size_t section = 0; section < show.sections.size(); ++section) {
        const auto& cues = show.sections[section].cues;
        for (std::size_t index = 0; index < cues.size(); ++index) {
            if (cues[index].id == id(n)) {
                show.sections.edit(section).cues.erase(index);
                return show;
            }
        }
    }
    return show;
}

} // namespace

// A TEST_F body belongs to a subclass, and C++ does not let a subclass reach protected members
// through a reference to its base. The fixture's members that the cases use are therefore made
// public here.
class EngineEdits : public Engine {
public:
    // The table's cases reach the fixture through a reference.
    using Engine::advance;
    using Engine::engine;
    using Engine::media;
    using Engine::outputs;
    using Engine::perform;
    using Engine::runningNames;
    using Engine::runOf;
    using Engine::texts;

    // The order matters to the cases about Next: after cue 3 comes 4, and with 4 deleted, 5. Cues
    // 3, 4 and 6 share one image file, so the routing cases tell pictures apart by their cue and
    // not by their media.
    Show base() {
        Show theShow = show({cue(1, "Song", sound(70)), cue(2, "Clip", clip(71)), cue(3, "Still", image(72)),
                             cue(4, "Later", image(72)), cue(5, "Deck", slides(60)), cue(6, "End", image(72))},
                            {file(70, MediaKind::audio, "Audio/song.wav"), file(71, MediaKind::video, "Video/clip.mp4"),
                             file(72, MediaKind::image, "Images/still.png"), deck(60, "Talk", 3)},
                            twoScreens());
        return theShow;
    }
    // The short step lets work that falls due just after the command run, yet stays far below the
    // 0.3 s that cases wait for where they need it.
    void fire(int n) {
        perform(EngineCommand::fire(id(n)));
        advance(0.01);
    }
    // Work that apply leaves on the clock's queue is done before this returns, so a check can
    // follow directly.
    void edit(Show edited) {
        engine->apply(std::move(edited), {});
        time.runUntilIdle();
    }
    // The first player made in the current case, as the table's loop empties the list before each
    // one. With no player made yet, at(0) throws.
    std::shared_ptr<EngineStandIns::ClockSound> song() const { return media->sounds.at(0); }
    std::shared_ptr<EngineStandIns::ClockVideo> video() const { return media->videos.at(0); }
};

// Each case: what runs, the edit, and what the engine does about it.
TEST_F(EngineEdits, RunningCuesFollowTheirEditsWithoutRestarting) {
    // One row of the table: setUp brings the cues into place, change turns the engine's current
    // show into the edited one, and check looks at the result. The name appears in the trace of a
    // failure.
    struct Case {
        const char* name;
        std::function<void(EngineEdits&)> setUp;
        std::function<Show(Show)> change;
        std::function<void(EngineEdits&)> check;
    };
    const std::vector<Case> cases = {
        {"a deleted running cue fades out over 0.3 s", [](EngineEdits& t) { t.fire(1); },
         [](Show s) { return removeCue(std::move(s), 1); },
         [](EngineEdits& t) {
             EXPECT_THAT(t.texts(), Contains("Stopped Song"));
             EXPECT_TRUE(t.runningNames().empty());
             // The pair holds the level faded to and the seconds it takes.
             EXPECT_EQ(t.song()->fades.back(), (std::pair<double, double>(0, 0.3)));
         }},
        {"a deleted cue that does not run changes nothing on screen", [](EngineEdits& t) { t.fire(3); },
         [](Show s) { return removeCue(std::move(s), 4); },
         [](EngineEdits& t) { EXPECT_EQ(t.runningNames(), (std::vector<std::string>{"Still"})); }},
        {"a disabled running cue runs on", [](EngineEdits& t) { t.fire(3); },
         [](Show s) { return editCue(std::move(s), 3, [](Cue& c) { c.isEnabled = false; }); },
         [](EngineEdits& t) { EXPECT_EQ(t.runningNames(), (std::vector<std::string>{"Still"})); }},
        {"an edit that changes nothing puts Next back after the last fired cue",
         [](EngineEdits& t) {
             // Firing cue 3 already marks cue 4 as Next. Clearing the mark first means that only
             // the edit can have put it back.
             t.fire(3);
             t.perform(EngineCommand::setNext(std::nullopt));
         },
         [](Show s) { return s; }, [](EngineEdits& t) { EXPECT_EQ(t.engine->state().nextCueID, id(4)); }},
        {"deleting the Next cue moves Next on", [](EngineEdits& t) { t.fire(3); },
         [](Show s) { return removeCue(std::move(s), 4); },
         [](EngineEdits& t) { EXPECT_EQ(t.engine->state().nextCueID, id(5)); }},
        {"disabling the Next cue leaves it marked", [](EngineEdits& t) { t.fire(3); },
         [](Show s) { return editCue(std::move(s), 4, [](Cue& c) { c.isEnabled = false; }); },
         [](EngineEdits& t) { EXPECT_EQ(t.engine->state().nextCueID, id(4)); }},
        {"a sound level edit under talk-over plays at a quarter of it",
         [](EngineEdits& t) {
             // The song starts at full level, so the new volume has to be worked out while it
             // plays and under both settings.
             t.fire(1);
             t.perform(EngineCommand::setMasterLevel(0.8));
             t.perform(EngineCommand::setTalkOver(true));
         },
         [](Show s) { return editCue(std::move(s), 1, [](Cue& c) { c.kind = sound(70, 0.5); }); },
         [](EngineEdits& t) {
             // Master 0.8, talk-over 0.25 and cue level 0.5 multiply to 0.1. The run keeps the
             // bare 0.5 apart from that product.
             EXPECT_DOUBLE_EQ(t.song()->volume(), 0.8 * 0.25 * 0.5);
             EXPECT_EQ(t.runOf("Song")->audio->cueLevel, 0.5);
         }},
        {"a video level edit sets its volume at once", [](EngineEdits& t) { t.fire(2); },
         [](Show s) { return editCue(std::move(s), 2, [](Cue& c) { c.kind = clip(71, 0.3); }); },
         [](EngineEdits& t) { EXPECT_DOUBLE_EQ(t.video()->volume(), 0.3); }},
        {"a video level edit while it fades out changes nothing",
         [](EngineEdits& t) {
             t.fire(2);
             // The flag is set by hand, with no real fade to move the volume. A volume still at 1
             // then shows that the level of 0.3 was held back.
             t.runOf("Clip")->fadingOut = true;
         },
         [](Show s) { return editCue(std::move(s), 2, [](Cue& c) { c.kind = clip(71, 0.3); }); },
         [](EngineEdits& t) { EXPECT_DOUBLE_EQ(t.video()->volume(), 1); }},
        {"turning loops on loops the player over the cue", [](EngineEdits& t) { t.fire(1); },
         [](Show s) { return editCue(std::move(s), 1, [](Cue& c) { c.kind = sound(70, 1, true); }); },
         [](EngineEdits& t) { EXPECT_EQ(t.song()->numberOfLoops(), -1); }},
        {"turning the loop crossfade on hands the loop to a keeper",
         [](EngineEdits& t) { t.fire(1); },
         [](Show s) {
             return editCue(std::move(s), 1, [](Cue& c) {
                 // Built here because sound() has no argument for the crossfade.
                 AudioCue looped(id(70), 0, std::nullopt, 0, 0, 1, true, QRVNLiveModel::AudioBus::house,
                                 QRVNLiveModel::SoundRole::music);
                 looped.crossfadesLoop = true;
                 c.kind = CueKind::audio(looped);
             });
         },
         [](EngineEdits& t) {
             // The player itself must not loop any more, as the run's loopTask now looks after the
             // repeat; with -1 it would go on repeating by itself.
             EXPECT_EQ(t.song()->numberOfLoops(), 0);
             EXPECT_TRUE(t.runOf("Song")->loopTask);
         }},
        {"a kind changed to another leaves what plays alone", [](EngineEdits& t) { t.fire(2); },
         [](Show s) { return editCue(std::move(s), 2, [](Cue& c) { c.kind = image(72); }); },
         [](EngineEdits& t) {
             // The edited cue is a picture while its run is still a video, so neither the player's
             // volume nor the run changes.
             EXPECT_DOUBLE_EQ(t.video()->volume(), 1);
             EXPECT_EQ(t.runningNames(), (std::vector<std::string>{"Clip"}));
         }},
        {"another output device moves the sound at once", [](EngineEdits& t) { t.fire(1); },
         [](Show s) { return editCue(std::move(s), 1, [](Cue& c) { c.audioDeviceID = "Headphones"; }); },
         [](EngineEdits& t) { EXPECT_EQ(t.song()->device, "Headphones"); }},
        {"\"system\" moves the sound to the system output",
         [](EngineEdits& t) {
             t.fire(1);
             // The song is moved to a house device first. Otherwise an empty device at the end
             // could not tell "system" from a show that has no house device.
             Show housed = t.engine->show();
             housed.audio.houseDeviceID = "House";
             t.edit(housed);
             ASSERT_EQ(t.song()->device, "House") << "a new house device moves the house sound";
         },
         [](Show s) { return editCue(std::move(s), 1, [](Cue& c) { c.audioDeviceID = "system"; }); },
         [](EngineEdits& t) { EXPECT_EQ(t.song()->device, std::nullopt); }},
        {"a screen removed from a picture's outputs takes it off there", [](EngineEdits& t) { t.fire(3); },
         [](Show s) { return editCue(std::move(s), 3, [](Cue& c) { c.visualOutputIDs = std::vector<std::string>{"A"}; }); },
         [](EngineEdits& t) {
             // Without outputs of its own the picture was on both screens; only the one left out
             // of the new list is cleared.
             EXPECT_EQ(t.outputs->routedScene("B").layers.size(), 0u);
             EXPECT_EQ(t.outputs->routedScene("A").layers.size(), 1u);
         }},
        {"a screen added to a picture puts it up there and older pictures give it up",
         [](EngineEdits& t) {
             // Limiting cue 3 to screen A before it fires lets both pictures run: Later goes up on
             // A and B, then Still takes A and leaves it B.
             t.edit(editCue(t.engine->show(), 3, [](Cue& c) { c.visualOutputIDs = std::vector<std::string>{"A"}; }));
             t.fire(4);
             t.advance(0.3);
             t.fire(3);
             ASSERT_EQ(t.runningNames(), (std::vector<std::string>{"Later", "Still"}));
         },
         [](Show s) { return editCue(std::move(s), 3, [](Cue& c) { c.visualOutputIDs.reset(); }); },
         [](EngineEdits& t) {
             // Still now claims B too. That was Later's last screen, so Later ends.
             EXPECT_EQ(t.runningNames(), (std::vector<std::string>{"Still"}));
             EXPECT_EQ(t.outputs->routedScene("B").layers.size(), 1u);
         }},
        {"turning loops off lets the pass that plays end",
         [](EngineEdits& t) {
             // Loops are turned on before the cue fires, so the player starts out looping.
             t.edit(editCue(t.engine->show(), 1, [](Cue& c) { c.kind = sound(70, 1, true); }));
             t.fire(1);
             // -1 means that the player repeats without end, 0 that it plays the current pass and
             // stops.
             ASSERT_EQ(t.song()->numberOfLoops(), -1);
         },
         [](Show s) { return editCue(std::move(s), 1, [](Cue& c) { c.kind = sound(70); }); },
         [](EngineEdits& t) {
             EXPECT_EQ(t.song()->numberOfLoops(), 0);
             EXPECT_EQ(t.runningNames(), (std::vector<std::string>{"Song"}));
         }},
        {"new default outputs re-route a picture without outputs of its own", [](EngineEdits& t) { t.fire(3); },
         [](Show s) {
             // Only cues whose visualOutputIDs is empty follow this default, as cue 3 does here.
             s.outputs.defaultVisualOutputIDs = std::vector<std::string>{"A"};
             return s;
         },
         [](EngineEdits& t) {
             EXPECT_EQ(t.outputs->routedScene("A").layers.size(), 1u);
             EXPECT_EQ(t.outputs->routedScene("B").layers.size(), 0u);
         }},
        {"re-routing gives a picture back the screen a newer one took",
         [](EngineEdits& t) {
             // Cue 4 may only use B, so firing it after Still takes B away and leaves Still on A.
             // The edit then sends the older picture to B alone.
             t.edit(editCue(t.engine->show(), 4, [](Cue& c) { c.visualOutputIDs = std::vector<std::string>{"B"}; }));
             t.fire(3);
             t.advance(0.3);
             t.fire(4);
             t.advance(0.3);
             ASSERT_EQ(t.runningNames(), (std::vector<std::string>{"Still", "Later"}));
         },
         [](Show s) { return editCue(std::move(s), 3, [](Cue& c) { c.visualOutputIDs = std::vector<std::string>{"B"}; }); },
         [](EngineEdits& t) {
             EXPECT_EQ(t.outputs->routedScene("A").layers.size(), 0u);
             ASSERT_EQ(t.outputs->routedScene("B").layers.size(), 1u);
             EXPECT_EQ(t.runningNames(), (std::vector<std::string>{"Still"})) << "the newer picture gave its only screen up";
         }},
        {"the output setup edited reconfigures the outputs once", [](EngineEdits&) {},
         [](Show s) {
             // Starting the show configures the outputs once, so the edit brings the count to 2.
             // In the next case, where the setup is equal, it stays at 1.
             s.outputs.screens.pop_back();
             return s;
         },
         [](EngineEdits& t) { EXPECT_EQ(t.outputs->configured.size(), 2u); }},
        {"an equal output setup leaves the outputs alone", [](EngineEdits&) {}, [](Show s) { return s; },
         [](EngineEdits& t) { EXPECT_EQ(t.outputs->configured.size(), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old engine ends before the players are forgotten and the outputs replaced, so it
        // cannot add to the next case's records.
        engine.reset();
        media->sounds.clear();
        media->videos.clear();
        // New outputs start their configured list empty, which the cases that count configurations
        // rely on.
        outputs = std::make_shared<EngineStandIns::RecordingOutputs>();
        std::filesystem::remove_all(folder / "Test.quorvane");
        start(base());
        c.setUp(*this);
        // The edit starts from the engine's show and not from base(), because setUp may have
        // edited it already.
        edit(c.change(engine->show()));
        c.check(*this);
    }
}

// Hold is on before GO, so the follower that falls due when the graphic ends is queued and not
// fired. A disabled Next cue normally stays marked, as the table shows; one that is held gives up
// both its place in the queue and the mark.
TEST_F(EngineEdits, AHeldFollowerThatIsDisabledLeavesTheQueueAndNextMoves) {
    Show theShow = show({cue(1, "Lower", CueKind::graphic(QRVNLiveModel::GraphicCue("Ada", "", 1.0))),
                         cue(2, "Follower", image(72), Follow::afterPrevious), cue(3, "Talk", image(72))},
                        {file(72, MediaKind::image, "Images/still.png")});
    start(theShow);
    perform(EngineCommand::toggleHold());
    go();
    // Outlasts the graphic's 1.0 s, after which the follower is due.
    advance(1.1);
    ASSERT_EQ(engine->state().heldCueIDs, std::vector<UUID>{id(2)});
    ASSERT_EQ(engine->state().nextCueID, id(2));
    edit(editCue(engine->show(), 2, [](Cue& c) { c.isEnabled = false; }));
    EXPECT_TRUE(engine->state().heldCueIDs.empty());
    EXPECT_EQ(engine->state().nextCueID, id(3));
}

// A playing group is tied to its sequence of cues. Edits to its name or its repeating are taken
// over, while a changed sequence cancels the group and leaves the running cue alone.
TEST_F(EngineEdits, ThePlayingGroupKeepsANewNameButNotNewSteps) {
    // The cues stand in the show in `order`; a group lists its cues in the show's order.
    const auto groupShow = [](std::vector<int> members, std::string name, bool repeats = false,
                              std::vector<int> order = {1, 2, 3}) {
        const char* names[] = {"One", "Two", "Three"};
        std::vector<Cue> cues;
        for (int n : order) {
            Cue made = cue(n, names[n - 1], image(72));
            made.groupDuration = 5;
            cues.push_back(made);
        }
        Show made = show(cues, {file(72, MediaKind::image, "Images/still.png")});
        std::vector<UUID> ids;
        for (int n : members) {
            ids.push_back(id(n));
        }
        made.cueGroups = std::vector<CueGroup>{CueGroup(id(500), std::move(name), ids, repeats)};
        return made;
    };
    start(groupShow({1, 2, 3}, "Walk-in"));
    go();
    edit(groupShow({1, 2, 3}, "Doors"));
    ASSERT_TRUE(engine->state().cueGroup);
    EXPECT_EQ(engine->state().cueGroup->name, "Doors");
    edit(groupShow({1, 2, 3}, "Doors", true));
    ASSERT_TRUE(engine->state().cueGroup) << "repeating is no new step";
    // The member list is the same as before; only the show's order changes, from 1, 2, 3 to 1, 3,
    // 2, and that alone makes the steps new.
    edit(groupShow({1, 2, 3}, "Doors", true, {1, 3, 2}));
    EXPECT_FALSE(engine->state().cueGroup) << "cues moved within the group are";
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"One"})) << "what plays goes on";

    // A cue removed from the group cancels it as well.
    engine.reset();
    start(groupShow({1, 2, 3}, "Walk-in"));
    go();
    edit(groupShow({1, 2}, "Doors"));
    EXPECT_FALSE(engine->state().cueGroup);
}

// A run that shows only the background has nothing to show once the edit takes the background
// away. It falls back to slide 0 if the deck has pages, and stops if it has none.
TEST_F(EngineEdits, ADeckThatLosesItsBackgroundShowsItsFirstSlideOrStops) {
    const auto deckShow = [](int pages, bool background) {
        return show({cue(1, "Deck", slides(60))},
                    {deck(60, "Talk", pages,
                          background ? std::optional(QRVNLiveModel::CountdownBackdrop::color(0x102030)) : std::nullopt)});
    };
    start(deckShow(3, true));
    perform(EngineCommand::showDeckBackground(id(1)));
    ASSERT_TRUE(runOf("Deck")->isBackgroundOnly);
    edit(deckShow(3, false));
    EXPECT_FALSE(runOf("Deck")->isBackgroundOnly);
    EXPECT_EQ(runOf("Deck")->slideIndex, 0);

    // With no pages left there is nothing to show: the run fades out.
    edit(deckShow(3, true));
    perform(EngineCommand::showDeckBackground(id(1)));
    ASSERT_TRUE(runOf("Deck")->isBackgroundOnly);
    // Pages and background go in the same edit, so there is no slide to fall back to.
    edit(deckShow(0, false));
    // Gives the fade time to end; only then is the run gone.
    advance(0.5);
    EXPECT_EQ(runOf("Deck"), nullptr);
    EXPECT_THAT(texts(), Contains("Stopped Deck"));
}
