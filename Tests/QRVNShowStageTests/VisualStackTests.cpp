/*
 * Exercises the stack that decides which pictures are on screen and in what order. Pictures go in
 * by kind and run, get a fresh layer id when shown, and come out through scene() from bottom to
 * top. Clearing moves a picture out of the active entries but leaves it in the scene with the fade
 * of the clear, until settle() drops it. Most tests pin one rule with a few calls, and the last
 * runs thousands of random operations and checks the ordering rules after each. Each test builds
 * its own stack, so they share no state.
 */
#include "QRVNShowStage/VisualStack.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace QRVNShowStage;
using QRVNLiveModel::CueGeometry;
using LayerKind = VisualStack::LayerKind;

namespace {

// The red value is what tells two contents apart when a test compares them.
SceneContent colour(double red) {
    return SceneContent::color(SceneColor(red, 0, 0, 1));
}

// The ids come in scene order, so the last one is the topmost picture; tests compare the whole
// vector to check order as well as membership.
std::vector<UUID> sceneIDs(const VisualStack& stack) {
    std::vector<UUID> ids;
    for (const SceneLayer& layer : stack.scene().layers)
        ids.push_back(layer.id());
    return ids;
}

} // namespace

TEST(VisualStack, StartsEmpty) {
    VisualStack stack;
    const OutputScene scene = stack.scene();
    EXPECT_EQ(scene.destinationID, *UUID::parse("5B6C7D8E-0000-4000-8000-00000000A0D1"));
    EXPECT_EQ(scene.background, SceneColor::black);
    EXPECT_TRUE(scene.layers.empty());
    // settle() reports whether it removed a leaving picture, and here there is none.
    EXPECT_FALSE(stack.settle());
}

TEST(VisualStack, SameRunReplacesItsOwnPictureAtOnceAndKeepsExclusions) {
    VisualStack stack;
    const UUID run = UUID::random();
    stack.show(colour(0.1), LayerKind::slides, run, 1, SceneScaling::fit, std::nullopt);
    // The id must be copied before the next show(), because layerID() answers for whatever picture
    // is current at the time of the call.
    const UUID first = *stack.layerID(LayerKind::slides);
    // Set on the first picture only; the last check finds it under the new id, so a run's
    // exclusions outlive the replacement of its picture.
    stack.exclude({"stage"}, first);
    stack.show(colour(0.2), LayerKind::slides, run, 1, SceneScaling::fit, std::nullopt);
    const UUID second = *stack.layerID(LayerKind::slides);
    EXPECT_NE(first, second);
    EXPECT_EQ(sceneIDs(stack), std::vector<UUID>{second});
    EXPECT_FALSE(stack.settle()) << "the replaced picture never enters leaving";
    EXPECT_EQ(stack.layerExclusions().at(second), std::set<std::string>{"stage"});
}

TEST(VisualStack, AnotherRunStaysBeneathAndComesBackWhenTheCoverLeaves) {
    VisualStack stack;
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    stack.show(colour(0.1), LayerKind::media, a, 0, SceneScaling::fit, std::nullopt);
    const UUID layerA = *stack.layerID(LayerKind::media);
    stack.show(colour(0.2), LayerKind::media, b, 0, SceneScaling::fit, std::nullopt);
    const UUID layerB = *stack.layerID(LayerKind::media);
    EXPECT_EQ(sceneIDs(stack), (std::vector<UUID>{layerA, layerB}));
    EXPECT_EQ(stack.runID(LayerKind::media), b);
    // With the cover gone, the run beneath becomes current again under its old layer id, so its
    // picture was kept and not made anew.
    stack.clearLayer(layerB, 0);
    EXPECT_EQ(stack.runID(LayerKind::media), a);
    EXPECT_EQ(stack.layerID(LayerKind::media), layerA);
}

TEST(VisualStack, ClearingTheTopOfThreePromotesTheNextHighest) {
    VisualStack stack;
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    for (const UUID& run : {a, b, c})
        stack.show(colour(0.5), LayerKind::graphics, run, 0, SceneScaling::fit, std::nullopt);
    stack.clearRun(c, 0);
    EXPECT_EQ(stack.runID(LayerKind::graphics), b);
    EXPECT_EQ(stack.allEntries().size(), 2u);
    // Entries run from bottom to top, so the front is the run shown first.
    EXPECT_EQ(stack.allEntries().front().entry.runID, a);
}

