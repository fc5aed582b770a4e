// The inspector's rules without widgets: tabs, the one commit path, the committing field's states,
// the number and time fields' texts, the level slider's states, the flow layout's arithmetic and
// the editors' commit rules, against a real show in the app model.

#include "Inspector/InspectorFixture.hpp"

#include "QRVNLive/Inspector/CommitTextState.hpp"
#include "QRVNLive/Inspector/CountdownLookEditor.hpp"
#include "QRVNLive/Inspector/FieldText.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/LevelDrag.hpp"
#include "QRVNLive/Inspector/MediaRules.hpp"
#include "QRVNLive/Inspector/PlaylistRules.hpp"
#include "QRVNLive/Model/LiveVolume.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNTestSupport/ScopedTimeZone.hpp"

using namespace InspectorTesting;
using QRVNLive::CommitTextState;
using QRVNLive::FieldReading;
using QRVNLive::InspectorTab;
using QRVNLiveModel::PlaylistCue;

namespace {

constexpr auto V = CueKind::Case::video;

// MARK: tabs

TEST(InspectorTabsTest, RawValuesNameTabsExactly) {
    for (InspectorTab tab : QRVNLive::InspectorTabs::allCases) {
        EXPECT_EQ(QRVNLive::InspectorTabs::fromRaw(QRVNLive::InspectorTabs::rawValue(tab)), tab);
    }
    // The match is exact: another case, a leading space, an empty text and an unknown word all
    // give no tab.
    for (const char* raw : {"Main", "", " main", "inspector"}) {
        EXPECT_EQ(QRVNLive::InspectorTabs::fromRaw(raw), std::nullopt) << raw;
    }
}

// The list of tabs depends on the cue's kind, and so does the title of the main tab. Only the
// position tab differs between the two lists here.
TEST(InspectorTabsTest, PictureCuesAloneHavePositionAndShowTheirKindEditorOtherwise) {
    const CueKind videoKind = CueKind::video(VideoCue());
    const CueKind soundKind = CueKind::audio(AudioCue());
    using T = InspectorTab;
    EXPECT_EQ(QRVNLive::InspectorTabs::tabsFor(videoKind), (std::vector<T>{T::main, T::position, T::outputs, T::timing, T::notes}));
    EXPECT_EQ(QRVNLive::InspectorTabs::tabsFor(soundKind), (std::vector<T>{T::main, T::outputs, T::timing, T::notes}));
    EXPECT_EQ(QRVNLive::InspectorTabs::tabTitle(T::main, soundKind), "Audio");
    EXPECT_EQ(QRVNLive::InspectorTabs::tabTitle(T::main, CueKind::graphic(GraphicCue())), "Lower third");
    // A selected tab that the cue lacks falls back to main, so going from a video to a sound with
    // position selected still shows an editor.
    EXPECT_EQ(QRVNLive::InspectorTabs::shownTab(T::position, soundKind), T::main);
    EXPECT_EQ(QRVNLive::InspectorTabs::shownTab(T::position, videoKind), T::position);
}

// MARK: the commit path

TEST_F(InspectorTest, TheHeaderCountsCuesOverEverySection) {
    openShow();
    // Three cues stand in the first section and walkIn opens the second, so its number is 3 + 1 =
    // 4. The count does not start again per section, and the name is shown in capitals.
    EXPECT_EQ(QRVNLive::inspectorTitle(*model->currentShow(), stored(walkIn.id)), "4 \u00B7 WALK-IN LOOP");
}

// CueCommit applies the change to the stored cue and sends an edit only if the result differs. The
// return value tells whether one was sent, and the length of the undo stack confirms it.
TEST_F(InspectorTest, AChangeIsSentOnceAndOnlyWhenTheCueDiffers) {
    openShow();
    const auto before = undoSteps();
    EXPECT_TRUE(QRVNLive::CueCommit::payload<V>(*model, video.id, [](VideoCue& p) { p.fadeIn = 2; }));
    EXPECT_EQ(undoSteps(), before + 1);
    // A marker text: if the second, identical change sent anything that reports to the status
    // line, this text would be replaced.
    model->setStatus("untouched");
    EXPECT_FALSE(QRVNLive::CueCommit::payload<V>(*model, video.id, [](VideoCue& p) { p.fadeIn = 2; }));
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(model->status(), "untouched");
    // A payload of another kind than the stored one changes nothing.
    EXPECT_FALSE(QRVNLive::CueCommit::payload<CueKind::Case::audio>(*model, video.id, [](AudioCue& p) { p.fadeIn = 3; }));
    EXPECT_FALSE(QRVNLive::CueCommit::change(*model, UUID::random(), [](Cue& c) { c.name = "Gone"; }));
}

TEST_F(InspectorTest, AKindEditKeepsWhatAnotherWriterChangedMeanwhile) {
    openShow();
    // This is a copy, standing for what an editor drew before somebody else changed the cue. It is
    // out of date once the edit below has run.
    const Cue drawn = stored(video.id);
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue renamed = drawn;
        renamed.name = "Renamed in the run of show";
        renamed.preWait = 4;
        return renamed;
    }())));
    // Only the payload comes from the old copy. updateKind puts it into the cue as stored now;
    // writing back the whole of drawn would return the name and preWait to their earlier values.
    auto kind = drawn.kind;
    kind.get<V>()->fadeOut = 3;
    EXPECT_TRUE(QRVNLive::CueCommit::updateKind(*model, video.id, kind));
    EXPECT_EQ(stored(video.id).name, "Renamed in the run of show");
    EXPECT_EQ(stored(video.id).preWait, 4);
    EXPECT_EQ(storedPayload<V>(video.id).fadeOut, 3);
}

TEST_F(InspectorTest, KeepOnScreenOffRemovesTheFieldAndShowModeRefuses) {
    openShow();
    const auto before = undoSteps();
    // Switching on stores true, switching off stores no value instead of false. Both count as
    // changes, hence the two undo steps.
    EXPECT_TRUE(QRVNLive::CueCommit::setKeepOnScreen(*model, image.id, true));
    EXPECT_EQ(stored(image.id).keepOnScreen, std::optional<bool>(true));
    EXPECT_TRUE(QRVNLive::CueCommit::setKeepOnScreen(*model, image.id, false));
    EXPECT_EQ(stored(image.id).keepOnScreen, std::nullopt);
    EXPECT_EQ(undoSteps(), before + 2);
    // With the show locked the commit returns false, leaves the cue as it was and explains itself
    // in the status line.
    model->setLocked(true);
    EXPECT_FALSE(QRVNLive::CueCommit::setKeepOnScreen(*model, image.id, true));
    EXPECT_EQ(stored(image.id).keepOnScreen, std::nullopt);
    EXPECT_EQ(model->status(), "Show Mode is on. Return to Edit to make changes.");
}

// MARK: the committing field

