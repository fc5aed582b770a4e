/*
 * Keeps the pictures of the audience output in three maps: one current picture per kind, retained
 * ones beneath it, and leaving ones that have been cleared. show() moves another run's current
 * picture to the retained ones, the clear functions move active pictures to the leaving ones, and
 * settle() drops those. A layer id is in one map at a time, and its number in the order map gives
 * its height within its kind. scene() only reads, so settle() has to be called after the scene
 * with the leaving pictures has been taken, or they would appear in the next one too.
 */
#include "QRVNShowStage/VisualStack.hpp"

#include <algorithm>

namespace QRVNShowStage {

namespace {

using LayerKind = VisualStack::LayerKind;

// The place in the default layer list is the height in the stack. A kind not in that list gets the
// list's size and so lies above all others.
std::size_t stackingIndex(LayerKind kind) {
    const auto& kinds = QRVNLiveModel::defaultLayers();
    return static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
}

} // namespace

const UUID& VisualStack::audienceID() {
    static const UUID id = *UUID::parse("5B6C7D8E-0000-4000-8000-00000000A0D1");
    return id;
}

// Sorts by kind first and then by show number, bottom first. A picture without a number counts as
// 0, below those that were given one.
std::vector<VisualStack::Placed> VisualStack::ordered(std::vector<Placed> pairs) const {
    const auto number = [this](const UUID& id) {
        const auto found = order_.find(id);
        return found == order_.end() ? std::uint64_t{0} : found->second;
    };
    std::stable_sort(pairs.begin(), pairs.end(), [&](const Placed& a, const Placed& b) {
        const std::size_t kindA = stackingIndex(a.kind);
        const std::size_t kindB = stackingIndex(b.kind);
        if (kindA != kindB)
            return kindA < kindB;
        return number(a.entry.layerID) < number(b.entry.layerID);
    });
    return pairs;
}

std::vector<VisualStack::Placed> VisualStack::allEntries() const {
    std::vector<Placed> pairs;
    for (const auto& [kind, entry] : entries_)
        pairs.push_back({kind, entry});
    for (const auto& [id, placed] : retained_)
        pairs.push_back(placed);
    return ordered(std::move(pairs));
}

// The leaving pictures are appended unsorted. That is enough for the maps built from this list,
// but scene() has to sort again.
std::vector<VisualStack::Placed> VisualStack::everything() const {
    std::vector<Placed> pairs = allEntries();
    for (const auto& [id, placed] : leaving_)
        pairs.push_back(placed);
    return pairs;
}

std::optional<VisualStack::Entry> VisualStack::entry(const UUID& runID, LayerKind kind) const {
    const auto current = entries_.find(kind);
    if (current != entries_.end() && current->second.runID == runID)
        return current->second;
    // Searched from the top down, so the uppermost match wins.
    const std::vector<Placed> active = allEntries();
    for (auto it = active.rbegin(); it != active.rend(); ++it) {
        if (it->kind == kind && it->entry.runID == runID)
            return it->entry;
    }
    return std::nullopt;
}

// Takes a picture out of the current or retained ones and returns it, or nothing when the id is
// not active. Its number stays in the order map: show() erases it itself, while a cleared picture
// needs it until settle().
std::optional<VisualStack::Placed> VisualStack::removeActive(const UUID& layerID) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.layerID != layerID)
            continue;
        const LayerKind kind = it->first;
        Placed removed{kind, it->second};
        entries_.erase(it);
        // The highest-numbered retained picture of the kind becomes current again.
        auto promoted = retained_.end();
        std::uint64_t best = 0;
        for (auto candidate = retained_.begin(); candidate != retained_.end(); ++candidate) {
            if (candidate->second.kind != kind)
                continue;
            const auto number = order_.find(candidate->first);
            const std::uint64_t value = number == order_.end() ? 0 : number->second;
            // The first candidate is taken even if its number is 0, since best starts there too.
            if (promoted == retained_.end() || value > best) {
                promoted = candidate;
                best = value;
            }
        }
        if (promoted != retained_.end()) {
            // Copied into place before the retained copy is erased. This keeps the rule that a
            // kind with retained pictures also has a current one, so the getters that look only at
            // current pictures do not miss a kind still in use.
            entries_.insert_or_assign(kind, promoted->second.entry);
            retained_.erase(promoted);
        }
        return removed;
    }
    const auto found = retained_.find(layerID);
    if (found == retained_.end())
        return std::nullopt;
    Placed removed = found->second;
    retained_.erase(found);
    return removed;
}

