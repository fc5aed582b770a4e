/*
 * Fires cues at a live engine and checks which pictures stay on which screens afterwards. Each
 * test builds a show, sends commands, then compares three views of the result: the runs still
 * alive, the entries in the engine's layer stack, and the last scene and routes handed to the
 * recording outputs. A run lives on while its picture still has a destination left, so many checks
 * come down to subtracting one set of screen names from another. The later tests turn to the files
 * behind the pictures: the image cache, and paths that are missing, outside the media folder, or
 * unreadable. Work done off the main thread has to be drained before its outcome can be read.
 */
#include "EngineFixture.hpp"

#include "QRVNSupport/FileRefusal.hpp"
#include "QRVNTestSupport/WithoutFiles.hpp"

#include <gmock/gmock.h>

#include <functional>

#include <sys/stat.h>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// The list set here is the cue's own, even when it is empty: an empty list means no audience
// screen at all, while a cue that never passes through here has no list and follows the show.
Cue routed(Cue cue, std::vector<std::string> outputs) {
    cue.visualOutputIDs = std::move(outputs);
    return cue;
}

using Destinations = std::set<std::string>;

} // namespace

class EnginePictures : public Engine {
protected:
    // A full-frame picture (image on the media layer), a deck of three pages, a lower third and
    // a background picture; `A` and `B` are the two audience screens.
    void startWith(std::vector<Cue> cues) {
        // Only picture 70 and deck 60 are in this library, so cues passed in should refer to those
        // two numbers if they are meant to play.
        start(show(std::move(cues),
                   {file(70, MediaKind::image, "Images/still.png"), deck(60, "Talk", 3)}, twoScreens()));
    }
    // The destinations a run's layer reaches in the last scene given to the outputs.
    std::optional<Destinations> routeOf(const std::string& cueName, LayerKind kind) const {
        // A cue without a run, or a run without an entry of this kind, gives nullopt, so comparing
        // the result with a set of screens fails instead of dereferencing nothing.
        const auto run = runOf(cueName);
        if (!run) {
            return std::nullopt;
        }
        const auto entry = engine->stack().entry(run->id, kind);
        if (!entry) {
            return std::nullopt;
        }
        // Routes are keyed by layer, not by run. A layer with no route comes back as the made-up
        // name "everywhere", which keeps it apart from a layer routed to an empty set.
        const auto route = outputs->last.routes.find(entry->layerID);
        return route == outputs->last.routes.end() ? Destinations{"everywhere"} : route->second;
    }
};

// Three sources are tried in order: the cue's own list, the show's default, then every visual
// screen. The preview `_program` is added whichever one applies, so even an empty list yields one
// destination.
TEST_F(EnginePictures, PictureDestinationsFollowTheCueThenTheShow) {
    QRVNLiveModel::OutputSetup setup = twoScreens();
    start(show({cue(1, "Own"), routed(cue(2, "None"), {}), routed(cue(3, "A only"), {"A"})}, {}, setup));
    const QRVNLiveModel::Show& current = engine->show();
    EXPECT_EQ(engine->pictureDestinations(*current.cue(id(1))), (Destinations{"A", "B", "_program"}))
        << "every visual screen, never the stage, and the composition preview";
    EXPECT_EQ(engine->pictureDestinations(*current.cue(id(2))), (Destinations{"_program"}));
    EXPECT_EQ(engine->pictureDestinations(*current.cue(id(3))), (Destinations{"A", "_program"}));

    engine.reset();
    // Only the default changes from the first half. Cue 1 has no list, so its result goes from A
    // and B to B alone; cue 2 has an empty list and must not pick the default up.
    setup.defaultVisualOutputIDs = std::vector<std::string>{"B"};
    start(show({cue(1, "Own"), routed(cue(2, "None"), {})}, {}, setup));
    EXPECT_EQ(engine->pictureDestinations(*engine->show().cue(id(1))), (Destinations{"B", "_program"}));
    EXPECT_EQ(engine->pictureDestinations(*engine->show().cue(id(2))), (Destinations{"_program"}))
        << "an empty list of its own wins over the show's default";
}

