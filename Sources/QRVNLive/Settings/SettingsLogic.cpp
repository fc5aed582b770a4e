/*
 * Works out what the Settings window and the ready check display: it takes plain values such as a
 * show, a lock flag, stored text or a list of ready items and returns finished texts, roles, tones
 * and flags. The functions here are free functions that share no state, so a page calls them again
 * whenever its inputs change. Some feed others: ready items become counts, and the counts become
 * chips and footer flags. HistoryFilter is the exception, holding its own copy of the history
 * between searches. Audio edits work on copies, so the caller has to store the result.
 */
#include "QRVNLive/Settings/SettingsLogic.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace QRVNLive::SettingsLogic {

using QRVNLiveModel::ReadyFix;
using QRVNLiveModel::ReadyGroup;
using QRVNLiveModel::ReadyStatus;

// MARK: pages

QString rawValue(SettingsPage page) {
    // These strings are what pageFromRaw matches, so changing one makes text saved under the old
    // spelling stop resolving. The switch has no default, which lets the compiler warn when an
    // enumerator is left out.
    switch (page) {
    case SettingsPage::general: return QStringLiteral("general");
    case SettingsPage::moods: return QStringLiteral("moods");
    case SettingsPage::outputs: return QStringLiteral("outputs");
    case SettingsPage::sound: return QStringLiteral("sound");
    case SettingsPage::musicApps: return QStringLiteral("musicApps");
    case SettingsPage::midi: return QStringLiteral("midi");
    case SettingsPage::agent: return QStringLiteral("agent");
    case SettingsPage::ready: return QStringLiteral("ready");
    case SettingsPage::history: return QStringLiteral("history");
    case SettingsPage::about: return QStringLiteral("about");
    }
    // Reached only for a value outside the enumerators; the caller then gets a null string.
    return {};
}

// Inverts rawValue by trying it on the pages in allPages, so the two can't drift apart, but a new
// page has to be added to allPages as well as to the switch. The comparison is exact: "musicApps"
// finds its page, "musicapps" gives nullopt.
std::optional<SettingsPage> pageFromRaw(const QString& raw) {
    for (SettingsPage page : allPages) {
        if (rawValue(page) == raw) {
            return page;
        }
    }
    return std::nullopt;
}

// Besides labelling the page, the text is upper-cased by noShowHeading and lower-cased into the
// middle of a sentence by noShowExplanation, so the wording has to read well in both.
QString title(SettingsPage page) {
    switch (page) {
    case SettingsPage::general: return QStringLiteral("General");
    case SettingsPage::moods: return QStringLiteral("Moods");
    case SettingsPage::outputs: return QStringLiteral("Outputs");
    case SettingsPage::sound: return QStringLiteral("Sound");
    case SettingsPage::musicApps: return QStringLiteral("Music apps");
    case SettingsPage::midi: return QStringLiteral("MIDI control");
    case SettingsPage::agent: return QStringLiteral("Agent control");
    case SettingsPage::ready: return QStringLiteral("Ready Check");
    case SettingsPage::history: return QStringLiteral("History");
    case SettingsPage::about: return QStringLiteral("About");
    }
    return {};
}

Icon::Kind icon(SettingsPage page) {
    switch (page) {
    case SettingsPage::general: return Icon::Kind::gear;
    case SettingsPage::moods: return Icon::Kind::image;
    case SettingsPage::outputs: return Icon::Kind::screen;
    case SettingsPage::sound: return Icon::Kind::speaker;
    case SettingsPage::musicApps: return Icon::Kind::music;
    case SettingsPage::midi: return Icon::Kind::clicker;
    case SettingsPage::agent: return Icon::Kind::message;
    case SettingsPage::ready: return Icon::Kind::check;
    case SettingsPage::history: return Icon::Kind::history;
    case SettingsPage::about: return Icon::Kind::list;
    }
    return Icon::Kind::gear;
}

