/*
 * Pins the rows a ready check lists for a show: their group, status, wording, offered fix and
 * order. The fixture tests go through one helper that writes the show as a package in a temporary
 * folder, puts a few bytes where its media should lie, and hands the check a stub machine whose
 * answers about displays, sound devices, apps and NDI are set before the call. Whole-row
 * comparisons narrow the result to the groups under test, so rows of other groups don't disturb a
 * case. The table tests give each case a fresh stub, so one case's answers don't reach the next.
 * The media tests towards the end use the system machine and real files, because they are about
 * what reading those files shows.
 */
#include "MediaFixtures.hpp"
#include "QRVNLiveEngine/Inspection/MediaReadability.hpp"
#include "ReadyFixtures.hpp"

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNTestSupport/BigPicture.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <QImage>

#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using namespace ReadyFixtures;
using QRVNLiveEngine::ReadyCheck;
namespace fs = std::filesystem;

// The separator between the parts of a row's text. It is a std::string, so that a literal can be
// joined to it on either side with +.
const std::string dot = " \u00b7 ";

// Holds the state shared by the helper and the tests: a folder that takes the packages, and the
// stub machine that a test changes before it evaluates. GoogleTest makes a new fixture for each
// TEST_F, so the ask counts and the package numbers start afresh there, but not between two
// evaluations in one test.
class ReadyCheckTest : public ::testing::Test {
protected:
    QRVNTestSupport::TemporaryFolder folder;
    // Its answers and counters stay from one evaluate to the next. A table test must replace it
    // for each case, while a test that counts questions relies on it being kept.
    StubMachine machine;

    // Runs the check on a package that really exists on disk, since the check takes both the show
    // and its package. The outputs are passed on as given, and an empty list means that no output
    // has reported its health.
    std::vector<ReadyItem> evaluate(const Show& theShow, const std::vector<OutputHealth>& outputs = {}) {
        // The counter goes up before it is used, so the packages of one test are Show1, Show2 and
        // so on, and an evaluation never meets the media of an earlier one.
        const ShowPackage package = ShowPackage::create(folder / ("Show" + std::to_string(++packages) + ".quorvane"), theShow);
        for (const MediaItem& media : theShow.library) {
            // A file name containing "gone" is how a test asks for a missing file, so
            // "Audio/gone.wav" is in the library but not on disk. An NDI source has no file of its
            // own, so none is written for it. The pages of a deck aren't written here either, just
            // its own file.
            if (media.fileName.find("gone") == std::string::npos && !media.ndiSource) {
                // Media names carry their folder, as in "Video/clip.mov", and an ofstream doesn't
                // make folders; without this the write would fail and the file would count as
                // missing.
                fs::create_directories((package.mediaFolder() / media.fileName).parent_path());
                // The stream is a temporary, so it is closed at the end of this statement and the
                // bytes are on disk before the check runs. They are no real picture or sound,
                // which serves here because the stub machine, not a decoder, answers for the
                // media.
                std::ofstream(package.mediaFolder() / media.fileName) << "bytes";
            }
        }
        return ReadyCheck::evaluate(theShow, package, outputs, machine);
    }

private:
    // Counts the packages made by this fixture, to give each a name of its own.
    int packages = 0;
};

// The number becomes the feed's id, and its string form is what ties an output's health to the
// feed in setups without logical screens. The sound setting is left unset by default; a row speaks
// of "video sound" for the feeds here that set it to true.
NetworkFeed feed(int n, std::string name, NetworkFeedSource source = NetworkFeedSource::audience(),
                 std::optional<bool> sendsSound = std::nullopt) {
    NetworkFeed f(id(n), std::move(name), LayerSet{}, false, 30, 1920, 1080, std::nullopt, std::move(source));
    f.sendsSound = sendsSound;
    return f;
}

// A setup that lists display IDs directly, without logical screens. No audience displays and no
// test window leaves network outputs alone, which has a row of its own.
OutputSetup legacy(std::vector<std::string> audience, std::optional<std::string> stage, bool testWindow,
                   std::vector<NetworkFeed> feeds = {}) {
    OutputSetup setup(std::move(audience), std::move(stage), testWindow);
    setup.feeds = std::move(feeds);
    return setup;
}

// A setup of named screens, each with its own destination. The flag is what makes the check go by
// the screens, so filling in the list without it isn't enough.
OutputSetup logical(std::vector<LogicalScreen> screens, std::vector<NetworkFeed> feeds = {}) {
    OutputSetup setup;
    setup.usesLogicalScreens = true;
    setup.screens = std::move(screens);
    setup.feeds = std::move(feeds);
    return setup;
}

// The first argument is the ID by which health reports and a cue's chosen picture outputs refer to
// the screen; the name is what the rows show.
LogicalScreen screen(std::string sid, std::string name, ScreenRole role, ScreenDestination destination) {
    return LogicalScreen(std::move(sid), std::move(name), role, std::move(destination), {}, std::nullopt, std::nullopt);
}

// The sent frames are fixed at 1200, which is why a named screen with receivers is expected to say
// "1200 frames sent". The defaults stand for a sender that drops nothing and sends no sound.
NDISenderStatus sender(std::int64_t connections, double fps = 29.97, std::uint64_t dropped = 0, std::uint64_t audio = 0) {
    NDISenderStatus status;
    status.connections = connections;
    status.framesPerSecond = fps;
    status.droppedVideoFrames = dropped;
    status.audioFrames = audio;
    status.videoFrames = 1200;
    return status;
}

// The fixes that many expected rows share. Inside evaluate the parameter of the same name hides
// this one.
const auto outputs = ReadyFix::openOutputs();
const auto audio = ReadyFix::openAudio();

// A fix and the label for it come together or not at all. This is checked over whole shows rather
// than row by row, so it also covers rows that the other tests filter out.
TEST_F(ReadyCheckTest, EveryRowOfFixtureShowsHasALabelExactlyWhenItHasAFix) {
    // Passed with each show, so that the rows for an output that isn't showing are among those
    // checked.
    OutputHealth down(OutputHealth::Role::audience, "Left", false);
    // Chosen to bring out many kinds of row at once: a new show, missing media and devices with a
    // feed, named screens with and without a connection, and cues that point at a deleted cue or
    // hold no songs.
    const std::vector<Show> shows = {
        show(std::vector<Cue>{}),
        show({cue(1, "Walk-in", sound(50, AudioBus::headphones)), cue(2, "Clip", video(51))},
             {file(50, MediaKind::audio, "Audio/gone.wav", "Walk-in"), file(51, MediaKind::video, "Video/clip.mov", "Clip")},
             legacy({"D1", "D2"}, "D3", false, {feed(60, "Stream")}), AudioSetup("Missing", "Missing", 1)),
        show({cue(1, "Clip", video(51))}, {file(51, MediaKind::video, "Video/clip.mov", "Clip")},
             logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::placeholder()),
                      screen("B", "Sides", ScreenRole::audience, ScreenDestination::display("D1"))})),
        show({cue(1, "Stop", CueKind::clear(ClearCue(ClearTarget::everything, 0, id(99)))),
              cue(2, "Songs", CueKind::playlist(PlaylistCue({}, false, false, 0, 0, 1, AudioBus::house)))}),
    };
    for (const Show& theShow : shows) {
        for (const ReadyItem& row : evaluate(theShow, {down})) {
            EXPECT_EQ(row.fix.has_value(), row.fixLabel.has_value()) << row.id();
        }
    }
}

// One row of the table below. The show is a function, so it is built when its case runs, and the
// last field has a default so that a case happy with the plain stub can leave it out.
struct Case {
    std::string title;
    std::function<Show()> show;
    std::vector<OutputHealth> outputs;
    std::vector<ReadyItem> rows; // the screens and sound rows
    std::function<void(StubMachine&)> machine = {};
};