struct FieldProbe {
    // Holds every text the field handed over, in order. The callback returns nullopt, which means
    // the text was accepted, and it captures this, so a probe must be declared before the field
    // that uses it and outlive it.
    std::vector<QString> commits;
    CommitTextState::Commit commit() {
        return [this](const QString& text) -> std::optional<QString> {
            commits.push_back(text);
            return std::nullopt;
        };
    }
};

TEST_F(InspectorTest, ATypedValueIsCommittedOnceWhicheverWayEditingEnds) {
    // Editing can end through several events in a row, for example Return and then the loss of
    // focus. Each row plays one such sequence and expects a single commit, because after the first
    // one the draft no longer counts as new.
    const struct {
        const char* name;
        std::function<void(CommitTextState&)> end;
        std::vector<QString> commits;
    } cases[] = {
        {"focus lost", [](CommitTextState& s) { s.focusOut(); }, {"Intro"}},
        {"Return", [](CommitTextState& s) { s.finish(); }, {"Intro"}},
        {"outside click, then focus lost", [](CommitTextState& s) { s.finish(); s.focusOut(); }, {"Intro"}},
        {"Return, Tab and an outside click", [](CommitTextState& s) { s.finish(); s.focusIn(); s.focusOut(); s.finish(); }, {"Intro"}},
    };
    for (const auto& c : cases) {
        FieldProbe probe;
        CommitTextState state(*model, "Walk in", probe.commit());
        state.focusIn();
        state.edit("Intro");
        c.end(state);
        EXPECT_EQ(probe.commits, c.commits) << c.name;
        // Nothing may stay registered with the model after the commit, or the next engine command
        // would run the same edit again.
        EXPECT_FALSE(model->hasPendingEdit()) << c.name;
    }
}

// Whether to commit is decided by comparing the draft with the stored text, not by the key that
// was pressed.
TEST_F(InspectorTest, ReturnWithTheTextUnchangedCommitsNothingButClearingDoes) {
    FieldProbe probe;
    CommitTextState state(*model, "Walk in", probe.commit());
    state.focusIn();
    state.finish();
    EXPECT_TRUE(probe.commits.empty());
    EXPECT_FALSE(state.isFocused());
    state.focusIn();
    // An empty draft is a value like any other: it differs from "Walk in", so it is handed over.
    state.edit("");
    state.finish();
    EXPECT_EQ(probe.commits, std::vector<QString>{""});
}

TEST_F(InspectorTest, AnOutsideChangeWhileTypingKeepsTheDraft) {
    FieldProbe probe;
    CommitTextState state(*model, "A", probe.commit());
    state.focusIn();
    state.edit("B");
    // The stored text moves to "C" while the typed "B" stays in the field. At the end "B" is
    // compared with "C", not with the "A" that editing began from, and is therefore committed.
    state.setText("C");
    EXPECT_EQ(state.draft(), "B");
    EXPECT_EQ(state.committed(), "C");
    state.finish();
    EXPECT_EQ(probe.commits, std::vector<QString>{"B"});

    FieldProbe same;
    CommitTextState other(*model, "A", same.commit());
    other.focusIn();
    other.edit("C");
    // Here the other writer stores just what was typed, so at the end there is no difference left
    // to commit.
    other.setText("C");
    other.finish();
    EXPECT_TRUE(same.commits.empty()) << "the draft equals the new stored text";
}

// A field that has focus but was not typed in shows a value stored from elsewhere, and its focus
// leaving hands nothing back: the untouched old text never undoes the other writer's change.
TEST_F(InspectorTest, AnOutsideChangeBeforeAnyTypingShowsAndStays) {
    FieldProbe probe;
    CommitTextState state(*model, "A", probe.commit());
    state.focusIn();
    // Focus alone does not protect the old text: as nothing was typed, the draft follows the new
    // stored value.
    state.setText("C");
    EXPECT_EQ(state.draft(), "C");
    state.focusOut();
    EXPECT_TRUE(probe.commits.empty());
    state.focusIn();
    state.setText("D");
    state.edit("DE"); // typing after it goes on from the new text
    state.finish();
    EXPECT_EQ(probe.commits, std::vector<QString>{"DE"});
}

// Typing registers a pending edit with the model, and perform runs it before the command. So a
// value still being typed is in the show when GO takes effect, without the field losing focus.
TEST_F(InspectorTest, ThePendingEditRunsBeforeAnEngineCommandAndTheFieldKeepsEditing) {
    openShow();
    FieldProbe probe;
    CommitTextState state(*model, "Walk in", probe.commit());
    state.focusIn();
    state.edit("Intro");
    ASSERT_TRUE(model->hasPendingEdit());
    model->perform(EngineCommand{EngineCommand::Go{}});
    EXPECT_EQ(probe.commits, std::vector<QString>{"Intro"});
    EXPECT_TRUE(state.isFocused());
    EXPECT_EQ(state.draft(), "Intro");
    // The field remembers that "Intro" was handed over, although no setText confirmed it, so
    // finishing adds no second commit.
    state.finish();
    EXPECT_EQ(probe.commits.size(), 1u) << "the value was already handed over";
}

TEST_F(InspectorTest, ADraftBackAtTheStoredTextWithdrawsItsPendingEdit) {
    FieldProbe probe;
    CommitTextState state(*model, "Walk in", probe.commit());
    state.focusIn();
    state.edit("Walk");
    EXPECT_TRUE(model->hasPendingEdit());
    // Typing back to the stored text leaves nothing to save, so the registration is taken back at
    // once, not only when editing ends. Running the pending edit afterwards calls no commit.
    state.edit("Walk in");
    EXPECT_FALSE(model->hasPendingEdit());
    model->runPendingEdit();
    EXPECT_TRUE(probe.commits.empty());
}

TEST_F(InspectorTest, AFieldThatGoesAwayTakesItsDraftWithIt) {
    FieldProbe probe;
    {
        // The inner scope destroys the field while its draft is unsaved. Its pending edit must go
        // with it, because the model would otherwise call into a destroyed field, or store a draft
        // after the inspector has moved to another cue.
        CommitTextState state(*model, "Walk in", probe.commit());
        state.focusIn();
        state.edit("Draft of another cue");
    }
    EXPECT_FALSE(model->hasPendingEdit());
}

TEST_F(InspectorTest, TextThatDoesNotReadWarnsInTheStatusLineAndIsNotOfferedAgain) {
    int refusals = 0;
    // A returned text is the refusal: the field keeps the draft, marks itself as warning and puts
    // the text in the status line. The counter shows how often the field offered its draft.
    CommitTextState state(*model, "10", [&](const QString& text) -> std::optional<QString> {
        ++refusals;
        return QRVNLive::SecondsText::read(text).refusal;
    });
    state.focusIn();
    state.edit("ten");
    state.finish();
    EXPECT_TRUE(state.isWarning());
    EXPECT_EQ(state.draft(), "ten");
    EXPECT_EQ(model->status(), QRVNLive::SecondsText::notATime.toStdString());
    // Focusing and finishing again without typing must not repeat the refusal, so the counter
    // stays at 1.
    state.focusIn();
    state.finish();
    EXPECT_EQ(refusals, 1);
}