// Pages not listed fall to the default and open without a show. A new page that edits show data
// has to be listed here, or showsPage lets it appear with no show behind it.
bool needsShow(SettingsPage page) {
    switch (page) {
    case SettingsPage::general:
    case SettingsPage::outputs:
    case SettingsPage::sound:
    case SettingsPage::ready:
    case SettingsPage::history: return true;
    default: return false;
    }
}

// With no selection the general page is used. That page itself needs a show, so with none open
// showsPage still answers false for it.
SettingsPage shownPage(std::optional<SettingsPage> selection) { return selection.value_or(SettingsPage::general); }

bool showsPage(SettingsPage page, bool hasShow) { return hasShow || !needsShow(page); }

QString noShowHeading(SettingsPage page) { return title(page).toUpper(); }

QString noShowExplanation(SettingsPage page) {
    // Lower-casing the title makes it fit the sentence: for the sound page this reads "Open or
    // create a show to use sound. These settings belong to each show."
    return QStringLiteral("Open or create a show to use ") + title(page).toLower() +
           QStringLiteral(". These settings belong to each show.");
}

// Only nullopt means no show is open. An empty title still takes the second branch, because the
// show exists.
Footer footer(const std::optional<std::string>& showTitle) {
    if (!showTitle) {
        return {QStringLiteral("No show open"), QStringLiteral("App preferences remain available.")};
    }
    return {titleBeginning(*showTitle), QStringLiteral("Show settings save with this show.")};
}

Notice notice(bool isLocked) {
    if (isLocked) {
        return {true, QStringLiteral("Show Mode is on. Return to Edit in the main window to change show settings.")};
    }
    return {false, QStringLiteral("Changes save with this show and apply to live output.")};
}

QString aboutVersionLine(const std::optional<QString>& buildVersion) {
    // A missing version and an empty one are treated alike, so the line never ends in a bare
    // "Version ".
    const QString version = buildVersion && !buildVersion->isEmpty() ? *buildVersion : QStringLiteral("Development");
    return QStringLiteral("Version ") + version;
}

// MARK: general page

std::optional<double> readDissolve(const QString& text) {
    // Typed input is rejected rather than clamped: 0 and 10 are accepted, while 12 or -1 gives
    // nullopt. The isfinite test matters because NaN compares false with both bounds and would
    // otherwise pass as a valid time.
    const auto value = QRVNSupport::NumberText::parseDecimal(text.toStdString());
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 10) {
        return std::nullopt;
    }
    return value;
}

QString dissolveText(const std::optional<double>& stored) {
    // Stored values are clamped to the 0 to 10 range that readDissolve accepts, so the field never
    // opens on a time it would refuse: 12 becomes 10 and -3 becomes 0. NaN needs its own test
    // since no comparison catches it, and it becomes 0 as well.
    double value = stored.value_or(standardDissolveSeconds);
    if (std::isnan(value) || value < 0) {
        value = 0;
    } else if (value > 10) {
        value = 10;
    }
    return QString::fromStdString(QRVNSupport::NumberText::fixed(value, 2));
}

// MARK: history page

HistoryFilter::HistoryFilter(const std::vector<QRVNLiveModel::HistoryEntry>& history)
    : entries_(history.rbegin(), history.rend()) {
    // The entries were copied in reverse, so the last one recorded comes first. folded_ runs
    // parallel to entries_, with the same index meaning the same entry; folding once here means a
    // search has to fold only its needle. Any change to one vector must be made to the other.
    folded_.reserve(entries_.size());
    for (const auto& entry : entries_) {
        folded_.push_back(QRVNSupport::Unicode::caseFolded(entry.text));
    }
}

