// What the rail and the transport bar derive from the state, the show and the layout, as tables.

#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Rail/RailLogic.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "RailFixture.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

using namespace RailTesting;
using namespace QRVNLive::RailLogic;
using QRVNLive::CenterView;
using QRVNLive::RailPanel;

namespace {
// Non-finite inputs for the tables below. NaN never compares equal, so rows that feed it in expect
// an empty optional, a fallback text or a zero, and no row expects NaN back.
constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

// In the tall rails the width decides. At 340 × 900 the large picture is (340 − 28) × 9/16 =
// 175.5, and a small one takes half of what is left after 10 more: (312 − 10) / 2 × 9/16 =
// 84.9375. At heights of 400 and 200 the pictures come out smaller than that width would allow,
// which is the limit set by height.
TEST(RailFrame, PictureHeightsFollowTheRailsSize) {
    struct Case {
        double width, height;
        CenterView center;
        double large, small;
    };
    for (const Case& c : {Case{340, 400, CenterView::cues, 80, 56}, Case{340, 900, CenterView::cues, 175.5, 84.9375},
                          Case{440, 900, CenterView::present, 231.75, 113.0625},
                          Case{340, 200, CenterView::slides, 72, 56}, Case{600, 2000, CenterView::cues, 321.75, 158.0625}}) {
        // The results are fractions of the width, so they are compared with gtest's tolerance of a
        // few units in the last place rather than bit for bit.
        const auto heights = pictureHeights(c.width, c.height, c.center);
        EXPECT_DOUBLE_EQ(heights.large, c.large) << c.width << "×" << c.height;
        EXPECT_DOUBLE_EQ(heights.small, c.small) << c.width << "×" << c.height;
    }
    EXPECT_EQ(scrollMinimum, 80);
}

// An order counts when its recognised names are the three panels, once each. Empty pieces and
// unknown words such as "stage" are dropped, so "timer,program,stage,preview" still holds a full
// order. Names match exactly: in "timer,Program,preview" the capital makes the middle word
// unknown, two panels remain, and the default replaces the whole text. A repeated panel also
// discards everything, even when all three are there.
TEST(RailFrame, StoredOrdersAreReadOrReplacedByTheDefault) {
    using enum RailPanel;
    const std::vector<RailPanel> standard{program, preview, timer};
    struct Case {
        std::optional<std::string> text;
        std::vector<RailPanel> order;
    };
    for (const Case& c : {Case{std::nullopt, standard}, Case{"", standard}, Case{"program,program,timer", standard},
                          Case{"timer,program,preview", {timer, program, preview}},
                          Case{"timer,,program,preview,", {timer, program, preview}},
                          Case{"timer,Program,preview", standard}, Case{"timer, program,preview", standard},
                          Case{"timer,program", standard}, Case{"timer,program,preview,timer", standard},
                          Case{"timer,program,stage,preview", {timer, program, preview}}}) {
        EXPECT_EQ(QRVNLive::RailOrder::from(c.text), c.order) << c.text.value_or("(none)");
    }
    // The stored order survives in the slides view, but the present view puts the standard order
    // in its place whatever was stored.
    EXPECT_EQ(shownOrder({timer, program, preview}, CenterView::present), standard);
    EXPECT_EQ(shownOrder({timer, program, preview}, CenterView::slides), (std::vector{timer, program, preview}));
}

// The payload is a fixed prefix plus the lower-case panel name. Reading it back neither trims nor
// folds case, so a trailing space or a capital P yields no panel. A panel dropped on itself yields
// none either, and neither does a valid payload in the present view, where the order is fixed
// anyway.
TEST(RailFrame, DropsSwapOnlyAnotherKindsExactPayload) {
    using enum RailPanel;
    EXPECT_EQ(payload(timer), "qrvn-rail:timer");
    struct Case {
        std::optional<QString> text;
        RailPanel own;
        CenterView center;
        std::optional<RailPanel> dragged;
    };
    for (const Case& c : {Case{"qrvn-rail:timer", preview, CenterView::cues, timer},
                          Case{"qrvn-rail:program", timer, CenterView::slides, program},
                          Case{"qrvn-rail:timer", timer, CenterView::cues, std::nullopt},
                          Case{"qrvn-rail:Program", timer, CenterView::cues, std::nullopt},
                          Case{"qrvn-rail:program ", timer, CenterView::cues, std::nullopt},
                          Case{"program", timer, CenterView::cues, std::nullopt},
                          Case{"media:0F0E", timer, CenterView::cues, std::nullopt},
                          Case{"", timer, CenterView::cues, std::nullopt},
                          Case{std::nullopt, timer, CenterView::cues, std::nullopt},
                          Case{"qrvn-rail:program", timer, CenterView::present, std::nullopt}}) {
        // Both sides are optionals, so a refused drop has to be an empty result, not some default
        // panel.
        EXPECT_EQ(droppedPanel(c.text, c.own, c.center), c.dragged) << c.text.value_or("(nothing)").toStdString();
    }
}

TEST(TransportBar, NextLineAndGoCueLabel) {
    auto first = namedCue("Walk-in music");
    auto second = namedCue("Opening video");
    // This cue is in the show but is expected to be no GO target, so selecting it must read the
    // same as selecting an id the show doesn't know.
    auto off = namedCue("Spare", CueKind::message(MessageCue("x", MessageTarget::stage, std::nullopt)), false);
    const auto show = showOf({first, second, off});
    EngineState state;
    EXPECT_EQ(nextLine(nullptr, state), "END OF SHOW");
    // A fresh state has no next cue, which gives the same line as having no show at all.
    EXPECT_EQ(nextLine(&show, state), "END OF SHOW");
    state.nextCueID = UUID::random(); // deleted
    EXPECT_EQ(nextLine(&show, state), "END OF SHOW");
    state.nextCueID = first.id;
    // The number is the cue's position counted from one, not its index, and the name is put in
    // upper case for display.
    EXPECT_EQ(nextLine(&show, state), "NEXT · 1 WALK-IN MUSIC");
    // The id is still set here, but without a show it can't be resolved to a cue, so the line
    // falls back.
    EXPECT_EQ(nextLine(nullptr, state), "END OF SHOW");

    // These rows depend on the state left by the lines above, where the first cue is next. That is
    // why selecting it gives no target but a label of its own pointing to GO, while the other
    // refusals share one label. Moving the assignment of nextCueID below this table would change
    // the second row.
    struct Case {
        std::optional<UUID> selected;
        const Show* show;
        bool hasTarget;
        QString label;
    };
    for (const Case& c : {Case{std::nullopt, &show, false, "· Select a cue first"},
                          Case{first.id, &show, false, "· Selected cue is next — use GO"},
                          Case{second.id, &show, true, "· 2 OPENING VIDEO"},
                          Case{off.id, &show, false, "· Select a cue first"},
                          Case{UUID::random(), &show, false, "· Select a cue first"},
                          Case{second.id, nullptr, false, "· Select a cue first"}}) {
        // The target and the label are checked side by side, so the button can't be enabled under
        // a text that says there is nothing to fire.
        EXPECT_EQ(goCueTarget(c.show, c.selected, state) != nullptr, c.hasTarget) << c.label.toStdString();
        EXPECT_EQ(goCueLabel(c.show, c.selected, state), c.label);
    }
}

TEST(TransportBar, PanicHintAndClearEntries) {
    EXPECT_EQ(panicHint(PanicState::idle()), "Esc");
    EXPECT_EQ(panicHint(PanicState::fading(QRVNSupport::WallTime{})), "Again = stop");
    const auto& entries = clearEntries();
    // This has to be an ASSERT: the lines below index up to entry 5, and a shorter list would be
    // read past its end if the test went on.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[3].title, "Clear messages");
    EXPECT_EQ(entries[3].fadeSeconds, 0.4);
    EXPECT_EQ(entries[4].target, ClearTarget::music);
    EXPECT_EQ(entries[4].fadeSeconds, 3.0);
    // The entry that clears everything comes last and is set apart by a divider, so the order of
    // the list is part of what is checked here.
    EXPECT_TRUE(entries[5].dividerBefore);
    EXPECT_EQ(entries[5].target, ClearTarget::everything);
    EXPECT_EQ(entries[5].fadeSeconds, 1.0);
}

// The status line and the hold button read different things. The status prefers the number of held
// cues and falls back to the hold flag, while the button's title and its lit state follow the flag
// alone.
TEST(RunningCues, HoldStatusAndAllButton) {
    EngineState state;
    EXPECT_EQ(holdStatus(state), "");
    EXPECT_EQ(allButton(state).title, "Pause all");
    EXPECT_FALSE(allButton(state).enabled);
    EXPECT_EQ(allButton(state).help, "Pause everything that's playing");
    EXPECT_FALSE(holdButton(state).on);
    state.isHeld = true;
    EXPECT_EQ(holdStatus(state), "Follows paused");
    EXPECT_TRUE(holdButton(state).on);
    EXPECT_EQ(holdButton(state).title, "Resume follows");
    // With the flag still set, two held cues replace "Follows paused" by their count.
    state.heldCueIDs = {UUID::random(), UUID::random()};
    EXPECT_EQ(holdStatus(state), "2 waiting for GO");
    state.isHeld = false;
    // One cue stays held after the flag is cleared, so the status still counts it while the button
    // already offers to pause follows again.
    state.heldCueIDs.pop_back();
    EXPECT_EQ(holdStatus(state), "1 waiting for GO");
    EXPECT_EQ(holdButton(state).title, "Pause follows");

    state.running = {runOf("A"), runOf("B"), runOf("C")};
    EXPECT_EQ(allButton(state).command, EngineCommand::pauseAll());
    EXPECT_TRUE(allButton(state).enabled);
    // One paused run out of three is enough to turn the whole button to resuming. Title, help and
    // command must turn together, or the button would do something other than what it says.
    state.running[1].isPaused = true;
    EXPECT_EQ(allButton(state).title, "Resume all");
    EXPECT_EQ(allButton(state).help, "Resume everything that's paused");
    EXPECT_EQ(allButton(state).command, EngineCommand::resumeAll());
}

// A seek moves by 5 seconds. Going back stops at zero, so 3.2 gives 0 and not −1.8; going ahead
// from 3.2 gives 8.2, with no upper limit taken from a duration. NaN, infinity and a huge value
// such as 1e300 give no target at all, so no command with a meaningless position can be built from
// them.
TEST(RunningCues, SeekTargetsPositionsAndProgress) {
    struct Seek {
        double elapsed;
        std::optional<double> back, ahead;
    };
    for (const Seek& c : {Seek{3.2, 0, 8.2}, Seek{62.7, 57.7, 67.7}, Seek{0, 0, 5}, Seek{notANumber, {}, {}}, Seek{infinite, {}, {}},
                          Seek{1e300, {}, {}}}) {
        EXPECT_EQ(seekBack(c.elapsed), c.back) << c.elapsed;
        const auto ahead = seekAhead(c.elapsed);
        // The ASSERT stops the test on a mismatch, so the expected value dereferenced below is
        // known to exist whenever the result does.
        ASSERT_EQ(ahead.has_value(), c.ahead.has_value()) << c.elapsed;
        if (ahead) {
            EXPECT_DOUBLE_EQ(*ahead, *c.ahead);
        }
    }
    struct Position {
        double elapsed;
        std::optional<double> duration;
        QString text;
        std::optional<double> fraction;
    };
    // Text and fraction treat odd values separately. Seconds are cut, not rounded, so 62.7 shows
    // 1:02, and a time too large to show becomes dashes. The fraction is held between 0 and 1: 300
    // of 200 gives 1, −2 gives 0, and an infinite elapsed time counts as full although its text is
    // dashes. A missing, zero or infinite duration, or a NaN position, gives no fraction, so
    // nothing is divided by zero.
    for (const Position& c : {Position{62.7, 205, "1:02 / 3:25", 62.7 / 205}, Position{62.7, std::nullopt, "1:02", {}},
                              Position{5, 0.0, "0:05 / 0:00", {}}, Position{300, 200, "5:00 / 3:20", 1.0},
                              Position{-2, 200, "−0:02 / 3:20", 0.0}, Position{notANumber, 200, "--:-- / 3:20", {}},
                              Position{10, infinite, "0:10 / --:--", {}}, Position{infinite, 200, "--:-- / 3:20", 1.0},
                              Position{1e300, 60, "--:-- / 1:00", 1.0}}) {
        EXPECT_EQ(positionText(c.elapsed, c.duration), c.text) << c.elapsed;
        EXPECT_EQ(progress(c.elapsed, c.duration), c.fraction) << c.elapsed;
    }
    // The status takes the run's detail first, then the waiting text while the run is opening, and
    // its kind last. The steps below change one field at a time and rely on the fields set before
    // them.
    auto run = runOf("Walk-in loop");
    run.kindLabel = "Sound";
    EXPECT_EQ(rowStatus(run), "Sound");
    run.detail = "Looping";
    EXPECT_EQ(rowStatus(run), "Looping");
    // Fired but still opening its file: it says what it waits for, never its kind as if it played.
    run.detail.clear();
    run.isOpening = true;
    EXPECT_EQ(rowStatus(run), "Waiting for its file");
    run.detail = "Waiting for the opening slide";
    EXPECT_EQ(rowStatus(run), "Waiting for the opening slide");
}

TEST(TimerPanel, FiguresColoursBarsAndSizes) {
    // Stands in for the clock formatter. It ignores the time it is given, so the expected texts
    // depend on neither the time zone nor the locale of the machine.
    const auto noon = [](QRVNSupport::WallTime) { return QString("8:45 PM"); };
    // Without a timer the panel still gets a complete face, with muted figures, no bar and
    // disabled buttons, so the caller has no special case to draw.
    const auto idle = timerFace(std::nullopt, true, 120, noon);
    EXPECT_EQ(idle.name, "Timer");
    EXPECT_EQ(idle.time, "0:00");
    EXPECT_EQ(idle.tint, Tint::muted);
    EXPECT_EQ(idle.detail, "Fire a timer cue to start one");
    EXPECT_FALSE(idle.bar);
    EXPECT_FALSE(idle.buttonsEnabled);
    EXPECT_EQ(idle.pauseIcon, QRVNLive::Icon::Kind::pause);
    EXPECT_EQ(idle.pauseHelp, "Pause the timer");

    struct Case {
        double value;
        std::optional<double> total;
        bool countUp, paused, warning, overrun, ends;
        QString time;
        Tint tint;
        QString detail;
        std::optional<double> bar;
    };
    // A countdown rounds away from zero: 299.4 shows 5:00, 0.3 shows 0:01 and −0.3 shows −0:01, so
    // 0:00 appears exactly at the end. Counting up cuts instead, and 59.9 shows 0:59. The bar uses
    // the unrounded value, 0.3 / 300 = 0.001, stays at 0 below zero, and is absent for a missing
    // or zero total or a NaN value. For the detail, "Paused" beats "Over time", which beats the
    // end time.
    for (const Case& c : {Case{300, 300, false, false, false, false, true, "5:00", Tint::text, "Ends 8:45 PM", 1.0},
                          Case{299.4, 300, false, false, false, false, true, "5:00", Tint::text, "Ends 8:45 PM", 299.4 / 300},
                          Case{0.3, 300, false, false, true, false, true, "0:01", Tint::warn, "Ends 8:45 PM", 0.001},
                          Case{0, 300, false, false, false, true, true, "0:00", Tint::live, "Over time", 0.0},
                          Case{-0.3, 300, false, false, false, true, true, "−0:01", Tint::live, "Over time", 0.0},
                          Case{-0.3, 300, false, true, false, true, true, "−0:01", Tint::live, "Paused", 0.0},
                          Case{59.9, std::nullopt, true, false, false, false, false, "0:59", Tint::text, "Counting up", {}},
                          Case{3725, std::nullopt, true, false, false, false, false, "1:02:05", Tint::text, "Counting up", {}},
                          Case{600, std::nullopt, false, false, false, false, true, "10:00", Tint::text, "Ends 8:45 PM", {}},
                          Case{70, 360, false, false, false, false, false, "1:10", Tint::text, "", 70.0 / 360},
                          Case{70, 0.0, false, false, false, false, false, "1:10", Tint::text, "", {}},
                          Case{notANumber, 300, false, false, false, false, false, "0:00", Tint::text, "", {}}}) {
        TimerState timer;
        timer.name = "Keynote";
        timer.value = c.value;
        timer.total = c.total;
        timer.isCountUp = c.countUp;
        timer.isPaused = c.paused;
        timer.isWarning = c.warning;
        timer.isOverrun = c.overrun;
        // The end time stays unset in the other rows. A timer that has none and isn't counting up,
        // paused or over time gets an empty detail.
        if (c.ends) {
            timer.endsAt = QRVNSupport::WallTime{};
        }
        const auto face = timerFace(timer, true, 120, noon);
        EXPECT_EQ(face.time, c.time) << c.value;
        EXPECT_EQ(face.tint, c.tint) << c.value;
        EXPECT_EQ(face.detail, c.detail) << c.value;
        // Missing and zero are different answers here: a timer that has run out has an empty bar,
        // one without a total has no bar. The ASSERT also guards the dereference below.
        ASSERT_EQ(face.bar.has_value(), c.bar.has_value()) << c.value;
        if (face.bar) {
            EXPECT_NEAR(*face.bar, *c.bar, 1e-9);
        }
        EXPECT_EQ(face.pauseIcon, c.paused ? QRVNLive::Icon::Kind::play : QRVNLive::Icon::Kind::pause);
        EXPECT_EQ(face.pauseHelp, c.paused ? "Continue" : "Pause the timer");
        EXPECT_EQ(face.name, "Keynote");
    }

    // The total is set so that a bar is possible. When one is missing in the sizes below, the
    // height is the reason and not the timer.
    TimerState running;
    running.value = 100;
    running.total = 300;
    struct Size {
        bool large;
        double height;
        double figure;
        bool compact;
        double caption;
    };
    // In the large form the figures take 0.72 of the height, so 120 gives 86.4 and 60 gives 43.2,
    // but 200 would give 144 and is capped at 110. The small form has two fixed sizes instead, and
    // the switch lies at 88: 87.5 is compact with 38, while 88 itself already gets 42.
    for (const Size& c : {Size{true, 120, 86.4, false, 13}, Size{true, 200, 110, false, 13}, Size{true, 60, 43.2, false, 13},
                          Size{false, 87.5, 38, true, 11}, Size{false, 88, 42, false, 11}}) {
        const auto face = timerFace(running, c.large, c.height, noon);
        EXPECT_DOUBLE_EQ(face.figureSize, c.figure) << c.height;
        EXPECT_EQ(face.compact, c.compact) << c.height;
        EXPECT_EQ(face.captionSize, c.caption);
        // Compact also means giving up the bar, even though this timer has a total to draw one
        // from.
        EXPECT_EQ(face.bar.has_value(), !c.compact) << c.height;
    }
}

TEST(SoundPanel, CaptionsPositionsAndMeter) {
    using Source = NowPlayingMusic::Source;
    struct Case {
        Source source;
        bool playlist, simulated;
        QString caption;
    };
    // The simulated flag outranks both source and playlist. Otherwise the source names the
    // caption, and a playlist changes it: a file source says "Playlist", while the two music apps
    // share "Playlist or album".
    for (const Case& c : {Case{Source::file, false, false, "File"}, Case{Source::spotify, false, false, "Spotify"},
                          Case{Source::music, false, false, "Music"}, Case{Source::file, true, false, "Playlist"},
                          Case{Source::spotify, true, false, "Playlist or album"},
                          Case{Source::music, true, false, "Playlist or album"},
                          Case{Source::music, true, true, "Simulated · music apps off"},
                          Case{Source::file, false, true, "Simulated · music apps off"}}) {
        NowPlayingMusic music;
        music.source = c.source;
        music.isPlaylist = c.playlist;
        music.isSimulated = c.simulated;
        EXPECT_EQ(sourceCaption(music), c.caption);
    }
    NowPlayingMusic music;
    // The duration is still unset here, so the position stands alone; the total follows after the
    // slash once it is known.
    music.position = 65;
    EXPECT_EQ(musicPosition(music), "1:05");
    music.duration = 222;
    EXPECT_EQ(musicPosition(music), "1:05 / 3:42");

    struct Meter {
        double level;
        int lit;
    };
    // The lit count is the level times ten, rounded up: 0.05 already lights one segment, 0.8
    // lights exactly eight and 0.81 lights the ninth. NaN lights none.
    for (const Meter& c : {Meter{0, 0}, Meter{0.05, 1}, Meter{0.8, 8}, Meter{0.81, 9}, Meter{0.95, 10}, Meter{notANumber, 0}}) {
        const auto segments = meterSegments(c.level);
        for (int i = 0; i < 10; ++i) {
            const auto segment = segments[std::size_t(i)];
            EXPECT_EQ(segment.has_value(), i < c.lit) << c.level << " segment " << i;
            if (segment) {
                // The colour belongs to the segment's place and not to the level. The first eight
                // keep the normal tint even when the last two are lit in the warning tint.
                EXPECT_EQ(*segment, i < 8 ? Tint::hl : Tint::warn);
            }
        }
    }
}

// A line break counts as content here, which a plain whitespace trim such as QString::trimmed
// would not give. Replacing the check by such a trim would break the "\n" row.
TEST(MessagePanel, BlankIsOnlySpacesAndTabs) {
    for (const auto& [text, blank] : std::vector<std::pair<QString, bool>>{
             {"", true}, {"   ", true}, {"\t \t", true}, {" x ", false}, {"\n", false}, {"Wrap up", false}}) {
        EXPECT_EQ(isBlank(text), blank) << text.toStdString();
    }
}

namespace {

// Built anew for each row of the table below, so screens and health entries set for one row can't
// leak into the next.
struct Outputs {
    Show show = showOf({});
    EngineState state;
};

// Fills in the fields that don't matter to the rules under test. An absent sender stands for an
// output without NDI status, such as a display.
OutputHealth healthOf(std::string id, bool connected, std::optional<NDISenderStatus> sender = std::nullopt,
                      std::optional<std::string> detail = std::nullopt) {
    return OutputHealth(OutputHealth::Role::audience, "x", connected, std::move(id), std::move(sender), false, std::move(detail));
}

} // namespace

TEST(ProgramPanel, RouteAndNoticeOverEveryRule) {
    // Three senders that differ in what decides the route. The failing one has receivers as well,
    // so its row shows that an error outranks a healthy connection count.
    NDISenderStatus failing;
    failing.lastError = "Send failed.";
    failing.connections = 3;
    NDISenderStatus lonely;
    lonely.connections = 0;
    NDISenderStatus watched;
    watched.connections = 2;
    struct Case {
        const char* what;
        std::optional<ScreenDestination> destination; // none: no such screen
        std::optional<std::string> programOutputID;
        std::optional<OutputHealth> health;
        Tint tint;
        std::optional<QString> notice;
        QString help;
    };
    const auto feed = ScreenDestination::ndi(UUID::random());
    // The first two rows both have no screen and differ just in the selected id: an id that
    // resolves to nothing is a warning, no id at all is the composition. A placeholder and a
    // closed test window are judged without any health, but a display without health is treated
    // like an unplugged one. The help text appends the health detail after a space, and the
    // comparison is exact, so rows without a detail end in that space.
    const std::vector<Case> cases{
        {"deleted screen", std::nullopt, "gone", std::nullopt, Tint::warn, "Selected output unavailable",
         "The selected output is no longer configured. Choose another screen or open Output settings."},
        {"composition", std::nullopt, std::nullopt, std::nullopt, Tint::muted, "Composition preview · not an output",
         "Composition preview combines audience layers for the operator. It is not an output."},
        {"placeholder", ScreenDestination::placeholder(), "main", std::nullopt, Tint::muted, "Placeholder · not sending",
         "Main is a placeholder. Its picture can be prepared here, but it is not sent anywhere."},
        {"closed test window", ScreenDestination::display("test-window"), "main", std::nullopt, Tint::warn,
         "Test window closed · preview only",
         "The local test window is closed. Use this menu to open it; the monitor remains a preview."},
        {"open test window", ScreenDestination::display("test-window"), "main", healthOf("main", true), Tint::warn,
         std::nullopt, "This is Main, routed to a local test window on this computer."},
        {"failing sender", feed, "main", healthOf("main", true, failing), Tint::live, "NDI® output needs attention",
         "This monitor shows the picture routed to Main. "},
        {"sender without receivers", feed, "main", healthOf("main", true, lonely, "NDI · 0 receivers"), Tint::warn,
         "Sending · no receiver connected", "This monitor shows the picture routed to Main. NDI · 0 receivers"},
        {"sender watched", feed, "main", healthOf("main", true, watched), Tint::live, std::nullopt,
         "This monitor shows the picture routed to Main. "},
        {"connected display", ScreenDestination::display("HDMI-1"), "main", healthOf("main", true, std::nullopt, "1920 × 1080"),
         Tint::live, std::nullopt, "This monitor shows the picture routed to Main. 1920 × 1080"},
        {"unplugged display", ScreenDestination::display("HDMI-1"), "main", healthOf("main", false), Tint::warn,
         "Output unavailable", "Main is unavailable. The monitor shows its prepared picture, not proof of physical output."},
        {"display without health", ScreenDestination::display("HDMI-1"), "main", std::nullopt, Tint::warn, "Output unavailable",
         "Main is unavailable. The monitor shows its prepared picture, not proof of physical output."},
    };
    for (const auto& c : cases) {
        Outputs o;
        if (c.destination) {
            setScreens(o.show, {screenOf("main", "Main", *c.destination)});
        }
        o.state.programOutputID = c.programOutputID;
        if (c.health) {
            // Another connected output comes first in the list, so the lookup has to match the
            // selected id. Taking the first entry would make the unplugged display look connected.
            o.state.outputs = {healthOf("other", true), *c.health};
        }
        const auto screen = selectedScreen(&o.show, o.state);
        EXPECT_EQ(screen.has_value(), c.destination.has_value()) << c.what;
        const auto* health = selectedHealth(o.state);
        // The screen and health found above are passed on to both the route and the notice, so the
        // two are judged from the same selection.
        const auto r = route(screen, health, o.state);
        EXPECT_EQ(r.tint, c.tint) << c.what;
        EXPECT_EQ(r.help, c.help) << c.what;
        EXPECT_EQ(monitorNotice(screen, health, o.state), c.notice) << c.what;
    }
    // With the flag set, the picture gives up 30 of 120 but 18 of 50, so neither one fixed
    // deduction nor one fixed ratio covers both heights. Without the flag it keeps its full
    // height.
    EXPECT_EQ(programPictureHeight(120, true), 90);
    EXPECT_EQ(programPictureHeight(50, true), 32);
    EXPECT_EQ(programPictureHeight(50, false), 50);
}

namespace {
// Flattens one level of a menu for comparison, with a dash for each divider. Children are not
// followed, so a submenu needs a call of its own.
std::vector<std::string> texts(const std::vector<MenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& entry : menu) {
        out.push_back(entry.action == MenuEntry::Action::divider ? "—" : entry.text.toStdString());
    }
    return out;
}
} // namespace