// Compares the screens and sound rows as one ordered list, so a row in the wrong place fails as
// surely as a wrong word. Each case gives the full list for both groups, which means a row that
// should be absent is checked too.
TEST_F(ReadyCheckTest, ScreenAndSoundRows) {
    // Matches the ID "D1" used by the setups below. A display counts as connected once the stub
    // lists it, and its size is what gives "1920 × 1080" in the row.
    const DisplayInfo projector{"D1", "Projector", 1920, 1080, false};
    // The row for a show that names no sound device while the machine has one; a show that names
    // its device gets the device's name without "(default)".
    const ReadyItem house = item(ReadyGroup::sound, ReadyStatus::ready, "House", "House (default)");
    // Expected when the Headphones and House settings come to the same output, even if that output
    // is missing. It gives way to "Headphones not chosen" when a cue needs headphones and none are
    // set.
    const ReadyItem audition =
        item(ReadyGroup::sound, ReadyStatus::optional, "Audition plays in the room",
             "Headphones and House are the same output. Choose a separate Headphones output to listen privately.", audio,
             "Choose");
    // Takes the place of the House row when the machine has no sound output at all. There is no
    // fix on it, as choosing another device in the show wouldn't help.
    const ReadyItem noOutput = item(ReadyGroup::sound, ReadyStatus::attention, "No sound output",
                                    "Nothing Quorvane plays can be heard until the computer's sound output is back.");
    // Expected just for setups without logical screens, and there only when neither a stage
    // display nor a feed with the stage picture is set up.
    const ReadyItem noStage = item(ReadyGroup::screens, ReadyStatus::optional, "No Stage Display",
                                   "Optional" + dot + "shows the speaker slides, notes, and time.", outputs, "Add");
    // The cases run from screens to sound. Equal rows aren't merged: two missing displays, "D7"
    // and "D8", give the same row twice.
    const std::vector<Case> cases = {
        {"a new show: a test window on this computer",
         [] { return show(std::vector<Cue>{}); },
         {},
         {item(ReadyGroup::screens, ReadyStatus::attention, "No audience screen chosen",
               "The audience output is a test window on this computer.", outputs, "Choose screens"),
          noStage, house, audition}},
        {"two missing audience displays give two equal rows",
         [] { return show(std::vector<Cue>{}, {}, legacy({"D7", "D8"}, std::nullopt, false)); },
         {},
         {item(ReadyGroup::screens, ReadyStatus::attention, "Audience screen not connected",
               "Plug it in, or choose another screen.", outputs, "Outputs"),
          item(ReadyGroup::screens, ReadyStatus::attention, "Audience screen not connected",
               "Plug it in, or choose another screen.", outputs, "Outputs"),
          noStage, house, audition}},
        {"a connected display and stage display",
         [] { return show(std::vector<Cue>{}, {}, legacy({"D1"}, "D1", true)); },
         {},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Projector",
               "1920 \u00d7 1080" + dot + "covers the menu bar" + dot + "shows everything"),
          item(ReadyGroup::screens, ReadyStatus::ready, "Stage Display", "Projector"), house, audition},
         [&](StubMachine& m) { m.displayList = {projector}; }},
        {"network outputs only, two feeds; the stage feed stands for the stage display",
         [] {
             // Only the feed with id 60 has a health report, so "Confidence" counts as not
             // sending. The rate is shown with one decimal, so 29.97 becomes "30.0 fps". The
             // second feed carries the stage picture, so the "No Stage Display" row is left out.
             return show(std::vector<Cue>{}, {},
                         legacy({}, std::nullopt, false, {feed(60, "Hall"), feed(61, "Confidence", NetworkFeedSource::stage())}));
         },
         {OutputHealth(OutputHealth::Role::feed, "Hall", true, id(60).string(), sender(1, 29.97))},
         {item(ReadyGroup::screens, ReadyStatus::optional, "Network outputs only",
               "2 NDI network feeds are configured. No audience screen or test window is enabled.", outputs, "Outputs"),
          item(ReadyGroup::screens, ReadyStatus::ready, "NDI" + dot + "Hall",
               "Audience picture" + dot + "1 receiver" + dot + "30.0 fps" + dot + "no dropped frames"),
          item(ReadyGroup::screens, ReadyStatus::attention, "NDI" + dot + "Confidence",
               "Stage Display" + dot + "not sending.", outputs, "Outputs"),
          house, audition}},
        {"one feed: sending without receivers, rates rounded from their decimal text",
         [] { return show(std::vector<Cue>{}, {}, legacy({}, std::nullopt, false, {feed(60, "Hall", NetworkFeedSource::stage(), true)})); },
         {OutputHealth(OutputHealth::Role::feed, "Hall", true, id(60).string(), sender(0))},
         {item(ReadyGroup::screens, ReadyStatus::optional, "Network outputs only",
               "1 NDI network feed is configured. No audience screen or test window is enabled.", outputs, "Outputs"),
          item(ReadyGroup::screens, ReadyStatus::optional, "NDI" + dot + "Hall",
               "Stage Display" + dot + "sending, but no receiver is connected yet.", outputs, "Outputs"),
          house, audition}},
        {"feed with receivers, drops and sound; a feed without health is not sending",
         [] {
             // The test window changes the first row from "Network outputs only" to a warning that
             // mentions the feeds. The feed shows the audience picture, so the stage row stays.
             // The rate 29.94 becomes "29.9 fps", and since the feed sends sound, the 77 blocks
             // are named as well as the 4 dropped frames.
             return show(std::vector<Cue>{}, {},
                         legacy({}, std::nullopt, true, {feed(60, "Hall", NetworkFeedSource::audience(), true)}));
         },
         {OutputHealth(OutputHealth::Role::feed, "Hall", true, id(60).string(), sender(3, 29.94, 4, 77))},
         {item(ReadyGroup::screens, ReadyStatus::attention, "No audience screen chosen",
               "A test window is enabled on this computer, alongside the configured NDI network feeds.", outputs,
               "Choose screens"),
          noStage,
          item(ReadyGroup::screens, ReadyStatus::ready, "NDI" + dot + "Hall",
               "Audience picture" + dot + "3 receivers" + dot + "29.9 fps" + dot + "4 dropped" + dot +
                   "video sound: 77 blocks sent"),
          house, audition}},
        {"logical screens with every audience screen on a placeholder",
         [] {
             // A connected stage screen doesn't make up for the audience: the only audience screen
             // is a placeholder, so the list opens with the warning. The health is tied to its
             // screen by the ID "S", not by the name "Stage".
             return show(std::vector<Cue>{}, {},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::placeholder()),
                                  screen("S", "Stage", ScreenRole::stage, ScreenDestination::display("D1"))}));
         },
         {OutputHealth(OutputHealth::Role::confidence, "Stage", true, std::string("S"))},
         {item(ReadyGroup::screens, ReadyStatus::attention, "No audience output connected",
               "Named screens keep their looks, but need a display or NDI connection to send a picture.", outputs, "Connect"),
          item(ReadyGroup::screens, ReadyStatus::optional, "Centre",
               "Placeholder" + dot + "preview only. Choose a connection before using this screen.", outputs, "Connect"),
          item(ReadyGroup::screens, ReadyStatus::ready, "Stage", "Stage" + dot + "connected"), house, audition}},
        {"logical screens: disconnected, NDI without and with receivers",
         [] {
             // Reports are matched by the screen IDs "A", "B" and "C". Left takes its text from
             // the report itself. Stream names its sound because its feed is set to send it, while
             // Lobby's feed leaves that unset. A named screen on NDI without receivers is ready
             // here, whereas the same state in a setup without named screens is optional.
             return show(std::vector<Cue>{}, {},
                         logical({screen("A", "Left", ScreenRole::audience, ScreenDestination::display("D9")),
                                  screen("B", "Stream", ScreenRole::stream, ScreenDestination::ndi(id(60))),
                                  screen("C", "Lobby", ScreenRole::lobby, ScreenDestination::ndi(id(61)))},
                                 {feed(60, "Stream feed", NetworkFeedSource::screen("B"), true),
                                  feed(61, "Lobby feed", NetworkFeedSource::screen("C"))}));
         },
         {OutputHealth(OutputHealth::Role::audience, "Left", false, std::string("A"), std::nullopt, false,
                       std::string("The display is unplugged.")),
          OutputHealth(OutputHealth::Role::feed, "Stream", true, std::string("B"), sender(2, 30, 0, 9)),
          OutputHealth(OutputHealth::Role::feed, "Lobby", true, std::string("C"), sender(0))},
         {item(ReadyGroup::screens, ReadyStatus::attention, "Left", "The display is unplugged.", outputs, "Outputs"),
          item(ReadyGroup::screens, ReadyStatus::ready, "Stream",
               "NDI" + dot + "2 receiver(s)" + dot + "1200 frames sent" + dot + "video sound: 9 blocks sent"),
          item(ReadyGroup::screens, ReadyStatus::ready, "Lobby", "NDI sender is active; no receiver is connected."),
          house, audition}},
        {"a headphones cue without headphones: no audition row",
         [] { return show({cue(1, "Click", sound(50, AudioBus::headphones))}, {file(50, MediaKind::audio, "Audio/c.wav", "c")},
                          legacy({"D1"}, "D1", false)); },
         {},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Projector",
               "1920 \u00d7 1080" + dot + "covers the menu bar" + dot + "shows everything"),
          item(ReadyGroup::screens, ReadyStatus::ready, "Stage Display", "Projector"), house,
          item(ReadyGroup::sound, ReadyStatus::attention, "Headphones not chosen",
               "Cues sent to Headphones will play through the house.", audio, "Choose")},
         [&](StubMachine& m) { m.displayList = {projector}; }},
        {"devices chosen: present, missing, the same; overrides",
         [] {
             // Overrides both outputs: "Stagebox" isn't among the stub's devices, and an empty
             // list of picture outputs means that none is selected. That differs from leaving the
             // list unset, as cue 1 does, which gives no row. So this cue gets two rows, one in
             // each group.
             Cue clip = cue(2, "Clip", video(51));
             clip.audioDeviceID = "Stagebox";
             clip.visualOutputIDs = std::vector<std::string>{};
             // The word "system" is accepted as a device without being in the stub's list, so this
             // cue must give no row.
             Cue system = cue(3, "Sting", sound(50));
             system.audioDeviceID = "system";
             // An image cue, sent to a screen ID that the show doesn't have. The list isn't empty,
             // so the row says the output is missing rather than that none was selected.
             Cue gone = cue(4, "Logo", CueKind::image(ImageCue(id(52), LayerKind::media, 0)));
             gone.visualOutputIDs = std::vector<std::string>{"Z"};
             // Names the same missing device as cue 2, but a disabled cue gives no row for its
             // outputs.
             Cue off = disabled(cue(5, "Off", video(51)));
             off.audioDeviceID = "Stagebox";
             // House and Headphones name the same missing device, so each gets its own row and the
             // audition row follows as well. The rows about single cues come after the show's own,
             // in cue order.
             return show({cue(1, "Click", sound(50, AudioBus::headphones)), clip, system, gone, off},
                         {file(50, MediaKind::audio, "Audio/c.wav", "c"), file(51, MediaKind::video, "Video/v.mov", "v"),
                          file(52, MediaKind::image, "Images/i.png", "i")},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::display("D1"))}),
                         AudioSetup("Gone", "Gone", 1));
         },
         {OutputHealth(OutputHealth::Role::audience, "Centre", true, std::string("A"))},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Centre", "Audience" + dot + "connected"),
          item(ReadyGroup::sound, ReadyStatus::attention, "House output missing", "The chosen sound device isn't connected.",
               audio, "Choose"),
          item(ReadyGroup::sound, ReadyStatus::attention, "Headphones missing",
               "Cues sent to Headphones have nowhere to play.", audio, "Choose"),
          audition,
          item(ReadyGroup::sound, ReadyStatus::attention, "Clip sound output is missing",
               "This cue overrides the show sound settings with a device that is not connected.", ReadyFix::editCue(id(2)),
               "Cue outputs"),
          item(ReadyGroup::screens, ReadyStatus::attention, "Clip has no picture output",
               "No audience screen or network feed is selected for this cue.", ReadyFix::editCue(id(2)), "Cue outputs"),
          item(ReadyGroup::screens, ReadyStatus::attention, "Logo picture output is missing",
               "A chosen audience screen or network feed is no longer configured. Choose a current destination.",
               ReadyFix::editCue(id(4)), "Cue outputs")}},
        {"headphones present by name",
         [] {
             // Both names are in the stub's default list of devices, and they differ, so there are
             // two ready rows and no audition row.
             return show({cue(1, "Click", sound(50, AudioBus::headphones))}, {file(50, MediaKind::audio, "Audio/c.wav", "c")},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::display("D1"))}),
                         AudioSetup("House", "Headphones", 1));
         },
         {OutputHealth(OutputHealth::Role::audience, "Centre", true, std::string("A"))},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Centre", "Audience" + dot + "connected"),
          item(ReadyGroup::sound, ReadyStatus::ready, "House", "House"),
          item(ReadyGroup::sound, ReadyStatus::ready, "Headphones", "Headphones")}},
        {"no sound output at all (the sound server is gone): the default house is not ready",
         [] {
             // The show names no device, so the default would be used, but an empty device list
             // means there is no default either. The audition row still follows, as both settings
             // come to the same thing.
             return show(std::vector<Cue>{}, {},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::display("D1"))}));
         },
         {OutputHealth(OutputHealth::Role::audience, "Centre", true, std::string("A"))},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Centre", "Audience" + dot + "connected"), noOutput, audition},
         [](StubMachine& m) { m.devices.clear(); }},
        {"no sound output at all: chosen devices are missing too",
         [] {
             // The chosen House gives way to the general "No sound output" row, while the chosen
             // Headphones keep a row of their own because cue 1 needs them.
             return show({cue(1, "Click", sound(50, AudioBus::headphones))}, {file(50, MediaKind::audio, "Audio/c.wav", "c")},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::display("D1"))}),
                         AudioSetup("House", "Headphones", 1));
         },
         {OutputHealth(OutputHealth::Role::audience, "Centre", true, std::string("A"))},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Centre", "Audience" + dot + "connected"), noOutput,
          item(ReadyGroup::sound, ReadyStatus::attention, "Headphones missing",
               "Cues sent to Headphones have nowhere to play.", audio, "Choose")},
         [](StubMachine& m) { m.devices.clear(); }},
        {"no sound output as no thread could be had to reach the sound server: the row says so",
         [] {
             // The same show as in the case without any sound output. The detail alone differs,
             // and it is compared with the shared sentence so that a change of its wording doesn't
             // break this case.
             return show(std::vector<Cue>{}, {},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::display("D1"))}));
         },
         {OutputHealth(OutputHealth::Role::audience, "Centre", true, std::string("A"))},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Centre", "Audience" + dot + "connected"),
          item(ReadyGroup::sound, ReadyStatus::attention, "No sound output", QRVNSupport::outOfThreadsSentence), audition},
         [](StubMachine& m) {
             // Both settings are needed: the empty list brings up the row, and the flag picks its
             // explanation.
             m.devices.clear();
             m.soundOutOfThreads = true;
         }},
    };
    // The trace adds the case's title to a failure, without which one failed comparison in this
    // long table would be hard to place.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        // Puts back the default devices and an empty set of changes. Otherwise a display or a
        // cleared device list from one case would carry over into the next.
        machine = StubMachine();
        // Calling an empty std::function throws, and most cases leave it empty.
        if (test.machine) {
            test.machine(machine);
        }
        EXPECT_EQ(only(evaluate(test.show(), test.outputs), {ReadyGroup::screens, ReadyGroup::sound}), test.rows);
    }
}

