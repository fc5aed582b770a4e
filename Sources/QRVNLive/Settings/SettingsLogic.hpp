#pragma once

// The Settings window's words and rules, worked out from values without any widget: the page
// table, the page texts, the dissolve reading, the history filter, the MIDI rows, the agent
// texts, the sound page's labels and edits, the test tone, the ready list and the safe slide.

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLive/Theme/Mood.hpp"
#include "QRVNLiveModel/Control/MIDISettings.hpp"
#include "QRVNLiveModel/Editing/HistoryEntry.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"
#include "QRVNLiveModel/Outputs/AudioSetup.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QLocale>
#include <QString>
#include <QTime>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLive::SettingsLogic {

// UTF-8 text of the model as a QString.
inline QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The colour a text takes from the palette.
enum class TextRole { text, muted, warn, bright };

// MARK: pages

inline constexpr std::array<SettingsPage, 10> allPages{
    SettingsPage::general, SettingsPage::moods, SettingsPage::outputs, SettingsPage::sound, SettingsPage::musicApps,
    SettingsPage::midi,    SettingsPage::agent, SettingsPage::ready,   SettingsPage::history, SettingsPage::about};

// The case name ("musicApps"); only an exact case name reads back as a page.
QString rawValue(SettingsPage page);
std::optional<SettingsPage> pageFromRaw(const QString& raw);
QString title(SettingsPage page);
Icon::Kind icon(SettingsPage page);
// The five pages that belong to the open show.
bool needsShow(SettingsPage page);
// None selected reads as General.
SettingsPage shownPage(std::optional<SettingsPage> selection);
// True when the page's own view shows; false for the no-show view.
bool showsPage(SettingsPage page, bool hasShow);

QString noShowHeading(SettingsPage page);
QString noShowExplanation(SettingsPage page);

struct Footer {
    QString title;
    QString note;
    bool operator==(const Footer&) const = default;
};
Footer footer(const std::optional<std::string>& showTitle);

struct Notice {
    bool lock = false;
    QString text;
    bool operator==(const Notice&) const = default;
};
Notice notice(bool isLocked);

// The build's version, else "Development".
QString aboutVersionLine(const std::optional<QString>& buildVersion);

// MARK: general page

inline const QString dissolveRefusal = QStringLiteral("Enter a time from 0 to 10 seconds.");
inline constexpr double standardDissolveSeconds = 0.15;
// The text exactly as typed: a plain decimal, finite, 0...10; no value otherwise.
std::optional<double> readDissolve(const QString& text);
// The stored dissolve as shown: 0.15 when absent, held to 0...10 (NaN as 0), two decimals.
QString dissolveText(const std::optional<double>& stored);

// MARK: history page

// The engine's history newest first, searched untrimmed and case-insensitively. The folded
// texts are made once per history, so a keystroke folds only the search.
class HistoryFilter {
public:
    explicit HistoryFilter(const std::vector<QRVNLiveModel::HistoryEntry>& history);
    std::vector<const QRVNLiveModel::HistoryEntry*> matching(const QString& search) const;
    // Whether one entry is kept for a search, by the same rule.
    static bool matches(const QRVNLiveModel::HistoryEntry& entry, const QString& search);
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<QRVNLiveModel::HistoryEntry> entries_; // newest first
    std::vector<std::string> folded_;
};
QString historyEmptyLine(const QString& search);
// The locale's time with the hour, minutes and seconds.
QString historyTimeText(const QTime& time, const QLocale& locale);
TextRole historyTextRole(QRVNLiveModel::HistoryEntry::Kind kind);

// MARK: MIDI page

struct MIDIRowFace {
    QString title;       // the action's name in capitals
    QString explanation;
    QString trigger;
    TextRole triggerRole = TextRole::muted;
    QString learnTitle;
    ButtonTone learnTone = ButtonTone::plain;
    bool clearEnabled = false;
    QString learnHelp;
    bool operator==(const MIDIRowFace&) const = default;
};
MIDIRowFace midiRowFace(QRVNLiveModel::MIDIAction action, const std::optional<QRVNLiveModel::MIDITrigger>& binding,
                        bool learning);

struct MIDIDevicesFace {
    std::optional<QString> error;   // replaces the list
    std::optional<QString> empty;   // no devices and no error
    std::vector<QString> names;
    QString lastHeard;
    bool operator==(const MIDIDevicesFace&) const = default;
};
MIDIDevicesFace midiDevicesFace(const std::optional<std::string>& error, const std::vector<std::string>& sourceNames,
                                const std::optional<std::string>& lastHeard);

// MARK: agent page

// The bridge beside our own executable; "quorvane-mcp" alone when the system can't tell where we are.
std::string bridgePath();
// Single quotes for a POSIX shell, a quote written as '\''.
std::string shellQuoted(const std::string& text);
std::string jsonQuoted(const std::string& text);
QString claudeCommand(const std::string& path);
QString configEntry(const std::string& path);
QString agentInstructions(const std::string& path);
struct AgentStatus {
    QString text;
    TextRole role = TextRole::muted;
    bool operator==(const AgentStatus&) const = default;
};
AgentStatus agentStatus(int connections);

// MARK: sound page

