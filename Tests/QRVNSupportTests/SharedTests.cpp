/*
 * Checks copy-on-write handles for a single value, a text and a list: copies share storage until
 * one of them is changed, and that change must not show in the others. Sharing is observed from
 * outside, by asking two handles whether they share storage or by comparing element addresses.
 * List contents are checked against a std::vector that takes the same operations or against
 * written-out values. The tests hold no common state, so each can run alone and in any order.
 */
#include "QRVNSupport/Shared.hpp"
#include "QRVNSupport/SharedText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using QRVNSupport::Shared;
using QRVNSupport::SharedList;
using QRVNSupport::SharedText;

namespace {

// The defaulted equality is needed: comparing lists or vectors of this type compares the texts.
struct Counted {
    std::string text;
    friend bool operator==(const Counted&, const Counted&) = default;
};

} // namespace

TEST(Shared, CopiesShareUntilOneIsEdited) {
    Shared<std::string> a(std::string("cue"));
    Shared<std::string> b = a;
    EXPECT_TRUE(a.sharesStorageWith(b));
    // b has to leave the common storage before the append, or a would read "cue 2" as well.
    b.edit() += " 2";
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(*a, "cue");
    EXPECT_EQ(*b, "cue 2");
    // A handle that holds its storage alone edits in place.
    const std::string* before = &*b;
    b.edit() += "!";
    EXPECT_EQ(&*b, before);
    // Two handles made apart share nothing, so this holds only if equality looks at the values.
    EXPECT_EQ(Shared<std::string>(std::string("x")), Shared<std::string>(std::string("x")));
}

// A copy is the same storage; a new text never changes the copies made before it; texts made apart
// compare by their characters, with each other and with plain strings.
TEST(SharedText, CopiesShareAndCompareByCharacters) {
    SharedText title(std::string("Gala night"));
    const SharedText copy = title;
    EXPECT_TRUE(copy.sharesStorageWith(title));
    EXPECT_EQ(copy.data(), title.data());
    // Assignment gives title other storage and leaves the old characters to copy, which must still
    // read "Gala night".
    title = "Gala morning";
    EXPECT_EQ(copy, "Gala night");
    EXPECT_EQ(title.str(), "Gala morning");

    struct Case {
        SharedText text;
        std::string other;
        bool equal;
    };
    // The unequal pairs differ in one letter's case, in length, and in empty against a blank. A
    // default-made text must equal both an empty string and, through the conversion below, a text
    // made from one.
    const std::vector<Case> cases{
        {"Gala night", "Gala night", true},
        {"Gala night", "Gala nighT", false},
        {"Gala night", "Gala", false},
        {SharedText(), "", true},
        {"", "", true},
        {SharedText(), " ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.str() + " / " + c.other);
        EXPECT_EQ(c.text == SharedText(c.other), c.equal);
        // Plain strings are tried on either side and as a character pointer, since each form could
        // pick a different overload.
        EXPECT_EQ(c.text == c.other, c.equal);
        EXPECT_EQ(c.other == c.text, c.equal);
        EXPECT_EQ(c.text == c.other.c_str(), c.equal);
        EXPECT_EQ(c.text != c.other, !c.equal);
        EXPECT_EQ(c.text.size(), c.text.str().size());
        EXPECT_EQ(c.text.empty(), c.text.str().empty());
    }
}

TEST(SharedList, BehavesAsAListAcrossChunkBoundaries) {
    SharedList<int> list;
    std::vector<int> model;
    for (int i = 0; i < 200; ++i) {
        list.push_back(i);
        model.push_back(i);
    }
    // Inserts and erases at the front, the middle, chunk edges and the end, checked against a vector.
    const std::size_t places[] = {0, 31, 32, 33, 64, 100, 150};
    for (std::size_t place : places) {
        // Negated places stand out among the values 0 to 199, except at place 0, which inserts a
        // second 0.
        list.insert(place, -static_cast<int>(place));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(place), -static_cast<int>(place));
    }
    for (int i = 0; i < 90; ++i) {
        list.insert(40, 1000 + i); // grows one chunk past its split point
        model.insert(model.begin() + 40, 1000 + i);
    }
    // Each erase shifts what follows, so the later places refer to the already shortened list; the
    // model shifts the same way.
    for (std::size_t place : {0u, 5u, 63u, 100u}) {
        list.erase(place);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(place));
    }
    list.erase(list.size() - 1);
    model.pop_back();
    // The sizes must match before the loop below, which indexes the list by the model's size.
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.toVector(), model);
    for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list[i], model[i]) << i;
    EXPECT_THROW(list.at(model.size()), std::out_of_range);
    EXPECT_THROW(list.insert(model.size() + 1, 0), std::out_of_range);

    while (!list.empty())
        list.erase(0);
    // A list emptied by erasing must have an empty range and still take new elements.
    EXPECT_EQ(list.begin(), list.end());
    list.push_back(7);
    EXPECT_EQ(list.front(), 7);
}