// A crossfade typed and left pending, a change by another writer, then GO: the pending edit
// applies to the payload as stored then, so the other change stays.
TEST_F(InspectorTest, APendingEditAfterAnotherWriterKeepsTheirChange) {
    openShow();
    // The callback reads the text when it is run, and CueCommit::payload hands it the payload
    // stored at that moment. Capturing a VideoCue here instead would write back an old level
    // together with the new fade.
    CommitTextState state(*model, "0", [&](const QString& text) -> std::optional<QString> {
        const auto reading = QRVNLive::SecondsText::read(text);
        QRVNLive::CueCommit::payload<V>(*model, video.id, [&](VideoCue& p) { p.fadeIn = QRVNLive::EditorRules::fade(reading.value); });
        return std::nullopt;
    });
    state.focusIn();
    state.edit("2.5");
    // The other writer changes the level while "2.5" is still pending, so the two edits touch
    // different fields of one payload.
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue changed = stored(video.id);
        changed.kind.get<V>()->level = 0.4;
        return changed;
    }())));
    model->perform(EngineCommand{EngineCommand::Go{}});
    EXPECT_EQ(storedPayload<V>(video.id).fadeIn, 2.5);
    EXPECT_EQ(storedPayload<V>(video.id).level, 0.4);
}

// MARK: number and time texts