// In the small picture of a narrow rail, the notice shrinks to fit before it wraps, never cut
// ("Composition preview · not …").
TEST(ProgramPanel, TheNoticeShrinksToFitItsPictureBeforeItWraps) {
    const QString notice = "Composition preview · not an output";
    // Fonts are compared by their measured height, which works whether a font was sized in points
    // or in pixels.
    const auto size = [](const QFont& font) { return QFontMetricsF(font).height(); };
    struct Case {
        double room;
        double expected; // 0: whatever smaller size fits the room
    };
    // The widest room keeps the full size of 10 and the narrowest ends at the floor of 7, where
    // the text has to wrap. The middle room has no fixed size to expect, because text widths
    // depend on the fonts installed on the machine.
    for (const auto& [room, expected] : std::vector<Case>{{400, 10}, {170, 0}, {40, 7}}) {
        SCOPED_TRACE(room);
        const QFont font = QRVNLive::RailLogic::noticeFont(notice, room);
        if (expected > 0) {
            EXPECT_EQ(size(font), size(QRVNLive::RailLogic::railFont(expected, QFont::DemiBold)));
        } else {
            // Two conditions together describe the shrinking: smaller than the full size, and
            // narrow enough for the whole notice on one line. Either alone would accept a font
            // that is still too wide or one that never changed.
            EXPECT_LT(size(font), size(QRVNLive::RailLogic::railFont(10, QFont::DemiBold)));
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(notice), room);
        }
    }
}