TEST(VisualStack, RunShowingAgainGoesOnTopOfTheOtherRun) {
    VisualStack stack;
    const UUID a = UUID::random(), b = UUID::random();
    stack.show(colour(0.1), LayerKind::slides, a, 0, SceneScaling::fit, std::nullopt);
    const UUID firstA = *stack.layerID(LayerKind::slides);
    stack.show(colour(0.2), LayerKind::slides, b, 0, SceneScaling::fit, std::nullopt);
    const UUID layerB = *stack.layerID(LayerKind::slides);
    // Run a already has a picture beneath b. Showing again drops that one and puts the new one
    // above b, so a run never holds two pictures of one kind here.
    stack.show(colour(0.3), LayerKind::slides, a, 0, SceneScaling::fit, std::nullopt);
    const UUID secondA = *stack.layerID(LayerKind::slides);
    EXPECT_EQ(sceneIDs(stack), (std::vector<UUID>{layerB, secondA}));
    // layerKinds() also covers leaving pictures, so a count of 0 means the old picture went at
    // once, without a fade.
    EXPECT_EQ(stack.layerKinds().count(firstA), 0u);
}

TEST(VisualStack, KindsStackInFixedOrderWhateverTheirNumbers) {
    VisualStack stack;
    stack.show(colour(0.1), LayerKind::messages, UUID::random(), 0, SceneScaling::fit, std::nullopt);
    const UUID message = *stack.layerID(LayerKind::messages);
    // Eight runs give eight separate background pictures, all shown after the message, yet the
    // message must still come last in the scene.
    for (int i = 0; i < 8; ++i)
        stack.show(colour(0.2), LayerKind::background, UUID::random(), 0, SceneScaling::fit, std::nullopt);
    const UUID background = *stack.layerID(LayerKind::background);
    const std::vector<UUID> ids = sceneIDs(stack);
    EXPECT_EQ(ids.back(), message);
    EXPECT_EQ(ids[ids.size() - 2], background);
}

TEST(VisualStack, UpdateChangesContentInPlace) {
    VisualStack stack;
    const UUID run = UUID::random();
    stack.show(colour(0.1), LayerKind::media, run, 2, SceneScaling::fit, std::nullopt);
    const UUID id = *stack.layerID(LayerKind::media);
    // This run has shown nothing, so the call must not fall back to the current picture, as it
    // does when no run is given.
    stack.update(colour(0.9), LayerKind::media, UUID::random());
    EXPECT_EQ(stack.allEntries().front().entry.content, colour(0.1)) << "a run without a picture there changes nothing";
    EXPECT_EQ(stack.allEntries().front().entry.dissolveSeconds, 2);
    stack.update(colour(0.9), LayerKind::media, std::nullopt);
    const VisualStack::Entry entry = stack.allEntries().front().entry;
    EXPECT_EQ(entry.content, colour(0.9)) << "without a run: the kind's current picture";
    EXPECT_EQ(entry.layerID, id);
    // An update keeps the layer id but sets the dissolve to 0, so the 2 seconds given at show()
    // don't apply to the changed content.
    EXPECT_EQ(entry.dissolveSeconds, 0);
}

TEST(VisualStack, ClearedPicturesStayForOneSceneWithTheClearsFade) {
    VisualStack stack;
    const UUID run = UUID::random();
    stack.show(colour(0.1), LayerKind::media, run, 0, SceneScaling::fit, std::nullopt);
    stack.show(colour(0.2), LayerKind::graphics, run, 0, SceneScaling::fit, std::nullopt);
    // The fade of 2 replaces the 0 both pictures were shown with.
    stack.clearRun(run, 2);
    OutputScene scene = stack.scene();
    ASSERT_EQ(scene.layers.size(), 2u);
    for (const SceneLayer& layer : scene.layers)
        EXPECT_EQ(layer.dissolveSeconds, 2);
    EXPECT_TRUE(stack.allEntries().empty());
    // The first settle() drops both leaving pictures and returns true; the second finds nothing
    // and returns false.
    EXPECT_TRUE(stack.settle());
    EXPECT_TRUE(stack.scene().layers.empty());
    EXPECT_FALSE(stack.settle());
}

