/*
 * Decides what the Outputs tab offers for a cue and writes the choices back. Two optional cue
 * fields carry the state: visualOutputIDs and audioDeviceID, where an absent value means the cue
 * follows the show. The functions up to soundValue compute from their arguments alone. The three
 * setters pass an edit to CueCommit::change, which applies it to the cue it supplies, so a
 * destination is toggled in that cue's list and not in a copy held by a widget.
 */
#include "QRVNLive/Inspector/OutputsRules.hpp"

#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLiveModel/Control/OperatorChoices.hpp"

#include <algorithm>

namespace QRVNLive::OutputsRules {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;

bool hasPicture(const Cue& cue) {
    switch (cue.kind.kind()) {
    case CueKind::Case::slides:
    case CueKind::Case::video:
    case CueKind::Case::image:
    case CueKind::Case::graphic: return true;
    // A timer or message counts as a picture only when it is aimed at the audience; otherwise
    // secondItem answers noOutput for it.
    case CueKind::Case::timer: return cue.kind.get<CueKind::Case::timer>()->showOnAudience;
    case CueKind::Case::message:
        return cue.kind.get<CueKind::Case::message>()->target == QRVNLiveModel::MessageTarget::audience;
    default: return false;
    }
}

SecondItem secondItem(const Cue& cue) {
    switch (cue.kind.kind()) {
    // The engine routes a playlist's files by the cue's own device, as it does a sound file's.
    case CueKind::Case::video:
    case CueKind::Case::audio:
    case CueKind::Case::playlist: return SecondItem::sound;
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::spotifyPlaylist:
    case CueKind::Case::musicTrack: return SecondItem::musicApp;
    case CueKind::Case::timer:
    case CueKind::Case::message: return hasPicture(cue) ? SecondItem::none : SecondItem::noOutput;
    case CueKind::Case::clear: return SecondItem::noOutput;
    case CueKind::Case::slides:
    case CueKind::Case::image:
    case CueKind::Case::graphic: return SecondItem::none;
    }
    return SecondItem::none;
}

QString musicAppText(const Cue& cue) {
    return QString::fromUtf8(cue.kind.label().data(), static_cast<qsizetype>(cue.kind.label().size())) +
           QStringLiteral(" plays through its music app and this computer's system output.");
}

std::vector<std::string> destinationRows(const QRVNLiveModel::Show& show, const Cue& cue) {
    std::vector<std::string> rows = QRVNLiveModel::visualDestinations(show.outputs);
    // The search covers rows already appended, so a repeated id gives one row: show destinations
    // a, b and a cue list b, x, x give a, b, x.
    for (const std::string& id : cue.visualOutputIDs.value_or(std::vector<std::string>{})) {
        if (std::find(rows.begin(), rows.end(), id) == rows.end()) {
            rows.push_back(id);
        }
    }
    return rows;
}

// Seeds the cue's list with the show's own choice. A default list that is present but empty is
// taken as it is; only a missing one falls back to all visual destinations.
std::vector<std::string> ownListFor(const QRVNLiveModel::Show& show) {
    if (show.outputs.defaultVisualOutputIDs) {
        return *show.outputs.defaultVisualOutputIDs;
    }
    return QRVNLiveModel::visualDestinations(show.outputs);
}

std::vector<std::string> toggled(const std::optional<std::vector<std::string>>& list, const std::string& screenID,
                                 bool on) {
    std::vector<std::string> result = list.value_or(std::vector<std::string>{});
    // Removing first keeps the id unique even when it is turned on twice: a, b with a turned on
    // becomes b, a. A missing list counts as empty.
    std::erase(result, screenID);
    if (on) {
        result.push_back(screenID);
    }
    return result;
}

std::vector<SoundChoice> soundChoices(const std::optional<std::string>& stored,
                                      const std::vector<LiveOutputs::SoundOutput>& outputs) {
    std::vector<SoundChoice> choices{{QStringLiteral("Follow show settings"), inheritValue},
                                     {QStringLiteral("System output"), systemValue}};
    bool present = false;
    for (const auto& output : outputs) {
        choices.push_back({QString::fromStdString(output.name), output.uid});
        present = present || (stored && output.uid == *stored);
    }
    // The system value is excluded because it has a fixed row above. With usb1 stored and only
    // usb2 connected, the result is follow, system, usb2 and then usb1 as missing.
    if (stored && *stored != systemValue && !present) {
        choices.push_back({QStringLiteral("Missing output \u2014 ") + QString::fromStdString(*stored), *stored});
    }
    return choices;
}

std::string soundValue(const std::optional<std::string>& stored) {
    return stored.value_or(inheritValue);
}

bool setFollows(AppModel& model, const QRVNSupport::UUID& cueID, bool follows, const QRVNLiveModel::Show& drawn) {
    // Left empty when following is turned on, which discards the cue's own list; turning it off
    // again starts afresh from the drawn show.
    std::optional<std::vector<std::string>> list;
    if (!follows) {
        list = ownListFor(drawn);
    }
    return CueCommit::change(model, cueID, [&](Cue& cue) { cue.visualOutputIDs = list; });
}

bool setDestination(AppModel& model, const QRVNSupport::UUID& cueID, const std::string& screenID, bool on) {
    return CueCommit::change(model, cueID,
                             [&](Cue& cue) { cue.visualOutputIDs = toggled(cue.visualOutputIDs, screenID, on); });
}

bool setSound(AppModel& model, const QRVNSupport::UUID& cueID, const std::string& value) {
    return CueCommit::change(model, cueID, [&](Cue& cue) {
        // The reverse of soundValue: "inherit" is never written but clears the field, while
        // "system" is stored like a device id.
        cue.audioDeviceID = value == inheritValue ? std::nullopt : std::optional(value);
    });
}

} // namespace QRVNLive::OutputsRules