// Applies the change in place, so the picture keeps its id and its height. Leaving pictures are
// not reached, and an unknown id changes nothing.
template <class Change> void VisualStack::changeActive(const UUID& layerID, Change change) {
    for (auto& [kind, entry] : entries_) {
        if (entry.layerID == layerID) {
            change(entry);
            return;
        }
    }
    const auto found = retained_.find(layerID);
    if (found != retained_.end())
        change(found->second.entry);
}

void VisualStack::show(SceneContent content, LayerKind kind, std::optional<UUID> runID, double fadeSeconds,
                       SceneScaling scaling, std::optional<CueGeometry> geometry) {
    std::optional<Entry> own;
    if (runID)
        own = entry(*runID, kind);
    if (!own) {
        // This matters for pictures without a run: such a picture replaces the current one only if
        // that has no run either. For a given run, the search above has already looked here.
        const auto current = entries_.find(kind);
        if (current != entries_.end() && current->second.runID == runID)
            own = current->second;
    }
    if (own) {
        // Removing the run's own current picture may promote the one beneath it, and the next step
        // then puts that one back among the retained. With A as number 1 below B as number 2, a
        // new picture of B leaves A retained and becomes number 3. The old picture does not pass
        // through the leaving ones, so it gets no fade-out.
        removeActive(own->layerID);
        order_.erase(own->layerID);
    }
    const auto current = entries_.find(kind);
    if (current != entries_.end()) {
        retained_.insert_or_assign(current->second.layerID, Placed{kind, current->second});
        entries_.erase(current);
    }
    const UUID layerID = UUID::random();
    // Counted up before use, so the first number is 1 and 0 stays free for pictures without a
    // number.
    order_[layerID] = ++nextOrder_;
    entries_.insert_or_assign(kind, Entry{layerID, runID, std::move(content), scaling, fadeSeconds,
                                          geometry.value_or(CueGeometry::full()),
                                          own ? own->excludedDestinations : std::set<std::string>{}});
}

void VisualStack::update(SceneContent content, LayerKind kind, std::optional<UUID> runID) {
    std::optional<Entry> own;
    if (runID) {
        own = entry(*runID, kind);
    } else {
        // Without a run, the kind's current picture is changed even if it belongs to a run.
        const auto current = entries_.find(kind);
        if (current != entries_.end())
            own = current->second;
    }
    if (!own)
        return;
    changeActive(own->layerID, [&](Entry& entry) {
        entry.content = content;
        // The old fade-in time would otherwise go out again with the changed picture.
        entry.dissolveSeconds = 0;
    });
}

void VisualStack::setGeometry(std::optional<CueGeometry> geometry, const UUID& runID) {
    // Covers the run's pictures on every kind. The loop runs over copies, so each change has to go
    // through changeActive to reach the stored entry.
    for (const Placed& placed : allEntries()) {
        if (placed.entry.runID != runID)
            continue;
        changeActive(placed.entry.layerID, [&](Entry& entry) {
            entry.geometry = geometry.value_or(CueGeometry::full());
            entry.dissolveSeconds = 0;
        });
    }
}

// Adds to the destinations already excluded and removes none. Unlike the other changes it also
// reaches a leaving picture, which is still part of the next scene.
void VisualStack::exclude(const std::set<std::string>& destinations, const UUID& layerID) {
    if (destinations.empty())
        return;
    changeActive(layerID, [&](Entry& entry) { entry.excludedDestinations.insert(destinations.begin(), destinations.end()); });
    const auto leaving = leaving_.find(layerID);
    if (leaving != leaving_.end())
        leaving->second.entry.excludedDestinations.insert(destinations.begin(), destinations.end());
}

void VisualStack::resetExclusions(const UUID& runID) {
    for (const Placed& placed : allEntries()) {
        if (placed.entry.runID == runID)
            changeActive(placed.entry.layerID, [](Entry& entry) { entry.excludedDestinations.clear(); });
    }
}