TEST(VisualStack, ClearAllRetimesPicturesAlreadyLeaving) {
    VisualStack stack;
    stack.show(colour(0.1), LayerKind::media, UUID::random(), 0, SceneScaling::fit, std::nullopt);
    stack.show(colour(0.2), LayerKind::slides, UUID::random(), 0, SceneScaling::fit, std::nullopt);
    // The media picture starts leaving with 3 seconds; clearAll() must shorten that to 0.5 along
    // with the slides picture, which it clears itself.
    stack.clearKind(LayerKind::media, 3);
    stack.clearAll(0.5);
    for (const SceneLayer& layer : stack.scene().layers)
        EXPECT_EQ(layer.dissolveSeconds, 0.5);
    // Building a scene doesn't use up the leaving pictures: both are still there on a repeated
    // call, since only settle() lets them go.
    EXPECT_EQ(stack.scene().layers.size(), 2u);
}

TEST(VisualStack, ExclusionsAndTheirReset) {
    VisualStack stack;
    const UUID run = UUID::random();
    stack.show(colour(0.1), LayerKind::media, run, 0, SceneScaling::fit, std::nullopt);
    stack.show(colour(0.1), LayerKind::graphics, std::nullopt, 0, SceneScaling::fit, std::nullopt);
    const UUID media = *stack.layerID(LayerKind::media);
    stack.exclude({}, media);
    EXPECT_EQ(stack.layerExclusions().size(), 2u) << "every layer is listed, also with an empty set";
    EXPECT_TRUE(stack.layerExclusions().at(media).empty());
    stack.exclude({"a", "b"}, media);
    stack.clearLayer(media, 1);
    // Exclusions add up instead of replacing: {a, b} plus {c} gives all three, even though the
    // picture has already been cleared.
    stack.exclude({"c"}, media);
    EXPECT_EQ(stack.layerExclusions().at(media), (std::set<std::string>{"a", "b", "c"})) << "a leaving picture too";
    // The graphics picture was shown without a run. The one counted is the media picture, which
    // keeps its run while leaving.
    EXPECT_EQ(stack.layerRuns().size(), 1u) << "only pictures with a run";
}

TEST(VisualStack, GeometryMakesTheFrameAndReset) {
    VisualStack stack;
    const UUID run = UUID::random();
    // Size 0.5 without an offset is centred, so the frame starts at (1 - 0.5) / 2 = 0.25 on both
    // axes. The rotation changes sign in the scene, 15 to -15, and the opacity of 1.4 is held to
    // 1.
    stack.show(colour(0.1), LayerKind::media, run, 0, SceneScaling::fill, CueGeometry(0.5, 0, 0, 15, 1.4));
    OutputScene scene = stack.scene();
    ASSERT_EQ(scene.layers.size(), 1u);
    EXPECT_EQ(scene.layers[0].frame, (SceneRect{0.25, 0.25, 0.5, 0.5}));
    EXPECT_EQ(scene.layers[0].rotationDegrees, -15);
    EXPECT_EQ(scene.layers[0].opacity, 1);
    EXPECT_EQ(scene.layers[0].scaling, SceneScaling::fill);
    // The offset of 0.25 is added to the centred position: 0.25 + 0.25 = 0.5 across, while the
    // other axis stays at 0.25.
    stack.setGeometry(CueGeometry(0.5, 0.25, 0, 0, 0.5), run);
    EXPECT_EQ(stack.scene().layers[0].frame, (SceneRect{0.5, 0.25, 0.5, 0.5}));
    // No geometry means the full frame, opaque and upright; nothing of the earlier values may
    // linger.
    stack.setGeometry(std::nullopt, run);
    scene = stack.scene();
    EXPECT_EQ(scene.layers[0].frame, SceneRect::full);
    EXPECT_EQ(scene.layers[0].opacity, 1);
    EXPECT_EQ(scene.layers[0].rotationDegrees, 0);
    EXPECT_EQ(scene.layers[0].dissolveSeconds, 0);
}

