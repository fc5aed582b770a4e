// The Settings window's rules as tables, without widgets.

#include "QRVNLive/Settings/SettingsLogic.hpp"
#include "QRVNLiveAgentKit/AgentTools.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <set>

namespace {

using namespace QRVNLive;
using namespace QRVNLive::SettingsLogic;
using QRVNLiveModel::HistoryEntry;
using QRVNLiveModel::ReadyFix;
using QRVNLiveModel::ReadyGroup;
using QRVNLiveModel::ReadyItem;
using QRVNLiveModel::ReadyStatus;
using QRVNSupport::UUID;
using QRVNTestSupport::readText;

// The loop covers whatever allPages lists, so a page added there is checked without a new line
// here. The rest pins the spelling: the on-screen title "Music apps", a capitalised "General" and
// an empty string all read as no page.
TEST(SettingsPages, RawValuesReadBackOnlyAsCaseNames) {
    for (SettingsPage page : allPages) {
        EXPECT_EQ(pageFromRaw(rawValue(page)), page) << rawValue(page).toStdString();
    }
    EXPECT_EQ(pageFromRaw(QStringLiteral("musicApps")), SettingsPage::musicApps);
    EXPECT_EQ(pageFromRaw(QStringLiteral("Music apps")), std::nullopt);
    EXPECT_EQ(pageFromRaw(QStringLiteral("General")), std::nullopt);
    EXPECT_EQ(pageFromRaw(QString()), std::nullopt);
}

TEST(SettingsPages, ShowPagesGiveTheirNoShowViewWithoutAShow) {
    struct Case {
        SettingsPage page;
        bool needs;
        QString heading;
        QString explanation;
    };
    // The expected texts are written out in full, not built from the page's title, so a change of
    // wording shows up here. Pages that work without a show leave both texts empty.
    const Case cases[] = {
        {SettingsPage::general, true, "GENERAL", "Open or create a show to use general. These settings belong to each show."},
        {SettingsPage::outputs, true, "OUTPUTS", "Open or create a show to use outputs. These settings belong to each show."},
        {SettingsPage::sound, true, "SOUND", "Open or create a show to use sound. These settings belong to each show."},
        {SettingsPage::ready, true, "READY CHECK",
         "Open or create a show to use ready check. These settings belong to each show."},
        {SettingsPage::history, true, "HISTORY", "Open or create a show to use history. These settings belong to each show."},
        {SettingsPage::moods, false, {}, {}},
        {SettingsPage::musicApps, false, {}, {}},
        {SettingsPage::midi, false, {}, {}},
        {SettingsPage::agent, false, {}, {}},
        {SettingsPage::about, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.page).toStdString());
        EXPECT_EQ(needsShow(c.page), c.needs);
        // Without a show, a page is shown exactly when it doesn't need one; with a show open,
        // every page is.
        EXPECT_EQ(showsPage(c.page, false), !c.needs);
        EXPECT_TRUE(showsPage(c.page, true));
        // The empty texts of the other rows are placeholders and aren't compared, so nothing is
        // promised about the heading of a page that needs no show.
        if (c.needs) {
            EXPECT_EQ(noShowHeading(c.page), c.heading);
            EXPECT_EQ(noShowExplanation(c.page), c.explanation);
        }
    }
    // With no page chosen, the window falls back to General.
    EXPECT_EQ(shownPage(std::nullopt), SettingsPage::general);
}

TEST(SettingsPages, FooterNoticeAndVersion) {
    EXPECT_EQ(footer(std::nullopt), (Footer{"No show open", "App preferences remain available."}));
    EXPECT_EQ(footer(std::string("Gala night")), (Footer{"Gala night", "Show settings save with this show."}));
    EXPECT_EQ(notice(false), (Notice{false, "Changes save with this show and apply to live output."}));
    EXPECT_EQ(notice(true),
              (Notice{true, "Show Mode is on. Return to Edit in the main window to change show settings."}));
    EXPECT_EQ(aboutVersionLine(QStringLiteral("0.1.0")), "Version 0.1.0");
    EXPECT_EQ(aboutVersionLine(std::nullopt), "Version Development");
    // An optional that holds an empty string counts as having no version, the same as an optional
    // that holds nothing.
    EXPECT_EQ(aboutVersionLine(QString()), "Version Development");
}

