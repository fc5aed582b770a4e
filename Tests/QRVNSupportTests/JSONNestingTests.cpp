#include "QRVNSupport/JSONNesting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace JSONNesting = QRVNSupport::JSONNesting;

namespace {

std::string nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

} // namespace

TEST(JSONNesting, AllowsTheLimitAndRefusesOneLevelMoreAtItsBracket) {
    constexpr std::size_t limit = JSONNesting::maximumDepth;
    EXPECT_EQ(limit, 512u);
    EXPECT_FALSE(JSONNesting::firstTooDeep(nested(limit, '[', ']')));
    EXPECT_FALSE(JSONNesting::firstTooDeep(nested(limit, '{', '}')));
    EXPECT_EQ(JSONNesting::firstTooDeep(nested(limit + 1, '[', ']')), limit);
    // Lists and objects count alike, and a prefix before the brackets moves the offset.
    std::string mixed = R"({"a":)";
    for (std::size_t i = 1; i < limit; ++i)
        mixed += i % 2 ? "[" : R"({"k":)";
    EXPECT_FALSE(JSONNesting::firstTooDeep(mixed));
    EXPECT_EQ(JSONNesting::firstTooDeep(mixed + "[1]"), mixed.size());
    // Depth comes back down: many shallow siblings never add up.
    std::string siblings = "[";
    for (std::size_t i = 0; i < 3 * limit; ++i)
        siblings += "[{},[]],";
    siblings += "0]";
    EXPECT_FALSE(JSONNesting::firstTooDeep(siblings));
}

TEST(JSONNesting, BracketsInsideStringsDoNotCount) {
    const std::string brackets = nested(2 * JSONNesting::maximumDepth, '[', ']');
    EXPECT_FALSE(JSONNesting::firstTooDeep("[\"" + brackets + "\"]"));
    // An escaped quote does not end the string; an escaped backslash before the quote does.
    EXPECT_FALSE(JSONNesting::firstTooDeep("[\"\\\"" + brackets + "\"]"));
    EXPECT_EQ(JSONNesting::firstTooDeep("[\"\\\\\"," + brackets + "]"), 5 + JSONNesting::maximumDepth);
    // Stray closing brackets never let later nesting go unnoticed.
    EXPECT_EQ(JSONNesting::firstTooDeep("]]]]" + nested(JSONNesting::maximumDepth + 1, '[', ']')),
              4 + JSONNesting::maximumDepth);
}