// Returns pointers into entries_, in its reversed order. They stay valid only while this filter
// lives and its entries are left alone, so a caller must drop them before replacing the filter.
std::vector<const QRVNLiveModel::HistoryEntry*> HistoryFilter::matching(const QString& search) const {
    std::vector<const QRVNLiveModel::HistoryEntry*> result;
    result.reserve(entries_.size());
    if (search.isEmpty()) {
        for (const auto& entry : entries_) {
            result.push_back(&entry);
        }
        return result;
    }
    const std::string needle = QRVNSupport::Unicode::caseFolded(search.toStdString());
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        // Both sides are case-folded, so "GO" finds "Go to next". The needle is matched as one
        // piece of text, not split into words.
        if (folded_[index].find(needle) != std::string::npos) {
            result.push_back(&entries_[index]);
        }
    }
    return result;
}

// The same test as matching, for a single entry without a filter. It folds both texts on each
// call, so it costs more over a long history. Keep the two rules in step, or an entry may pass one
// and fail the other.
bool HistoryFilter::matches(const QRVNLiveModel::HistoryEntry& entry, const QString& search) {
    return search.isEmpty() || QRVNSupport::Unicode::caseFolded(entry.text).find(
                                   QRVNSupport::Unicode::caseFolded(search.toStdString())) != std::string::npos;
}

QString historyEmptyLine(const QString& search) {
    return search.isEmpty() ? QStringLiteral("Nothing yet. Actions appear here as you work.")
                            : QStringLiteral("No matching actions.");
}

QString historyTimeText(const QTime& time, const QLocale& locale) {
    // Starts from the locale's short format and adds seconds only if it has none, which keeps the
    // locale's own hour style and order.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1Char('s'))) {
        // Seconds go right after the minutes, not at the end, so that an AM/PM marker stays last:
        // "h:mm AP" becomes "h:mm:ss AP". The 2 steps over the letters "mm". A format without "mm"
        // gets the seconds appended.
        const qsizetype minutes = format.lastIndexOf(QStringLiteral("mm"));
        if (minutes >= 0) {
            format.insert(minutes + 2, QStringLiteral(":ss"));
        } else {
            format += QStringLiteral(":ss");
        }
    }
    return locale.toString(time, format);
}

TextRole historyTextRole(QRVNLiveModel::HistoryEntry::Kind kind) {
    return kind == QRVNLiveModel::HistoryEntry::Kind::warning ? TextRole::warn : TextRole::text;
}

// MARK: MIDI page

MIDIRowFace midiRowFace(QRVNLiveModel::MIDIAction action, const std::optional<QRVNLiveModel::MIDITrigger>& binding,
                        bool learning) {
    using QRVNLiveModel::MIDIActions;
    // The title uses the upper-cased action name, while the help text keeps the name as written.
    // While learning, the trigger text and the button both switch to the warning look and the
    // button offers Cancel, whatever the binding is.
    MIDIRowFace face;
    const QString name = SettingsLogic::text(MIDIActions::name(action));
    face.title = QString::fromStdString(QRVNSupport::Unicode::uppercased(MIDIActions::name(action)));
    face.explanation = SettingsLogic::text(MIDIActions::explanation(action));
    if (learning) {
        face.trigger = QStringLiteral("Press a button\u2026");
        face.triggerRole = TextRole::warn;
        face.learnTitle = QStringLiteral("Cancel");
        face.learnTone = ButtonTone::warn;
    } else {
        face.trigger = binding ? QString::fromStdString(binding->description()) : QStringLiteral("Not set");
        face.triggerRole = binding ? TextRole::text : TextRole::muted;
        face.learnTitle = QStringLiteral("Learn");
        face.learnTone = ButtonTone::plain;
    }
    // Depends on the binding alone, not on learning, so an existing trigger can still be cleared
    // while a new one is awaited.
    face.clearEnabled = binding.has_value();
    face.learnHelp = QStringLiteral("Choose Learn, then press the MIDI button for ") + name;
    return face;
}