TEST(SettingsGeneral, DissolveReadsPlainDecimalsFromZeroToTen) {
    // Typed text is refused, not corrected: "10.5" gives nothing where a stored 12.0 would be held
    // to 10. Spaces on either side are refused too, while a plus sign and a decimal exponent pass,
    // so "1e1" reads as 10. Hexadecimal, "nan", "inf" and the overflowing "1e400" are all turned
    // away. "-0" is compared with 0.0, and the two zeros are equal, so the sign isn't checked.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"10", 10.0},      {"0", 0.0},           {"10.5", std::nullopt}, {"-1", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"0.125", 0.125},     {" 0.5", std::nullopt},
        {"0.5 ", std::nullopt}, {"+0.5", 0.5},    {"1e1", 10.0},          {"nan", std::nullopt},
        {"inf", std::nullopt}, {"0x1p3", std::nullopt}, {"1e400", std::nullopt}, {"-0", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(readDissolve(QString::fromUtf8(text)), expected) << '"' << text << '"';
    }
}

TEST(SettingsGeneral, StoredDissolveShowsHeldToItsRangeWithTwoDecimals) {
    // An unset value shows the default 0.15. Stored numbers outside 0 to 10 are held to the nearer
    // end. NaN needs its own handling, because every comparison with it is false and a plain clamp
    // would let it through. 0.125 is exact in binary and so a true tie: it has to round up to
    // 0.13, where rounding half to even would give 0.12.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "0.15"}, {0.15, "0.15"}, {2.0, "2.00"},   {12.0, "10.00"},
        {-3.0, "0.00"},         {NAN, "0.00"},  {0.125, "0.13"}, {0.0, "0.00"},
    };
    for (const auto& [stored, shown] : cases) {
        EXPECT_EQ(dissolveText(stored), QString::fromUtf8(shown));
    }
}

TEST(SettingsHistory, FiltersNewestFirstUntrimmedAndInAnyCase) {
    // All entries share one time, so the expected order can only come from their place in the
    // vector: the last one added counts as newest and is listed first.
    const QRVNSupport::WallTime at{};
    const std::vector<HistoryEntry> history{
        HistoryEntry(HistoryEntry::Kind::fired, "GO: Walk-in", at),
        HistoryEntry(HistoryEntry::Kind::warning, "Couldn't play  two spaces", at),
        HistoryEntry(HistoryEntry::Kind::edit, "Renamed cue", at),
        HistoryEntry(HistoryEntry::Kind::fired, "Panic, then Ongoing", at),
    };
    const HistoryFilter filter(history);
    const auto texts = [&](const QString& search) {
        std::vector<std::string> result;
        for (const auto* entry : filter.matching(search)) {
            result.push_back(entry->text);
        }
        return result;
    };
    EXPECT_EQ(texts({}), (std::vector<std::string>{"Panic, then Ongoing", "Renamed cue", "Couldn't play  two spaces",
                                                   "GO: Walk-in"}));
    // The search matches inside words: "go" finds both "GO:" and the middle of "Ongoing", whatever
    // the case.
    EXPECT_EQ(texts("go"), (std::vector<std::string>{"Panic, then Ongoing", "GO: Walk-in"}));
    EXPECT_EQ(texts("GO"), texts("go"));
    // The search text isn't trimmed. Two spaces find only the entry that has two in a row;
    // trimming would leave an empty search, which lists everything.
    EXPECT_EQ(texts("  "), (std::vector<std::string>{"Couldn't play  two spaces"}));
    EXPECT_EQ(texts(" cue"), (std::vector<std::string>{"Renamed cue"}));
    EXPECT_TRUE(texts("nothing like it").empty());
    EXPECT_EQ(historyEmptyLine({}), "Nothing yet. Actions appear here as you work.");
    EXPECT_EQ(historyEmptyLine("x"), "No matching actions.");
    EXPECT_EQ(historyTextRole(HistoryEntry::Kind::warning), TextRole::warn);
    // Only the warning is checked to stand out; a panic entry keeps the ordinary text role.
    EXPECT_EQ(historyTextRole(HistoryEntry::Kind::panic), TextRole::text);
}