TEST(SecondsTextTest, ShowsWholeSecondsMinutesAndTenths) {
    // Whole seconds below a minute stand alone; a fraction or a full minute brings in the colon
    // form. Rounding to tenths comes before the split into minutes: 59.97 becomes 60.0 and shows
    // "1:00", not "0:60". 12.04 rounds to 12.0 and drops its tenth but keeps the colon form,
    // "0:12". The negative sign is U+2212, not a hyphen.
    const struct {
        std::optional<double> seconds;
        const char* text;
    } cases[] = {
        {std::nullopt, ""}, {0, "0"},        {10, "10"},        {59, "59"},       {60, "1:00"},
        {59.5, "0:59.5"},   {1.5, "0:01.5"}, {12.5, "0:12.5"},  {12.04, "0:12"},  {72, "1:12"},
        {90.25, "1:30.3"},  {3600, "1:00:00"}, {12.97, "0:13"}, {59.97, "1:00"},  {-1.5, "\u22120:01.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QRVNLive::SecondsText::format(c.seconds), QString::fromUtf8(c.text)) << c.text;
    }
    // The unit follows the shape of the text, that is whether it has a colon, and empty text has
    // no unit.
    EXPECT_EQ(QRVNLive::SecondsText::unit("90"), "sec");
    EXPECT_EQ(QRVNLive::SecondsText::unit("1:30"), "min:sec");
    EXPECT_EQ(QRVNLive::SecondsText::unit(""), "");
}

TEST(SecondsTextTest, ReadsTimesAndRefusesEverythingElse) {
    using K = FieldReading<double>::Kind;
    // Parts are weighted by 60 and added up, and a part above 59 is allowed: "1:75" is 60 + 75 =
    // 135, and "1:02:03" is 3600 + 120 + 3 = 3723. Spaces and tabs around the text are dropped,
    // but a line break is refused. Forms a general number parser may accept, such as "inf" and
    // "0x10", are refused too, as is "1e999", which is too large for a double.
    const struct {
        const char* typed;
        K kind;
        double value;
    } cases[] = {
        {"10", K::value, 10},     {"1:12", K::value, 72},   {"1:02:03", K::value, 3723}, {" 45 ", K::value, 45},
        {"\t45", K::value, 45},   {"1.5", K::value, 1.5},   {"12.97", K::value, 12.97},  {"1:75", K::value, 135},
        {"", K::empty, 0},        {"   ", K::empty, 0},     {"abc", K::refused, 0},      {"1:2:3:4", K::refused, 0},
        {"inf", K::refused, 0},   {"nan", K::refused, 0},   {"1e999", K::refused, 0},    {"0x10", K::refused, 0},
        {"45\n", K::refused, 0},
    };
    for (const auto& c : cases) {
        const auto reading = QRVNLive::SecondsText::read(QString::fromUtf8(c.typed));
        EXPECT_EQ(reading.kind, c.kind) << c.typed;
        // The number means something only for a reading of kind value, so it is not compared for
        // the empty and refused rows.
        if (c.kind == K::value) {
            EXPECT_DOUBLE_EQ(reading.value, c.value) << c.typed;
        }
        if (c.kind == K::refused) {
            EXPECT_EQ(reading.refusal, QRVNLive::SecondsText::notATime) << c.typed;
        }
    }
}

TEST(WholeNumberTextTest, ReadsClampsAndRefuses) {
    using K = FieldReading<std::int64_t>::Kind;
    const QRVNLive::WholeRange range{0, 59};
    // A whole number outside the range is moved to the nearer end, not refused, so "75" reads as
    // 59. This holds even for digits that do not fit into 64 bits: the twenty-digit texts end at
    // 59 or, with a minus sign, at 0.
    const struct {
        const char* typed;
        K kind;
        std::int64_t value;
    } cases[] = {
        {"7", K::value, 7},   {"75", K::value, 59},  {"-3", K::value, 0},   {"+5", K::value, 5},
        {" 12 ", K::value, 12}, {"", K::empty, 0},   {"7.5", K::refused, 0}, {"0x10", K::refused, 0},
        {"-", K::refused, 0}, {"inf", K::refused, 0}, {"12345678901234567890", K::value, 59},
        {"-12345678901234567890", K::value, 0},
    };
    for (const auto& c : cases) {
        const auto reading = QRVNLive::WholeNumberText::read(QString::fromUtf8(c.typed), range);
        EXPECT_EQ(reading.kind, c.kind) << c.typed;
        // Compared for every kind here, so empty and refused readings must carry 0.
        EXPECT_EQ(reading.value, c.value) << c.typed;
        if (c.kind == K::refused) {
            EXPECT_EQ(reading.refusal, "Type a whole number from 0 to 59.") << c.typed;
        }
    }
    // The second argument is the least number of digits: short numbers get leading zeros, and
    // longer ones are not cut.
    EXPECT_EQ(QRVNLive::WholeNumberText::format(7, 2), "07");
    EXPECT_EQ(QRVNLive::WholeNumberText::format(7, 0), "7");
    EXPECT_EQ(QRVNLive::WholeNumberText::format(123, 2), "123");
    // Stepping stops at the ends of the range and does not wrap from 59 to 0.
    EXPECT_EQ(QRVNLive::WholeNumberText::step(59, 1, range), 59);
    EXPECT_EQ(QRVNLive::WholeNumberText::step(0, -1, range), 0);
    EXPECT_EQ(QRVNLive::WholeNumberText::step(58, 1, range), 59);
}

TEST(TimeFieldsTest, DurationsAndClockTimesSplitAndJoin) {
    // The length is rounded to whole seconds before it is split: 125.6 becomes 126, which is 2 min
    // 6 s. Replacing one part keeps the other, so five minutes give 300 + 6 = 306 and 59 seconds
    // give 120 + 59 = 179. A negative length has 0 minutes.
    const auto parts = QRVNLive::DurationParts::of(125.6);
    EXPECT_EQ(parts.minutes, 2);
    EXPECT_EQ(parts.seconds, 6);
    EXPECT_EQ(parts.withMinutes(5), 306);
    EXPECT_EQ(parts.withSeconds(59), 179);
    EXPECT_EQ(QRVNLive::DurationParts::of(-4).minutes, 0);

    // Input is the minute of the day. Hour 0 and hour 12 both show as 12 and differ only in the
    // afternoon flag, and 1440 wraps round to midnight.
    const struct {
        std::int64_t minute;
        std::int64_t hour12;
        std::int64_t minuteOfHour;
        bool afternoon;
    } clocks[] = {{0, 12, 0, false}, {720, 12, 0, true}, {1439, 11, 59, true}, {1440, 12, 0, false}, {570, 9, 30, false}};
    for (const auto& c : clocks) {
        const auto clock = QRVNLive::ClockParts::of(c.minute);
        EXPECT_EQ(clock.hour12, c.hour12) << c.minute;
        EXPECT_EQ(clock.minute, c.minuteOfHour) << c.minute;
        EXPECT_EQ(clock.afternoon, c.afternoon) << c.minute;
    }
    // Switching to the afternoon adds 720 minutes: 570 + 720 = 1290, which is 21:30. Choosing 12
    // keeps the half of the day, so 12:15 stays 735 and 0:15 stays 15; adding 12 hours without
    // treating 12 as 0 would get these wrong.
    EXPECT_EQ(QRVNLive::ClockParts::of(570).withAfternoon(true), 1290);
    EXPECT_EQ(QRVNLive::ClockParts::of(735).withHour12(12), 735);
    EXPECT_EQ(QRVNLive::ClockParts::of(15).withHour12(12), 15);
    EXPECT_EQ(QRVNLive::ClockParts::of(570).withAfternoon(false), 570);
}

TEST(TimeFieldsTest, TheDayHintFollowsTheTwoHourWindow) {
    QRVNSupport::VirtualTime time;
    // The calendar is an hour ahead of UTC, so 10:00 local is 09:00 on the wall clock and the hint
    // has to go through the calendar.
    const QRVNSupport::FixedOffsetCalendar calendar(std::chrono::hours(1));
    // 10:00 local time on some day.
    const auto day = calendar.moment(std::chrono::year_month_day(std::chrono::year(2026), std::chrono::month(12), std::chrono::day(13)),
                                     std::chrono::hours(10));
    ASSERT_TRUE(day.has_value());
    time.setWallTime(*day);
    // It is 10:00. A target up to just under two hours ago still counts as today, such as 9:00 and
    // 8:01, while 7:00 is taken to mean tomorrow. A time later in the day is today.
    EXPECT_EQ(QRVNLive::dayHint(9 * 60, time.wallClock(), calendar), "today");
    EXPECT_EQ(QRVNLive::dayHint(8 * 60 + 1, time.wallClock(), calendar), "today");
    EXPECT_EQ(QRVNLive::dayHint(7 * 60, time.wallClock(), calendar), "tomorrow");
    EXPECT_EQ(QRVNLive::dayHint(23 * 60, time.wallClock(), calendar), "today");
}

TEST(TimeFieldsTest, CountingToATimeStartsAtTheNextHourTheClocksShowOnTheDaysTheyChange) {
    using namespace std::chrono;
    // The zone is set before the system calendar is made and outlives it, so the result does not
    // depend on the zone of the machine.
    const QRVNTestSupport::ScopedTimeZone zone("Europe/Berlin");
    const QRVNSupport::SystemCalendar berlin;
    QRVNSupport::VirtualTime time;
    // Times are given in UTC and targets in local minutes of the day. On 29 March, 01:30 UTC is
    // after the change and reads 03:30, so the target is 4:00, or 240. On 25 October, 18:00 UTC is
    // exactly 19:00, and a full hour moves on to the next, 20:00. On the same day 22:40 UTC is
    // 23:40, which leads to midnight, 0.
    const struct {
        sys_days day;
        minutes utc;
        std::int64_t target;
    } cases[] = {
        // 29 March 2026: 02:00 CET becomes 03:00 CEST; 25 October 2026: 03:00 CEST becomes 02:00 CET.
        {sys_days(year{2026} / March / 29), hours(8) + minutes(15), 11 * 60},
        {sys_days(year{2026} / March / 29), hours(1) + minutes(30), 4 * 60},
        {sys_days(year{2026} / October / 25), hours(18), 20 * 60},
        {sys_days(year{2026} / October / 25), hours(22) + minutes(40), 0},
    };
    for (const auto& c : cases) {
        time.setWallTime(QRVNSupport::WallTime(c.day) + c.utc);
        EXPECT_EQ(QRVNLive::TimerRules::nextWholeHour(time.wallClock(), berlin), c.target) << c.utc.count();
    }
}

// MARK: level slider

TEST(LevelDragTest, ADragReportsEachStepAndCommitsOnceAtRelease) {
    std::vector<double> live;
    std::vector<double> commits;
    // The first callback gets every step of the drag and the second only the final value. Only
    // moves made by the user reach them; setValue is the owner's way in and calls neither, or the
    // owner would be told of its own changes.
    QRVNLive::LevelDrag drag(0.5, [&](double v) { live.push_back(v); }, [&](double v) { commits.push_back(v); });
    drag.setValue(0.5);
    EXPECT_TRUE(live.empty()) << "a stored value is not reported";
    drag.press();
    drag.move(0.6);
    drag.move(0.7);
    drag.setValue(0.65); // the owner stored a live value
    EXPECT_EQ(drag.draft(), 0.65);
    drag.move(0.8);
    drag.release();
    EXPECT_EQ(live, (std::vector<double>{0.6, 0.7, 0.8}));
    EXPECT_EQ(commits, std::vector<double>{0.8});
    // Without a new press or step there is nothing to commit, so a second release is silent.
    drag.release();
    EXPECT_EQ(commits.size(), 1u);

    std::vector<double> quiet;
    // The live callback may be empty, for a level that needs no preview. The drag then only
    // commits.
    QRVNLive::LevelDrag noLive(0.2, {}, [&](double v) { quiet.push_back(v); });
    noLive.press();
    noLive.move(0.3);
    noLive.release();
    EXPECT_EQ(quiet, std::vector<double>{0.3});
}

TEST(LevelDragTest, KeysStepByPercentsAndCommitOncePerRelease) {
    std::vector<double> commits;
    QRVNLive::LevelDrag drag(0.5, {}, [&](double v) { commits.push_back(v); });
    // One key step is one percent. Two steps held down give 0.5 + 0.02 = 0.52 and one commit at
    // the release. The next ten give 0.62, and the extra release after it adds nothing.
    drag.stepKey(1);
    drag.stepKey(1);
    drag.releaseKey();
    drag.stepKey(10);
    drag.releaseKey();
    drag.releaseKey();
    ASSERT_EQ(commits.size(), 2u);
    // Repeated steps of 0.01 are not exact in binary, so these are compared with a tolerance. The
    // value after the large step is cut to 1.0 and can be compared exactly.
    EXPECT_NEAR(commits[0], 0.52, 1e-12);
    EXPECT_NEAR(commits[1], 0.62, 1e-12);
    drag.stepKey(100);
    drag.releaseKey();
    EXPECT_EQ(commits.back(), 1.0);
    // Percents are rounded, not cut, and a half goes up: 0.5 percent shows as "1".
    EXPECT_EQ(QRVNLive::LevelDrag::percentText(0.756), "76");
    EXPECT_EQ(QRVNLive::LevelDrag::percentText(0.005), "1");
}

// MARK: flow layout

TEST(FlowArithmeticTest, WrapsWhenARowRunsOutAndKeepsAWideFirstChild) {
    using QRVNLive::FlowArithmetic::measure;
    using QRVNLive::FlowArithmetic::place;
    // The arguments after the sizes are the width, the gap between children and the gap between
    // rows. Three children need 50 + 10 + 50 + 10 + 50 = 170, which just fits, and the row is as
    // high as its tallest child.
    const std::vector<QSize> three{{50, 20}, {50, 30}, {50, 10}};
    EXPECT_EQ(measure(three, 170, 10, 16), QSize(170, 30));
    EXPECT_EQ(place(three, QRect(0, 0, 170, 100), 10, 16)[2], QRect(120, 0, 50, 10));
    // One pixel less moves the third child to a second row. The width is then that of the longer
    // row, 110, and the height is 30 + 16 + 10 = 56.
    EXPECT_EQ(measure(three, 169, 10, 16), QSize(110, 30 + 16 + 10));
    EXPECT_EQ(place(three, QRect(5, 5, 169, 100), 10, 16)[2], QRect(5, 5 + 30 + 16, 50, 10));
    EXPECT_EQ(measure({}, 100, 10, 16), QSize(0, 0));
    // A first child wider than the row stays in that row, with no empty row before it. measure
    // reports only the available 100, while place leaves the child its full 300.
    EXPECT_EQ(measure({{300, 40}}, 100, 10, 16), QSize(100, 40));
    EXPECT_EQ(place({{300, 40}}, QRect(0, 0, 100, 50), 10, 16)[0], QRect(0, 0, 300, 40));
    // Without a width there is nothing to wrap at, so all children share one row.
    EXPECT_EQ(measure(three, std::nullopt, 10, 16), QSize(170, 30));
}

// MARK: editors' rules

TEST_F(InspectorTest, TrimEntriesKeepTheRoomOfTheFile) {
    using QRVNLive::MediaRules::inPoint;
    using QRVNLive::MediaRules::outPoint;
    // The arguments are the typed point, the opposite point and the length of the file. At least
    // 0.1 s must remain between the two points, so an in point of 45 in a 30 s file becomes 29.9,
    // and with an out point of 20 an entry of 25 becomes 19.9. An in point does not go below 0,
    // even if an out point of 0.05 leaves less room.
    const std::optional<double> none;
    EXPECT_DOUBLE_EQ(inPoint(45, none, 30), 29.9);
    EXPECT_DOUBLE_EQ(inPoint(-3, none, 30), 0);
    EXPECT_DOUBLE_EQ(inPoint(none, none, 30), 0);
    EXPECT_DOUBLE_EQ(inPoint(25, 20, 30), 19.9);
    EXPECT_DOUBLE_EQ(inPoint(5, 0.05, 30), 0);
    // The out point is held at least 0.1 after the in point, so 5 becomes 10.1. An entry at, past
    // or within a hair of the end is stored as no value, meaning the end of the file.
    EXPECT_DOUBLE_EQ(*outPoint(5, 10, 30), 10.1);
    for (double end : {30.0, 31.0, 29.9995}) {
        EXPECT_EQ(outPoint(end, 10, 30), none) << end;
    }
    EXPECT_DOUBLE_EQ(*outPoint(29.5, 10, 30), 29.5);
    EXPECT_EQ(outPoint(none, 10, 30), none);
    // With the in point at 29.95, the earliest out point would be 30.05, past the end, so no value
    // is stored here either.
    EXPECT_EQ(outPoint(15, 29.95, 30), none);
    EXPECT_DOUBLE_EQ(*outPoint(1000, 0, none), 1000) << "a network source has no end";
}

TEST_F(InspectorTest, FadesLengthsAndDissolvesAreHeld) {
    using QRVNLive::EditorRules::fade;
    using QRVNLive::EditorRules::positiveLength;
    EXPECT_EQ(fade(-2), 0);
    EXPECT_EQ(fade(std::nullopt), 0);
    EXPECT_EQ(fade(1.5), 1.5);
    // positiveLength does not correct the entry as fade does: it returns the refusal text, or
    // nullopt if the length can be kept. An empty entry passes.
    EXPECT_EQ(positiveLength(0), QRVNLive::EditorRules::lengthRefusal);
    EXPECT_EQ(positiveLength(-3), QRVNLive::EditorRules::lengthRefusal);
    EXPECT_EQ(positiveLength(std::nullopt), std::nullopt);
    EXPECT_EQ(positiveLength(0.5), std::nullopt);
    // A dissolve is held between 0 and 10 seconds. An empty entry must stay empty and not become
    // 0, since it means that the cue uses the show's dissolve, which the placeholder displays.
    EXPECT_EQ(QRVNLive::SlidesRules::dissolve(12), 10);
    EXPECT_EQ(QRVNLive::SlidesRules::dissolve(-1), 0);
    EXPECT_EQ(QRVNLive::SlidesRules::dissolve(std::nullopt), std::nullopt);

    EXPECT_EQ(QRVNLive::SlidesRules::dissolvePlaceholder(nullptr), "Show: 0.15s");
    openShow();
    EXPECT_EQ(QRVNLive::SlidesRules::dissolvePlaceholder(&*model->currentShow()), "Show: 0.15s");
    // The changes below go into a copy, so the open show gets no edit from them.
    Show show = *model->currentShow();
    show.slideDissolve = 1;
    EXPECT_EQ(QRVNLive::SlidesRules::dissolvePlaceholder(&show), "Show: 1.0s");
    // The placeholder applies the same limit of 10 as an entry, so a larger value in the show does
    // not appear as such.
    show.slideDissolve = 25;
    EXPECT_EQ(QRVNLive::SlidesRules::dissolvePlaceholder(&show), "Show: 10.0s");
    EXPECT_EQ(QRVNLive::SlidesRules::positionText(show, SlidesCue(deckID, 0, std::nullopt)), "1 of 12");
    // A deck missing from the library counts no pages, and the stored page index is not used.
    EXPECT_EQ(QRVNLive::SlidesRules::positionText(show, SlidesCue(UUID::random(), 3, std::nullopt)), "1 of 0");
}

TEST_F(InspectorTest, TheClearMenuNamesItsTargetOrTheStoppedCue) {
    openShow();
    const Show& show = *model->currentShow();
    // A stopped cue takes precedence over the target: with an id set, the face names that cue. An
    // id the show does not have reads "removed cue", and so does any id when there is no show.
    EXPECT_EQ(QRVNLive::EditorRules::clearFace(&show, ClearCue(ClearTarget::everything, 0, std::nullopt)), "Everything");
    EXPECT_EQ(QRVNLive::EditorRules::clearFace(&show, ClearCue(ClearTarget::media, 0, std::nullopt)), "media");
    EXPECT_EQ(QRVNLive::EditorRules::clearFace(&show, ClearCue(ClearTarget::media, 0, walkIn.id)), "Stop \u00B7 Walk-in loop");
    EXPECT_EQ(QRVNLive::EditorRules::clearFace(&show, ClearCue(ClearTarget::media, 0, UUID::random())), "Stop \u00B7 removed cue");
    EXPECT_EQ(QRVNLive::EditorRules::clearFace(nullptr, ClearCue(ClearTarget::media, 0, walkIn.id)), "Stop \u00B7 removed cue");
    for (const Cue* cue : QRVNLive::EditorRules::stoppableCues(show, clear.id)) {
        EXPECT_NE(cue->kind.kind(), CueKind::Case::clear);
    }
    // Of the eleven cues in the show only the clear cue itself is left out, which gives ten.
    EXPECT_EQ(QRVNLive::EditorRules::stoppableCues(show, clear.id).size(), 10u);
}

TEST_F(InspectorTest, StoppingOneCueRenamesAClearOrStopCueInASecondEdit) {
    // Only a name that starts with "Clear" or "Stop", in just this case, is replaced by one built
    // from the stopped cue. Other names are taken as the operator's own and stay.
    const struct {
        const char* name;
        const char* renamed;
    } cases[] = {{"Clear slides", "Stop Walk-in loop"}, {"Stop it", "Stop Walk-in loop"},
                 {"Fade the band", "Fade the band"},    {"clear slides", "clear slides"}};
    openShow();
    for (const auto& c : cases) {
        // Puts the cue back before each row, because the previous row left a stopped cue in it.
        // The fade of 1 is there to show that stopOneCue keeps it. The undo steps are counted only
        // after this edit.
        ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
            Cue named = stored(clear.id);
            named.name = c.name;
            named.kind = CueKind::clear(ClearCue(ClearTarget::slides, 1, std::nullopt));
            return named;
        }())));
        const auto before = undoSteps();
        QRVNLive::ClearEditing::stopOneCue(*model, clear.id, c.name, walkIn.id);
        EXPECT_EQ(stored(clear.id).name, c.renamed) << c.name;
        EXPECT_EQ(storedPayload<CueKind::Case::clear>(clear.id).cueID, walkIn.id) << c.name;
        EXPECT_EQ(storedPayload<CueKind::Case::clear>(clear.id).fade, 1) << c.name;
        const bool renames = std::string(c.name) != c.renamed;
        // The payload is one edit and the new name a second, so a rename costs two undo steps and
        // the other rows one.
        EXPECT_EQ(undoSteps(), before + (renames ? 2u : 1u)) << c.name;
        if (renames) {
            model->undo();
            EXPECT_EQ(stored(clear.id).name, c.name) << "undo takes back the name first";
            EXPECT_EQ(storedPayload<CueKind::Case::clear>(clear.id).cueID, walkIn.id) << c.name;
        }
    }
}

