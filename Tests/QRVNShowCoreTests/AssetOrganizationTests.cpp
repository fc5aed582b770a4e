/*
 * Checks the helpers that read and change an asset's title, bin and background mark, all kept as
 * strings in its metadata map, and the one that gives a destination its background layer. The
 * setters return a changed copy, which the tests compare as a whole with a copy edited by withKey,
 * so a stray change to another key or field shows up. The layer helper instead edits the
 * destination it is given and returns the layer.
 */
#include "QRVNShowCore/Media/AssetOrganization.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using QRVNSupport::UUID;

namespace {

// Every call draws a new random id, so two assets made here never compare equal; comparisons must
// start from one asset and its copies.
ShowAsset asset(std::map<std::string, std::string> metadata, std::string contentHash = "0123456789abcdef") {
    return ShowAsset{UUID::random(),
                     std::move(contentHash),
                     AssetMediaKind::image,
                     AssetStoragePolicy::linked,
                     AssetLocator::linked(*ShowURL::parse("file:///a.png"), ""),
                     std::move(metadata)};
}

// The asset with only `key` changed to `value` (or removed when none).
ShowAsset withKey(ShowAsset original, const std::string& key, std::optional<std::string> value) {
    if (value) {
        original.metadata[key] = *value;
    } else {
        // Erasing differs from storing an empty string: the maps would compare unequal, so the
        // setters are held to removing the key.
        original.metadata.erase(key);
    }
    return original;
}

} // namespace

// The order is assetTitle, then originalFilename, then the first ten characters of the content
// hash, with empty strings passed over. "0123456789abcdef" thus gives "0123456789", "abcd" is
// shorter and stays whole, and an empty hash leaves an empty title. A stored title is shown with
// its spaces, as trimming belongs to the setter.
TEST(AssetOrganization, DisplayTitleFallsBackInOrder) {
    struct Case {
        std::map<std::string, std::string> metadata;
        std::string contentHash;
        std::string title;
    };
    const Case cases[] = {
        {{{"assetTitle", " Walk-in loop "}, {"originalFilename", "loop.mov"}},
         "0123456789abcdef",
         " Walk-in loop "},
        {{{"assetTitle", ""}, {"originalFilename", "loop.mov"}}, "0123456789abcdef", "loop.mov"},
        {{{"originalFilename", ""}}, "0123456789abcdef", "0123456789"},
        {{}, "abcd", "abcd"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(AssetOrganization::displayTitle(asset(c.metadata, c.contentHash)), c.title);
    }
}

TEST(AssetOrganization, SettersTrimAndTouchOnlyTheirKey) {
    // Each key the setters can change has a value beforehand, and two further keys are there to
    // show that they are left alone.
    const ShowAsset original = asset({{"assetTitle", "Old"},
                                      {"originalFilename", "loop.mov"},
                                      {"bin", "Walk-in"},
                                      {"category", "graphics"},
                                      {"pageCount", "3"}});
    struct Case {
        const char* name;
        ShowAsset result;
        ShowAsset expected;
    };
    const Case cases[] = {
        {"title trimmed", AssetOrganization::settingTitle(original, " \n Welcome\t"),
         withKey(original, "assetTitle", "Welcome")},
        {"blank title removes", AssetOrganization::settingTitle(original, " \n "),
         withKey(original, "assetTitle", std::nullopt)},
        {"bin trimmed", AssetOrganization::settingBin(original, std::string("  Songs ")),
         withKey(original, "bin", "Songs")},
        {"absent bin removes", AssetOrganization::settingBin(original, std::nullopt),
         withKey(original, "bin", std::nullopt)},
        {"empty bin removes", AssetOrganization::settingBin(original, std::string()),
         withKey(original, "bin", std::nullopt)},
        {"blank bin removes", AssetOrganization::settingBin(original, std::string(" \t")),
         withKey(original, "bin", std::nullopt)},
        {"background on", AssetOrganization::settingBackground(original, true),
         withKey(original, "category", "background")},
        {"background off removes any category", AssetOrganization::settingBackground(original, false),
         withKey(original, "category", std::nullopt)},
        {"case kept", AssetOrganization::settingTitle(original, "GRAND Entrance"),
         withKey(original, "assetTitle", "GRAND Entrance")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
    EXPECT_EQ(original.metadata.at("assetTitle"), "Old"); // the asset passed in is unchanged
    // A blank title removes the key, so the display falls back to the file name instead of showing
    // an empty line.
    EXPECT_EQ(AssetOrganization::displayTitle(AssetOrganization::settingTitle(original, "  ")), "loop.mov");
}

TEST(AssetOrganization, BinAndBackgroundQueries) {
    EXPECT_EQ(AssetOrganization::bin(asset({{"bin", "Songs"}})), "Songs");
    // An empty stored bin reads as no bin, just like an absent key.
    EXPECT_FALSE(AssetOrganization::bin(asset({{"bin", ""}})));
    EXPECT_FALSE(AssetOrganization::bin(asset({})));
    EXPECT_TRUE(AssetOrganization::isBackground(asset({{"category", "background"}})));
    // The category is compared with its letter case, so "Background" does not count.
    EXPECT_FALSE(AssetOrganization::isBackground(asset({{"category", "Background"}})));
    EXPECT_FALSE(AssetOrganization::isBackground(asset({})));
}

// The existing layer is called "background" in lower case and must not be taken for the one
// wanted, so a second layer is added.
TEST(AssetOrganization, EnsureBackgroundLayerAddsOneInFrontOnce) {
    ShowDestination destination;
    destination.id = UUID::random();
    VisualLayerDefinition lower;
    lower.id = UUID::random();
    lower.destinationID = destination.id;
    lower.name = "background";
    lower.order = "A0";
    destination.layers = {lower};

    const VisualLayerDefinition added = AssetOrganization::ensureBackgroundLayer(destination);
    ASSERT_EQ(destination.layers.size(), 2u);
    // The new layer goes to index 0 and pushes the other back. Both have the rank "A0", so the
    // rank alone does not tell which comes first.
    EXPECT_EQ(destination.layers[0], added);
    EXPECT_EQ(destination.layers[1], lower);
    EXPECT_EQ(added.name, "Background");
    EXPECT_EQ(added.order, SortRank("A0"));
    EXPECT_EQ(added.destinationID, destination.id);
    EXPECT_EQ(added.concurrencyPolicy, ActionConcurrencyPolicy::replace);
    EXPECT_NE(added.id, lower.id);

    const VisualLayerDefinition again = AssetOrganization::ensureBackgroundLayer(destination);
    // Equality covers the id, so the second call must have found the layer already there rather
    // than made a similar one.
    EXPECT_EQ(again, added);
    EXPECT_EQ(destination.layers.size(), 2u);
}