TEST(SettingsHistory, TimesCarrySecondsInTheLocalesFormat) {
    const QTime time(21, 5, 7);
    EXPECT_EQ(historyTimeText(time, QLocale(QLocale::German, QLocale::Germany)), "21:05:07");
    // Only the start is compared, since the kind of space before AM or PM depends on the locale
    // data in use.
    EXPECT_TRUE(historyTimeText(time, QLocale(QLocale::English, QLocale::UnitedStates)).startsWith("9:05:07"));
}

TEST(SettingsMIDI, RowStates) {
    using QRVNLiveModel::MIDIAction;
    using QRVNLiveModel::MIDITrigger;
    const auto bound = MIDITrigger::controlChange(1, 64);
    struct Case {
        std::optional<MIDITrigger> binding;
        bool learning;
        QString trigger;
        TextRole role;
        QString learn;
        ButtonTone tone;
        bool clear;
    };
    // The four rows cross bound or not with learning or not. Learning decides the trigger text,
    // its role and the Learn button, and hides a trigger that is already bound. Clear depends on
    // the binding alone, so it stays enabled while a bound row is learning.
    const Case cases[] = {
        {std::nullopt, false, "Not set", TextRole::muted, "Learn", ButtonTone::plain, false},
        {bound, false, QString::fromStdString(bound.description()), TextRole::text, "Learn", ButtonTone::plain, true},
        {std::nullopt, true, "Press a button\u2026", TextRole::warn, "Cancel", ButtonTone::warn, false},
        {bound, true, "Press a button\u2026", TextRole::warn, "Cancel", ButtonTone::warn, true},
    };
    for (const auto& c : cases) {
        const auto face = midiRowFace(MIDIAction::pauseResume, c.binding, c.learning);
        EXPECT_EQ(face.title, "PAUSE ALL / RESUME ALL");
        EXPECT_EQ(face.trigger, c.trigger);
        EXPECT_EQ(face.triggerRole, c.role);
        EXPECT_EQ(face.learnTitle, c.learn);
        EXPECT_EQ(face.learnTone, c.tone);
        EXPECT_EQ(face.clearEnabled, c.clear);
        // The row's title is in capitals, but the help text keeps the action's name in ordinary
        // case.
        EXPECT_EQ(face.learnHelp, "Choose Learn, then press the MIDI button for Pause all / Resume all");
    }
}

TEST(SettingsMIDI, AnErrorReplacesTheDeviceListWhileLastHeardStays) {
    // An empty device list without an error gives the hint to plug something in, and the list of
    // names stays empty.
    EXPECT_EQ(midiDevicesFace(std::nullopt, {}, std::nullopt),
              (MIDIDevicesFace{std::nullopt,
                               "No MIDI devices connected. Plug one in; Quorvane finds it straight away.",
                               {},
                               "Nothing heard yet."}));
    // A device is passed in along with the error, yet neither its name nor the hint may appear:
    // the error takes their place. The last message heard is independent of both.
    EXPECT_EQ(midiDevicesFace(std::string("MIDI isn't available."), {"Pedal"}, std::string("CC 64 = 127 · ch 1")),
              (MIDIDevicesFace{"MIDI isn't available.", std::nullopt, {}, "Last heard: CC 64 = 127 · ch 1"}));
    EXPECT_EQ(midiDevicesFace(std::nullopt, {"Pedal", "Pads"}, std::nullopt).names, (std::vector<QString>{"Pedal", "Pads"}));
}

// MARK: agent texts