TEST(VisualStack, SceneLimitsDissolve) {
    VisualStack stack;
    stack.show(colour(0.1), LayerKind::media, UUID::random(), 12, SceneScaling::fit, std::nullopt);
    // The entry keeps the 12 seconds it was given; the limit of 10 is applied only when the scene
    // is built.
    EXPECT_EQ(stack.allEntries().front().entry.dissolveSeconds, 12);
    EXPECT_EQ(stack.scene().layers[0].dissolveSeconds, 10);
}

// Random operations keep the stack's promises: distinct layers, kinds in stacking order,
// the current picture of a kind on top of its kind, leaving pictures gone after settle().
TEST(VisualStack, RandomOperationsKeepTheInvariants) {
    // A constant seed repeats the same choices on each run with a given standard library, so a
    // failing step can be reproduced.
    std::mt19937 random(20261213);
    const auto& kinds = QRVNLiveModel::defaultLayers();
    // Only five runs, so that operations often meet a run that already has pictures.
    std::vector<UUID> runs(5);
    for (UUID& run : runs)
        run = UUID::random();
    VisualStack stack;
    // Gives an index from 0 to n - 1. n must not be 0, as n - 1 would wrap around; this is why the
    // cases below test for an empty list first.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int step = 0; step < 3000; ++step) {
        const LayerKind kind = kinds[pick(kinds.size())];
        const std::optional<UUID> run = pick(6) == 0 ? std::nullopt : std::optional<UUID>(runs[pick(runs.size())]);
        // Taken before the operation, so the ids picked from it belong to active pictures.
        const std::vector<VisualStack::Placed> active = stack.allEntries();
        // Three of the nine numbers lead to show(), which keeps the stack filled against the
        // clearing cases.
        switch (pick(9)) {
        case 0:
        case 1:
        case 2:
            stack.show(colour(0.5), kind, run, 1, SceneScaling::fit, std::nullopt);
            break;
        case 3:
            stack.update(colour(0.7), kind, run);
            break;
        case 4:
            if (run)
                stack.clearRun(*run, 0.5);
            break;
        case 5:
            stack.clearKind(kind, 0.5);
            break;
        case 6:
            if (!active.empty())
                stack.clearLayer(active[pick(active.size())].entry.layerID, 0.5);
            break;
        case 7:
            if (!active.empty())
                stack.exclude({"x"}, active[pick(active.size())].entry.layerID);
            break;
        case 8:
            // Clearing everything is kept rare, about one step in 36, so that deeper stacks can
            // build up.
            if (pick(4) == 0)
                stack.clearAll(0.25);
            else
                stack.settle();
            break;
        }

        const OutputScene scene = stack.scene();
        const std::map<UUID, LayerKind> layerKinds = stack.layerKinds();
        // The map holds each id once, so a duplicate id in the scene would make it smaller than
        // the layer list.
        ASSERT_EQ(scene.layers.size(), layerKinds.size()) << "layer ids are distinct";
        std::size_t previous = 0;
        for (const SceneLayer& layer : scene.layers) {
            const std::size_t index = static_cast<std::size_t>(
                std::find(kinds.begin(), kinds.end(), layerKinds.at(layer.id())) - kinds.begin());
            ASSERT_GE(index, previous) << "kinds in stacking order";
            previous = index;
        }
        const std::vector<VisualStack::Placed> after = stack.allEntries();
        for (LayerKind k : kinds) {
            const std::optional<UUID> current = stack.layerID(k);
            std::optional<UUID> topOfKind;
            // The loop doesn't stop at a match: entries run from bottom to top, so the last match
            // is the highest. A kind without entries leaves this empty, as layerID() must be too.
            for (const auto& placed : after) {
                if (placed.kind == k)
                    topOfKind = placed.entry.layerID;
            }
            ASSERT_EQ(current, topOfKind) << "the current picture is the highest of its kind";
        }
    }
    stack.settle();
    EXPECT_EQ(stack.layerKinds().size(), stack.allEntries().size());
}