TEST_F(InspectorTest, SongClashesAndGroupDriversAreFoundForTheTimingTab) {
    openShow();
    // The show has no single-song cue and no group, so the answers for the video cue are the empty
    // ones: no value and false.
    EXPECT_EQ(QRVNLive::EditorRules::songClash(*model->currentShow(), video.id), std::nullopt);
    EXPECT_FALSE(QRVNLive::EditorRules::drivesGroupStep(*model->currentShow(), video.id));
}

// MARK: timer

TEST_F(InspectorTest, CountingToATimeStartsAtTheNextWholeHour) {
    // The target is the first full hour strictly after now, as a minute of the day. 9:05 gives
    // 600, which is 10:00. At 0:00 sharp it is already 60, and 23:40 wraps to 0.
    const struct {
        int hour, minute;
        std::int64_t target;
    } cases[] = {{9, 5, 600}, {23, 40, 0}, {0, 0, 60}, {12, 59, 780}};
    for (const auto& c : cases) {
        setLocalTime(c.hour, c.minute);
        EXPECT_EQ(QRVNLive::TimerRules::nextWholeHour(model->wallClock(), model->calendar()), c.target) << c.hour << ":" << c.minute;
    }
    setLocalTime(23, 40);
    EXPECT_EQ(QRVNLive::dayHint(0, model->wallClock(), model->calendar()), "tomorrow");
    // Unlike a count to a clock time, the default countdown does not depend on the time passed in:
    // it is 600 even at 23:40.
    EXPECT_EQ(QRVNLive::TimerRules::defaultMode(TimerMode::Case::countdown, model->wallClock(), model->calendar()), TimerMode::countdown(600));
    // Spaces and line breaks around a title are dropped, and a title made of nothing else is
    // stored as no value.
    EXPECT_EQ(QRVNLive::TimerRules::title("  Back at  "), std::optional<std::string>("Back at"));
    EXPECT_EQ(QRVNLive::TimerRules::title(" \n "), std::nullopt);
}