// The level rows depend on two values alone, so they are tested without a show, a package or a
// machine.
TEST(ReadyCheck, LevelRows) {
    // Expected by itself even at a level of 0.1: raising the level wouldn't help while the house
    // is muted, so the low row is held back.
    const auto muted = item(ReadyGroup::sound, ReadyStatus::attention, "The house is muted",
                            "Nothing Quorvane plays will be heard. Unmute under Music and Sound.");
    // Takes the percentage as text, so the cases state the rounded figure themselves instead of
    // repeating the sum under test.
    const auto low = [](const std::string& percent) {
        return item(ReadyGroup::sound, ReadyStatus::attention, "House level is low",
                    "The house level is at " + percent + "%. Raise it under Music and Sound.");
    };
    struct LevelCase {
        bool muted;
        double level;
        std::vector<ReadyItem> rows;
    };
    // A level of 0.25 is just high enough to give no row. The percentage is rounded to the nearest
    // whole number: 0.125 is 12.5 and shows as 13, while 0.2449 is 24.49 and shows as 24, still
    // below the limit. Full level gives no row unless the house is muted.
    for (const LevelCase& c : std::vector<LevelCase>{{false, 0.25, {}},
                                                     {false, 1, {}},
                                                     {false, 0.125, {low("13")}},
                                                     {false, 0.2449, {low("24")}},
                                                     {false, 0, {low("0")}},
                                                     {true, 0.1, {muted}},
                                                     {true, 1, {muted}}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ReadyCheck::levelItems(c.muted, c.level), c.rows);
    }
}