// The check mark follows the operator's selection, while the items for routing, identifying and
// testing follow the output actually shown. The steps reuse one state and change both fields,
// because the two can differ: under Auto nothing is selected, yet a screen is shown.
TEST(ProgramPanel, RouteMenuMarksOnlyTheCurrentChoice) {
    using Strings = std::vector<std::string>;
    auto show = showOf({});
    setScreens(show, {screenOf("main", "Main", ScreenDestination::display("HDMI-1")),
                      screenOf("stage", "Stage", ScreenDestination::placeholder())});
    EngineState state;
    state.programOutputID = "main";
    auto menu = routeMenu(&show, state, false, false, {});
    EXPECT_EQ(texts(menu), (Strings{"Open Program preview", "—", "✓ Auto", "Main", "Stage", "—", "Composition preview", "—",
                                    "Route Main", "Identify Main · 5 sec", "Test Main", "—", "Output settings…"}));
    EXPECT_EQ(texts(menu[10].children), (Strings{"Show color bars", "Show alignment grid", "Show white", "Show black", "—",
                                                 "Return to live content"}));
    // The pattern is carried by the entry itself, so the handler need not derive it from the text.
    EXPECT_EQ(menu[10].children[1].pattern, OutputTestPattern::grid);
    EXPECT_TRUE(menu[8].enabled);
    // Screen entries carry the screen's id as well as its name, which tells apart screens that
    // share a name.
    EXPECT_EQ(menu[4].screenID, "stage");

    // Show Mode: routing is off, identification and tests stay.
    menu = routeMenu(&show, state, false, true, {});
    EXPECT_FALSE(menu[8].enabled);
    EXPECT_TRUE(menu[9].enabled);
    EXPECT_TRUE(menu[10].enabled);

    // Now the screen is chosen by name instead of by Auto, so the mark moves from entry 2 to the
    // entry of that screen.
    state.programOutputSelection = "stage";
    state.programOutputID = "stage";
    menu = routeMenu(&show, state, false, false, {});
    EXPECT_EQ(menu[2].text, "Auto");
    EXPECT_EQ(menu[4].text, "✓ Stage");

    // A reserved selection value stands for the composition. No output is shown then, so the three
    // items about a screen disappear together with their divider.
    state.programOutputSelection = "_program";
    state.programOutputID.reset();
    EXPECT_EQ(texts(routeMenu(&show, state, false, false, {})),
              (Strings{"Open Program preview", "—", "Auto", "Main", "Stage", "—", "✓ Composition preview", "—", "Output settings…"}));

    // A deleted screen: no mark anywhere, no screen items.
    state.programOutputSelection = "gone";
    state.programOutputID = "gone";
    menu = routeMenu(&show, state, false, false, {});
    for (const auto& text : texts(menu)) {
        EXPECT_EQ(text.find("✓"), std::string::npos) << text;
    }
    // The full menu above has 13 entries; without the three screen items and one divider, 9
    // remain. Main and Stage are still listed, so the operator can choose another screen.
    EXPECT_EQ(menu.size(), 9u);

    // No show: Auto only.
    state = EngineState();
    EXPECT_EQ(texts(routeMenu(nullptr, state, false, false, {})),
              (Strings{"Open Program preview", "—", "✓ Auto", "—", "Composition preview", "—", "Output settings…"}));

    // The local test window offers to open or close itself.
    setScreens(show, {screenOf("main", "Main & Co", ScreenDestination::display("test-window"))});
    state.programOutputID = "main";
    menu = routeMenu(&show, state, false, false, {});
    EXPECT_EQ(menu[7].text, "Open audience test window");
    EXPECT_EQ(menu[7].action, MenuEntry::Action::testWindow);
    EXPECT_EQ(menu[8].text, "Route Main & Co");
    // Qt menus read a single ampersand as the mark of a shortcut letter. The entry keeps the plain
    // name and the doubling happens when the menu text is made, so comparisons and other uses of
    // the text see the real name.
    EXPECT_EQ(QRVNLive::plainMenuText(menu[8].text), "Route Main && Co");
    EXPECT_EQ(routeMenu(&show, state, true, false, {})[7].text, "Close audience test window");
    // A placeholder has no test-window item.
    setScreens(show, {screenOf("main", "Main", ScreenDestination::placeholder())});
    EXPECT_EQ(routeMenu(&show, state, false, false, {})[7].text, "Route Main");
}