template <class Matches> void VisualStack::clearMatching(Matches matches, double fadeSeconds) {
    // A snapshot first: clearing a kind takes the retained pictures below its current one too,
    // and promotes none of them.
    for (const Placed& placed : allEntries()) {
        if (!matches(placed))
            continue;
        // The snapshot runs bottom first within a kind, so clearing a whole kind takes the
        // retained pictures before the current one. Clearing only the run on top makes the picture
        // beneath it current.
        if (std::optional<Placed> removed = removeActive(placed.entry.layerID)) {
            removed->entry.dissolveSeconds = fadeSeconds;
            leaving_.insert_or_assign(removed->entry.layerID, *removed);
        }
    }
}

void VisualStack::clearRun(const UUID& runID, double fadeSeconds) {
    clearMatching([&](const Placed& placed) { return placed.entry.runID == runID; }, fadeSeconds);
}

void VisualStack::clearKind(LayerKind kind, double fadeSeconds) {
    clearMatching([&](const Placed& placed) { return placed.kind == kind; }, fadeSeconds);
}

void VisualStack::clearLayer(const UUID& layerID, double fadeSeconds) {
    clearMatching([&](const Placed& placed) { return placed.entry.layerID == layerID; }, fadeSeconds);
}

void VisualStack::clearAll(double fadeSeconds) {
    clearMatching([](const Placed&) { return true; }, fadeSeconds);
    for (auto& [id, placed] : leaving_)
        placed.entry.dissolveSeconds = fadeSeconds;
}

std::optional<VisualStack::LayerKind> VisualStack::layer(const UUID& runID) const {
    for (const Placed& placed : allEntries()) {
        if (placed.entry.runID == runID)
            return placed.kind;
    }
    return std::nullopt;
}

// No value means either that nothing is on the kind or that its current picture has no run;
// layerID() tells the two apart.
std::optional<UUID> VisualStack::runID(LayerKind kind) const {
    const auto current = entries_.find(kind);
    return current == entries_.end() ? std::nullopt : current->second.runID;
}

std::optional<UUID> VisualStack::layerID(LayerKind kind) const {
    const auto current = entries_.find(kind);
    if (current == entries_.end())
        return std::nullopt;
    return current->second.layerID;
}

std::map<UUID, UUID> VisualStack::layerRuns() const {
    std::map<UUID, UUID> runs;
    // Pictures without a run are left out, so this map can be smaller than the other two.
    for (const Placed& placed : everything()) {
        if (placed.entry.runID)
            runs.emplace(placed.entry.layerID, *placed.entry.runID);
    }
    return runs;
}

std::map<UUID, VisualStack::LayerKind> VisualStack::layerKinds() const {
    std::map<UUID, LayerKind> kinds;
    for (const Placed& placed : everything())
        kinds.emplace(placed.entry.layerID, placed.kind);
    return kinds;
}

std::map<UUID, std::set<std::string>> VisualStack::layerExclusions() const {
    std::map<UUID, std::set<std::string>> exclusions;
    for (const Placed& placed : everything())
        exclusions.emplace(placed.entry.layerID, placed.entry.excludedDestinations);
    return exclusions;
}

OutputScene VisualStack::scene() const {
    OutputScene scene{audienceID(), SceneColor::black, {}};
    // Sorted again so that a leaving picture fades out at its old height; unsorted, a cleared
    // background would lie above everything else.
    for (const Placed& placed : ordered(everything())) {
        const Entry& entry = placed.entry;
        // Centred on the output when only the scale changes; the cue's rotation is clockwise.
        const CueGeometry::Frame frame = entry.geometry.frame();
        scene.layers.emplace_back(entry.layerID, entry.content, SceneRect{frame.x, frame.y, frame.width, frame.height},
                                  entry.scaling, entry.geometry.opacity, entry.dissolveSeconds,
                                  -entry.geometry.rotation, std::nullopt);
    }
    return scene;
}

bool VisualStack::settle() {
    if (leaving_.empty())
        return false;
    // The numbers go first, while the ids can still be read from the leaving pictures; otherwise
    // the order map would grow with every clear.
    for (const auto& [id, placed] : leaving_)
        order_.erase(id);
    leaving_.clear();
    return true;
}

} // namespace QRVNShowStage