// Rows about MIDI depend on three things: whether there are bindings, whether MIDI is on, and
// whether a device is connected. With bindings there is exactly one row, and its status follows
// from the other two.
TEST(ReadyCheck, MIDIRows) {
    // Note 60 on channel 1 is expected to read "Note C3 · ch 1", so octaves are numbered with
    // middle C as C3.
    const MIDIBinding go{MIDIAction::go, MIDITrigger::note(1, 60)};
    const MIDIBinding panic{MIDIAction::panic, MIDITrigger::controlChange(10, 64)};
    // The order is that of the bindings in the settings. The same text is used alone or, when no
    // device is connected, inside a longer sentence.
    const std::string bindings = "GO: Note C3 \u00b7 ch 1" + dot + "Panic: CC 64 \u00b7 ch 10";
    const auto midi = ReadyFix::openMIDI();
    // Without bindings there is nothing to warn about, whether MIDI is on with a device connected
    // or off without one.
    EXPECT_TRUE(ReadyCheck::midiItems(MIDISettings(true, {}), {{1, "Pad"}}).empty());
    EXPECT_TRUE(ReadyCheck::midiItems(MIDISettings(false, {}), {}).empty());
    // Turned off by choice, so this is optional and not a warning, although no device is connected
    // either.
    EXPECT_EQ(ReadyCheck::midiItems(MIDISettings(false, {go, panic}), {}),
              std::vector<ReadyItem>{item(ReadyGroup::control, ReadyStatus::optional, "MIDI control is off", bindings, midi, "MIDI")});
    // The one state that needs attention: the buttons are set up and MIDI is on, but a press could
    // come from nowhere.
    EXPECT_EQ(ReadyCheck::midiItems(MIDISettings(true, {go, panic}), {}),
              std::vector<ReadyItem>{item(ReadyGroup::control, ReadyStatus::attention, "MIDI controller not connected",
                                          "Buttons are set up (" + bindings + ") but no MIDI device is plugged in.", midi,
                                          "MIDI")});
    // The names of all connected devices go into the title, in the order given.
    EXPECT_EQ(ReadyCheck::midiItems(MIDISettings(true, {go, panic}), {{1, "Pad"}, {2, "Keys"}}),
              std::vector<ReadyItem>{item(ReadyGroup::control, ReadyStatus::ready, "MIDI" + dot + "Pad, Keys", bindings, midi, "MIDI")});
}

} // namespace