TEST_F(EnginePictures, ANewPictureTakesOnlyTheScreensItReaches) {
    // A full-frame picture on every screen, then a deck on the side screens only.
    startWith({cue(1, "Still", image(70)), routed(cue(2, "Deck", slides(60)), {"B"}), cue(3, "Full deck", slides(60))});
    perform(EngineCommand::fire(id(1)));
    perform(EngineCommand::fire(id(2)));
    ASSERT_NE(runOf("Still"), nullptr) << "the picture keeps playing on the centre screen";
    // The still began on A, B and `_program`. The deck's list names only B, but it reaches the
    // preview too, so it takes two of the three and leaves A.
    EXPECT_EQ(routeOf("Still", LayerKind::media), (Destinations{"A"}));
    EXPECT_EQ(routeOf("Deck", LayerKind::slides), (Destinations{"B", "_program"}));
    // One layer on each screen shows that the split is exact: A doesn't get the deck as well, and
    // B doesn't keep the still underneath it.
    EXPECT_EQ(outputs->routedScene("A").layers.size(), 1u);
    EXPECT_EQ(outputs->routedScene("B").layers.size(), 1u);

    // A deck that reaches every screen the picture still holds clears it and stops its run.
    advance(0.3);
    // Cue 3 has no list and reaches A, B and `_program`. The still had only A left, so nothing
    // remains of it and its run must end, not linger unseen.
    perform(EngineCommand::fire(id(3)));
    EXPECT_EQ(runOf("Still"), nullptr);
    EXPECT_THAT(texts(), ::testing::Contains("Stopped Still"));
}

TEST_F(EnginePictures, WhatNeverReplacesAndWhatIsNeverReplaced) {
    // The older picture is the same full-frame still on the media layer in each case; only the
    // newer cue differs, so a changed outcome can only come from the newer cue.
    struct Case {
        const char* what;
        Cue newer;
        bool olderSurvives;
    };
    Cue keep = cue(2, "Newer", slides(60));
    // The flag sits on the newer cue and limits what that cue does to others; it is not a
    // protection given to the older one.
    keep.keepOnScreen = true;
    Cue placed = cue(2, "Newer", slides(60));
    placed.geometry = QRVNLiveModel::CueGeometry(0.5, 0, 0, 0, 1);
    const std::vector<Case> cases{
        {"a full-frame deck replaces the picture", cue(2, "Newer", slides(60)), false},
        {"keep on screen replaces nothing", keep, true},
        {"a picture placed at half size replaces nothing", placed, true},
        {"a picture on the graphics layer is no foreground picture", cue(2, "Newer", image(70, LayerKind::graphics)), true},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case keeps runs of the case before from being found by the same
        // names "Older" and "Newer".
        engine.reset();
        startWith({cue(1, "Older", image(70)), c.newer});
        perform(EngineCommand::fire(id(1)));
        advance(0.3);
        perform(EngineCommand::fire(id(2)));
        EXPECT_EQ(runOf("Older") != nullptr, c.olderSurvives) << c.what;
    }

    // A placed picture is itself never replaced, and a lower third and a background stay.
    engine.reset();
    // Here the roles are turned round: the deck fired last is the full-frame one that does replace
    // pictures, and the three cues before it are each exempt for a different reason: placement,
    // graphics layer, background layer.
    Cue small = cue(1, "Small", image(70));
    small.geometry = QRVNLiveModel::CueGeometry(0.5, 0.2, 0, 0, 1);
    startWith({small, cue(2, "Lower", CueKind::graphic(QRVNLiveModel::GraphicCue("Ada", "", std::nullopt))),
               cue(3, "Back", image(70, LayerKind::background)), cue(4, "Deck", slides(60))});
    for (int n = 1; n <= 3; ++n) {
        perform(EngineCommand::fire(id(n)));
    }
    advance(0.3);
    perform(EngineCommand::fire(id(4)));
    for (const char* name : {"Small", "Lower", "Back", "Deck"}) {
        EXPECT_NE(runOf(name), nullptr) << name;
    }
}

