/*
 * Answers questions about a show that depend on several of its parts: where cues can be routed,
 * which cues run together, where a new cue goes, and which dissolve and outputs apply. The queries
 * leave the show untouched; nameMachineNamedMedia alone edits it, through the media library.
 */
#include "QRVNLiveModel/Control/OperatorChoices.hpp"

#include "QRVNLiveModel/Show/Show.hpp"

#include <cmath>

namespace QRVNLiveModel {

std::vector<std::string> visualDestinations(const OutputSetup& outputs) {
    std::vector<std::string> identifiers;
    for (const LogicalScreen& screen : outputs.effectiveScreens())
        if (screen.role != ScreenRole::stage)
            identifiers.push_back(screen.id);
    return identifiers;
}

// A cue in a group yields the group's cues. Otherwise the run is found by walking back to the
// nearest manual cue, then forward to just before the next one. With manual, automatic, automatic,
// manual, asking for the third cue gives the first three. An unknown ID gives an empty list.
std::vector<Cue> Show::moment(const QRVNSupport::UUID& containingCueID) const {
    if (const CueGroup* group = cueGroup(containingCueID))
        return cues(*group);

    const std::vector<const Cue*> all = allCues();
    std::size_t position = all.size();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->id == containingCueID) {
            position = i;
            break;
        }
    if (position == all.size())
        return {};

    std::size_t start = position;
    while (start > 0 && all[start]->follow != Follow::manual)
        --start;
    std::size_t end = start;
    while (end + 1 < all.size() && all[end + 1]->follow != Follow::manual)
        ++end;

    std::vector<Cue> result;
    for (std::size_t i = start; i <= end; ++i)
        result.push_back(*all[i]);
    return result;
}

std::optional<QRVNSupport::UUID> Show::defaultInsertionAnchor(const Cue& newCue,
                                                              std::optional<QRVNSupport::UUID> after) const {
    // A manual cue placed inside a run would split it, and the cues after it would then follow the
    // new one. It goes after the run's last cue instead; other cues stay where asked.
    if (newCue.follow == Follow::manual && after) {
        const std::vector<Cue> anchorMoment = moment(*after);
        if (!anchorMoment.empty())
            return anchorMoment.back().id;
    }
    return after;
}

double Show::slideDissolveSeconds(const SlidesCue& slides) const {
    // The cue's own value wins, then the show's, then the constant. NaN needs its own test because
    // it compares false with both limits; 12.5 becomes 10.
    const double value = slides.dissolve.value_or(slideDissolve.value_or(defaultSlideDissolveSeconds));
    if (std::isnan(value) || value < 0)
        return 0;
    return value > 10 ? 10 : value;
}

std::optional<std::set<std::string>> Show::visualOutputs(const Cue& cue) const {
    // A cue's own list replaces the show's default entirely, even when it is empty. No value means
    // that neither made a choice.
    const auto& chosen = cue.visualOutputIDs ? cue.visualOutputIDs : outputs.defaultVisualOutputIDs;
    if (!chosen)
        return std::nullopt;
    return std::set<std::string>(chosen->begin(), chosen->end());
}

bool Show::nameMachineNamedMedia() {
    const std::vector<const Cue*> all = allCues();
    bool renamed = false;
    for (std::size_t i = 0; i < library.size(); ++i) {
        const MediaItem& item = library[i];
        if (!MediaItem::isMachineName(item.name))
            continue;
        // The kind's display name stands unless a cue uses the item; the first such cue in show
        // order gives its name.
        std::string name(displayName(item.kind));
        for (const Cue* cue : all) {
            switch (cue->kind.kind()) {
            case CueKind::Case::slides:
            case CueKind::Case::video:
            case CueKind::Case::image:
            case CueKind::Case::audio:
                break;
            default:
                continue;
            }
            if (cue->kind.mediaID() == item.id) {
                name = cue->name;
                break;
            }
        }
        library.edit(i).name = std::move(name);
        renamed = true;
    }
    return renamed;
}

} // namespace QRVNLiveModel