TEST(SettingsAgent, InstructionTextEqualsItsFixture) {
    const std::string path = "/opt/quorvane/bin/quorvane-mcp";
    const QString text = agentInstructions(path);
    const std::string fixture =
        readText(std::filesystem::path(QRVN_SETTINGS_FIXTURES) / "agent-instructions.txt");
    EXPECT_EQ(text.toStdString(), fixture);
    // Splitting gives one piece more than there are newlines, so 28 lines mean 27 newlines. A
    // newline after the last line would add an empty 29th piece.
    EXPECT_EQ(text.split('\n').size(), 28);
    EXPECT_FALSE(text.endsWith('\n'));
    // toUcs4 counts code points, so a character beyond ASCII counts once however many bytes it
    // takes. The fixed wording is 2103 of them and the path adds its length three times: this path
    // has 30 characters, so the total is 2193. Rewording the text means changing this number along
    // with the fixture.
    EXPECT_EQ(text.toUcs4().size(), 2103u + 3 * path.size());
}

TEST(SettingsAgent, EveryToolTheTextNamesIsInTheCatalog) {
    // The path has no underscore, as the scan further down would take a word such as my_folder in
    // it for a tool name.
    const QString text = agentInstructions("/x/quorvane-mcp");
    std::set<std::string> catalog;
    for (const auto& tool : QRVNLiveAgentKit::AgentTools::all()) {
        catalog.insert(tool.name);
    }
    // Checked both ways: each name must exist in the catalogue and appear in the text. A short
    // name such as "go" is found inside longer words too, so for it the second check proves
    // little.
    const char* named[] = {"launch_app", "go",          "fire_cue",    "panic",     "clear",     "quit_app",
                           "restart_app", "get_show",   "new_show",    "open_show", "import_media", "add_section",
                           "add_cue",    "add_song",    "set_screens", "list_displays", "save_show", "ready_check"};
    for (const char* tool : named) {
        EXPECT_TRUE(catalog.count(tool)) << tool;
        EXPECT_TRUE(text.contains(QString::fromUtf8(tool))) << tool;
    }
    // Every snake_case word of the text that looks like a tool is one.
    const QRegularExpression word(QStringLiteral("\\b[a-z]+_[a-z_]+\\b"));
    // Snake_case words in the text that are arguments, not tools. If the text comes to mention
    // another such argument, it has to be added here or the scan fails. Tools without an
    // underscore never reach this scan; they are covered only by the list above.
    const std::set<QString> arguments{"lower_third", "with_previous", "over_background"};
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        if (!arguments.count(found)) {
            EXPECT_TRUE(catalog.count(found.toStdString())) << found.toStdString();
        }
    }
}

TEST(SettingsAgent, PathsReachJSONAndTheShellIntact) {
    QRVNTestSupport::TemporaryFolder folder;
    // Each path strains a different kind of quoting: the double quote and the backslash matter to
    // JSON, while the space, the apostrophe and the $( ) matter to the shell. The last one sits in
    // the test's own folder, so that anything it might create lands there.
    const std::string paths[] = {
        "/opt/quorvane/quorvane-mcp",
        "/home/op/My Shows/quorvane-mcp",
        "/tmp/a\"b/quorvane-mcp",
        "/tmp/back\\slash/quorvane-mcp",
        "/tmp/it's/quorvane-mcp",
        (folder.path() / "$(touch x)" / "quorvane-mcp").string(),
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // The entry is one member of an object.
        const auto parsed = QRVNLiveAgentKit::JSONValue::parse("{" + configEntry(path).toStdString() + "}");
        ASSERT_TRUE(parsed);
        const auto* server = parsed->member("quorvane");
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->member("command"));
        // Parsing undoes the JSON escapes, so the comparison is with the raw path, not with its
        // escaped form.
        EXPECT_EQ(server->member("command")->stringValue(), path);
        // The command, run by sh with a stand-in for claude, passes the path as one argument.
        const QString command = claudeCommand(path);
        // A shell function is found before a program of the same name, so an installed claude
        // isn't run. It prints each argument on a line of its own.
        const QString script = QStringLiteral("claude() { for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }; ") + command;
        QProcess shell;
        // If the shell ran the $(touch x) in the last path, the file x would appear in this
        // directory, which is where the check below looks for it.
        shell.setWorkingDirectory(QString::fromStdString(folder.path().string()));
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        ASSERT_TRUE(shell.waitForFinished(10000));
        const QStringList arguments = QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(arguments.isEmpty());
        EXPECT_EQ(arguments.last().toStdString(), path);
        // The count catches a path that came apart. Without quoting, "/home/op/My
        // Shows/quorvane-mcp" would arrive as two arguments, making eight, with
        // "Shows/quorvane-mcp" as the last.
        EXPECT_EQ(arguments.size(), 7);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "x"));
        // Line 7 keeps the path as it is.
        EXPECT_TRUE(agentInstructions(path).split('\n')[6] == QStringLiteral("  command: ") + QString::fromStdString(path));
    }
}