// MARK: music

TEST(LiveVolumeTest, OneSendPerWindowAndTheHeldLevelAtItsEnd) {
    QRVNSupport::VirtualTime time;
    std::vector<std::pair<double, std::int64_t>> sent; // (seconds since start, percent)
    const auto start = time.clock().now();
    // The callback notes the virtual time at which each send happens, so a held level shows when
    // its window ended and not when it was asked for.
    QRVNLive::LiveVolume volume(time, [&](StreamApp, std::int64_t percent) {
        sent.emplace_back(std::chrono::duration<double>(time.clock().now() - start).count(), percent);
    });
    // A send opens a window of 0.1 s, and a level arriving inside it waits for the end. 50 goes
    // out at 0; 60, asked for at 0.05, goes at 0.1 and opens the next window. 70, asked for at
    // 0.12, therefore goes at 0.2, and 0.125, asked for at 0.25, goes at 0.3 as 13, since 12.5
    // rounds up. By 1.45 no window is open, so 100 leaves at once.
    volume.send(StreamApp::spotify, 0.5);
    time.advance(0.05);
    volume.send(StreamApp::spotify, 0.6); // 50 ms later: held to the end of the window
    time.advance(0.07);
    volume.send(StreamApp::spotify, 0.7); // 120 ms: inside the window the held level opened
    time.advance(0.1);
    time.advance(0.03);
    volume.send(StreamApp::spotify, 0.125); // a release inside the window
    time.advance(0.2);
    time.advance(1.0);
    volume.send(StreamApp::spotify, 1.0); // after a quiet spell: at once
    const std::vector<std::pair<double, std::int64_t>> expected{{0, 50}, {0.1, 60}, {0.2, 70}, {0.3, 13}, {1.45, 100}};
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(sent[i].first, expected[i].first, 1e-9) << i;
        EXPECT_EQ(sent[i].second, expected[i].second) << i;
    }
    // Levels below 0 are held at 0 percent.
    EXPECT_EQ(QRVNLive::LiveVolume::percent(1.0), 100);
    EXPECT_EQ(QRVNLive::LiveVolume::percent(-1), 0);
}