TEST(SharedList, CopyAndEditOneElementKeepsTheRestShared) {
    SharedList<std::string> original;
    for (int i = 0; i < 2000; ++i)
        original.push_back("cue " + std::to_string(i));
    SharedList<std::string> copy = original;
    copy.edit(1234) = "changed";
    EXPECT_EQ(original[1234], "cue 1234");
    EXPECT_EQ(copy[1234], "changed");
    for (std::size_t i = 0; i < original.size(); ++i) {
        // The neighbours of 1234 count too: an edit may rebuild what holds the elements, but must
        // not copy the other elements themselves.
        if (i != 1234) {
            ASSERT_TRUE(copy.sharesElementStorage(i, original)) << i;
        }
    }
    EXPECT_FALSE(copy.sharesElementStorage(1234, original));
    EXPECT_NE(copy, original);
    // Equality has to come back with the value, though the text is set anew and not taken from the
    // original.
    copy.set(1234, "cue 1234");
    EXPECT_EQ(copy, original);
    EXPECT_EQ(SharedList<int>({1, 2}), SharedList<int>({1, 2}));
    EXPECT_NE(SharedList<int>({1, 2}), SharedList<int>({1}));
}

TEST(SharedList, ACopySharesEverythingUntilOneElementChanges) {
    const SharedList<Counted> original = {{"a"}, {"b"}, {"c"}};
    SharedList<Counted> copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));

    copy.edit(1).text = "B";

    EXPECT_FALSE(copy.sharesStorageWith(original));
    EXPECT_EQ(original[1].text, "b") << "the original must not see the copy's change";
    EXPECT_EQ(copy[1].text, "B");
    // The second index belongs to the other list, so an element can be followed after it has
    // moved.
    EXPECT_TRUE(copy.sharesElementStorage(0, original, 0));
    EXPECT_FALSE(copy.sharesElementStorage(1, original, 1));
    EXPECT_TRUE(copy.sharesElementStorage(2, original, 2));
    EXPECT_NE(copy, original);
}

TEST(SharedList, ChangingAnUnsharedListKeepsItsStorage) {
    SharedList<Counted> list = {{"a"}};
    const Counted* before = &list[0];
    list.edit(0).text = "z";
    EXPECT_EQ(&list[0], before);
}

TEST(SharedList, InsertEraseAndPushLeaveOtherCopiesAlone) {
    const SharedList<Counted> original = {{"a"}, {"b"}};
    SharedList<Counted> copy = original;
    copy.insert(1, {"x"});
    copy.push_back({"y"});
    // The steps give a x b, then a x b y, then x b y, so "b" is at index 1 in both lists again and
    // must still be the original's element.
    copy.erase(0);
    EXPECT_EQ(copy.toVector(), (std::vector<Counted>{{"x"}, {"b"}, {"y"}}));
    EXPECT_EQ(original.toVector(), (std::vector<Counted>{{"a"}, {"b"}}));
    EXPECT_TRUE(copy.sharesElementStorage(1, original, 1));
}