// The deck would clear the still if it were fired by itself later, as the tests above show.
// Starting with the previous cue puts both runs in one group, and pictures of the same group are
// left alone.
TEST_F(EnginePictures, PicturesOfOneGoNeverReplaceEachOther) {
    startWith({cue(1, "Still", image(70)), cue(2, "Deck", slides(60), QRVNLiveModel::Follow::withPrevious)});
    go();
    EXPECT_NE(runOf("Still"), nullptr);
    EXPECT_NE(runOf("Deck"), nullptr);
    // The equal group is checked as well, so the test can't pass merely because the two pictures
    // happened not to meet.
    EXPECT_EQ(runOf("Still")->group, runOf("Deck")->group);
}

TEST_F(EnginePictures, TakingALayerRetiresOlderEntriesByTheirDestinations) {
    // Lower thirds share the graphics layer: a newer one takes the destinations it reaches.
    const auto third = [](int n, const char* name, std::vector<std::string> outputs) {
        return routed(cue(n, name, CueKind::graphic(QRVNLiveModel::GraphicCue(name, "", std::nullopt))), std::move(outputs));
    };
    // With the preview added, the three reach {A, B, _program}, {A, _program} and {B, _program}.
    // The second leaves the first with B; the third then takes B and the preview, which empties
    // the first and leaves the second with A.
    startWith({third(1, "Both", {"A", "B"}), third(2, "A only", {"A"}), third(3, "B and preview", {"B"})});
    perform(EngineCommand::fire(id(1)));
    perform(EngineCommand::fire(id(2)));
    EXPECT_NE(runOf("Both"), nullptr);
    EXPECT_EQ(routeOf("Both", LayerKind::graphics), (Destinations{"B"})) << "hidden on A and the preview";
    perform(EngineCommand::fire(id(3)));
    EXPECT_EQ(runOf("Both"), nullptr) << "nothing of it was left on screen: its run stops";
    EXPECT_NE(runOf("A only"), nullptr) << "A is not among the screens taken";
    EXPECT_EQ(routeOf("A only", LayerKind::graphics), (Destinations{"A"}));

    // An entry that belongs to no run counts as shown everywhere.
    engine.reset();
    startWith({routed(cue(1, "Banner", CueKind::message(QRVNLiveModel::MessageCue("Hi", QRVNLiveModel::MessageTarget::audience,
                                                                                  std::nullopt))),
                      {"A"})});
    perform(EngineCommand::sendMessage("Operator", QRVNLiveModel::MessageTarget::audience));
    // The operator's message is the only entry at this point, so the last one is it. It is copied
    // because the stack changes with the next cue, and its layer is needed to find it again.
    const auto operatorBanner = engine->stack().allEntries().back().entry;
    ASSERT_FALSE(operatorBanner.runID.has_value());
    perform(EngineCommand::fire(id(1)));
    // Without this flag the loop would pass silently if the operator's message had been removed
    // altogether, since no entry would match and nothing would be compared.
    bool found = false;
    for (const auto& placed : engine->stack().allEntries()) {
        if (placed.entry.layerID == operatorBanner.layerID) {
            found = true;
            // With no run there is no list of screens to shrink, so what is recorded is the
            // opposite: the destinations the newer banner took, its own A plus the preview.
            EXPECT_EQ(placed.entry.excludedDestinations, (Destinations{"A", "_program"}));
        }
    }
    EXPECT_TRUE(found) << "still shown on B";
}