namespace {

// The reference is the one thing that varies, as it decides whether the cue "needs a song"; the
// rest is filler that no expected row mentions.
CueKind spotifySong(std::string reference) {
    return CueKind::spotifyTrack(StreamTrackCue(std::move(reference), "Song", "Band", 0, 0, std::nullopt, 0, 100));
}
// A playlist cue accepts references that a track cue must refuse, so the two need separate makers.
CueKind spotifyList(std::string reference) {
    return CueKind::spotifyPlaylist(StreamPlaylistCue(std::move(reference), "List", false, 0, 100));
}
CueKind musicSong(std::string reference) {
    return CueKind::musicTrack(StreamTrackCue(std::move(reference), "Song", "Band", 0, 0, std::nullopt, 0, 100));
}
// The ids need not be in the library: an unknown id stands for a song that was removed, and an
// empty list for a playlist nobody has filled.
CueKind playlist(std::vector<UUID> songs) {
    return CueKind::playlist(PlaylistCue(std::move(songs), false, false, 0, 0, 1, AudioBus::house));
}
// Built on an ordinary video item and then given a source, which is what sets it apart from a
// file: no bytes are written for it, and it isn't counted among the local files. A blank source
// name stands for one not chosen yet.
MediaItem ndiItem(int n, std::string source) {
    MediaItem item = file(n, MediaKind::video, "ndi", "Camera");
    item.ndiSource = NDISourceReference(std::move(source), std::nullopt);
    return item;
}

// Like the case type above, but each case also says which groups it compares, since these rows are
// spread over music, media, schedule and control.
struct LaterCase {
    std::string title;
    std::function<Show()> show;
    std::initializer_list<ReadyGroup> groups;
    std::vector<ReadyItem> rows;
    std::function<void(StubMachine&)> machine = {};
};

// Covers the groups that the screens and sound table leaves out. The rows for Spotify and Music
// appear even when unused, so the music cases must list both.
TEST_F(ReadyCheckTest, MusicMediaScheduleAndControlRows) {
    // Gives the fix as an optional, the form in which a row holds it. The text argument isn't
    // used.
    const auto edit = [](int n, const std::string&) { return std::make_optional(ReadyFix::editCue(id(n))); };
    // Also expected when the one cue that would use the app is disabled.
    const ReadyItem noSpotify = item(ReadyGroup::music, ReadyStatus::optional, "Spotify", "No enabled cues use it");
    const ReadyItem noMusic = item(ReadyGroup::music, ReadyStatus::optional, "Music", "No enabled cues use it");
    const std::string trackSentence = "Choose a Spotify song or paste a valid Spotify track link.";
    const std::string musicSentence = "Choose a Music library song. Its saved library ID is missing or invalid.";
    // Installed and running are separate answers, and both are needed: an installed app that isn't
    // running gives an "Open" row instead.
    const auto bothRunning = [](StubMachine& m) {
        m.installed = {{StreamApp::spotify, true}, {StreamApp::music, true}};
        m.running = {{StreamApp::spotify, true}, {StreamApp::music, true}};
    };
    const std::vector<LaterCase> cases = {
        {"running Spotify with one song to choose; a disabled bad cue counts for nothing",
         [] {
             // A playlist reference in a song cue has the right shape for Spotify but isn't a
             // track, so cue 1 needs a song; the playlist cue's album link is accepted. The
             // disabled cue has a useless reference and is left out of both figures, which leaves
             // 2 cues in use and 1 to choose.
             return show({cue(1, "Walk-in", spotifySong("spotify:playlist:37i9dQZF1DX")),
                          cue(2, "Anthem", spotifyList("https://open.spotify.com/album/1ATL5GLyefJaxhQzSPVrLX")),
                          disabled(cue(3, "Spare", spotifySong("nonsense")))});
         },
         {ReadyGroup::music},
         {item(ReadyGroup::music, ReadyStatus::attention, "Spotify",
               "Running" + dot + "2 enabled cues use it" + dot + "1 need a song"),
          item(ReadyGroup::music, ReadyStatus::attention, "Walk-in needs a song", trackSentence, edit(1, ""), "Choose song"),
          noMusic},
         bothRunning},
        {"Music ids: 16 ASCII hexadecimal digits, spaces around allowed",
         [] {
             // Cue A has 16 digits once the space and the newline around them are trimmed. B is
             // one digit short, C ends in a letter past F, and D opens with a full-width zero,
             // which a Unicode-aware digit test would let through. So 4 cues use Music and 3 need
             // a song.
             return show({cue(1, "A", musicSong(" 0123456789ABCDEF\n")), cue(2, "B", musicSong("0123456789ABCDE")),
                          cue(3, "C", musicSong("0123456789ABCDEg")),
                          cue(4, "D", musicSong("\uff10123456789ABCDE"))});
         },
         {ReadyGroup::music},
         {noSpotify,
          item(ReadyGroup::music, ReadyStatus::attention, "Music", "Running" + dot + "4 enabled cues use it" + dot + "3 need a song"),
          item(ReadyGroup::music, ReadyStatus::attention, "B needs a song", musicSentence, edit(2, ""), "Choose song"),
          item(ReadyGroup::music, ReadyStatus::attention, "C needs a song", musicSentence, edit(3, ""), "Choose song"),
          item(ReadyGroup::music, ReadyStatus::attention, "D needs a song", musicSentence, edit(4, ""), "Choose song")},
         bothRunning},
        {"installed and not running; not installed",
         [] { return show({cue(1, "A", spotifySong("spotify:track:4uLU6hMCjMI75M1A2tKUQC")), cue(2, "B", musicSong("0123456789abcdef"))}); },
         {ReadyGroup::music},
         {item(ReadyGroup::music, ReadyStatus::attention, "Open Spotify", "1 enabled cues need it running",
               ReadyFix::openApp(StreamApp::spotify), "Open"),
          item(ReadyGroup::music, ReadyStatus::attention, "Music isn't installed", "1 enabled cues need it")},
         [](StubMachine& m) { m.installed = {{StreamApp::spotify, true}}; }},
        {"all is well with Spotify",
         [] { return show({cue(1, "A", spotifySong("spotify:track:4uLU6hMCjMI75M1A2tKUQC"))}); },
         {ReadyGroup::music},
         {item(ReadyGroup::music, ReadyStatus::ready, "Spotify",
               "Running" + dot + "1 enabled cues use it" + dot + "Rehearse each song before the event"),
          noMusic},
         bothRunning},
        {"missing files, removed media, deleted targets and empty playlists",
         [] {
             // The deck's file and its page are both gone, yet it gives one row. Its fix leads to
             // the library, while the missing video is offered a search for the file.
             MediaItem deck = file(52, MediaKind::deck, "Decks/gone.pdf", "Talk");
             deck.deck = DeckInfo();
             deck.deck->pages = {"Decks/gone/page-001.png"};
             // Mix lacks two songs but gets one row, and a disabled cue without media is listed
             // all the same. "Stop it" points at an id no cue has, while "Stop mix" points at cue
             // 1 and gives nothing. The song that is present brings no count row, because files
             // are missing. The cue rows come in cue order, not grouped by kind.
             return show({cue(1, "Mix", playlist({id(50), id(90), id(91)})), disabled(cue(2, "Old", sound(92))),
                          cue(3, "Stop it", CueKind::clear(ClearCue(ClearTarget::everything, 0, id(99)))),
                          cue(4, "Quiet", playlist({})), cue(5, "Stop mix", CueKind::clear(ClearCue(ClearTarget::everything, 0, id(1))))},
                         {file(50, MediaKind::audio, "Audio/song.wav", "Song"), file(51, MediaKind::video, "Video/gone.mov", "Clip"),
                          deck, ndiItem(53, "CAM (1)")});
         },
         {ReadyGroup::media, ReadyGroup::control, ReadyGroup::music},
         {noSpotify, noMusic,
          item(ReadyGroup::media, ReadyStatus::attention, "Missing: Clip", "Its file is no longer in the show",
               ReadyFix::findMedia(id(51)), "Find it"),
          item(ReadyGroup::media, ReadyStatus::attention, "Missing: Talk", "Its file is no longer in the show",
               ReadyFix::showLibrary(), "Library"),
          item(ReadyGroup::media, ReadyStatus::attention, "Mix is missing a song",
               "A song was removed from the library; the playlist skips it", edit(1, ""), "Open"),
          item(ReadyGroup::media, ReadyStatus::attention, "Old has no media", "Its media was removed", edit(2, ""), "Open"),
          item(ReadyGroup::control, ReadyStatus::attention, "Stop it stops a cue that was deleted",
               "Choose another cue for it to stop, or delete it.", edit(3, ""), "Open"),
          item(ReadyGroup::music, ReadyStatus::attention, "Quiet has no songs", "Add sound files to the playlist", edit(4, ""), "Open"),
          item(ReadyGroup::control, ReadyStatus::ready, "Keyboard",
               "Space GO" + dot + "Esc Panic" + dot + "\u2190 \u2192 slides" + dot + ". safe slide" + dot +
                   "V C B jump to song sections")}},
        {"local files are counted without NDI sources; NDI rows when the runtime is missing",
         [] {
             // One real file is counted and the two NDI items aren't. The row for the source names
             // Camera alone, because the other cue that uses it is disabled. A source of white
             // space counts as none, so Blank is told to choose one.
             return show({cue(1, "Camera", video(53)), cue(2, "Blank", video(54)), disabled(cue(3, "Off", video(53)))},
                         {file(50, MediaKind::audio, "Audio/song.wav", "Song"), ndiItem(53, "CAM (1)"), ndiItem(54, " \n")});
         },
         {ReadyGroup::media},
         {item(ReadyGroup::media, ReadyStatus::ready, "1 local files in the show",
               "Local media is stored inside the show file, filed by kind"),
          item(ReadyGroup::media, ReadyStatus::attention, "NDI unavailable", "NDI isn't installed."),
          item(ReadyGroup::media, ReadyStatus::optional, "NDI: CAM (1)",
               "Live network source used by Camera. Check the source and rehearse its picture and sound before the event."),
          item(ReadyGroup::media, ReadyStatus::attention, "Blank needs an NDI source",
               "Choose the live source before running this cue.", edit(2, ""), "Choose source")},
         [](StubMachine& m) { m.ndi = {false, std::nullopt, QStringLiteral("NDI isn't installed.")}; }},
        {"no planned times",
         [] { return show(std::vector<Section>{section(1, {}, "Doors"), section(2, {}, "Talk")}); },
         {ReadyGroup::schedule},
         {item(ReadyGroup::schedule, ReadyStatus::optional, "No planned times", "Add times to track the schedule")}},
        {"a section without a length does not run into the next",
         [] {
             // Times are minutes after midnight, so 540 is 9:00 AM. Doors and Talk start together,
             // but Doors has no length and so can't overlap anything. The untimed section isn't
             // counted, which leaves 3.
             return show(std::vector<Section>{section(1, {}, "Doors", 540), section(2, {}, "Untimed"),
                                              section(3, {}, "Talk", 540), section(4, {}, "Close", 600, 30)});
         },
         {ReadyGroup::schedule},
         {item(ReadyGroup::schedule, ReadyStatus::ready, "3 timed sections", "Starts 9:00 AM" + dot + "no overlaps")}},
        {"the first overlapping neighbours are reported",
         [] {
             // Doors ends at 600 + 30 = 630, just as Welcome starts, and touching isn't an
             // overlap. Welcome ends at 670, after Talk's start at 660, so that pair is reported.
             // Talk also ends after Close starts at 500, but the row names the first pair alone.
             return show(std::vector<Section>{section(1, {}, "Doors", 600, 30), section(2, {}, "Welcome", 630, 40),
                                              section(3, {}, "Talk", 660, 10), section(4, {}, "Close", 500)});
         },
         {ReadyGroup::schedule},
         {item(ReadyGroup::schedule, ReadyStatus::attention, "Schedule overlap", "Welcome runs into Talk")}},
        {"outputs that are not showing",
         [] { return show(std::vector<Cue>{}); },
         {ReadyGroup::control},
         {item(ReadyGroup::control, ReadyStatus::ready, "Keyboard",
               "Space GO" + dot + "Esc Panic" + dot + "\u2190 \u2192 slides" + dot + ". safe slide" + dot +
                   "V C B jump to song sections"),
          item(ReadyGroup::control, ReadyStatus::attention, "Left isn't showing", "It is disconnected. Check the Screens section.",
               outputs, "Outputs"),
          item(ReadyGroup::control, ReadyStatus::attention, "Hall isn't showing", "The NDI runtime stopped.", outputs, "Outputs")}},
    };
    for (const LaterCase& test : cases) {
        SCOPED_TRACE(test.title);
        machine = StubMachine();
        if (test.machine) {
            test.machine(machine);
        }
        // Left gives no reason, so its row falls back on a general sentence; Hall's own reason is
        // shown instead. Spare is down too, but its last flag is set and no row is expected for
        // it.
        const std::vector<OutputHealth> health = {
            OutputHealth(OutputHealth::Role::audience, "Left", false, std::string("test-window")),
            OutputHealth(OutputHealth::Role::feed, "Hall", false, std::nullopt, std::nullopt, false, std::string("The NDI runtime stopped.")),
            OutputHealth(OutputHealth::Role::audience, "Spare", false, std::nullopt, std::nullopt, true)};
        // The health goes to one case, found by its title, so a change of that title must be made
        // here too. Given to all, it would add rows to the other case that compares the control
        // group.
        const auto rows = evaluate(test.show(), test.title == "outputs that are not showing" ? health : std::vector<OutputHealth>{});
        // The filter keeps the order of the full list, so the comparison also covers how rows of
        // different groups follow one another.
        EXPECT_EQ(only(rows, test.groups), test.rows);
    }
}

// The counters add up over the three evaluations because the stub isn't replaced. Each figure is
// therefore the total so far: the apps stay at 1 after the third show, whose Spotify cue is
// disabled, while its NDI cue brings the first question about the runtime.
TEST_F(ReadyCheckTest, QuestionsAreAskedOnlyWhenACueNeedsTheAnswer) {
    evaluate(show({cue(1, "Clip", video(50))}, {file(50, MediaKind::video, "Video/v.mov", "v")}));
    EXPECT_EQ(machine.appAsks, 0);
    EXPECT_EQ(machine.ndiAsks, 0);
    evaluate(show({cue(1, "A", spotifySong("spotify:track:4uLU6hMCjMI75M1A2tKUQC"))}));
    EXPECT_EQ(machine.appAsks, 1); // not installed: whether it runs is not asked
    evaluate(show({cue(1, "Camera", video(53)), disabled(cue(2, "Spare", spotifySong("x")))}, {ndiItem(53, "CAM")}));
    EXPECT_EQ(machine.appAsks, 1);
    EXPECT_EQ(machine.ndiAsks, 1);
}

// A deck is as known as its pages: one with a page not known yet is listed as being checked, is
// neither counted among the local files nor called missing, and its later pages are not looked at
// (on a share that stopped answering they would hang too).
TEST_F(ReadyCheckTest, ADeckWithAPageNotKnownYetIsBeingCheckedAndItsLaterPagesAreNotLookedAt) {
    using Presence = QRVNLiveEngine::ReadyMachine::Presence;
    // In the order in which they are looked at. The cases rely on it, since the first page that
    // isn't there settles the row.
    const std::vector<std::string> pages{"Decks/talk/page-001.png", "Decks/talk/page-002.png", "Decks/talk/page-003.png"};
    // The count covers the song and, once all its pages are there, the deck as well: 1 or 2.
    const auto counted = [](int files) {
        return item(ReadyGroup::media, ReadyStatus::ready, std::to_string(files) + " local files in the show",
                    "Local media is stored inside the show file, filed by kind");
    };
    // This row offers no fix, because nothing can be done about it but wait.
    const auto checking = [](const std::string& detail) {
        return item(ReadyGroup::media, ReadyStatus::checking, "Checking: Talk", detail);
    };
    // The page's look waits on the disk the show lies on.
    const std::string stillChecking =
        "Still checking: \u201C" + QRVNSupport::fileDisk(folder / "Show.quorvane").mountPoint +
        "\u201D, its disk or share, hasn't answered yet.";
    // The list of pages doubles as the number of looks allowed: its last entry is the page at
    // which the check must stop.
    struct Case {
        const char* title;
        std::vector<Presence> pages; // the first pages'; the rest are never asked about
        std::vector<ReadyItem> rows;
    };
    // In the second case page 1 is there and page 2 isn't known yet, so the deck is being checked
    // even though page 3 is set to missing. In the third, a missing first page settles it at once
    // and also takes away the count row, although the song is there.
    const std::vector<Case> cases = {
        {"the first page's look hasn't answered", {Presence::stillChecking},
         {checking(stillChecking), counted(1)}},
        {"a page not looked at yet, before a missing one", {Presence::there, Presence::notCheckedYet},
         {checking(QRVNLiveEngine::ReadyMachine::notCheckedYet), counted(1)}},
        {"a missing page before one whose look hasn't answered", {Presence::missing},
         {item(ReadyGroup::media, ReadyStatus::attention, "Missing: Talk", "Its file is no longer in the show",
               ReadyFix::showLibrary(), "Library")}},
        {"every page there", {Presence::there, Presence::there, Presence::there}, {counted(2)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        // Clears the count of looks as well as the answers, so the zero expected further down is
        // that of this case alone.
        machine = StubMachine();
        // Pages past those the case names would answer wrongly: a look at one is a fault.
        const std::vector<Presence> wrong{Presence::there, Presence::missing, Presence::missing};
        // For a case with two pages, pages 0 and 1 get its answers and page 2 gets "missing". A
        // check that went on would then be caught twice, by a changed row and by the count of
        // looks.
        for (std::size_t page = 0; page < pages.size(); ++page) {
            machine.presence[pages[page]] = page < test.pages.size() ? test.pages[page] : wrong[page];
        }
        MediaItem deck = file(52, MediaKind::deck, "Decks/talk.pdf", "Talk");
        deck.deck = DeckInfo();
        deck.deck->pages = pages;
        const auto rows = evaluate(show(std::vector<Cue>{}, {file(50, MediaKind::audio, "Audio/song.wav", "Song"), deck}));
        EXPECT_EQ(only(rows, {ReadyGroup::media}), test.rows);
        // The rows alone could come out right even if a later page had been looked at and its
        // answer ignored, so the looks are counted too.
        for (std::size_t page = test.pages.size(); page < pages.size(); ++page) {
            EXPECT_EQ(machine.mediaAsksOf(pages[page]), 0) << "page " << page + 1 << " was looked at";
        }
    }
}

// Covers the four outcomes for a group: a cue that holds it up, a ready one that repeats, one with
// all its cues disabled, and one that the show's own validation refuses.
TEST_F(ReadyCheckTest, CueGroupRows) {
    Cue intro = cue(1, "Intro", sound(50));
    // Unlike Intro's sound, this one has no finite ending, and no group duration is set either.
    // The group can't move on by itself from here, so the row names this cue and its fix edits it.
    Cue loop = cue(2, "Loop", CueKind::audio(AudioCue(id(50), 0, std::nullopt, 0, 0, 1, true, AudioBus::house, std::nullopt)));
    Cue still = cue(3, "Still", CueKind::image(ImageCue(id(51), LayerKind::media, 0)));
    // A picture has no ending of its own; without these five seconds the group Stills would get
    // the same warning as Opening.
    still.groupDuration = 5.0;
    Cue closing = cue(4, "Closing", sound(50));
    // Cues 5 and 6 are disabled so that a whole group can be made of them, and 7 to 9 follow each
    // other so that a group can leave out the one in the middle.
    Show theShow = show({intro, loop, still, closing, disabled(cue(5, "Off", sound(50))), disabled(cue(6, "Off too", sound(50))),
                         cue(7, "Seven", sound(50)), cue(8, "Eight", sound(50)), cue(9, "Nine", sound(50))},
                        {file(50, MediaKind::audio, "Audio/a.wav", "a"), file(51, MediaKind::image, "Images/i.png", "i")});
    const CueGroup open(id(70), "Opening", {id(1), id(2)}, false);
    // The last argument is what makes the expected row say that the group repeats until GO or
    // Stop.
    const CueGroup closed(id(71), "Stills", {id(3), id(4)}, true);
    const CueGroup off(id(72), "Spare", {id(5), id(6)}, false);
    // Takes cues 7 and 9 but not 8, which lies between them.
    const CueGroup refused(id(73), "Broken", {id(7), id(9)}, false);
    // Set on the show directly, without asking for validation, so that the refused group reaches
    // the check.
    theShow.cueGroups = std::vector<CueGroup>{open, closed, off, refused};
    std::string refusal;
    // The refusal is taken from the validation itself, so the test demands that the row passes the
    // sentence on, whatever its wording is.
    try {
        (void)theShow.validatedCueGroup(refused);
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    // Without a refusal the Broken row would be compared with an empty detail, and the failure
    // would point at the wrong place.
    ASSERT_FALSE(refusal.empty());
    const auto rows = only(evaluate(theShow), {ReadyGroup::control});
    const std::vector<ReadyItem> expected = {
        item(ReadyGroup::control, ReadyStatus::attention, "Opening" + dot + "Loop",
             "This group stops advancing here. Set a Group duration or a finite media ending. GO takes over after the group.",
             ReadyFix::editCue(id(2)), "Set duration"),
        item(ReadyGroup::control, ReadyStatus::ready, "Stills",
             std::to_string(theShow.playbackSteps(closed).size()) + " steps" + dot + "repeats until GO or Stop" + dot + "GO continues after the group"),
        item(ReadyGroup::control, ReadyStatus::optional, "Spare", "All cues in this group are disabled."),
        item(ReadyGroup::control, ReadyStatus::attention, "Broken", refusal),
    };
    // The copy below takes as many rows as are expected; with fewer, its end would lie past the
    // end of the list.
    ASSERT_GE(rows.size(), expected.size());
    // Compares the beginning alone, as further control rows, such as the one for the keyboard, may
    // follow those of the groups.
    EXPECT_EQ(std::vector<ReadyItem>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

} // namespace

// The machine remembers the readability of the files asked about last, at most rememberedLimit:
// going through many shows, each naming files of its own, lets those of shows long gone go, while
// a file asked about again lately stays remembered.
TEST(ReadyCheckMedia, TheReadabilityRememberedIsThatOfTheFilesAskedAboutLast) {
    using QRVNLiveEngine::MediaReadability;
    QRVNTestSupport::TemporaryFolder folder;
    const QRVNLiveEngine::SystemReadyMachine machine;
    const auto named = [&](std::size_t n) { return folder / ("blank " + std::to_string(n) + ".png"); };
    // Two more than can be remembered, so exactly two files have to be let go.
    const std::size_t files = MediaReadability::rememberedLimit + 2;
    for (std::size_t n = 0; n < files; ++n) {
        // Opening the stream makes the file, and nothing is written to it. An empty file has a
        // known problem, which gives an answer that can be told from having none.
        std::ofstream(named(n)).flush();
    }
    const auto ask = [&](std::size_t n) { return machine.mediaProblem(named(n), MediaKind::image); };
    // Looks up what is remembered without reading the file, so an empty optional means not
    // remembered. This is how the test sees what was let go without asking again, which would
    // bring it back.
    const auto known = [&](std::size_t n) { return machine.knownMediaProblem(named(n), MediaKind::image); };
    for (std::size_t n = 0; n < MediaReadability::rememberedLimit; ++n) {
        ASSERT_EQ(ask(n), "The file is empty.");
    }
    EXPECT_EQ(known(0), std::optional<std::string>("The file is empty.")) << "all remembered up to the limit";
    // Makes file 0 the latest and leaves file 1 as the longest unasked. If the order went by the
    // first question instead, file 0 would be the next to go.
    EXPECT_EQ(ask(0), "The file is empty."); // asked about again: the latest
    // These two are new. The first takes the place of file 1 and the second that of file 2, which
    // is why file 3 must still be known.
    ask(files - 2);
    ask(files - 1);
    EXPECT_EQ(known(0), std::optional<std::string>("The file is empty.")) << "asked about lately";
    EXPECT_FALSE(known(1)) << "the longest unasked is let go";
    EXPECT_FALSE(known(2));
    EXPECT_TRUE(known(3));
    EXPECT_EQ(known(files - 1), std::optional<std::string>("The file is empty."));
}

// Real files read by the real machine: an empty picture, a cut-off video and a garbage sound are
// listed as unreadable with the reason and left out of the count of ready files.
TEST(ReadyCheckMedia, UnreadableFilesAreListedInsteadOfCounted) {
    QRVNTestSupport::TemporaryFolder folder;
    const Show theShow = show(std::vector<Cue>{},
                              {file(50, MediaKind::image, "Images/logo.png", "logo"),
                               file(51, MediaKind::image, "Images/blank.png", "blank"),
                               file(52, MediaKind::video, "Video/cut.mp4", "cut"),
                               file(53, MediaKind::audio, "Audio/noise.mp3", "noise"),
                               file(54, MediaKind::video, "Video/walk-in.mp4", "walk-in")});
    const ShowPackage package = ShowPackage::create(folder / "Show.quorvane", theShow);
    const auto media = package.mediaFolder();
    // The package is made before its media, and neither QImage nor ofstream makes folders.
    for (const char* kind : {"Images", "Video", "Audio"}) {
        fs::create_directories(media / kind);
    }
    // A real picture, though a tiny one, because here the files are read and the few bytes written
    // by the fixture wouldn't do.
    QImage logo(16, 16, QImage::Format_RGB888);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(QString::fromStdString((media / "Images/logo.png").string())));
    std::ofstream(media / "Images/blank.png").flush();
    // The same fixture video serves twice: half of its bytes for the file that can't be read, and
    // all of them for the one that can.
    const std::string video =
        QRVNTestSupport::readText(QRVNLiveEngineTests::MediaFixtures::shared().frameNumbered());
    std::ofstream(media / "Video/cut.mp4", std::ios::binary) << video.substr(0, video.size() / 2);
    std::ofstream(media / "Video/walk-in.mp4", std::ios::binary) << video;
    std::ofstream(media / "Audio/noise.mp3", std::ios::binary)
        << QRVNTestSupport::readText(QRVNLiveEngineTests::MediaFixtures::shared().garbage());

    const QRVNLiveEngine::SystemReadyMachine machine;
    const auto rows = only(ReadyCheck::evaluate(theShow, package, {}, machine), {ReadyGroup::media});
    // Three unreadable files and the count row. The check must end the test here if it fails,
    // since the rows are used by index below.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], item(ReadyGroup::media, ReadyStatus::attention, "Unreadable: blank", "The file is empty.",
                            ReadyFix::findMedia(id(51)), "Find it"));
    // The reason in brackets comes from whatever reads the file, so the detail is compared by its
    // beginning and the other fields one by one. Each row is copied into its tuple.
    for (const auto& [row, name, n] : {std::tuple{rows[1], "cut", 52}, std::tuple{rows[2], "noise", 53}}) {
        EXPECT_EQ(row.title, std::string("Unreadable: ") + name);
        EXPECT_EQ(row.status, ReadyStatus::attention);
        EXPECT_TRUE(row.detail.starts_with("The file couldn't be read (")) << row.detail;
        EXPECT_EQ(row.fix, ReadyFix::findMedia(id(n)));
    }
    // Five files less three gives 2. Unreadable files don't take away the count row, as a missing
    // file does.
    EXPECT_EQ(rows[3], item(ReadyGroup::media, ReadyStatus::ready, "2 local files in the show",
                            "Local media is stored inside the show file, filed by kind"));

    // Mended in place (the same name, new bytes): counted again.
    std::ofstream(media / "Video/cut.mp4", std::ios::binary | std::ios::trunc) << video;
    // Uses the same machine on purpose: it has already judged this path, and that earlier answer
    // must not be given for the new bytes. The blank picture and the noise are still listed, so
    // the count comes third.
    const auto mended = only(ReadyCheck::evaluate(theShow, package, {}, machine), {ReadyGroup::media});
    ASSERT_EQ(mended.size(), 3u);
    EXPECT_EQ(mended[2].title, "3 local files in the show");
}

// Changes kept on this computer opened as a show of their own: its folder in Unsaved holds
// show.json and none of the media, which stay in the show's own folder. Before it was placed, the
// ready check said of each "Its file is no longer in the show".
TEST(ReadyCheckMedia, AShowNotSavedYetFindsItsMediaWhereTheyAreReadFrom) {
    QRVNTestSupport::TemporaryFolder folder;
    // Two pictures, of which just the logo is written to the original show; the other is missing
    // in both places.
    const Show theShow = show(std::vector<Cue>{}, {file(50, MediaKind::image, "Images/logo.png", "logo"),
                                                   file(51, MediaKind::image, "Images/gone.png", "gone")});
    const ShowPackage origin = ShowPackage::create(folder / "Share" / "Show.quorvane", theShow);
    fs::create_directories(origin.mediaFolder() / "Images");
    QImage logo(16, 16, QImage::Format_RGB888);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(QString::fromStdString((origin.mediaFolder() / "Images/logo.png").string())));
    // From here on the check is given this package, whose own folder lacks the logo. It can be
    // found only by way of the original show, passed here as origin.url.
    const ShowPackage unsaved = QRVNLiveModel::KeptCopies::placeAsOwnShow(theShow, origin.url);

    const QRVNLiveEngine::SystemReadyMachine machine;
    // Only the file its origin lacks too is missing.
    EXPECT_EQ(only(ReadyCheck::evaluate(theShow, unsaved, {}, machine), {ReadyGroup::media}),
              std::vector<ReadyItem>{item(ReadyGroup::media, ReadyStatus::attention, "Missing: gone",
                                          "Its file is no longer in the show", ReadyFix::findMedia(id(51)), "Find it")});
    // A missing file takes away the count row, so the first check shows the logo merely by not
    // listing it. Without the missing file in the show, the count can be seen.
    const Show found = show(std::vector<Cue>{}, {file(50, MediaKind::image, "Images/logo.png", "logo")});
    const auto rows = only(ReadyCheck::evaluate(found, unsaved, {}, machine), {ReadyGroup::media});
    ASSERT_EQ(rows.size(), 1u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0].title, "1 local files in the show");
    // This folder was placed by the kept copies and not at a path chosen by the test, so it is
    // removed by name.
    fs::remove_all(unsaved.url);
}