TEST(SettingsAgent, StatusLine) {
    EXPECT_EQ(agentStatus(0), (AgentStatus{"Waiting for an agent. It can always read the show.", TextRole::muted}));
    // A negative count reads as no agent, not as one connected.
    EXPECT_EQ(agentStatus(-1).role, TextRole::muted);
    // The line doesn't give the number: two agents read the same as one.
    EXPECT_EQ(agentStatus(2), (AgentStatus{"An agent is connected.", TextRole::text}));
}

// MARK: sound

TEST(SettingsSound, PickerLabels) {
    const std::vector<SoundOutput> outputs{{"House", "House", true}, {"Headphones", "Headphones", false}};
    EXPECT_EQ(outputLabel(std::nullopt, outputs), "House (default)");
    // The stored value "system" means the same as no choice at all: both show the default output
    // by name.
    EXPECT_EQ(outputLabel(std::string("system"), outputs), "House (default)");
    EXPECT_EQ(outputLabel(std::string("Headphones"), outputs), "Headphones");
    // A device that was chosen but isn't in the list is reported as missing; the label doesn't
    // quietly fall back to the default.
    EXPECT_EQ(outputLabel(std::string("Gone"), outputs), "Missing device");
    // With no outputs known there is no default to name, so a general phrase stands in for it.
    EXPECT_EQ(outputLabel(std::nullopt, {}), "this computer (default)");
    EXPECT_TRUE(isPresent("Headphones", outputs));
    EXPECT_FALSE(isPresent("Gone", outputs));
    // "system" is a choice and not a device, so it never counts as present in an empty list.
    EXPECT_FALSE(isPresent("system", {}));
}

TEST(SettingsSound, EditsKeepTheHouseLevelAndStoreTheFadeSwitchAsTrueOrFalse) {
    QRVNLiveModel::AudioSetup setup(std::string("House"), std::nullopt, 0.42);
    EXPECT_TRUE(fadeSwitchOn(setup)); // unset counts as on
    // Each edit returns a changed setup. `off` is const, so the next call has to build its result
    // from it without altering it.
    const auto off = withFade(setup, false);
    EXPECT_EQ(off.newSoundFadesOld, false);
    // Switching the fade back on stores true; it doesn't return to the unset state, although unset
    // also counts as on.
    EXPECT_EQ(withFade(off, true).newSoundFadesOld, true);
    const auto headphones = withDevice(setup, AudioField::headphones, std::string("Headphones"));
    EXPECT_EQ(headphones.headphonesDeviceID, "Headphones");
    EXPECT_EQ(headphones.houseDeviceID, "House");
    // Choosing no device clears the stored one, which leaves the house on the default output.
    const auto house = withDevice(setup, AudioField::house, std::nullopt);
    EXPECT_EQ(house.houseDeviceID, std::nullopt);
    // 0.42 is neither a default nor a round number, so an edit that rebuilt the setup from scratch
    // would be caught here.
    for (const auto& edited : {off, headphones, house}) {
        EXPECT_EQ(edited.houseLevel, 0.42);
    }
    // With no stored setup the house level is full, 1.0, and not silent.
    EXPECT_EQ(audioSetup(std::nullopt).houseLevel, 1.0);
    EXPECT_EQ(cueDevicesText(1), "1 cue has its own sound device. Apply to all cues removes those device choices; cues "
                                 "keep their House or Headphones bus.");
    EXPECT_TRUE(cueDevicesText(0).startsWith("0 cues have their own"));
    // The count is written without a thousands separator, whatever the locale. Zero takes the
    // plural.
    EXPECT_TRUE(cueDevicesText(12345).startsWith("12345 cues have their own"));
}