// The limit itself belongs to the wide form: 87.9 is narrow and 88 is not. Title, font size and
// letter spacing switch together at that point.
TEST(PreviewPanel, TabsNarrowBelow88Points) {
    EXPECT_EQ(previewTabs(87.9).stageTitle, "Stage");
    EXPECT_EQ(previewTabs(87.9).fontSize, 12);
    EXPECT_EQ(previewTabs(87.9).letterSpacing, 0.6);
    EXPECT_EQ(previewTabs(88).stageTitle, "Stage Display");
    EXPECT_EQ(previewTabs(88).fontSize, 14);
    EXPECT_EQ(previewTabs(88).letterSpacing, 1.2);
}

// Follows one set of runs through the choice of target, the menu and the row of controls. The
// state is built up step by step, so later expectations depend on the running list and the fields
// set earlier.
TEST(ProgramTransport, CandidatesTargetsAndRows) {
    const auto soundID = UUID::random();
    const auto ndiID = UUID::random();
    auto music = namedCue("Walk-in", soundKind(soundID));
    auto band = namedCue("Band", soundKind(soundID));
    auto camera = namedCue("Camera", videoKind(ndiID));
    auto still = namedCue("Logo", CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0)));
    auto deck = namedCue("Deck");
    auto clock = namedCue("Clock");
    auto show = showOf({music, band, camera, still, deck, clock});
    MediaItem input(ndiID, MediaKind::video, "Cam", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt);
    // The camera is an ordinary video cue. What makes it a network input is its library item
    // having an NDI source, even an empty one, so the show is needed to recognise it.
    input.ndiSource = NDISourceReference{};
    show.library.insert(0, input);

    EngineState state;
    EXPECT_FALSE(target(&show, state, std::nullopt));
    EXPECT_EQ(targetLabel(std::nullopt, state), "Nothing on Program");
    EXPECT_EQ(transportHint(state), "Playback controls appear when a cue starts");
    ASSERT_EQ(targetMenu(&show, state, std::nullopt).size(), 1u);
    EXPECT_EQ(targetMenu(&show, state, std::nullopt)[0].text, "✓ Follow Program");

    auto musicRun = runOf("Walk-in", music.id);
    auto bandRun = runOf("Band", band.id);
    auto cameraRun = runOf("Camera", camera.id);
    auto stillRun = runOf("Logo", still.id);
    stillRun.kindLabel = "Image";
    // The order matters, since the later of two sounds is taken. The camera comes last on purpose:
    // being the newest run doesn't make it the target.
    state.running = {musicRun, bandRun, stillRun, cameraRun};
    // Two sounds and no picture in front: the later sound.
    EXPECT_EQ(target(&show, state, std::nullopt)->id, bandRun.id);
    EXPECT_EQ(candidates(&show, state).size(), 3u); // the still is not offered
    EXPECT_EQ(transportRow(&show, state, stillRun), TransportRow::other);
    EXPECT_EQ(transportRow(&show, state, cameraRun), TransportRow::networkInput);
    EXPECT_EQ(transportRow(&show, state, musicRun), TransportRow::sound);
    // Without a show nothing is sound or a network input.
    EXPECT_FALSE(automaticTarget(state, nullptr));
    EXPECT_EQ(transportRow(nullptr, state, cameraRun), TransportRow::other);

    // The run in front on Program becomes the target even though it is a still, which was not
    // among the candidates a moment ago.
    state.programRunID = stillRun.id;
    EXPECT_EQ(target(&show, state, std::nullopt)->id, stillRun.id);
    // A chosen candidate wins, also under the safe slide; the automatic target does not.
    state.programCoveredByHolding = true;
    EXPECT_FALSE(target(&show, state, std::nullopt));
    EXPECT_EQ(targetLabel(std::nullopt, state), "Safe slide");
    EXPECT_EQ(targetAccessibleValue(std::nullopt), "Nothing on Program");
    EXPECT_EQ(transportHint(state), "Safe slide covers the audience picture");
    EXPECT_EQ(target(&show, state, musicRun.id)->id, musicRun.id);
    // The menu has six entries: the follow item, a divider and four runs in running order. The
    // still is now listed because it is on Program. The label after the dot comes from the run and
    // not from the cue, which is why a sound cue reads "Video" here.
    const auto menu = targetMenu(&show, state, musicRun.id);
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].text, "Follow Program");
    EXPECT_TRUE(menu[1].divider);
    EXPECT_EQ(menu[2].text, "✓ Walk-in · Video");
    EXPECT_EQ(menu[4].text, "Logo · Image");
    EXPECT_EQ(menu[5].text, "Camera · Video");

    // Rows: deck over seek, timer over seek.
    auto deckRun = runOf("Deck", deck.id, true);
    auto clockRun = runOf("Clock", clock.id, true);
    state.activeDeckCueID = deck.id;
    state.timer = TimerState{};
    state.timer->cueID = clock.id;
    EXPECT_EQ(transportRow(&show, state, deckRun), TransportRow::deck);
    EXPECT_EQ(transportRow(&show, state, clockRun), TransportRow::timer);
    EXPECT_EQ(transportRow(&show, state, runOf("Film", UUID::random(), true)), TransportRow::seekable);
}