// A video whose pictures are larger than any output shows (a show made before import refused
// it) still opens: the ready check lists it with the sentence and the way to replace it.
// A video or a picture with more pixels than can be shown is listed as unreadable, with the
// sentence that refuses it at import.
TEST(ReadyCheckMedia, AVideoOrPictureTooLargeToShowIsListed) {
    // Each case brings its own way of making the file, because one is copied from a fixture and
    // the other is written on the spot.
    struct Case {
        MediaItem large;
        std::function<void(const fs::path&)> make;
        std::string detail;
    };
    // The limit is on the number of pixels, not on a side: 16384 × 2176 is 35,651,584, just above
    // the 35,389,440 of 8192 × 4320. The picture, 30000 pixels square, takes its expected sentence
    // from the same function that judges size, so the two can't drift apart. Both items are titled
    // "wide", which lets one expected title serve both.
    const Case cases[] = {
        {file(60, MediaKind::video, "Video/wide.mov", "wide"),
         [](const fs::path& at) { fs::copy_file(QRVNLiveEngineTests::MediaFixtures::shared().hugePictures(), at); },
         "The video's pictures are 16384 \u00d7 2176 pixels, larger than Quorvane can play (at most as many pixels "
         "as 8192 \u00d7 4320, in any shape)."},
        {file(60, MediaKind::image, "Images/vast.png", "wide"),
         [](const fs::path& at) { ASSERT_TRUE(BigPicture::writeBlackPNG(at, 30000, 30000)); },
         *QRVNShowStage::PictureFile::sizeProblem(QSize(30000, 30000), QImage::Format_RGB32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.large.fileName);
        // A new folder for each case, as both make a package of the same name.
        QRVNTestSupport::TemporaryFolder folder;
        // The second video is an ordinary one. It shows that the large file is left out of the
        // count while the check goes on to the others.
        const Show theShow = show(std::vector<Cue>{}, {c.large, file(61, MediaKind::video, "Video/walk-in.mp4", "walk-in")});
        const ShowPackage package = ShowPackage::create(folder / "Show.quorvane", theShow);
        // Both folders are made for either case, since copying or writing a file needs its folder
        // to be there.
        fs::create_directories(package.mediaFolder() / "Video");
        fs::create_directories(package.mediaFolder() / "Images");
        c.make(package.mediaFolder() / c.large.fileName);
        fs::copy_file(QRVNLiveEngineTests::MediaFixtures::shared().frameNumbered(),
                      package.mediaFolder() / "Video/walk-in.mp4");

        const QRVNLiveEngine::SystemReadyMachine machine;
        EXPECT_EQ(only(ReadyCheck::evaluate(theShow, package, {}, machine), {ReadyGroup::media}),
                  (std::vector<ReadyItem>{item(ReadyGroup::media, ReadyStatus::attention, "Unreadable: wide", c.detail,
                                               ReadyFix::findMedia(id(60)), "Find it"),
                                          item(ReadyGroup::media, ReadyStatus::ready, "1 local files in the show",
                                               "Local media is stored inside the show file, filed by kind")}));
    }
}

namespace {

// Bytes the calling thread has read from files since it started.
std::uint64_t bytesReadByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        // This figure counts what read calls return, even when it comes from the page cache. That
        // matters because the pictures have just been written and may not be read from the disk
        // again.
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

} // namespace

// The check read every picture whole (up to a gigabyte each) to judge it: a show of many large
// pictures took gigabytes of reading. A large picture is judged by its start alone.
TEST(ReadyCheckMedia, ALargePictureIsJudgedByItsStartAlone) {
    QRVNTestSupport::TemporaryFolder folder;
    const Show theShow = show(std::vector<Cue>{}, {file(70, MediaKind::image, "Images/large.png", "large png"),
                                                   file(71, MediaKind::image, "Images/large.jpg", "large jpeg")});
    const ShowPackage package = ShowPackage::create(folder / "Show.quorvane", theShow);
    fs::create_directories(package.mediaFolder() / "Images");
    // 2048 × 2048 pixels of 3 bytes each are 12,582,912 bytes before encoding, well above the
    // limit used below.
    QImage noise(2048, 2048, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            // Mixes the coordinates differently for each colour, so that neighbouring pixels vary
            // and JPEG can't shrink the picture to a small file.
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
        }
    }
    const struct {
        const char* name;
        const char* format;
    } pictures[] = {{"large.png", "PNG"}, {"large.jpg", "JPEG"}};
    for (const auto& picture : pictures) {
        const fs::path path = package.mediaFolder() / "Images" / picture.name;
        // Stored without compression, so each is megabytes.
        ASSERT_TRUE(noise.save(QString::fromStdString(path.string()), picture.format, 100));
        // Ties the file size to the limit at the end: each file alone is larger than what may be
        // read for both, so reading even one of them whole must fail the test.
        ASSERT_GT(fs::file_size(path), 2u * 1024 * 1024) << picture.name;
    }

    const QRVNLiveEngine::SystemReadyMachine machine;
    // Taken after the pictures are written and the machine is made, so that only the check lies
    // between the two readings.
    const std::uint64_t before = bytesReadByThisThread();
    const auto rows = only(ReadyCheck::evaluate(theShow, package, {}, machine), {ReadyGroup::media});
    const std::uint64_t read = bytesReadByThisThread() - before;
    EXPECT_EQ(rows, (std::vector<ReadyItem>{item(ReadyGroup::media, ReadyStatus::ready, "2 local files in the show",
                                                 "Local media is stored inside the show file, filed by kind")}));
    // The limit holds for both pictures together and leaves ample room for their headers and for
    // whatever else the check reads.
    EXPECT_LE(read, 2u * 1024 * 1024) << "read past the pictures' headers";
}
