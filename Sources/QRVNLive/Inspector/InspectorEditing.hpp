#pragma once

// The inspector's one road into the show: every change is a whole cue built from the cue as it is
// stored when the change commits, sent as one updateCue edit, and only when it differs. Plain
// functions over the app model, main thread only, so their rules test without widgets.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {
struct Show;
}

namespace QRVNLive {

class AppModel;

namespace InspectorTabs {
inline constexpr std::array<InspectorTab, 5> allCases{InspectorTab::main, InspectorTab::position,
                                                      InspectorTab::outputs, InspectorTab::timing,
                                                      InspectorTab::notes};
std::string_view rawValue(InspectorTab tab);
// Only an exact raw value names a tab.
std::optional<InspectorTab> fromRaw(std::string_view raw);
// The tab strip of a cue: the main tab, Position for picture cues, then Outputs, Timing, Notes.
std::vector<InspectorTab> tabsFor(const QRVNLiveModel::CueKind& kind);
// The button title: the kind's label for the main tab.
std::string tabTitle(InspectorTab tab, const QRVNLiveModel::CueKind& kind);
// What the content area shows: a cue without a picture shows its kind editor for Position.
InspectorTab shownTab(InspectorTab current, const QRVNLiveModel::CueKind& kind);
} // namespace InspectorTabs

namespace CueCommit {
// Applies `change` to the stored cue with this id and sends it when it differs. False when nothing
// was sent (no show, the cue gone, no difference) or the model refused it.
bool change(AppModel& model, const QRVNSupport::UUID& cueID, const std::function<void(QRVNLiveModel::Cue&)>& change);
// The main tab's commit: the stored cue with this kind in place of its own.
bool updateKind(AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::CueKind kind);
// Changes the stored payload of case C, only while the stored cue still has that case, so a
// change made meanwhile by another writer to another field of the payload is kept.
template <QRVNLiveModel::CueKind::Case C, class F>
bool payload(AppModel& model, const QRVNSupport::UUID& cueID, F&& change) {
    return CueCommit::change(model, cueID, [&](QRVNLiveModel::Cue& cue) {
        if (auto* stored = cue.kind.template get<C>()) {
            change(*stored);
        }
    });
}
// On stores true; off removes the field rather than storing false.
bool setKeepOnScreen(AppModel& model, const QRVNSupport::UUID& cueID, bool on);
} // namespace CueCommit

// The header's title: "<number> · <NAME>", the name upper-cased.
std::string inspectorTitle(const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);

} // namespace QRVNLive
