/*
 * Pins how SortRank values compare, hash, break ties and travel through JSON. Ordering works on
 * composed text by code point, so two spellings of one character count as equal while value()
 * still returns the bytes it was given. The precedes calls add identity as a second key, which
 * gives siblings with distinct ids one definite order. The coding helpers then check that neither
 * the text nor the equality is lost on the way.
 */
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

// Digits get no numeric meaning: "r-10" comes before "r-9" because '1' is below '9', and only zero
// padding lets "r-00000001" and "r-00000002" follow their count. Capitals come before small
// letters, and a prefix such as "a" before "a0".
TEST(SortRank, OrdersByScalarsNeverByNumbers) {
    // Each row sorts strictly before the next.
    const std::vector<SortRank> ascending = {"", "B", "Z", "a", "a0", "b0", "r-00000001", "r-00000002", "r-10",
                                             "r-9", "\xC3\xA9" /* é */, "\xE2\x82\xAC" /* € */};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(ascending[i], ascending[i + 1]) << i;
        EXPECT_LE(ascending[i], ascending[i + 1]);
        EXPECT_GT(ascending[i + 1], ascending[i]);
        EXPECT_GE(ascending[i + 1], ascending[i]);
        EXPECT_FALSE(ascending[i + 1] < ascending[i]);
    }
    EXPECT_FALSE(SortRank("a0") < SortRank("a0"));
    EXPECT_EQ(SortRank(""), SortRank(std::string()));
}

TEST(SortRank, CanonicallyEquivalentTextsAreEqualHashAlikeAndKeepTheirText) {
    const SortRank decomposed("cafe\xCC\x81"); // e + combining acute
    const SortRank composed("caf\xC3\xA9");
    EXPECT_EQ(decomposed, composed);
    EXPECT_EQ(std::hash<SortRank>()(decomposed), std::hash<SortRank>()(composed));
    EXPECT_FALSE(decomposed < composed);
    EXPECT_FALSE(composed < decomposed);
    EXPECT_EQ(decomposed.value(), "cafe\xCC\x81");
    // One element remains only if equality and hash agree; hashing the raw bytes could put the two
    // spellings in different buckets and keep both.
    EXPECT_EQ(std::unordered_set<SortRank>({decomposed, composed}).size(), 1u);
    // Composed order: "cafés" sorts after "café" whichever form either is in.
    EXPECT_LT(composed, SortRank("cafe\xCC\x81s"));
    // Compared composed, é (U+00E9) sorts after f; the decomposed bytes alone would put it before.
    EXPECT_GT(SortRank("cafe\xCC\x81"), SortRank("caff"));
}

TEST(SortRank, PrecedesBreaksTiesByUpperCaseIdentityText) {
    const UUID low = *UUID::parse("0a000000-0000-4000-8000-000000000000");
    const UUID high = *UUID::parse("0B000000-0000-4000-8000-000000000000");
    const UUID lowerCaseLooksLater = *UUID::parse("0c000000-0000-4000-8000-000000000000");
    const SortRank rank("a0");
    // With equal ranks the ids decide, read as 0A < 0B < 0C. Comparing the text as typed would
    // reverse the first pair, since 'a' (0x61) lies above 'B' (0x42).
    EXPECT_TRUE(rank.precedes(rank, low, high));
    EXPECT_FALSE(rank.precedes(rank, high, low));
    EXPECT_TRUE(rank.precedes(rank, high, lowerCaseLooksLater));
    EXPECT_FALSE(rank.precedes(rank, low, low));
    // A different rank decides before the ids do.
    EXPECT_TRUE(SortRank("a0").precedes(SortRank("b0"), high, low));
    EXPECT_FALSE(SortRank("b0").precedes(SortRank("a0"), low, high));
    // Canonically equal ranks fall through to the ids.
    EXPECT_TRUE(SortRank("e\xCC\x81").precedes(SortRank("\xC3\xA9"), low, high));
    EXPECT_FALSE(SortRank("\xC3\xA9").precedes(SortRank("e\xCC\x81"), high, low));
}

TEST(SortRank, SortsSiblingsIndependentlyOfStoredOrder) {
    struct Sibling {
        SortRank rank;
        UUID id;
    };
    std::vector<Sibling> siblings;
    for (int i = 0; i < 40; ++i) {
        siblings.push_back({SortRank(i % 3 == 0 ? "a0" : (i % 3 == 1 ? "r-00000010" : "r-00000009")), UUID::random()});
    }
    const auto precedes = [](const Sibling& a, const Sibling& b) { return a.rank.precedes(b.rank, a.id, b.id); };
    std::vector<Sibling> forward = siblings;
    std::vector<Sibling> backward(siblings.rbegin(), siblings.rend());
    std::sort(forward.begin(), forward.end(), precedes);
    std::sort(backward.begin(), backward.end(), precedes);
    // std::sort is not stable, so siblings sharing a rank agree in both runs only because their
    // ids settle every tie.
    for (std::size_t i = 0; i < forward.size(); ++i) {
        EXPECT_EQ(forward[i].id, backward[i].id);
    }
    EXPECT_EQ(forward.front().rank, SortRank("a0"));
    EXPECT_EQ(forward.back().rank, SortRank("r-00000010"));
}

TEST(SortRank, CodesAsAnObjectWithItsText) {
    EXPECT_EQ(encodeJSON(SortRank("r-00000003")), R"({"value":"r-00000003"})");
    for (const SortRank& rank : {SortRank(""), SortRank("a0"), SortRank("cafe\xCC\x81")}) {
        const SortRank back = roundTrip(rank);
        EXPECT_EQ(back, rank);
        EXPECT_EQ(back.value(), rank.value());
    }
    EXPECT_EQ(decodeJSON<SortRank>(R"({"value":"a0","other":1})"), SortRank("a0"));
    // An absent key is reported at the enclosing object, hence the empty path, while a null or a
    // number is reported at "value" itself.
    expectDecodingFailure<SortRank>("{}", {keyNotFound, "No value associated with key \"value\".", ""});
    expectDecodingFailure<SortRank>(R"({"value":null})", {valueNotFound, "", "value"});
    expectDecodingFailure<SortRank>(R"({"value":3})", {typeMismatch, "", "value"});
}