TEST(ProgramTransport, ChoiceClearsOnlyWhenItsRunEnds) {
    EngineState state;
    auto a = runOf("A");
    auto b = runOf("B");
    state.running = {a, b};
    // This snapshot stays as it is while the state changes below, in the role of the ids seen at
    // the previous publish.
    const auto before = runIDs(state);
    EXPECT_EQ(keptChoice(b.id, before, state), b.id);
    state.running = {a, b, runOf("C")};
    EXPECT_EQ(keptChoice(b.id, before, state), b.id);
    state.running = {a};
    // The choice is dropped because its run was in the snapshot and is missing now. A run that was
    // merely added, like C above, leaves it alone.
    EXPECT_EQ(keptChoice(b.id, before, state), std::nullopt);
    // Unchanged ids keep even a choice they don't hold.
    EXPECT_EQ(keptChoice(b.id, runIDs(state), state), b.id);
}

TEST(ProgramTransport, SlidesSliderAndSteps) {
    EngineState state;
    EXPECT_FALSE(previousSlideEnabled(state));
    // With no active slide, going forward is allowed and going back is not.
    EXPECT_TRUE(nextSlideEnabled(state));
    state.activeSlide = 0;
    EXPECT_FALSE(previousSlideEnabled(state));
    state.activeSlide = 4;
    EXPECT_TRUE(previousSlideEnabled(state));
    // The active slide counts from zero, so 4 is the last of 5 slides and has no next one, while
    // with 6 slides there is one more.
    state.confidence.slideCount = 5;
    EXPECT_FALSE(nextSlideEnabled(state));
    state.confidence.slideCount = 6;
    EXPECT_TRUE(nextSlideEnabled(state));

    auto run = runOf("Film", UUID::random(), true);
    run.elapsed = 62.7;
    EXPECT_EQ(transportTime(run), "1:02");
    EXPECT_FALSE(hasPositionSlider(run));
    // A slider needs a finite duration above zero. An infinite or absurdly long one still shows up
    // in the text, as dashes, while zero and NaN are treated as no duration and leave the elapsed
    // time alone.
    for (const auto& [duration, slider, text] : std::vector<std::tuple<double, bool, QString>>{
             {205, true, "1:02 / 3:25"}, {0, false, "1:02"}, {infinite, false, "1:02 / --:--"}, {notANumber, false, "1:02"},
             {1e300, false, "1:02 / --:--"}}) {
        run.duration = duration;
        EXPECT_EQ(hasPositionSlider(run), slider) << duration;
        EXPECT_EQ(transportTime(run), text) << duration;
    }
    // Ten hours map onto the whole integer scale.
    EXPECT_EQ(sliderValue(36000, 36000), sliderSteps);
    // Positions before the start and NaN both land at the left end, so a converted value stays on
    // the scale.
    EXPECT_EQ(sliderValue(-5, 100), 0);
    EXPECT_EQ(sliderValue(notANumber, 100), 0);
    EXPECT_EQ(sliderValue(50, 100), sliderSteps / 2);
    // The way back from slider to seconds: a quarter of the scale in a run of 200 seconds is 50.
    EXPECT_DOUBLE_EQ(sliderSeconds(sliderSteps / 4, 200), 50);

    struct Step {
        double elapsed, duration;
        int direction;
        std::optional<double> to;
    };
    // A step is one second in the given direction, held inside the run: 0.5 goes back to 0 and
    // 59.5 goes ahead to 60. Direction 0, a NaN position or an infinite duration gives no
    // position, so no seek follows.
    for (const Step& c : {Step{0.5, 60, -1, 0.0}, Step{59.5, 60, 1, 60.0}, Step{10, 60, 1, 11.0}, Step{10, 60, 0, {}},
                          Step{notANumber, 60, 1, {}}, Step{10, infinite, 1, {}}}) {
        EXPECT_EQ(steppedPosition(c.elapsed, c.duration, c.direction), c.to) << c.elapsed;
    }
}