TEST(SharedList, EqualityComparesElementsInStoredOrder) {
    EXPECT_EQ(SharedList<Counted>({{"a"}, {"b"}}), SharedList<Counted>({{"a"}, {"b"}}));
    EXPECT_NE(SharedList<Counted>({{"a"}, {"b"}}), SharedList<Counted>({{"b"}, {"a"}}));
    EXPECT_NE(SharedList<Counted>({{"a"}}), SharedList<Counted>({{"a"}, {"a"}}));
    // Reaching empty by erasing must leave nothing that equality could tell from a list never
    // filled.
    SharedList<Counted> emptiedBySteps = {{"a"}};
    emptiedBySteps.erase(0);
    EXPECT_EQ(emptiedBySteps, SharedList<Counted>());
    EXPECT_TRUE(SharedList<Counted>().empty());
}

TEST(SharedList, EqualListsWithDifferentChunkingCompareEqual) {
    std::vector<int> values(300);
    for (int i = 0; i < 300; ++i)
        values[static_cast<std::size_t>(i)] = i;
    const SharedList<int> built(values);
    SharedList<int> grownAtTheFront;
    // Counting down while inserting at the front leaves 0 to 299 in ascending order. The first
    // insert is at index 0 of an empty list, so a position equal to the size has to be accepted.
    for (int i = 299; i >= 0; --i)
        grownAtTheFront.insert(0, i);
    EXPECT_EQ(built, grownAtTheFront);
    SharedList<int> differentLast = grownAtTheFront;
    // Only the last of 300 elements differs, so a comparison that stops early would miss it.
    differentLast.set(299, -1);
    EXPECT_NE(built, differentLast);
    EXPECT_EQ(grownAtTheFront.toVector(), values);
}

TEST(SharedList, IteratorsAreRandomAccessAcrossChunks) {
    std::vector<int> values(200);
    for (int i = 0; i < 200; ++i)
        values[static_cast<std::size_t>(i)] = i * 2;
    const SharedList<int> list(values);
    static_assert(std::random_access_iterator<SharedList<int>::const_iterator>);

    EXPECT_EQ(list.end() - list.begin(), 200);
    EXPECT_EQ(*(list.begin() + 33), 66);
    EXPECT_EQ(list.begin()[150], 300);
    EXPECT_EQ(*(list.end() - 1), 398);
    // Steps back from index 32 to 31, whose value is 31 * 2 = 62.
    auto it = list.begin() + 32;
    --it;
    EXPECT_EQ(*it, 62);
    EXPECT_TRUE(list.begin() < it);
    // The values are even, so the first one not below 131 is 132, at index 66.
    const auto found = std::lower_bound(list.begin(), list.end(), 131);
    EXPECT_EQ(found - list.begin(), 66);
    EXPECT_EQ(std::vector<int>(list.begin() + 190, list.end()), std::vector<int>(values.begin() + 190, values.end()));
    EXPECT_EQ(SharedList<int>().begin(), SharedList<int>().end());
}

TEST(SharedList, ErasingMostOfALongListKeepsItsContentsAndSharing) {
    SharedList<int> list;
    std::vector<int> model;
    for (int i = 0; i < 1000; ++i) {
        list.push_back(i);
        model.push_back(i);
    }
    // Taken before the erasing, so every erase below works on a list whose storage is also held
    // here.
    const SharedList<int> snapshot = list;
    // Erases every element but each tenth, from the back so that indices stay valid.
    for (std::size_t i = model.size(); i-- > 0;) {
        if (i % 10 != 0) {
            list.erase(i);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    EXPECT_EQ(list.toVector(), model);
    for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list[i], model[i]) << i;
    EXPECT_EQ(snapshot.size(), 1000u);
    EXPECT_EQ(snapshot[999], 999);
    // The list keeps 0, 10, 20, 30 and so on, so its index 3 is the snapshot's index 30; erasing
    // around an element must not copy it.
    EXPECT_TRUE(list.sharesElementStorage(3, snapshot, 30));
}