TEST(SettingsSound, TestToneWaveBytes) {
    const auto wave = testToneWAV();
    // 44 bytes of header, then 35280 samples of two bytes each, which makes 70560. ASSERT, because
    // the code below indexes into the wave and would read past the end of a shorter one.
    ASSERT_EQ(wave.size(), 44u + 70560u);
    const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0xC4, 0x13, 0x01, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16,  0,   0,   0,   1,    0,    1,    0,    0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0,
                                     2,   0,   16,  0,   'd',  'a',  't',  'a',  0xA0, 0x13, 0x01, 0x00};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), wave.begin()));
    const auto sample = [&](int n) {
        // The low byte comes first. The cast to 16 bits restores the sign: the bytes FF FF make
        // 65535, which becomes -1.
        return static_cast<std::int16_t>(wave[44 + 2 * n] | (wave[44 + 2 * n + 1] << 8));
    };
    const auto expected = [](int n) {
        // Rises over the first 2000 samples, holds at 1, and falls over the last 2000, so the tone
        // starts and stops without a click. At n = 1000 it is 0.5; at the last sample, 35279, it
        // is 1/2000.
        const double envelope = std::min({1.0, n / 2000.0, (35280 - n) / 2000.0});
        // The cast drops the fraction and doesn't round. The samples are compared exactly, so code
        // that rounded could be off by one.
        return static_cast<std::int16_t>(std::sin(n * 2764.601535159018 / 44100.0) * 0.18 * envelope * 32767.0);
    };
    // The very start, halfway up the rise, the first sample at full level, and the last one.
    for (int n : {0, 1000, 2000, 35279}) {
        EXPECT_EQ(sample(n), expected(n)) << n;
    }
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(35279), 0); // the last ramp step is a tiny fraction of a sine near zero
    int loudest = 0;
    for (int n = 0; n < 35280; ++n) {
        loudest = std::max(loudest, std::abs(static_cast<int>(sample(n))));
    }
    // 0.18 of 32767 is 5898.06, so with the fraction dropped no sample can exceed 5898. The lower
    // bound shows that the tone does reach its full level between the ramps.
    EXPECT_LE(loudest, 5898);
    EXPECT_GE(loudest, 5890);
}

// MARK: ready

ReadyItem item(ReadyGroup group, ReadyStatus status, std::string title, std::optional<ReadyFix> fix = std::nullopt,
               std::optional<std::string> label = std::nullopt) {
    return {group, status, std::move(title), "detail", fix, label};
}

TEST(SettingsReady, GroupsCountsChipsAndFooter) {
    // Two ids for two rows with the same title: the id is the only thing that tells them apart in
    // the checks at the end.
    const auto a = UUID::random();
    const auto b = UUID::random();
    const std::vector<ReadyItem> items{
        item(ReadyGroup::control, ReadyStatus::ready, "MIDI"),
        item(ReadyGroup::sound, ReadyStatus::attention, "Missing: intro.wav", ReadyFix::findMedia(a), "Find"),
        item(ReadyGroup::sound, ReadyStatus::attention, "Missing: intro.wav", ReadyFix::findMedia(b), "Find"),
        item(ReadyGroup::control, ReadyStatus::optional, "Agent"),
    };
    const auto cells = readyCells(items);
    // Four items fall into two groups, and a group without items gets no cell. Sound comes first
    // although the list starts with a control item, so the cells follow the order of the groups.
    // Each cell holds positions in `items`, not copies: sound has 1 and 2, control has 0 and 3.
    // Reordering the list after the cells are made would point them at the wrong rows.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], (ReadyCell{ReadyGroup::sound, "Sound", {1, 2}}));
    EXPECT_EQ(cells[1], (ReadyCell{ReadyGroup::control, "Control", {0, 3}}));
    const auto counts = readyCounts(items);
    EXPECT_EQ(counts, (ReadyCounts{1, 2, 1}));
    EXPECT_EQ(readyChips(counts), (std::vector<ReadyChipFace>{{"1 ready", TextRole::text},
                                                              {"2 need you", TextRole::warn},
                                                              {"1 optional", TextRole::muted}}));
    // Setting the second argument turns off the first two flags and leaves the third; setting the
    // third argument turns off only the last flag.
    EXPECT_EQ(readyFooter(counts, false, false), (ReadyFooter{true, true, true}));
    EXPECT_EQ(readyFooter(counts, true, false), (ReadyFooter{false, false, true}));
    EXPECT_EQ(readyFooter(counts, false, true), (ReadyFooter{true, true, false}));
    // Each of the two same-named rows acts on its own item.
    EXPECT_EQ(readyAction(items[cells[0].rows[0]].fix).id, a);
    EXPECT_EQ(readyAction(items[cells[0].rows[1]].fix).id, b);
}