TEST_F(EnginePictures, ProgramRunPrefersSlidesAndIsCoveredByTheSafeSlide) {
    startWith({cue(1, "Back", image(70, LayerKind::background)), cue(2, "Still", image(70, LayerKind::media)),
               cue(3, "Deck", slides(60))});
    perform(EngineCommand::fire(id(1)));
    // The background counts as the program only while nothing stands above it; the still and then
    // the deck each take over as they are fired.
    EXPECT_EQ(engine->state().programRunID, runOf("Back")->id) << "a background only without media or slides";
    perform(EngineCommand::fire(id(2)));
    EXPECT_EQ(engine->state().programRunID, runOf("Still")->id);
    advance(0.3);
    perform(EngineCommand::fire(id(3)));
    EXPECT_EQ(engine->state().programRunID, runOf("Deck")->id);

    // The holding slide covers the deck without stopping it: the program run becomes empty, yet
    // the same run is reported again once holding ends.
    perform(EngineCommand::setHolding(true));
    EXPECT_TRUE(engine->state().programCoveredByHolding);
    EXPECT_EQ(engine->state().programRunID, std::nullopt) << "even with slides underneath";
    perform(EngineCommand::setHolding(false));
    EXPECT_FALSE(engine->state().programCoveredByHolding);
    EXPECT_EQ(engine->state().programRunID, runOf("Deck")->id);

    // With the program following screen A and the deck only on B, the still is the program run.
    engine.reset();
    // The deck takes B and `_program`, and the still keeps A. Reading the preview would therefore
    // name the deck; the program has to be worked out from the selected screen A.
    startWith({cue(2, "Still", image(70)), routed(cue(3, "Deck", slides(60)), {"B"})});
    perform(EngineCommand::selectProgramOutput("A"));
    perform(EngineCommand::fire(id(2)));
    advance(0.3);
    perform(EngineCommand::fire(id(3)));
    EXPECT_EQ(engine->state().programOutputSelection, "A");
    EXPECT_EQ(engine->state().programRunID, runOf("Still")->id);
}

TEST_F(EnginePictures, AFinishedRunKeepsItsRoutesWhileItsPictureLeaves) {
    startWith({routed(cue(1, "Still", image(70)), {"A"})});
    perform(EngineCommand::fire(id(1)));
    // Taken before the stop, because afterwards the route has to be looked up by layer when the
    // run may no longer be found by name.
    const auto layer = engine->stack().allEntries().front().entry.layerID;
    // Sent straight to the engine, with no turn of the loop run until further down, so what is
    // checked next is the scene published during the stop itself.
    engine->perform(EngineCommand::stop(runOf("Still")->id));
    // The scene given to the outputs on the stop still holds the leaving picture, routed to A.
    ASSERT_EQ(outputs->last.scene.layers.size(), 1u);
    // `at` throws when the layer has no route, so dropping the route together with the run fails
    // here. Without a route the leaving picture could flash up on screens it was never meant for.
    EXPECT_EQ(outputs->last.routes.at(layer), (Destinations{"A", "_program"}));
    time.runUntilIdle();
    EXPECT_TRUE(outputs->last.scene.layers.empty()) << "published again without it on the next turn";
}