TEST_F(InspectorTest, ALiveLevelReachesTheApplicationOnlyWhileTheCuePlays) {
    openShow();
    // The engine has not reported the cue as running yet, so moving its slider must not change the
    // volume of whatever else the application plays.
    QRVNLive::MusicRules::sendLiveLevel(*model, spotifyList.id, StreamApp::spotify, 0.4);
    EXPECT_TRUE(music->sent.empty());
    run(spotifyList);
    QRVNLive::MusicRules::sendLiveLevel(*model, spotifyList.id, StreamApp::spotify, 0.4);
    ASSERT_EQ(music->sent.size(), 1u);
    EXPECT_EQ(music->sent[0], std::make_pair(StreamApp::spotify, std::int64_t{40}));
}

TEST(MusicRulesTest, OnlyPlaylistAndAlbumLinksAreTaken) {
    // Web links and URIs both become the URI form, without the query part and surrounding spaces.
    // Songs are refused because this cue plays lists, and a link to another host is refused even
    // if its path looks right.
    const struct {
        const char* typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"https://open.spotify.com/playlist/37i9dQZF1DX?si=abc", "spotify:playlist:37i9dQZF1DX"},
        {"  spotify:album:4aawyAB9vmqN3uQ7FjRGTy  ", "spotify:album:4aawyAB9vmqN3uQ7FjRGTy"},
        {"spotify:track:6rqhFgbbKwnb9MLmUQDhG6", std::nullopt},
        {"https://open.spotify.com/track/6rqhFgbbKwnb9MLmUQDhG6", std::nullopt},
        {"", std::nullopt},
        {"https://example.com/playlist/abc", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QRVNLive::MusicRules::playlistReference(c.typed), c.stored) << c.typed;
    }
}

// MARK: playlist

TEST_F(InspectorTest, ThePlaylistHeaderCountsEveryEntryAndAddsKnownLengths) {
    openShow();
    const Show& show = *model->currentShow();
    const auto& ids = storedPayload<CueKind::Case::playlist>(playlist.id).mediaIDs;
    // The entry without a library item is counted but adds no length: 180 + 45 = 225 seconds, or
    // 3:45. Without a show the count stays and the length is 0:00.
    EXPECT_EQ(QRVNLive::PlaylistRules::header(&show, ids), "Songs \u00B7 3 \u00B7 3:45");
    EXPECT_EQ(QRVNLive::PlaylistRules::header(&show, {}), "Songs \u00B7 0 \u00B7 0:00");
    EXPECT_EQ(QRVNLive::PlaylistRules::header(nullptr, ids), "Songs \u00B7 3 \u00B7 0:00");
    EXPECT_TRUE(QRVNLive::PlaylistRules::addable(&show, ids).empty()) << "both library sounds are in it";
    // Only sounds are offered, and only those not in the list yet, so the video, the image and the
    // deck of the library do not appear.
    ASSERT_EQ(QRVNLive::PlaylistRules::addable(&show, {shortSoundID}).size(), 1u);
    EXPECT_EQ(QRVNLive::PlaylistRules::addable(&show, {shortSoundID})[0]->id, longSoundID);
    // The crossfade is held between 0 and 20 seconds, and an empty entry means none.
    EXPECT_EQ(QRVNLive::PlaylistRules::crossfade(25), 20);
    EXPECT_EQ(QRVNLive::PlaylistRules::crossfade(-3), 0);
    EXPECT_EQ(QRVNLive::PlaylistRules::crossfade(std::nullopt), 0);
}

// A row action names both the row and the song expected there. The list may have changed since it
// was drawn, and the action is dropped unless the two still match.
TEST(PlaylistRulesTest, RowActionsActOnlyOnTheEntryTheOperatorSaw) {
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    PlaylistCue list({a, b, c}, false, false, 0, 0, 1, AudioBus::house);
    EXPECT_TRUE(QRVNLive::PlaylistRules::move(list, 1, b, -1));
    EXPECT_EQ(list.mediaIDs, (std::vector<UUID>{b, a, c}));
    EXPECT_FALSE(QRVNLive::PlaylistRules::move(list, 0, b, -1)) << "the first row has nowhere earlier to go";
    EXPECT_FALSE(QRVNLive::PlaylistRules::move(list, 2, c, 1));
    // After the move above, row 1 holds a. Removing by row alone would delete the wrong song, and
    // by id alone would ignore that the row has changed. A row past the end is refused as well.
    EXPECT_FALSE(QRVNLive::PlaylistRules::remove(list, 1, b)) << "row 1 now holds another song";
    EXPECT_FALSE(QRVNLive::PlaylistRules::remove(list, 5, b));
    EXPECT_TRUE(QRVNLive::PlaylistRules::remove(list, 1, a));
    EXPECT_EQ(list.mediaIDs, (std::vector<UUID>{b, c}));
}

// A crossfade typed, a song added by another edit, then GO: the crossfade lands on the playlist
// as stored then, so the added song stays.
TEST_F(InspectorTest, ATypedCrossfadeRunByGoKeepsASongAddedMeanwhile) {
    openShow();
    constexpr auto P = CueKind::Case::playlist;
    CommitTextState state(*model, "0", [&](const QString& text) -> std::optional<QString> {
        const auto reading = QRVNLive::SecondsText::read(text);
        // The limit is applied to the playlist handed in at commit time, so only the crossfade
        // field is written and the song list stays as stored.
        QRVNLive::CueCommit::payload<P>(*model, playlist.id, [&](PlaylistCue& p) {
            p.crossfade = QRVNLive::PlaylistRules::crossfade(reading.value);
        });
        return std::nullopt;
    });
    state.focusIn();
    state.edit("4");
    const UUID added = UUID::random();
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue changed = stored(playlist.id);
        changed.kind.get<P>()->mediaIDs.push_back(added);
        return changed;
    }())));
    model->perform(EngineCommand{EngineCommand::Go{}});
    EXPECT_EQ(storedPayload<P>(playlist.id).crossfade, 4);
    EXPECT_EQ(storedPayload<P>(playlist.id).mediaIDs.back(), added);
    EXPECT_EQ(storedPayload<P>(playlist.id).mediaIDs.size(), 4u);
}