MIDIDevicesFace midiDevicesFace(const std::optional<std::string>& error, const std::vector<std::string>& sourceNames,
                                const std::optional<std::string>& lastHeard) {
    // At most one of error, empty and names is filled. An error wins even if source names were
    // passed, so a list that may be stale is not shown beside it.
    MIDIDevicesFace face;
    if (error) {
        face.error = QString::fromStdString(*error);
    } else if (sourceNames.empty()) {
        face.empty = QStringLiteral("No MIDI devices connected. Plug one in; Quorvane finds it straight away.");
    } else {
        for (const auto& name : sourceNames) {
            face.names.push_back(QString::fromStdString(name));
        }
    }
    // Set independently of the branches above, so the last message heard stays visible even after
    // an error or once the devices are gone.
    face.lastHeard = lastHeard ? QStringLiteral("Last heard: ") + QString::fromStdString(*lastHeard)
                               : QStringLiteral("Nothing heard yet.");
    return face;
}

// MARK: agent page

std::string bridgePath() {
    // Looks for the bridge program in the folder of the running executable. If that folder can't
    // be determined, the bare name is returned, which leaves finding it to the search path of
    // whoever runs the command.
    const auto executable = QRVNSupport::StandardFolders::executableFile();
    if (!executable) {
        return "quorvane-mcp";
    }
    return executable->parent_path().string() + "/quorvane-mcp";
}

