#include "QRVNShowCore/SharedList.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(SharedList, ACopySharesEverythingUntilOneElementChanges) {
    const SharedList<Counted> original = {{"a"}, {"b"}, {"c"}};
    SharedList<Counted> copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));

    copy.mutableAt(1).text = "B";

    EXPECT_FALSE(copy.sharesStorageWith(original));
    EXPECT_EQ(original[1].text, "b") << "the original must not see the copy's change";
    EXPECT_EQ(copy[1].text, "B");
    EXPECT_TRUE(copy.sharesElementWith(0, original, 0));
    EXPECT_FALSE(copy.sharesElementWith(1, original, 1));
    EXPECT_TRUE(copy.sharesElementWith(2, original, 2));
    EXPECT_NE(copy, original);
}

TEST(SharedList, ChangingAnUnsharedListKeepsItsStorage) {
    SharedList<Counted> list = {{"a"}};
    const Counted* before = &list[0];
    list.mutableAt(0).text = "z";
    EXPECT_EQ(&list[0], before);
}

TEST(SharedList, InsertEraseAndPushLeaveOtherCopiesAlone) {
    const SharedList<Counted> original = {{"a"}, {"b"}};
    SharedList<Counted> copy = original;
    copy.insert(1, {"x"});
    copy.push_back({"y"});
    copy.erase(0);
    EXPECT_EQ(copy.toVector(), (std::vector<Counted>{{"x"}, {"b"}, {"y"}}));
    EXPECT_EQ(original.toVector(), (std::vector<Counted>{{"a"}, {"b"}}));
    EXPECT_TRUE(copy.sharesElementWith(1, original, 1));
}

TEST(SharedList, EqualityComparesElementsInStoredOrder) {
    EXPECT_EQ(SharedList<Counted>({{"a"}, {"b"}}), SharedList<Counted>({{"a"}, {"b"}}));
    EXPECT_NE(SharedList<Counted>({{"a"}, {"b"}}), SharedList<Counted>({{"b"}, {"a"}}));
    EXPECT_NE(SharedList<Counted>({{"a"}}), SharedList<Counted>({{"a"}, {"a"}}));
    SharedList<Counted> emptiedBySteps = {{"a"}};
    emptiedBySteps.erase(0);
    EXPECT_EQ(emptiedBySteps, SharedList<Counted>());
    EXPECT_TRUE(SharedList<Counted>().empty());
}

TEST(SharedList, CodesAsAnArrayWithElementPathsInErrors) {
    const SharedList<Counted> list = {{"a"}, {"b"}};
    EXPECT_EQ(encodeJSON(list), R"(["a","b"])");
    EXPECT_EQ(roundTrip(list), list);
    EXPECT_EQ(decodeJSON<SharedList<Counted>>("[]"), SharedList<Counted>());
    expectDecodingFailure<SharedList<Counted>>(R"(["a", 3])", {typeMismatch, "", "[1]"});
    expectDecodingFailure<SharedList<Counted>>(R"({"a": 1})", {typeMismatch, "", ""});
}
