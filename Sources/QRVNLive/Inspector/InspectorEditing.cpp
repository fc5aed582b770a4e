/*
 * Decides which inspector tabs a cue kind has and what they are called, commits changes to a
 * stored cue, and builds the inspector's title. The tab functions are plain lookups without state.
 * Cue changes all go through CueCommit::change, which works on a copy and sends one updateCue edit
 * to the model, so callers never alter the shown show directly.
 */
#include "QRVNLive/Inspector/InspectorEditing.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;

namespace InspectorTabs {

namespace {
// In the order of the enum and of allCases: rawValue indexes by the enum's number and fromRaw
// returns the case at the same index, so a new tab must take the same place in all three.
constexpr std::array<std::string_view, 5> rawValues{"main", "position", "outputs", "timing", "notes"};
}

std::string_view rawValue(InspectorTab tab) { return rawValues[static_cast<std::size_t>(tab)]; }

std::optional<InspectorTab> fromRaw(std::string_view raw) {
    for (std::size_t index = 0; index < rawValues.size(); ++index) {
        if (rawValues[index] == raw) {
            return allCases[index];
        }
    }
    return std::nullopt;
}

std::vector<InspectorTab> tabsFor(const CueKind& kind) {
    std::vector<InspectorTab> tabs{InspectorTab::main};
    if (kind.isPicture()) {
        tabs.push_back(InspectorTab::position);
    }
    tabs.insert(tabs.end(), {InspectorTab::outputs, InspectorTab::timing, InspectorTab::notes});
    return tabs;
}

std::string tabTitle(InspectorTab tab, const CueKind& kind) {
    switch (tab) {
    case InspectorTab::main: return std::string(kind.label());
    case InspectorTab::position: return "Position";
    case InspectorTab::outputs: return "Outputs";
    case InspectorTab::timing: return "Timing";
    case InspectorTab::notes: return "Notes";
    }
    // Reached just for a number outside the enum. With no default case, compilers can warn when a
    // new tab lacks a title.
    return {};
}

// Falls back to main when the chosen tab does not exist for this kind; the caller's own choice is
// not altered.
InspectorTab shownTab(InspectorTab current, const CueKind& kind) {
    return current == InspectorTab::position && !kind.isPicture() ? InspectorTab::main : current;
}

} // namespace InspectorTabs

namespace CueCommit {

bool change(AppModel& model, const QRVNSupport::UUID& cueID, const std::function<void(Cue&)>& change) {
    const auto& show = model.currentShow();
    if (!show) {
        return false;
    }
    const Cue* stored = show->cue(cueID);
    if (stored == nullptr) {
        return false;
    }
    Cue changed = *stored;
    change(changed);
    // An unchanged cue sends no edit. False therefore means no show, no such cue, no difference,
    // or whatever edit itself answers.
    if (changed == *stored) {
        return false;
    }
    return model.edit(QRVNLiveModel::ShowEdit::updateCue(std::move(changed)));
}

bool updateKind(AppModel& model, const QRVNSupport::UUID& cueID, CueKind kind) {
    // The kind is moved out, which is fine because change runs the callback at most once.
    return change(model, cueID, [&](Cue& cue) { cue.kind = std::move(kind); });
}

bool setKeepOnScreen(AppModel& model, const QRVNSupport::UUID& cueID, bool on) {
    return change(model, cueID, [on](Cue& cue) {
        // Off is stored as no value, so a cue that holds an explicit false still counts as changed
        // when turned off.
        cue.keepOnScreen = on ? std::optional<bool>(true) : std::nullopt;
    });
}

} // namespace CueCommit

std::string inspectorTitle(const QRVNLiveModel::Show& show, const Cue& cue) {
    const auto number = show.number(cue.id);
    // The name's beginning: a name of megabytes is never upper-cased or laid out whole.
    const std::string_view beginning = QRVNSupport::Unicode::leadingCharacters(cue.name, shownTitleBytes);
    std::string name = QRVNSupport::Unicode::uppercased(beginning);
    // Compared before upper-casing, which can change the length in bytes. A shortened name gets
    // the ellipsis; a cue numbered 3 and named "Intro" reads "3 · INTRO".
    if (beginning.size() < cue.name.size()) {
        name += "\u2026";
    }
    return std::to_string(number.value_or(0)) + " \u00B7 " + name;
}

} // namespace QRVNLive