std::string shellQuoted(const std::string& text) {
    // Inside single quotes a POSIX shell expands nothing, so spaces and dollar signs in a path
    // survive. A single quote can't be escaped there, so the text is closed, an escaped quote
    // added and the text reopened: it's becomes 'it'\''s'. Empty text gives '', still one
    // argument.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// The JSON writer supplies the surrounding quotes as well as the escapes, which is why configEntry
// adds none around the path.
std::string jsonQuoted(const std::string& text) { return QRVNLiveAgentKit::JSONValue(text).text(); }

// The "--" ends the tool's own options, so what follows is taken as the command to run. The path
// is quoted for a shell here and for JSON in configEntry; the two forms are not interchangeable.
QString claudeCommand(const std::string& path) {
    return QString::fromStdString("claude mcp add --scope user quorvane -- " + shellQuoted(path));
}

QString configEntry(const std::string& path) {
    return QString::fromStdString("\"quorvane\": { \"command\": " + jsonQuoted(path) + " }");
}

QString agentInstructions(const std::string& path) {
    // Each array element is one line of the result and an empty QString makes a blank line. Long
    // lines are split over several literals that Qt joins, so a piece needs its own trailing
    // space. The path appears three times: plain, shell-quoted and JSON-quoted.
    const QString lines[] = {
        QStringLiteral("# Quorvane \u2014 instructions for AI agents"),
        QString(),
        QStringLiteral("Quorvane is show-control software for live events on this computer: slides, video, music, song "
                       "lyrics, lower thirds, and timers, fired from a run of show (cues in sections). You can build "
                       "and run shows through its MCP server."),
        QString(),
        QStringLiteral("## Connect"),
        QStringLiteral("The MCP server is a local program (stdio transport, no network, no API key):"),
        QStringLiteral("  command: ") + QString::fromStdString(path),
        QString(),
        QStringLiteral("Claude Code:     ") + claudeCommand(path),
        QStringLiteral("Claude Desktop, Cursor, and most MCP clients \u2014 add to \"mcpServers\":"),
        QStringLiteral("  ") + configEntry(path),
        QString(),
        QStringLiteral("Quorvane must be open. Its local agent connection is always available. If a tool says it isn't "
                       "running, call launch_app. Run and Edit permissions are set separately in Settings \u2192 Agent "
                       "control."),
        QString(),
        QStringLiteral("## Rules"),
        QStringLiteral("- Everything is live: changes reach the audience screens at once. Don't use go, fire_cue, panic, "
                       "clear, quit_app, or restart_app unless the operator asks."),
        QStringLiteral("- Call get_show first, and again after changes. Refer to cues by id, number, or exact name."),
        QStringLiteral("- Edits are refused in Show Mode, and tiers the operator hasn't allowed are refused with a message "
                       "saying which switch to turn on. Report that; don't try to work around it."),
        QStringLiteral("- Actions that change the show or playback are recorded in Quorvane's history. Document edits can "
                       "be undone; playback already performed cannot be reversed."),
        QString(),
        QStringLiteral("## Building a show"),
        QStringLiteral("1. new_show (give a path to save it) or open_show."),
        QStringLiteral("2. import_media with file paths for videos, images, sound files, and PDF, Keynote, or PowerPoint "
                       "decks."),
        QStringLiteral("3. add_section for each part of the event (optionally with a planned start \"HH:MM\")."),
        QStringLiteral("4. add_cue for each moment: slides, video (layer \"background\" and loops for motion backgrounds), "
                       "image, audio, timer, message, lower_third, clear, spotify. Use follow \"with_previous\" to start "
                       "cues together on one GO."),
        QStringLiteral("5. add_song with lyrics for worship or music sets: [Verse 1] / [Chorus] / [Bridge] headings, a "
                       "blank line between slides, look over_background above a looping background video."),
        QStringLiteral("6. set_screens for the audience screens (list_displays gives ids), then save_show."),
        QStringLiteral("7. ready_check, and tell the operator anything it flags."),
    };
    QStringList joined;
    for (const QString& line : lines) {
        joined << line;
    }
    // The separator goes between lines only, so the text ends without a newline.
    return joined.join(QLatin1Char('\n'));
}

AgentStatus agentStatus(int connections) {
    if (connections > 0) {
        return {QStringLiteral("An agent is connected."), TextRole::text};
    }
    return {QStringLiteral("Waiting for an agent. It can always read the show."), TextRole::muted};
}

// MARK: sound page

bool isDefaultOutput(const std::optional<std::string>& id) { return !id || *id == "system"; }

bool isPresent(const std::string& id, const std::vector<SoundOutput>& outputs) {
    // "system" names whichever output is the default, not a real device, so it is present as soon
    // as there is one output. Other ids have to match a listed output exactly.
    if (id == "system") {
        return !outputs.empty();
    }
    return std::any_of(outputs.begin(), outputs.end(), [&](const SoundOutput& output) { return output.id == id; });
}

QString outputLabel(const std::optional<std::string>& id, const std::vector<SoundOutput>& outputs) {
    // An unset id and "system" both show the name of the output flagged as default, with a suffix.
    // A device picked by its own id shows its plain name even if it happens to be the default,
    // since that choice stays put when the default changes.
    if (isDefaultOutput(id)) {
        for (const auto& output : outputs) {
            if (output.isDefault) {
                return QString::fromStdString(output.name) + QStringLiteral(" (default)");
            }
        }
        // Reached when the list is empty or flags no output as default.
        return QStringLiteral("this computer (default)");
    }
    for (const auto& output : outputs) {
        if (output.id == *id) {
            return QString::fromStdString(output.name);
        }
    }
    // The stored id is kept by the show but no listed output has it, for example after the device
    // was unplugged.
    return QStringLiteral("Missing device");
}

QRVNLiveModel::AudioSetup audioSetup(const std::optional<QRVNLiveModel::Show>& show) {
    return show ? show->audio : QRVNLiveModel::AudioSetup(std::nullopt, std::nullopt, 1.0);
}

// Works on a copy, so nothing changes until the caller stores the returned setup. Passing nullopt
// as the id goes back to the default output. Any field other than house writes the headphones
// device.
QRVNLiveModel::AudioSetup withDevice(QRVNLiveModel::AudioSetup setup, AudioField field, std::optional<std::string> id) {
    (field == AudioField::house ? setup.houseDeviceID : setup.headphonesDeviceID) = std::move(id);
    return setup;
}

QRVNLiveModel::AudioSetup withFade(QRVNLiveModel::AudioSetup setup, bool on) {
    setup.newSoundFadesOld = on;
    return setup;
}

// A setup that has never stored the choice counts as on. withFade writes an explicit value, so
// after the first switch the default no longer applies.
bool fadeSwitchOn(const QRVNLiveModel::AudioSetup& setup) { return setup.newSoundFadesOld.value_or(true); }

int cueDeviceCount(const std::optional<QRVNLiveModel::Show>& show) {
    if (!show) {
        return 0;
    }
    int count = 0;
    for (const auto* cue : show->allCues()) {
        // Tests only whether a cue has an id, not which one, so a cue set to "system" counts as
        // having its own device too.
        if (cue->audioDeviceID) {
            ++count;
        }
    }
    return count;
}

QString cueDevicesText(int count) {
    // Only exactly 1 takes the singular: "1 cue has its own sound device", but "0 cues have their
    // own sound device".
    return QString::number(count) + (count == 1 ? QStringLiteral(" cue has its") : QStringLiteral(" cues have their")) +
           QStringLiteral(" own sound device. Apply to all cues removes those device choices; cues keep their House or "
                          "Headphones bus.");
}

// Expects n from 0 up to, but not including, toneSampleCount. The envelope rises over the first
// 2000 samples and falls over the last 2000, because starting or stopping at full level would
// click. At n = 1000 it is 0.5. Full level is 0.18 × 32767, about 5898, so the result fits 16
// bits. The sine advances 2764.60 radians per second, which is 440 Hz.
std::int16_t toneSample(int n) {
    const double envelope = std::min({1.0, n / 2000.0, (toneSampleCount - n) / 2000.0});
    const double value = std::sin(n * 2764.601535159018 / 44100.0) * 0.18 * envelope * 32767.0;
    return static_cast<std::int16_t>(value); // truncation toward zero
}

// Builds a complete WAV file in memory: a 44-byte header, then one channel of 16-bit samples. The
// header fields have fixed positions, so the calls below must keep their order and widths.
std::vector<std::uint8_t> testToneWAV() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(44 + 2 * toneSampleCount);
    const auto text = [&](const char* chars) {
        for (const char* c = chars; *c; ++c) {
            bytes.push_back(static_cast<std::uint8_t>(*c));
        }
    };
    // RIFF stores numbers lowest byte first, whatever the machine's own order. 44100 is 0xAC44 and
    // goes out as 44 AC 00 00.
    const auto u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    const auto u16 = [&](std::uint16_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    text("RIFF");
    // The RIFF size leaves out the first 8 bytes: 36 remaining header bytes plus 70560 bytes of
    // samples.
    u32(70596);
    // The trailing space belongs to the four-character chunk name "fmt "; without it the fields
    // after it would shift by a byte.
    text("WAVEfmt ");
    u32(16);
    // PCM format, then one channel. The 88200 below is the byte rate, 44100 samples of 2 bytes
    // each, and has to change along with the sample rate or width.
    u16(1);
    u16(1);
    u32(44100);
    u32(88200);
    u16(2);
    u16(16);
    text("data");
    // 35280 samples of 2 bytes, which is 0.8 seconds. This size and the RIFF size above are
    // written out as numbers, so they have to be changed together with toneSampleCount, or the
    // header no longer describes the data.
    u32(70560);
    for (int n = 0; n < toneSampleCount; ++n) {
        // The cast to unsigned keeps the bit pattern of negative samples: -1 is written as FF FF.
        u16(static_cast<std::uint16_t>(toneSample(n)));
    }
    return bytes;
}

// MARK: ready view

std::vector<ReadyCell> readyCells(const std::vector<QRVNLiveModel::ReadyItem>& items) {
    std::vector<ReadyCell> cells;
    // Cells come out in the order of the enum's raw values, not in the order the items arrived.
    // The cast below relies on the enumerators counting up from 0 in that same order.
    for (std::size_t groupIndex = 0; groupIndex < QRVNLiveModel::RawEnum<ReadyGroup>::rawValues.size(); ++groupIndex) {
        const auto group = static_cast<ReadyGroup>(groupIndex);
        ReadyCell cell{group, SettingsLogic::text(QRVNLiveModel::rawValue(group)), {}};
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (items[row].group == group) {
                // Stores positions in items instead of copies, so a cell is meaningful only with
                // the same, unchanged vector. With groups A, B, A the cell for A holds rows 0 and
                // 2. Groups without rows get no cell.
                cell.rows.push_back(row);
            }
        }
        if (!cell.rows.empty()) {
            cells.push_back(std::move(cell));
        }
    }
    return cells;
}