// One sound output: `id` is what a show stores.
struct SoundOutput {
    std::string id;
    std::string name;
    bool isDefault = false;
    bool operator==(const SoundOutput&) const = default;
};
inline const QString defaultOutputItem = QStringLiteral("This computer's default output");
inline const QString toneNotConnected =
    QStringLiteral("That sound output is not connected. Reconnect it or choose another device.");
inline const QString toneNotPrepared = QStringLiteral("The test tone could not be prepared.");
inline const QString toneNotStarted = QStringLiteral("The test tone could not start on that sound output.");

// "system" stands for the default output as no id does.
bool isDefaultOutput(const std::optional<std::string>& id);
bool isPresent(const std::string& id, const std::vector<SoundOutput>& outputs);
// The picker's face: the device's name, "<default> (default)" or "Missing device".
QString outputLabel(const std::optional<std::string>& id, const std::vector<SoundOutput>& outputs);
// The show's setup, or the empty one without a show.
QRVNLiveModel::AudioSetup audioSetup(const std::optional<QRVNLiveModel::Show>& show);
enum class AudioField { house, headphones };
QRVNLiveModel::AudioSetup withDevice(QRVNLiveModel::AudioSetup setup, AudioField field, std::optional<std::string> id);
QRVNLiveModel::AudioSetup withFade(QRVNLiveModel::AudioSetup setup, bool on);
bool fadeSwitchOn(const QRVNLiveModel::AudioSetup& setup);
int cueDeviceCount(const std::optional<QRVNLiveModel::Show>& show);
QString cueDevicesText(int count);

inline constexpr int toneSampleRate = 44100;
inline constexpr int toneSampleCount = 35280;
// Sample n of the 440 Hz tone with its ramps.
std::int16_t toneSample(int n);
// The tone as a whole WAVE file: 44 header bytes, then the samples.
std::vector<std::uint8_t> testToneWAV();

// MARK: adaptive grids

// How many columns of at least `minimum` points, `spacing` apart, fit in `available` points; one at the least.
int adaptiveColumns(int available, int minimum, int spacing);
// The width each of `columns` columns gets when they share `available` points, `spacing` apart.
int adaptiveColumnWidth(int available, int columns, int spacing);

// MARK: ready view

struct ReadyCell {
    QRVNLiveModel::ReadyGroup group;
    QString heading;
    std::vector<std::size_t> rows; // positions in the list: each row is its own item
    bool operator==(const ReadyCell&) const = default;
};
std::vector<ReadyCell> readyCells(const std::vector<QRVNLiveModel::ReadyItem>& items);
struct ReadyCounts {
    int ready = 0;
    int attention = 0;
    int optional = 0;
    int checking = 0; // files whose look hasn't answered yet
    bool operator==(const ReadyCounts&) const = default;
};
ReadyCounts readyCounts(const std::vector<QRVNLiveModel::ReadyItem>& items);
struct ReadyChipFace {
    QString text;
    TextRole role = TextRole::text;
    bool operator==(const ReadyChipFace&) const = default;
};
std::vector<ReadyChipFace> readyChips(const ReadyCounts& counts);
QString readyCheckLine(std::optional<std::string_view> showTitle, const QTime& time, const QLocale& locale);
struct ReadyFooter {
    bool runAnyway = false;
    bool close = false;
    bool lock = false;
    bool operator==(const ReadyFooter&) const = default;
};
ReadyFooter readyFooter(const ReadyCounts& counts, bool embedded, bool isLocked);
inline const QString lockHelp =
    QStringLiteral("Lock the show so nothing in it can be changed by accident. Ctrl+L unlocks.");
struct ReadyRowLook {
    Icon::Kind icon;
    TextRole iconRole;
    TextRole titleRole;
    ButtonTone tone;
    bool operator==(const ReadyRowLook&) const = default;
};
ReadyRowLook readyRowLook(QRVNLiveModel::ReadyStatus status);

// What a fix asks of the view.
struct ReadyAction {
    enum class Kind { none, openApp, findMedia, editCue, openPage, showLibrary };
    Kind kind = Kind::none;
    std::optional<QRVNLiveModel::StreamApp> app;
    std::optional<QRVNSupport::UUID> id;
    std::optional<SettingsPage> page;
    bool operator==(const ReadyAction&) const = default;
};
ReadyAction readyAction(const std::optional<QRVNLiveModel::ReadyFix>& fix);

// MARK: safe slide

QRVNLiveModel::HoldingScreen holding(const std::optional<QRVNLiveModel::Show>& show);
struct HoldingMenuEntry {
    std::optional<QRVNSupport::UUID> id;
    QString title;
    bool operator==(const HoldingMenuEntry&) const = default;
};
// "Title card", then the library's images in library order.
std::vector<HoldingMenuEntry> holdingMenu(const std::optional<QRVNLiveModel::Show>& show);
// The chosen item's name looked up in the whole library, else "Title card".
QString holdingLabel(const std::optional<QRVNLiveModel::Show>& show);

// MARK: moods

// The card the stored "live.mood" value selects: unset is monolith; only an exact raw name selects.
std::optional<Mood> selectedMood(const std::optional<std::string>& storedJSON);
QString moodCardTitle(Mood mood);

} // namespace QRVNLive::SettingsLogic