TEST_F(EnginePictures, ImageCacheKeepsTheCountRuleAndNeverCachesAMissingFile) {
    std::vector<MediaItem> library;
    std::vector<Cue> cues;
    // Pictures get ids 100 to 302, their cues 1000 to 1202 and the pauses 3000 to 3202, so the
    // ranges don't collide with each other or with the missing picture 99 and its cue 999.
    for (int n = 0; n < 203; ++n) {
        library.push_back(file(100 + n, MediaKind::image, "Images/p" + std::to_string(n) + ".png"));
        cues.push_back(cue(1000 + n, "Picture " + std::to_string(n), image(100 + n, LayerKind::graphics)));
        // Next is never a picture here, so nothing is decoded ahead.
        cues.push_back(cue(3000 + n, "Pause", CueKind::message(QRVNLiveModel::MessageCue("", QRVNLiveModel::MessageTarget::stage, std::nullopt))));
    }
    library.push_back(file(99, MediaKind::image, "Images/gone.png"));
    cues.push_back(cue(999, "Gone", image(99)));
    start(show(cues, library));
    // The library still lists the picture while its file is gone, which is the state a missing
    // file has to be recognised from.
    std::filesystem::remove(package->mediaFolder() / "Images/gone.png");
    // Cues 1000 to 1200 show 201 different pictures, and all of them stay cached. The cache is
    // emptied only when a new picture arrives and more than 200 are already held, so 201 is the
    // largest count seen.
    for (int n = 0; n < 201; ++n) {
        perform(EngineCommand::fire(id(1000 + n)));
    }
    EXPECT_EQ(engine->imageCacheSize(), 201u);
    perform(EngineCommand::fire(id(1201)));
    EXPECT_EQ(engine->imageCacheSize(), 1u) << "the 202nd picture empties the cache first";
    // Fired twice so that both the first failure and a repeat are covered: neither adds an entry,
    // and the one picture already cached stays.
    perform(EngineCommand::fire(id(999)));
    perform(EngineCommand::fire(id(999)));
    EXPECT_EQ(engine->imageCacheSize(), 1u);
    EXPECT_EQ(texts().back(), "Gone didn't play — the image is missing");
}

TEST_F(EnginePictures, APathOutsideTheMediaFolderIsAMissingFile) {
    // Two steps up from the package's Media folder lead to this directory, so the relative path
    // climbs to a place that really exists.
    std::filesystem::create_directories(folder / "outside");
    // Joining an absolute path to a folder with `std::filesystem` discards the folder, so
    // "/etc/passwd" would be opened as it stands unless the result is checked to lie inside the
    // media folder.
    start(show({cue(1, "Escape", image(70)), cue(2, "Absolute", image(71))},
               {file(70, MediaKind::image, "../../outside/secret.png"), file(71, MediaKind::image, "/etc/passwd")}),
          false);
    perform(EngineCommand::fire(id(1)));
    perform(EngineCommand::fire(id(2)));
    // Both cues still count as fired although neither shows anything: a refused file doesn't hold
    // up the cue list.
    EXPECT_THAT(fired(), ElementsAre("1 · Escape", "2 · Absolute"));
    const auto all = texts();
    EXPECT_THAT(all, ::testing::Contains("Escape didn't play — the image is missing"));
    EXPECT_THAT(all, ::testing::Contains("Absolute didn't play — the image is missing"));
}

