/*
 * Tests the readers that turn raw JSON arguments into text, enum values, clock times, show paths
 * and list positions. They are called directly, with no service or host. Most take a pointer that
 * may be null, and a value they can't use makes them throw an AgentFailure, whose sentence is
 * compared exactly. Some readers treat an empty value as no value and others refuse it, and the
 * tables pin down which.
 */
#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveAgent;
using QRVNLiveAgentKit::JSONValue;

// Returns the refusal's sentence, or an empty string if nothing was thrown, which matches none of
// the expected sentences. Other exception types pass through and fail the test.
std::string failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const AgentFailure& failure) {
        return failure.what();
    }
    return "";
}

TEST(AgentReaders, textIsTrimmedAndRequired)
{
    const JSONValue spaced = " \n Gala \t";
    const JSONValue number = 42;
    EXPECT_EQ(AgentReaders::text(&spaced, "title"), "Gala");
    EXPECT_EQ(AgentReaders::text(&number, "title"), "42");
    // A number is read as its digits, but true, JSON null and an array are refused just like blank
    // text.
    for (const JSONValue& bad : {JSONValue("   "), JSONValue(true), JSONValue(nullptr), JSONValue::array({"x"})}) {
        EXPECT_EQ(failureOf([&] { AgentReaders::text(&bad, "title"); }), "Give title.") << bad.text();
    }
    EXPECT_EQ(failureOf([] { AgentReaders::text(nullptr, "title"); }), "Give title.");
}

TEST(AgentReaders, choiceTakesExactRawValuesOnly)
{
    const JSONValue media = "media";
    EXPECT_EQ(AgentReaders::choice<QRVNLiveModel::ClearTarget>(&media, "target"), QRVNLiveModel::ClearTarget::media);
    // Nothing is trimmed or matched without regard to case here, unlike free text: a leading space
    // is enough for a refusal.
    for (const JSONValue& bad : {JSONValue("Media"), JSONValue(" media"), JSONValue(3), JSONValue(false)}) {
        EXPECT_EQ(failureOf([&] { AgentReaders::choice<QRVNLiveModel::ClearTarget>(&bad, "target"); }),
                  "target isn't one of the allowed values.")
            << bad.text();
    }
}

TEST(AgentReaders, clockReadsTwentyFourHourTimes)
{
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> minutes;
        bool refused;
    };
    // Times come back as minutes after midnight: 9:05 is 9 × 60 + 5 = 545, and 23:59 is 1439.
    // Empty text, true and null mean no time, while a bare 9 is refused. An hour too big for 64
    // bits must get the ordinary refusal too.
    const Case cases[] = {
        {"9:05", 545, false},     {"09:05", 545, false}, {"7:5", 425, false},   {"23:59", 1439, false},
        {"0:00", 0, false},       {"", std::nullopt, false}, {true, std::nullopt, false},
        {nullptr, std::nullopt, false}, {"24:00", std::nullopt, true}, {"12:30:00", std::nullopt, true},
        {"12:60", std::nullopt, true}, {"noon", std::nullopt, true}, {9, std::nullopt, true},
        {"-1:30", std::nullopt, true}, {"99999999999999999999:00", std::nullopt, true},
    };
    for (const Case& c : cases) {
        if (c.refused) {
            EXPECT_EQ(failureOf([&] { AgentReaders::clock(&c.value); }), "Times are 24-hour \"HH:MM\".") << c.value.text();
        } else {
            EXPECT_EQ(AgentReaders::clock(&c.value), c.minutes) << c.value.text();
        }
    }
    EXPECT_EQ(AgentReaders::clock(nullptr), std::nullopt);
}

TEST(AgentReaders, urlGainsTheShowExtensionAndNeedsAFullPath)
{
    const std::string home = std::getenv("HOME");
    struct Case {
        JSONValue value;
        std::string path;
    };
    // The extension is added, not swapped in, unless the path already ends in exactly `.quorvane`;
    // capitals don't count. A trailing slash is dropped first, so `/tmp/Gala/` names a package
    // beside its neighbours and not a nameless one inside Gala.
    const Case cases[] = {
        {"~", home + ".quorvane"},
        {"~/Shows/Gala", home + "/Shows/Gala.quorvane"},
        {"/tmp/Gala.quorvane", "/tmp/Gala.quorvane"},
        {"/tmp/Gala.json", "/tmp/Gala.json.quorvane"},
        {"/tmp/Gala.QUORVANE", "/tmp/Gala.QUORVANE.quorvane"},
        {"/tmp/Gala/", "/tmp/Gala.quorvane"},
    };
    for (const Case& c : cases) {
        auto path = AgentReaders::url(&c.value);
        ASSERT_TRUE(path) << c.value.text();
        EXPECT_EQ(path->string(), c.path) << c.value.text();
    }
    // Only a tilde alone or before a slash means the home folder, so `~root` isn't looked up as a
    // user.
    for (const JSONValue& relative : {JSONValue("Shows/Gala"), JSONValue("./Gala"), JSONValue("~root/Gala"), JSONValue(7)}) {
        EXPECT_EQ(failureOf([&] { AgentReaders::url(&relative); }), "Give the full path, starting with / or ~.")
            << relative.text();
    }
    const JSONValue empty = "";
    EXPECT_EQ(AgentReaders::url(&empty), std::nullopt);
    EXPECT_EQ(AgentReaders::url(nullptr), std::nullopt);
}

TEST(AgentReaders, positionsFromOneClampBeforeSubtracting)
{
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // Positions below 1 count as 1, so 0 and -5 both give 0. Subtracting first would overflow for
    // the lowest value, which is undefined for signed integers.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{1, 0}, {2, 1}, {0, 0}, {-5, 0}, {lowest, 0}, {highest, highest - 1}};
    for (auto [fromOne, zeroBased] : cases) {
        EXPECT_EQ(AgentReaders::zeroBased(fromOne), zeroBased) << fromOne;
    }
}

} // namespace
} // namespace QRVNLiveAgentTests