// MARK: countdown look

TEST(CountdownLookRulesTest, MenusOfferVideosAndImagesAsBackgroundsAndImagesAloneAsLogos) {
    namespace R = QRVNLive::CountdownLookRules;
    using Entry = R::MenuEntry;
    const UUID videoID = UUID::random(), imageID = UUID::random(), soundID = UUID::random(), deckID = UUID::random();
    Show soundAndDecks = ShowTemplates::makeShow(ShowTemplate::blank, "Looks");
    soundAndDecks.library = std::vector<MediaItem>{itemOf(soundID, MediaKind::audio, "Chime", 4), itemOf(deckID, MediaKind::deck, "Deck", std::nullopt)};
    Show pictures = soundAndDecks;
    pictures.library = std::vector<MediaItem>{itemOf(soundID, MediaKind::audio, "Chime", 4), itemOf(videoID, MediaKind::video, "Loop & glow", 8),
                                              itemOf(imageID, MediaKind::image, "Crest", std::nullopt)};
    // This entry has no id and is the only one with the flag off: it is a hint, not a choice.
    // noLogo has no id either but can be chosen, as it clears the logo.
    const Entry importFirst{"Import an image or video first", std::nullopt, false};
    const Entry noLogo{"No logo", std::nullopt, true};
    // The hint appears only when no video or image exists, whatever else the library holds. The
    // logo menu instead starts with "No logo" in every case and adds images only. Entries keep the
    // order of the library.
    const struct {
        const char* name;
        const Show* show;
        std::vector<Entry> background;
        std::vector<Entry> logo;
    } cases[] = {
        {"no show", nullptr, {importFirst}, {noLogo}},
        {"sound files and decks only", &soundAndDecks, {importFirst}, {noLogo}},
        {"a video and an image", &pictures, {{"Loop & glow", videoID, true}, {"Crest", imageID, true}}, {noLogo, {"Crest", imageID, true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::backgroundMenu(c.show), c.background) << c.name;
        EXPECT_EQ(R::logoMenu(c.show), c.logo) << c.name;
    }

    using Look = QRVNLiveModel::CountdownLook;
    using Backdrop = QRVNLiveModel::CountdownBackdrop;
    // Labels look an item up by its id alone, while the menus filter by kind. So a sound set as
    // logo is still named, though the menu would not offer it, and an id without an item falls
    // back to the text for nothing chosen.
    const struct {
        const char* name;
        const Show* show;
        Look look;
        QString media, logo;
    } labels[] = {
        {"default", &pictures, Look(), "Image or video\u2026", "No logo"},
        {"chosen video and logo", &pictures, Look(QRVNLiveModel::CountdownLayout::fullScreen, Backdrop::media(videoID), imageID), "Loop & glow", "Crest"},
        {"removed items keep their ids", &soundAndDecks, Look(QRVNLiveModel::CountdownLayout::fullScreen, Backdrop::media(videoID), imageID), "Image or video\u2026", "No logo"},
        {"a sound as the logo is found by id", &pictures, Look(QRVNLiveModel::CountdownLayout::corner, Backdrop::color(0), soundID), "Image or video\u2026", "Chime"},
        {"no show", nullptr, Look(QRVNLiveModel::CountdownLayout::fullScreen, Backdrop::media(videoID), imageID), "Image or video\u2026", "No logo"},
    };
    for (const auto& c : labels) {
        EXPECT_EQ(R::mediaLabel(c.show, c.look), c.media) << c.name;
        EXPECT_EQ(R::logoLabel(c.show, c.look), c.logo) << c.name;
    }
    EXPECT_EQ(R::builtInHelp(QRVNLiveModel::BuiltInBackdrop::ocean), "Ocean \u2014 a slow built-in moving background");
    // The number packs red, green and blue in this order, one byte each, red highest.
    EXPECT_EQ(R::color(0x2E0B12), QColor(0x2E, 0x0B, 0x12));
}

// MARK: song

TEST(StreamTrackRulesTest, OnlySongLinksAreTakenAndANewSongWaitsForItsMetadata) {
    namespace M = QRVNLive::MusicRules;
    // The counterpart of playlistReference: the same two forms and trimming, but here only songs
    // pass, and albums and playlists are refused.
    const struct {
        const char* typed;
        std::optional<std::string> reference;
    } links[] = {
        {"  spotify:track:6rqhFgbbKwnb9MLmUQDhG6 \n", "spotify:track:6rqhFgbbKwnb9MLmUQDhG6"},
        {"https://open.spotify.com/track/6rqhFgbbKwnb9MLmUQDhG6?si=x", "spotify:track:6rqhFgbbKwnb9MLmUQDhG6"},
        {"https://open.spotify.com/album/4aawyAB9vmqN3uQ7FjRGTy", std::nullopt},
        {"spotify:playlist:abc123", std::nullopt},
        {"https://example.com/track/abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : links) {
        EXPECT_EQ(M::trackReference(c.typed), c.reference) << c.typed;
    }

    // The old title equals one of the cue names below. The five numbers differ from one another,
    // so a mix-up while they are carried over would show.
    const StreamTrackCue yellow("spotify:track:old", "Yellow", "Coldplay", 12, 2, 90, 3, 70);
    const struct {
        const char* name;
        std::string cueName;
        std::string expectedName;
    } names[] = {{"a name that was the title becomes Song", "Yellow", "Song"}, {"a name of its own stays", "Walk-in", "Walk-in"}};
    for (const auto& c : names) {
        // A new link replaces the reference and puts placeholders for title and artist, while the
        // other settings stay. The cue name changes only if it was the old song's title, since it
        // would then name the wrong song.
        const Cue changed = *M::withSongLink(cueOf(c.cueName, CueKind::spotifyTrack(yellow)), "spotify:track:new");
        EXPECT_EQ(changed.name, c.expectedName) << c.name;
        EXPECT_EQ(*changed.kind.get<CueKind::Case::spotifyTrack>(),
                  StreamTrackCue("spotify:track:new", "Spotify song", "", 12, 2, 90, 3, 70)) << c.name;
    }
    // A cue for a track of the other music application does not take a Spotify link, and the
    // result is no cue at all.
    EXPECT_EQ(M::withSongLink(cueOf("Yellow", CueKind::musicTrack(yellow)), "spotify:track:new"), std::nullopt);
    // The separator belongs to the artist: without one, the name of the service stands alone.
    EXPECT_EQ(M::songByline("Coldplay", QRVNLiveModel::StreamApp::spotify), "Coldplay \u00b7 Spotify");
    EXPECT_EQ(M::songByline("", QRVNLiveModel::StreamApp::music), "Apple Music");
}

} // namespace
