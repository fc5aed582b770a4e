/*
 * Checks that a SharedList of a small string-coded element is written as a plain JSON array, reads
 * back equal, and reports a bad element by its index.
 */
#include "QRVNShowCore/Document/SharedList.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;

namespace {

struct Counted {
    std::string text;
    friend bool operator==(const Counted&, const Counted&) = default;
    void encode(Encoder& encoder) const { encoder.encodeString(text); }
    static Counted decode(const Decoder& decoder) { return Counted{decoder.decodeString()}; }
};

} // namespace

TEST(SharedList, CodesAsAnArrayWithElementPathsInErrors) {
    const SharedList<Counted> list = {{"a"}, {"b"}};
    EXPECT_EQ(encodeJSON(list), R"(["a","b"])");
    EXPECT_EQ(roundTrip(list), list);
    EXPECT_EQ(decodeJSON<SharedList<Counted>>("[]"), SharedList<Counted>());
    // Counted reads a string, so the number 3 fails at the second position, [1]; a whole object in
    // place of the array fails at the root.
    expectDecodingFailure<SharedList<Counted>>(R"(["a", 3])", {typeMismatch, "", "[1]"});
    expectDecodingFailure<SharedList<Counted>>(R"({"a": 1})", {typeMismatch, "", ""});
}