ReadyCounts readyCounts(const std::vector<QRVNLiveModel::ReadyItem>& items) {
    ReadyCounts counts;
    for (const auto& item : items) {
        switch (item.status) {
        case ReadyStatus::ready: ++counts.ready; break;
        case ReadyStatus::attention: ++counts.attention; break;
        case ReadyStatus::optional: ++counts.optional; break;
        case ReadyStatus::checking: ++counts.checking; break;
        }
    }
    return counts;
}

// The ready and optional chips appear even at 0, while the other two appear only from 1 up. Five
// ready and two optional items give just "5 ready" and "2 optional".
std::vector<ReadyChipFace> readyChips(const ReadyCounts& counts) {
    std::vector<ReadyChipFace> chips;
    chips.push_back({QString::number(counts.ready) + QStringLiteral(" ready"), TextRole::text});
    if (counts.attention >= 1) {
        chips.push_back({QString::number(counts.attention) + QStringLiteral(" need you"), TextRole::warn});
    }
    chips.push_back({QString::number(counts.optional) + QStringLiteral(" optional"), TextRole::muted});
    if (counts.checking >= 1) {
        chips.push_back({QString::number(counts.checking) + QStringLiteral(" still checking"), TextRole::muted});
    }
    return chips;
}

// A missing title is handled as an empty one. The time uses the locale's short format as it is,
// without the seconds that historyTimeText adds.
QString readyCheckLine(std::optional<std::string_view> showTitle, const QTime& time, const QLocale& locale) {
    return titleBeginning(showTitle.value_or(std::string_view())) + QStringLiteral(" \u00B7 checked ") +
           locale.toString(time, QLocale::ShortFormat);
}

