/*
 * Turns plain model values into the sentences and flags that the bars, the quit questions and the
 * clock show. The functions keep no state and touch no widget, so a result depends only on the
 * arguments. Where several conditions hold at once, the order of the tests decides which one the
 * operator reads.
 */
#include "QRVNLive/Shell/ShellText.hpp"

#include "QRVNLive/Shell/HistoryRows.hpp"

#include <cstdlib>

namespace QRVNLive {

// The first match wins: never saved, failed, pending, saved at a time, and last the bare folder
// name. A show that is both dirty and failed therefore says that the save failed and not
// "Saving…". With nothing known the line is empty.
QString saveLine(const SaveLineInputs& inputs, const QLocale& locale) {
    if (inputs.isScratch) {
        return QStringLiteral("Not saved yet · Save As to name and place it");
    }
    if (inputs.saveFailed) {
        return QStringLiteral("Not saved · the last save failed");
    }
    if (inputs.isDirty) {
        return QStringLiteral("Saving…");
    }
    if (inputs.lastSaved) {
        return QStringLiteral("Saved ") + locale.toString(inputs.lastSaved->time(), QLocale::ShortFormat);
    }
    if (inputs.package) {
        // A folder path may end in a separator; its name is the last non-empty piece.
        auto path = inputs.package->lexically_normal();
        // "/shows/Gala/" has no file name after its last separator, so its parent "/shows/Gala" is
        // taken, which gives "Gala".
        if (!path.has_filename()) {
            path = path.parent_path();
        }
        return QString::fromStdString(path.filename().string());
    }
    return {};
}

StatusItems statusItems(bool showMode, int agentConnections, const QRVNLiveModel::EngineState& state) {
    StatusItems items;
    items.showMode = showMode;
    items.modeText = showMode ? QStringLiteral("Show Mode · Playback controls are active")
                              : QStringLiteral("Edit · Changes apply live");
    items.agentConnected = agentConnections >= 1;
    // A master level of zero is as silent as a mute, so both give the same warning.
    items.houseMuted = state.isMuted || state.masterLevel == 0;
    // Zero and anything beyond 180 minutes either way show no schedule at all. 3 gives "3 min
    // behind", -5 gives "5 min ahead", 180 is still shown and 181 is not.
    if (state.scheduleDelta && *state.scheduleDelta != 0 && std::abs(*state.scheduleDelta) <= 180) {
        const int delta = *state.scheduleDelta;
        items.scheduleBehind = delta > 0;
        items.schedule = QString::number(std::abs(delta)) + (delta > 0 ? QStringLiteral(" min behind")
                                                                        : QStringLiteral(" min ahead"));
    }
    // Collects the names in the engine's order. Their number makes the caption, as in "1 output
    // disconnected" or "2 outputs disconnected", and the names themselves go into the help text.
    QStringList names;
    for (const auto& output : state.outputs) {
        if (!output.isConnected) {
            names << QString::fromStdString(output.name);
        }
    }
    items.disconnectedOutputs = static_cast<int>(names.size());
    if (names.isEmpty()) {
        items.outputsText = QStringLiteral("Outputs and sound");
        items.outputsHelp = QStringLiteral("Configure the audience screens and sound");
    } else {
        items.outputsText = QString::number(names.size()) + QStringLiteral(" output") +
                            (names.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" disconnected");
        items.outputsHelp = names.join(QStringLiteral(", ")) + QStringLiteral(" — open Outputs to reconnect");
    }
    return items;
}

// Only items marked for attention count, so an empty list reads "Ready". ReadyChip picks its
// colours from `toFix`, not from the caption.
TopBarReadyChip readyChipFace(const std::vector<QRVNLiveModel::ReadyItem>& items) {
    TopBarReadyChip face;
    for (const auto& item : items) {
        if (item.status == QRVNLiveModel::ReadyStatus::attention) {
            ++face.toFix;
        }
    }
    face.caption = face.toFix > 0 ? QString::number(face.toFix) + QStringLiteral(" to fix") : QStringLiteral("Ready");
    return face;
}

// Noun and verb change together: "1 cue is playing", "3 cues are playing".
QuitQuestion quitQuestion(std::size_t runningCues) {
    return {QStringLiteral("Quit while the show is running?"),
            QString::number(runningCues) + QStringLiteral(" cue") +
                (runningCues == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) +
                QStringLiteral(" playing. The audience screens will go dark and all sound will stop."),
            QStringLiteral("Keep Running"), QStringLiteral("Quit")};
}

// `retrying` matters only together with `waits`; without a wait the text falls to the last case.
// Each case ends with what is lost by quitting now.
QString withoutSavingDetail(const WithoutSavingInputs& inputs) {
    const std::string lost = "Quit now, and the show is kept as it was last saved.";
    std::string text;
    if (inputs.waits && inputs.retrying) {
        text = inputs.failure + " Quorvane quits once the save lands. " + lost;
    } else if (inputs.waits) {
        text = "Quorvane quits once " + inputs.unlanded.value_or("the last save") + " has landed. " + lost;
    } else {
        // An empty failure is left out together with its space, so the sentence does not start
        // with a blank.
        text = inputs.failure.empty() ? lost : inputs.failure + " " + lost;
    }
    return QString::fromStdString(text);
}

// Uses the same formatting as the history rows, so a time reads alike in both.
QString clockText(const QTime& time, const QLocale& locale) { return historyTime(time, locale); }

} // namespace QRVNLive