TEST(SettingsReady, WithoutAShow) {
    const auto counts = readyCounts({});
    EXPECT_TRUE(readyCells({}).empty());
    // The "need you" chip disappears when its count is zero, while the ready and optional chips
    // stay and show 0.
    EXPECT_EQ(readyChips(counts),
              (std::vector<ReadyChipFace>{{"0 ready", TextRole::text}, {"0 optional", TextRole::muted}}));
    // Both arguments are false, as in the first case of the test above, yet the first flag is off:
    // here the empty counts alone decide it.
    EXPECT_EQ(readyFooter(counts, false, false), (ReadyFooter{false, true, true}));
    // With no show name the line starts straight at the separator, its leading space included.
    EXPECT_TRUE(readyCheckLine(std::nullopt, QTime(9, 5), QLocale::c()).startsWith(" \u00B7 checked "));
    EXPECT_TRUE(readyCheckLine(std::string("Gala"), QTime(9, 5), QLocale::c()).startsWith("Gala \u00B7 checked 09:05"));
}

TEST(SettingsReady, FixesAndRowLooks) {
    const auto id = UUID::random();
    using Kind = ReadyAction::Kind;
    EXPECT_EQ(readyAction(std::nullopt).kind, Kind::none);
    EXPECT_EQ(readyAction(ReadyFix::openApp(QRVNLiveModel::StreamApp::music)),
              (ReadyAction{Kind::openApp, QRVNLiveModel::StreamApp::music, std::nullopt, std::nullopt}));
    EXPECT_EQ(readyAction(ReadyFix::editCue(id)), (ReadyAction{Kind::editCue, std::nullopt, id, std::nullopt}));
    // The three fixes that open something in Settings differ only in the page they lead to.
    EXPECT_EQ(readyAction(ReadyFix::openOutputs()).page, SettingsPage::outputs);
    EXPECT_EQ(readyAction(ReadyFix::openAudio()).page, SettingsPage::sound);
    EXPECT_EQ(readyAction(ReadyFix::openMIDI()).page, SettingsPage::midi);
    EXPECT_EQ(readyAction(ReadyFix::showLibrary()).kind, Kind::showLibrary);
    // Attention is the one status that colours the icon, the title and the button alike.
    EXPECT_EQ(readyRowLook(ReadyStatus::attention),
              (ReadyRowLook{Icon::Kind::warning, TextRole::warn, TextRole::warn, ButtonTone::warn}));
    EXPECT_EQ(readyRowLook(ReadyStatus::optional),
              (ReadyRowLook{Icon::Kind::dash, TextRole::muted, TextRole::bright, ButtonTone::plain}));
    EXPECT_EQ(readyRowLook(ReadyStatus::ready).icon, Icon::Kind::check);
}

// MARK: safe slide and moods

