#pragma once

#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNShowStage/OutputScene.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNShowStage {

// The visual state of the audience picture: the current picture of each layer kind, older
// pictures of other runs kept visible beneath it, and cleared pictures that stay in exactly one
// more published scene (carrying the clear's fade as their dissolve) until settle(). The live
// engine drives it as cues fire and end and builds the audience scene from it. Main thread.
class VisualStack {
public:
    using LayerKind = QRVNLiveModel::LayerKind;
    using CueGeometry = QRVNLiveModel::CueGeometry;

    // The destination id of every audience scene.
    static const UUID& audienceID();

    struct Entry {
        UUID layerID; // a new one for every show()
        std::optional<UUID> runID;
        SceneContent content;
        SceneScaling scaling = SceneScaling::fit;
        double dissolveSeconds = 0; // fade-in when shown, 0 after a change in place, fade-out when leaving
        CueGeometry geometry;
        std::set<std::string> excludedDestinations;

        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Placed {
        LayerKind kind;
        Entry entry;
        friend bool operator==(const Placed&, const Placed&) = default;
    };

    // A new picture on the kind. The run's own earlier picture there is replaced at once (its
    // exclusions carry over); another run's current picture stays visible beneath the new one.
    void show(SceneContent content, LayerKind kind, std::optional<UUID> runID, double fadeSeconds,
              SceneScaling scaling, std::optional<CueGeometry> geometry);
    // New content for the run's picture on the kind (or, without a run, the kind's current one).
    void update(SceneContent content, LayerKind kind, std::optional<UUID> runID);
    void setGeometry(std::optional<CueGeometry> geometry, const UUID& runID);
    void exclude(const std::set<std::string>& destinations, const UUID& layerID);
    void resetExclusions(const UUID& runID);

    void clearRun(const UUID& runID, double fadeSeconds);
    void clearKind(LayerKind kind, double fadeSeconds);
    void clearLayer(const UUID& layerID, double fadeSeconds);
    // Also re-times the pictures already leaving.
    void clearAll(double fadeSeconds);

    std::optional<Entry> entry(const UUID& runID, LayerKind kind) const;
    // The kind of the run's lowest active picture.
    std::optional<LayerKind> layer(const UUID& runID) const;
    std::optional<UUID> runID(LayerKind kind) const;
    std::optional<UUID> layerID(LayerKind kind) const;
    // Every active (current and retained) picture, bottom first.
    std::vector<Placed> allEntries() const;
    // Current, retained and leaving pictures.
    std::map<UUID, UUID> layerRuns() const;
    std::map<UUID, LayerKind> layerKinds() const;
    std::map<UUID, std::set<std::string>> layerExclusions() const;

    // The audience scene: audience id, black background, every picture in stacking order.
    OutputScene scene() const;
    // Drops the leaving pictures; true when there were any.
    bool settle();

private:
    std::optional<Placed> removeActive(const UUID& layerID);
    template <class Change> void changeActive(const UUID& layerID, Change change);
    std::vector<Placed> ordered(std::vector<Placed> pairs) const;
    std::vector<Placed> everything() const;
    template <class Matches> void clearMatching(Matches matches, double fadeSeconds);

    std::map<LayerKind, Entry> entries_;
    std::map<UUID, Placed> retained_;
    std::map<UUID, Placed> leaving_;
    std::map<UUID, std::uint64_t> order_;
    std::uint64_t nextOrder_ = 0;
};

} // namespace QRVNShowStage