ReadyFooter readyFooter(const ReadyCounts& counts, bool embedded, bool isLocked) {
    // The values are matched to ReadyFooter's fields by position. The first needs an attention
    // item and a sheet, the second just a sheet, and the third depends on the lock alone, so it
    // can be set when embedded too.
    return {counts.attention >= 1 && !embedded, !embedded, !isLocked};
}

ReadyRowLook readyRowLook(ReadyStatus status) {
    // Attention is the only status with warning colours and a warning button. Optional and
    // checking rows share their roles and tone and differ only in the icon.
    switch (status) {
    case ReadyStatus::ready: return {Icon::Kind::check, TextRole::text, TextRole::text, ButtonTone::plain};
    case ReadyStatus::attention: return {Icon::Kind::warning, TextRole::warn, TextRole::warn, ButtonTone::warn};
    case ReadyStatus::optional: return {Icon::Kind::dash, TextRole::muted, TextRole::bright, ButtonTone::plain};
    case ReadyStatus::checking: return {Icon::Kind::timer, TextRole::muted, TextRole::bright, ButtonTone::plain};
    }
    return {Icon::Kind::check, TextRole::text, TextRole::text, ButtonTone::plain};
}

ReadyAction readyAction(const std::optional<ReadyFix>& fix) {
    // An item without a fix gives a default-constructed action. Otherwise the fields are filled by
    // position: kind, app, id, page, with nullopt for those the kind doesn't use. The outputs,
    // audio and MIDI fixes all become openPage and differ only in the page.
    if (!fix) {
        return {};
    }
    switch (fix->kind) {
    case ReadyFix::Kind::openApp: return {ReadyAction::Kind::openApp, fix->app, std::nullopt, std::nullopt};
    case ReadyFix::Kind::findMedia: return {ReadyAction::Kind::findMedia, std::nullopt, fix->id, std::nullopt};
    case ReadyFix::Kind::editCue: return {ReadyAction::Kind::editCue, std::nullopt, fix->id, std::nullopt};
    case ReadyFix::Kind::openOutputs:
        return {ReadyAction::Kind::openPage, std::nullopt, std::nullopt, SettingsPage::outputs};
    case ReadyFix::Kind::openAudio: return {ReadyAction::Kind::openPage, std::nullopt, std::nullopt, SettingsPage::sound};
    case ReadyFix::Kind::showLibrary: return {ReadyAction::Kind::showLibrary, std::nullopt, std::nullopt, std::nullopt};
    case ReadyFix::Kind::openMIDI: return {ReadyAction::Kind::openPage, std::nullopt, std::nullopt, SettingsPage::midi};
    }
    return {};
}