TEST(SettingsSafeSlide, MenuListsImagesOnlyAndTheLabelLooksInTheWholeLibrary) {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
    // Despite its name it makes an item of whatever kind it is given; the video below comes from
    // it as well.
    const auto image = [](std::string name, QRVNLiveModel::MediaKind kind) {
        return QRVNLiveModel::MediaItem(UUID::random(), kind, std::move(name), "Media/x", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    const auto first = image("Logo", QRVNLiveModel::MediaKind::image);
    const auto video = image("Loop", QRVNLiveModel::MediaKind::video);
    const auto second = image("Sponsors", QRVNLiveModel::MediaKind::image);
    show.library = {first, video, second};
    // The title card always leads the menu and has no id. The images follow in library order, and
    // the video between them is left out.
    EXPECT_EQ(holdingMenu(show), (std::vector<HoldingMenuEntry>{{std::nullopt, "Title card"},
                                                                {first.id, "Logo"},
                                                                {second.id, "Sponsors"}}));
    EXPECT_EQ(holdingMenu(std::nullopt), (std::vector<HoldingMenuEntry>{{std::nullopt, "Title card"}}));
    EXPECT_EQ(holdingLabel(show), "Title card");
    show.holding.mediaID = video.id;
    // The label finds the video although the menu doesn't offer it, so a show that already uses
    // one still displays its name.
    EXPECT_EQ(holdingLabel(show), "Loop");
    show.holding.mediaID = UUID::random();
    // An id that is no longer in the library falls back to the title card and gives no error.
    EXPECT_EQ(holdingLabel(show), "Title card");
}

TEST(SettingsMoods, SelectionFromTheStoredValue) {
    EXPECT_EQ(selectedMood(std::nullopt), Mood::monolith);
    // The stored value is JSON text, so the quotation marks are part of it.
    EXPECT_EQ(selectedMood(std::string("\"monolith\"")), Mood::monolith);
    EXPECT_EQ(selectedMood(std::string("\"daylight\"")), Mood::daylight);
    // Something stored but not recognised selects no mood at all, unlike nothing stored, which
    // selects Monolith. The name is case-sensitive, and a number or broken JSON is handled the
    // same way.
    EXPECT_EQ(selectedMood(std::string("\"Monolith\"")), std::nullopt);
    EXPECT_EQ(selectedMood(std::string("\"\"")), std::nullopt);
    EXPECT_EQ(selectedMood(std::string("3")), std::nullopt);
    EXPECT_EQ(selectedMood(std::string("not json")), std::nullopt);
    EXPECT_EQ(moodCardTitle(Mood::monolith), "MONOLITH");
}

TEST(SettingsGrids, AdaptiveColumnsFitTheirMinimumAndShareTheRest) {
    struct Case {
        int available, minimum, spacing, columns, width;
    };
    // n columns need n minimums and n - 1 gaps. For 872 that is 2 columns (628 needed, while 3
    // would need 956), each (872 - 28) / 2 = 422 wide. For 972 it is 3, and (972 - 56) / 3 is
    // rounded down to 305.
    for (const Case c : {
             Case{872, 300, 28, 2, 422},  // the ready sheet
             Case{972, 300, 28, 3, 305},  // the ready sheet in a larger frame
             Case{628, 300, 28, 2, 300},  // exactly two
             Case{627, 300, 28, 1, 627},  // one point short of two
             Case{778, 230, 14, 3, 250},  // the mood page beside its scroll bar
             Case{100, 230, 14, 1, 100},  // narrower than one column: one, as wide as there is
             Case{0, 230, 14, 1, 1},      // nothing to share: never a column of no width
         }) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(adaptiveColumns(c.available, c.minimum, c.spacing), c.columns);
        // Takes the expected column count, not the one just computed, so a mistake in the count
        // doesn't show up as a wrong width as well.
        EXPECT_EQ(adaptiveColumnWidth(c.available, c.columns, c.spacing), c.width);
        // A single column is left out because its width is at least 1, which is more than is
        // available when that is 0.
        if (c.columns > 1) {
            // Rounding down keeps the row inside its space: 3 × 305 + 2 × 28 = 971, within 972.
            // Rounding up would overflow it.
            EXPECT_LE(c.columns * c.width + (c.columns - 1) * c.spacing, c.available);
        }
    }
}

} // namespace
