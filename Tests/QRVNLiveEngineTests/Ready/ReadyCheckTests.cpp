#include "ReadyFixtures.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using namespace ReadyFixtures;
using QRVNLiveEngine::ReadyCheck;
namespace fs = std::filesystem;

const std::string dot = " \u00b7 ";

class ReadyCheckTest : public ::testing::Test {
protected:
    QRVNTestSupport::TemporaryFolder folder;
    StubMachine machine;

    std::vector<ReadyItem> evaluate(const Show& theShow, const std::vector<OutputHealth>& outputs = {}) {
        const ShowPackage package = ShowPackage::create(folder / ("Show" + std::to_string(++packages) + ".quorvane"), theShow);
        for (const MediaItem& media : theShow.library) {
            if (media.fileName.find("gone") == std::string::npos && !media.ndiSource) {
                fs::create_directories((package.mediaFolder() / media.fileName).parent_path());
                std::ofstream(package.mediaFolder() / media.fileName) << "bytes";
            }
        }
        return ReadyCheck::evaluate(theShow, package, outputs, machine);
    }

private:
    int packages = 0;
};

NetworkFeed feed(int n, std::string name, NetworkFeedSource source = NetworkFeedSource::audience(),
                 std::optional<bool> sendsSound = std::nullopt) {
    NetworkFeed f(id(n), std::move(name), LayerSet{}, false, 30, 1920, 1080, std::nullopt, std::move(source));
    f.sendsSound = sendsSound;
    return f;
}

OutputSetup legacy(std::vector<std::string> audience, std::optional<std::string> stage, bool testWindow,
                   std::vector<NetworkFeed> feeds = {}) {
    OutputSetup setup(std::move(audience), std::move(stage), testWindow);
    setup.feeds = std::move(feeds);
    return setup;
}

OutputSetup logical(std::vector<LogicalScreen> screens, std::vector<NetworkFeed> feeds = {}) {
    OutputSetup setup;
    setup.usesLogicalScreens = true;
    setup.screens = std::move(screens);
    setup.feeds = std::move(feeds);
    return setup;
}

LogicalScreen screen(std::string sid, std::string name, ScreenRole role, ScreenDestination destination) {
    return LogicalScreen(std::move(sid), std::move(name), role, std::move(destination), {}, std::nullopt, std::nullopt);
}

NDISenderStatus sender(std::int64_t connections, double fps = 29.97, std::uint64_t dropped = 0, std::uint64_t audio = 0) {
    NDISenderStatus status;
    status.connections = connections;
    status.framesPerSecond = fps;
    status.droppedVideoFrames = dropped;
    status.audioFrames = audio;
    status.videoFrames = 1200;
    return status;
}

const auto outputs = ReadyFix::openOutputs();
const auto audio = ReadyFix::openAudio();

TEST_F(ReadyCheckTest, EveryRowOfFixtureShowsHasALabelExactlyWhenItHasAFix) {
    OutputHealth down(OutputHealth::Role::audience, "Left", false);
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

struct Case {
    std::string title;
    std::function<Show()> show;
    std::vector<OutputHealth> outputs;
    std::vector<ReadyItem> rows; // the screens and sound rows
    std::function<void(StubMachine&)> machine = {};
};

TEST_F(ReadyCheckTest, ScreenAndSoundRows) {
    const DisplayInfo projector{"D1", "Projector", 1920, 1080, false};
    const ReadyItem house = item(ReadyGroup::sound, ReadyStatus::ready, "House", "House (default)");
    const ReadyItem audition =
        item(ReadyGroup::sound, ReadyStatus::optional, "Audition plays in the room",
             "Headphones and House are the same output. Choose a separate Headphones output to listen privately.", audio,
             "Choose");
    const ReadyItem noStage = item(ReadyGroup::screens, ReadyStatus::optional, "No Stage Display",
                                   "Optional" + dot + "shows the speaker slides, notes, and time.", outputs, "Add");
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
             Cue clip = cue(2, "Clip", video(51));
             clip.audioDeviceID = "Stagebox";
             clip.visualOutputIDs = std::vector<std::string>{};
             Cue system = cue(3, "Sting", sound(50));
             system.audioDeviceID = "system";
             Cue gone = cue(4, "Logo", CueKind::image(ImageCue(id(52), LayerKind::media, 0)));
             gone.visualOutputIDs = std::vector<std::string>{"Z"};
             Cue off = disabled(cue(5, "Off", video(51)));
             off.audioDeviceID = "Stagebox";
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
             return show({cue(1, "Click", sound(50, AudioBus::headphones))}, {file(50, MediaKind::audio, "Audio/c.wav", "c")},
                         logical({screen("A", "Centre", ScreenRole::audience, ScreenDestination::display("D1"))}),
                         AudioSetup("House", "Headphones", 1));
         },
         {OutputHealth(OutputHealth::Role::audience, "Centre", true, std::string("A"))},
         {item(ReadyGroup::screens, ReadyStatus::ready, "Centre", "Audience" + dot + "connected"),
          item(ReadyGroup::sound, ReadyStatus::ready, "House", "House"),
          item(ReadyGroup::sound, ReadyStatus::ready, "Headphones", "Headphones")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        machine = StubMachine();
        if (test.machine) {
            test.machine(machine);
        }
        EXPECT_EQ(only(evaluate(test.show(), test.outputs), {ReadyGroup::screens, ReadyGroup::sound}), test.rows);
    }
}

TEST(ReadyCheck, LevelRows) {
    const auto muted = item(ReadyGroup::sound, ReadyStatus::attention, "The house is muted",
                            "Nothing Quorvane plays will be heard. Unmute under Music and Sound.");
    const auto low = [](const std::string& percent) {
        return item(ReadyGroup::sound, ReadyStatus::attention, "House level is low",
                    "The house level is at " + percent + "%. Raise it under Music and Sound.");
    };
    struct LevelCase {
        bool muted;
        double level;
        std::vector<ReadyItem> rows;
    };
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

TEST(ReadyCheck, MIDIRows) {
    const MIDIBinding go{MIDIAction::go, MIDITrigger::note(1, 60)};
    const MIDIBinding panic{MIDIAction::panic, MIDITrigger::controlChange(10, 64)};
    const std::string bindings = "GO: Note C3 \u00b7 ch 1" + dot + "Panic: CC 64 \u00b7 ch 10";
    const auto midi = ReadyFix::openMIDI();
    EXPECT_TRUE(ReadyCheck::midiItems(MIDISettings(true, {}), {{1, "Pad"}}).empty());
    EXPECT_TRUE(ReadyCheck::midiItems(MIDISettings(false, {}), {}).empty());
    EXPECT_EQ(ReadyCheck::midiItems(MIDISettings(false, {go, panic}), {}),
              std::vector<ReadyItem>{item(ReadyGroup::control, ReadyStatus::optional, "MIDI control is off", bindings, midi, "MIDI")});
    EXPECT_EQ(ReadyCheck::midiItems(MIDISettings(true, {go, panic}), {}),
              std::vector<ReadyItem>{item(ReadyGroup::control, ReadyStatus::attention, "MIDI controller not connected",
                                          "Buttons are set up (" + bindings + ") but no MIDI device is plugged in.", midi,
                                          "MIDI")});
    EXPECT_EQ(ReadyCheck::midiItems(MIDISettings(true, {go, panic}), {{1, "Pad"}, {2, "Keys"}}),
              std::vector<ReadyItem>{item(ReadyGroup::control, ReadyStatus::ready, "MIDI" + dot + "Pad, Keys", bindings, midi, "MIDI")});
}

} // namespace