// MARK: safe slide

QRVNLiveModel::HoldingScreen holding(const std::optional<QRVNLiveModel::Show>& show) {
    return show ? show->holding : QRVNLiveModel::HoldingScreen();
}

std::vector<HoldingMenuEntry> holdingMenu(const std::optional<QRVNLiveModel::Show>& show) {
    // The title card comes first and has no media id, so choosing it means no picture. It is
    // offered even without a show; the show's images follow in library order, and other media
    // kinds are left out.
    std::vector<HoldingMenuEntry> entries{{std::nullopt, QStringLiteral("Title card")}};
    if (show) {
        for (const auto& item : show->library) {
            if (item.kind == QRVNLiveModel::MediaKind::image) {
                entries.push_back({item.id, titleBeginning(item.name)});
            }
        }
    }
    return entries;
}

QString holdingLabel(const std::optional<QRVNLiveModel::Show>& show) {
    // The title card is shown both when no picture is chosen and when the chosen id no longer
    // finds an item in the show, so a removed picture leaves a readable label.
    if (show && show->holding.mediaID) {
        if (const auto* item = show->media(*show->holding.mediaID)) {
            return titleBeginning(item->name);
        }
    }
    return QStringLiteral("Title card");
}

// MARK: moods

std::optional<Mood> selectedMood(const std::optional<std::string>& storedJSON) {
    // Nothing stored gives the default mood, but stored text that can't be read gives nullopt, so
    // the caller can tell the two apart.
    if (!storedJSON) {
        return defaultMood;
    }
    // QJsonDocument holds an array or an object, not a lone string, so the stored value is wrapped
    // in brackets: "x" with its quotes becomes ["x"]. The size test then refuses empty text and
    // several values separated by commas.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(*storedJSON) + QByteArray("]"));
    if (!document.isArray() || document.array().size() != 1 || !document.array().at(0).isString()) {
        return std::nullopt;
    }
    return moodFromRaw(document.array().at(0).toString().toStdString());
}

QString moodCardTitle(Mood mood) { return moodTitle(mood).toUpper(); }

int adaptiveColumns(int available, int minimum, int spacing) {
    // Avoids dividing by zero or by a negative width in the line below.
    if (minimum + spacing <= 0) {
        return 1;
    }
    // n columns need n × minimum + (n − 1) × spacing, so adding one spacing to the available width
    // lets a plain division find the largest n. With 500 available, minimum 150 and spacing 10,
    // 510 / 160 gives 3. A width too small for one column still gives 1.
    return std::max(1, (available + spacing) / (minimum + spacing));
}

int adaptiveColumnWidth(int available, int columns, int spacing) {
    const int count = std::max(1, columns);
    // Shares out what the gaps leave: 500 wide with 3 columns and spacing 10 gives (500 − 20) / 3
    // = 160. The division rounds down, so a few pixels may stay unused at the edge instead of the
    // columns overflowing. The result is at least 1.
    return std::max(1, (available - (count - 1) * spacing) / count);
}

} // namespace QRVNLive::SettingsLogic
