// The model's side of the operator keys: stepping the selection and jumping to a deck section.

#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <algorithm>

namespace QRVNLive {

// Steps the selection over the show's cues in the order allCues gives them. The ends hold rather
// than wrap.
void AppModel::moveSelection(int step) {
    if (!show_) {
        return;
    }
    const auto cues = show_->allCues();
    if (cues.empty()) {
        return;
    }
    // Nothing selected, or a selected cue that is no longer in the show, counts as standing just
    // before the first cue: a step of 1 then gives 0 and selects the first.
    std::int64_t position = -1;
    if (selectedCueID_) {
        const auto found = std::find_if(cues.begin(), cues.end(), [&](const auto* cue) { return cue->id == *selectedCueID_; });
        if (found != cues.end()) {
            position = found - cues.begin();
        }
    }
    const auto last = static_cast<std::int64_t>(cues.size()) - 1;
    // With five cues and position 3, a step of 4 gives 7, held to 4. The return on an empty show
    // matters here: last would be -1, below the lower bound, which clamp doesn't allow.
    const auto target = std::clamp<std::int64_t>(position + step, 0, last);
    setSelectedCueID(cues[static_cast<std::size_t>(target)]->id);
}

// True only once a goToSlide has been handed to perform; each refusal before that sends no
// command.
bool AppModel::jumpToSection(const std::optional<std::string>& key) {
    if (!key) {
        return false;
    }
    const auto characters = QRVNSupport::Unicode::characters(QRVNSupport::Unicode::lowercased(*key));
    if (characters.empty()) {
        return false;
    }
    const std::string& first = characters.front();
    if (!QRVNSupport::Unicode::isLetter(QRVNSupport::Unicode::toUTF32(first).front())) {
        return false;
    }
    if (!engine_) {
        return false;
    }
    const auto& state = engine_->state();
    if (!state.activeDeckCueID || !show_) {
        return false;
    }
    const auto* cue = show_->cue(*state.activeDeckCueID);
    if (!cue || cue->kind.kind() != QRVNLiveModel::CueKind::Case::slides) {
        return false;
    }
    const auto deckID = cue->kind.mediaID();
    const auto* item = deckID ? show_->media(*deckID) : nullptr;
    if (!item || !item->deck) {
        return false;
    }
    // Just the key's first lowercased character is looked up, from the active slide, or from -1
    // where no slide is active.
    const auto slide = item->deck->slide(first, state.activeSlide.value_or(-1));
    if (!slide) {
        return false;
    }
    perform(EngineCommand::goToSlide(static_cast<int>(*slide)));
    return true;
}

} // namespace QRVNLive
