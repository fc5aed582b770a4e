/*
 * Checks that UUID text is parsed strictly but in either letter case, is written back in upper
 * case, and that random identifiers are well formed.
 */
#include "QRVNSupport/UUID.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using QRVNSupport::UUID;

TEST(UUID, ReadsEitherCaseAndWritesUpperCase) {
    const auto lower = UUID::parse("0f8e3c1a-9b2d-4c5e-8f70-a1b2c3d4e5f6");
    const auto upper = UUID::parse("0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6");
}

TEST(UUID, RefusesMalformedText) {
    // Each text breaks the 8-4-4-4-12 hex form, by missing hyphens, a trailing space or a plus
    // sign, for example.
    for (const char* text : {"", "0F8E3C1A9B2D4C5E8F70A1B2C3D4E5F6", "0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F",
                             "0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6 ", "{0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F}",
                             "0G8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6", "0F8E3C1A-9B2D+4C5E-8F70-A1B2C3D4E5F6"})
        EXPECT_FALSE(UUID::parse(text)) << text;
}

TEST(UUID, RandomIdentifiersAreVersionFourAndDistinct) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        const UUID id = UUID::random();
        // Index 14 opens the third group, the version digit; index 19 opens the fourth, whose top
        // bits 10 allow only 8, 9, A or B.
        EXPECT_EQ(id.string()[14], '4');
        EXPECT_TRUE(std::string("89AB").find(id.string()[19]) != std::string::npos);
        EXPECT_TRUE(seen.insert(id).second);
    }
}
