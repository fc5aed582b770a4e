/*
 * Pins how a network feed is read from JSON, built, changed and written back, and how its frame
 * rate is checked and named. The reader, the constructor and the setters treat the same input
 * differently, so each has its own test. A feed also writes older keys derived from its newer
 * fields, and the round trips show that the newer fields survive this. The feeds built here come
 * from made(), and the stored ones from a fixture in older shapes.
 */
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "FixtureFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;
using enum LayerKind;

namespace {

using QRVNLiveModelTests::fixture;

// Passes messages before background on purpose, so that a test can see the constructor sort the
// layers.
NetworkFeed made(std::int64_t framesPerSecond, bool transparent = false) {
    return NetworkFeed(UUID::random(), "Feed", {messages, background}, transparent, framesPerSecond, 1920,
                       1080, std::nullopt);
}

} // namespace

TEST(NetworkFeed, OlderShapesRead) {
    const auto feeds = ShowJSON::fromJSON<std::vector<NetworkFeed>>(fixture("network-feeds-older.json"));
    // ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(feeds.size(), 4u);
    EXPECT_EQ(feeds[0].alphaMode, NDIAlphaMode::straight);
    EXPECT_EQ(feeds[0].frameRate, VideoFrameRate(25, 1));
    EXPECT_EQ(feeds[0].source, NetworkFeedSource::audience());
    EXPECT_EQ(feeds[1].frameRate, VideoFrameRate(24, 1)); // the file's value, not the constructor's mapping
    EXPECT_EQ(feeds[1].alphaMode, NDIAlphaMode::off);
    EXPECT_EQ(feeds[2].frameRate, VideoFrameRate(30, 1));
    EXPECT_TRUE(feeds[2].layers.empty());
    EXPECT_EQ(feeds[3].alphaMode, NDIAlphaMode::off); // alphaMode wins over isTransparent
    EXPECT_EQ(feeds[3].frameRate, VideoFrameRate(50, 1));
    EXPECT_EQ(feeds[3].lyricLines, 1); // clamped on reading
    EXPECT_EQ(feeds[3].sendsSound, true);
    EXPECT_EQ(feeds[3].source, NetworkFeedSource::stage());
    // Whatever shape a feed was read from, writing and reading it again must give an equal feed.
    for (const NetworkFeed& feed : feeds)
        EXPECT_EQ(ShowJSON::decode<NetworkFeed>(ShowJSON::encode(feed)), feed) << feed.name;
}

TEST(NetworkFeed, ConstructorFrameRateMapping) {
    // The constructor keeps 25, 50 and 60 but turns 24 and 29 into 30/1. setFramesPerSecond does
    // not do this: it stores 48 as 48/1.
    EXPECT_EQ(made(24).frameRate, VideoFrameRate(30, 1));
    EXPECT_EQ(made(25).frameRate, VideoFrameRate(25, 1));
    EXPECT_EQ(made(50).frameRate, VideoFrameRate(50, 1));
    EXPECT_EQ(made(60).frameRate, VideoFrameRate(60, 1));
    EXPECT_EQ(made(29).frameRate, VideoFrameRate(30, 1));
    EXPECT_EQ(made(30, true).alphaMode, NDIAlphaMode::straight);
    EXPECT_EQ(made(30).layers, (std::vector<LayerKind>{background, messages}));
    EXPECT_FALSE(made(30).sendsSound);
    // The constructor caps the lyric line limit at 8, so 40 becomes 8.
    EXPECT_EQ(NetworkFeed(UUID(), "F", {}, false, 30, 16, 16, 40).lyricLines, 8);
    // An explicit alpha mode beats the transparency flag, which alone would have given straight.
    EXPECT_EQ(NetworkFeed(UUID(), "F", {}, true, 30, 16, 16, std::nullopt, NetworkFeedSource::audience(),
                          VideoFrameRate(24000, 1001), NDIAlphaMode::premultiplied)
                  .alphaMode,
              NDIAlphaMode::premultiplied);
}

TEST(NetworkFeed, WritesOlderKeysBesideNewOnes) {
    NetworkFeed feed = made(30);
    feed.alphaMode = NDIAlphaMode::premultiplied;
    feed.frameRate = VideoFrameRate(30000, 1001);
    feed.sendsSound = true;
    const JSON json = ShowJSON::toJSON(feed);
    // Both older keys are derived: transparent because the mode is not off, and 30 because
    // 30000/1001 is about 29.97 and gets rounded.
    EXPECT_EQ(json["isTransparent"], true);
    EXPECT_EQ(json["framesPerSecond"], 30);
    EXPECT_EQ(json["alphaMode"], "premultiplied");
    EXPECT_EQ(json["sendsSound"], true);
    EXPECT_FALSE(json.contains("lyricLines"));
    // The JSON now holds both 30 and the exact fraction. Equality proves that the reader prefers
    // the fraction.
    EXPECT_EQ(ShowJSON::fromJSON<NetworkFeed>(json), feed);
}