// Each part of the rail is handed a publish only when something it reads changed.
TEST(RailLogic, APublishReachesOnlyThePartsThatReadWhatChanged) {
    EngineState before;
    RunningCue run;
    run.id = UUID::random();
    run.cueID = UUID::random();
    run.elapsed = 1;
    before.running = {run};
    using Part = RailPart;
    struct Case {
        const char* change;
        std::function<void(EngineState&)> apply;
        // The exact set of parts, not a minimum: a part left out of it must report no change. A
        // part that starts to read another field needs its rows here extended.
        std::set<Part> reached;
    };
    const std::vector<Case> cases{
        {"nothing", [](EngineState&) {}, {}},
        {"a note in the history", [](EngineState& s) { s.history.resize(1); }, {}},
        {"a run moves on", [](EngineState& s) { s.running[0].elapsed = 2; }, {Part::pictures, Part::running}},
        {"a run pauses",
         [](EngineState& s) { s.running[0].isPaused = true; },
         {Part::pictures, Part::running, Part::controls}},
        {"a timer ticks",
         [](EngineState& s) { s.timer = QRVNLiveModel::TimerState(); },
         {Part::pictures, Part::timer}},
        {"a stage message",
         [](EngineState& s) { s.stageMessage = "Wrap up"; },
         {Part::pictures, Part::messages}},
        {"the house level", [](EngineState& s) { s.masterLevel = 0.5; }, {Part::pictures, Part::sound}},
        {"follows held", [](EngineState& s) { s.isHeld = true; }, {Part::pictures, Part::controls}},
        {"the Next cue", [](EngineState& s) { s.nextCueID = UUID::random(); }, {Part::pictures}},
        {"the stage picture",
         [](EngineState& s) { s.confidence.stageMessage = "Wrap up"; },
         {Part::pictures}},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh copy, so a row changes just what its own function touches.
        EngineState after = before;
        c.apply(after);
        // The parts are listed by hand, so a new one goes unchecked until it is added here.
        for (const Part part :
             {Part::pictures, Part::timer, Part::controls, Part::running, Part::sound, Part::messages}) {
            EXPECT_EQ(readsChanged(part, before, after), c.reached.count(part) > 0)
                << c.change << ", part " << int(part);
        }
    }
}
