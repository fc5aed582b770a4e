#pragma once

// The Outputs tab's rules apart from widgets: which sections a cue shows, its destination rows,
// the sound choices and the commits of the follow toggle, a destination and the sound picker.

#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace QRVNLive {

class AppModel;

namespace OutputsRules {

inline const QString followsText = QStringLiteral("Changes in Settings \u2192 Outputs apply to this cue.");
inline const QString noDestinationText =
    QStringLiteral("No picture destination selected. This cue will be visible only in the operator preview.");
inline const QString unavailableText =
    QStringLiteral("This saved destination is unavailable. Choose a configured screen or follow show settings.");
inline const QString noOutputText =
    QStringLiteral("This cue has no separate picture or sound output. Stage messages use Stage Display.");
inline const QString independentText = QStringLiteral(
    "Picture and sound destinations are independent. Global changes apply while this cue follows show settings.");
inline const QString musicRoutingText =
    QStringLiteral("Quorvane can control playback and volume; its House and Headphones routing applies to local media.");
inline const std::string inheritValue = "inherit";
inline const std::string systemValue = "system";

// Whether the cue has a picture of its own to route.
bool hasPicture(const QRVNLiveModel::Cue& cue);
enum class SecondItem { none, sound, musicApp, noOutput };
SecondItem secondItem(const QRVNLiveModel::Cue& cue);
// "<kind label> plays through its music app and this computer's system output."
QString musicAppText(const QRVNLiveModel::Cue& cue);

// The rows while the cue has its own list: the show's destinations, then the cue's own others.
std::vector<std::string> destinationRows(const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
// The list stored when following is turned off.
std::vector<std::string> ownListFor(const QRVNLiveModel::Show& show);
// The cue's list with the screen turned on (moved to the end) or off.
std::vector<std::string> toggled(const std::optional<std::vector<std::string>>& list, const std::string& screenID,
                                 bool on);

struct SoundChoice {
    QString title;
    std::string value;
    friend bool operator==(const SoundChoice&, const SoundChoice&) = default;
};
// Follow, system, every output, and a missing saved device last so it stays selected.
std::vector<SoundChoice> soundChoices(const std::optional<std::string>& stored,
                                      const std::vector<LiveOutputs::SoundOutput>& outputs);
std::string soundValue(const std::optional<std::string>& stored);

// Commits on the cue as stored; `drawn` is the show the tab was drawn from.
bool setFollows(AppModel& model, const QRVNSupport::UUID& cueID, bool follows, const QRVNLiveModel::Show& drawn);
bool setDestination(AppModel& model, const QRVNSupport::UUID& cueID, const std::string& screenID, bool on);
bool setSound(AppModel& model, const QRVNSupport::UUID& cueID, const std::string& value);

} // namespace OutputsRules

} // namespace QRVNLive