TEST(NetworkFeed, ReadingFailures) {
    const JSON good = fixture("network-feeds-older.json")[0];
    for (const char* key : {"id", "name", "layers", "width", "height"}) {
        // Each round starts from a fresh copy, so exactly one required key is missing at a time.
        JSON json = good;
        json.erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<NetworkFeed>(json), ShowJSONError) << key;
    }
    // Enum text is case-sensitive, one unknown layer fails the whole feed, and a frame rate needs
    // both terms. A source must name exactly one case, so two and none both throw.
    const std::pair<const char*, JSON> bad[] = {
        {"alphaMode", "Straight"},
        {"layers", JSON::array({"slides", "lyrics"})},
        {"frameRate", ShowJSON::parse(R"({"numerator":30})")},
        {"source", ShowJSON::parse(R"({"audience":{},"stage":{}})")},
        {"source", ShowJSON::parse(R"({})")},
    };
    for (const auto& [key, value] : bad) {
        JSON json = good;
        json[key] = value;
        EXPECT_THROW(ShowJSON::fromJSON<NetworkFeed>(json), ShowJSONError) << key << " " << value.dump();
    }
}

TEST(NetworkFeed, FramesPerSecondAndTransparency) {
    struct Row {
        VideoFrameRate rate;
        std::int64_t framesPerSecond;
    };
    // Rates in range are rounded, so 24000/1001, about 23.976, gives 24. Others fall back to 30.
    // 120001/1001 is about 119.88 yet falls back too, so the terms are limited and not just their
    // quotient.
    const Row rows[] = {{{24000, 1001}, 24}, {{60000, 1001}, 60},  {{0, 1}, 30},
                        {{121, 1}, 30},      {{120001, 1001}, 30}, {{25, 1}, 25}};
    NetworkFeed feed = made(30);
    for (const Row& row : rows) {
        feed.frameRate = row.rate;
        EXPECT_EQ(feed.framesPerSecond(), row.framesPerSecond)
            << row.rate.numerator << "/" << row.rate.denominator;
    }
    feed.setFramesPerSecond(48);
    EXPECT_EQ(feed.frameRate, VideoFrameRate(48, 1));

    feed.alphaMode = NDIAlphaMode::premultiplied;
    // Turning transparency on leaves a mode that is already transparent alone. Turning it off
    // forgets which mode it was, so the next switch on gives straight and not premultiplied.
    feed.setTransparent(true);
    EXPECT_EQ(feed.alphaMode, NDIAlphaMode::premultiplied);
    feed.setTransparent(false);
    EXPECT_EQ(feed.alphaMode, NDIAlphaMode::off);
    feed.setTransparent(true);
    EXPECT_EQ(feed.alphaMode, NDIAlphaMode::straight);
    EXPECT_EQ(name(NDIAlphaMode::premultiplied), "Premultiplied");
}

TEST(NetworkFeed, ValidFormat) {
    struct Row {
        std::int64_t width, height;
        VideoFrameRate rate;
        bool valid;
    };
    // Width must be even but height need not be: 1921 wide fails and 1081 high passes. Sizes of
    // 14, 15 and 8194 are out of range, while 16 and 8192 pass. The rate is judged by its quotient
    // here: 240/2 is 120 and passes, 121/1 does not.
    const Row rows[] = {
        {1920, 1080, {30, 1}, true},   {1921, 1080, {30, 1}, false}, {8194, 1080, {30, 1}, false},
        {14, 1080, {30, 1}, false},    {1920, 1081, {30, 1}, true},  {1920, 1080, {240, 2}, true},
        {1920, 1080, {121, 1}, false}, {16, 8192, {1, 1}, true},     {1920, 15, {30, 1}, false},
    };
    NetworkFeed feed = made(30);
    for (const Row& row : rows) {
        feed.width = row.width;
        feed.height = row.height;
        feed.frameRate = row.rate;
        EXPECT_EQ(feed.hasValidFormat(), row.valid) << row.width << "x" << row.height;
    }
}

TEST(VideoFrameRate, ValueNameAndPresets) {
    EXPECT_EQ(VideoFrameRate(30, 1).name(), "30");
    // Fractional rates are named with three decimals, whole ones with none.
    EXPECT_EQ(VideoFrameRate(30000, 1001).name(), "29.970");
    // A zero denominator yields 0 instead of a division.
    EXPECT_EQ(VideoFrameRate(30, 0).value(), 0);
    EXPECT_FALSE(VideoFrameRate(30, 0).isValid());
    std::vector<std::string> names;
    for (const auto& rate : VideoFrameRate::presets()) {
        names.push_back(rate.name());
        EXPECT_TRUE(rate.isValid());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"23.976", "24", "25", "29.970", "30", "50", "59.940", "60"}));
    // Equal rates must hash alike, or unordered containers would lose them.
    EXPECT_EQ(std::hash<VideoFrameRate>()(VideoFrameRate(25, 1)),
              std::hash<VideoFrameRate>()(VideoFrameRate(25, 1)));
}