// A picture, page, video or sound file that can't be opened because the process has no descriptor
// left says the system ran out of open files, never that it is missing, which would send the
// operator looking for a file that is there; it plays once descriptors are free again.
TEST_F(EnginePictures, AFileOpenedWithNoDescriptorLeftSaysTheSystemRanOutOfOpenFiles) {
    // Next is never a file's cue here, so nothing is read or prepared ahead before descriptors run out.
    const auto pause = [](int number) {
        return cue(number, "Pause", CueKind::message(QRVNLiveModel::MessageCue("", QRVNLiveModel::MessageTarget::stage, std::nullopt)));
    };
    const CueKind clip = CueKind::video(QRVNLiveModel::VideoCue(id(71), LayerKind::media, 0, std::nullopt,
                                                                false, false, 0, 0, 1, std::nullopt));
    const CueKind tone = CueKind::audio(QRVNLiveModel::AudioCue(id(72), 0, std::nullopt, 0, 0, 1, false,
                                                                QRVNLiveModel::AudioBus::house,
                                                                QRVNLiveModel::SoundRole::effect));
    start(show({pause(3), cue(1, "Still", image(70)), pause(4), cue(2, "Deck", slides(60)), pause(5),
                cue(6, "Clip", clip), pause(7), cue(8, "Tone", tone)},
               {file(70, MediaKind::image, "Images/still.png"), deck(60, "Talk", 2),
                file(71, MediaKind::video, "Video/clip.mp4"), file(72, MediaKind::audio, "Audio/tone.wav")}));
    time.runUntilIdle();
    // The expected reason comes from the support library, so the history line must carry its exact
    // wording; the check below pins only the part an operator needs to read.
    const std::string why = QRVNSupport::FileRefusal::noDescriptor().reason();
    EXPECT_NE(why.find("the system has run out of open files"), std::string::npos) << why;
    const std::pair<std::string, int> cases[] = {{"Still", 1}, {"Deck", 2}, {"Clip", 6}, {"Tone", 8}};
    for (const auto& [name, cueNumber] : cases) {
        SCOPED_TRACE(name);
        const std::size_t before = texts().size();
        {
            // Descriptors are held until the closing brace. Decoding and the turns after it have
            // to finish inside this block, or a file could be opened after they are free again and
            // the failure would never occur.
            QRVNTestSupport::DescriptorsTaken taken;
            perform(EngineCommand::fire(id(cueNumber)));
            engine->drainDecoding();
            time.runUntilIdle();
        }
        EXPECT_THAT(textsSince(before), ::testing::Contains(name + " didn't play \u2014 " + why));
        for (const std::string& text : textsSince(before)) {
            EXPECT_EQ(text.find("missing"), std::string::npos) << text;
        }
        const std::size_t again = texts().size();
        // The same cue is fired again on the same engine, so a failure that had been remembered
        // for the file would show up here as another "didn't play".
        perform(EngineCommand::fire(id(cueNumber)));
        engine->drainDecoding();
        time.runUntilIdle();
        for (const std::string& text : textsSince(again)) {
            EXPECT_EQ(text.find("didn't play"), std::string::npos) << text;
        }
    }
}

// A FIFO under a picture's name would hold whichever thread opened it for ever (GO on the main
// thread, the decode-ahead worker before it), and a device never ends: both count as missing.
TEST_F(EnginePictures, AFIFOOrDeviceInPlaceOfAPictureOrPageIsMissingAndHoldsNoThread) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
        {"a link to a FIFO beside it",
         [](const std::filesystem::path& at) {
             // For still.png the pipe is called pipe-still.png. The link holds just that file
             // name, which resolves relative to the link's own folder, so it stays within the
             // media folder and only the kind of file can rule it out.
             const auto pipe = at.parent_path() / ("pipe-" + at.filename().string());
             ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
             std::filesystem::create_symlink(pipe.filename(), at);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.reset();
        // The engine goes first so that nothing uses the package while it is deleted. The folder
        // must be emptied for each case, because `mkfifo` and `create_symlink` fail when the name
        // already exists.
        std::filesystem::remove_all(folder / "Test.quorvane");
        // Made before the engine: Next is the picture from the start, so the worker meets it first.
        for (const std::string& name : {std::string("Images/still.png"), std::string("Decks/Talk/page-1.png")}) {
            const auto path = folder / "Test.quorvane/Media" / name;
            std::filesystem::create_directories(path.parent_path());
            c.make(path);
        }
        start(show({cue(1, "Still", image(70)), cue(2, "Deck", slides(60))},
                   {file(70, MediaKind::image, "Images/still.png"), deck(60, "Talk", 2)}),
              false);
        // If the worker were stuck opening the FIFO, the test would hang here, before GO; the same
        // wait after the two cues covers what they start.
        engine->drainDecoding();
        time.runUntilIdle();
        go();
        perform(EngineCommand::fire(id(2)));
        engine->drainDecoding();
        time.runUntilIdle();
        EXPECT_THAT(texts(), ::testing::Contains("Still didn't play — the image is missing"));
        EXPECT_THAT(texts(), ::testing::Contains("Deck didn't play — the opening slide is missing"));
        // Zero shows that neither attempt, ahead of time or on GO, left an empty or partial image
        // behind in the cache.
        EXPECT_EQ(engine->imageCacheSize(), 0u);
    }
}
