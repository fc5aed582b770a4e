#include "QRVNSupport/Shared.hpp"

#include <gtest/gtest.h>

#include <string>

using QRVNSupport::Shared;
using QRVNSupport::SharedList;

TEST(Shared, CopiesShareUntilOneIsEdited) {
    Shared<std::string> a(std::string("cue"));
    Shared<std::string> b = a;
    EXPECT_TRUE(a.sharesStorageWith(b));
    b.edit() += " 2";
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(*a, "cue");
    EXPECT_EQ(*b, "cue 2");
    // A handle that holds its storage alone edits in place.
    const std::string* before = &*b;
    b.edit() += "!";
    EXPECT_EQ(&*b, before);
    EXPECT_EQ(Shared<std::string>(std::string("x")), Shared<std::string>(std::string("x")));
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
        list.insert(place, -static_cast<int>(place));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(place), -static_cast<int>(place));
    }
    for (int i = 0; i < 90; ++i) {
        list.insert(40, 1000 + i); // grows one chunk past its split point
        model.insert(model.begin() + 40, 1000 + i);
    }
    for (std::size_t place : {0u, 5u, 63u, 100u}) {
        list.erase(place);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(place));
    }
    list.erase(list.size() - 1);
    model.pop_back();
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.toVector(), model);
    for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list[i], model[i]) << i;
    EXPECT_THROW(list.at(model.size()), std::out_of_range);
    EXPECT_THROW(list.insert(model.size() + 1, 0), std::out_of_range);

    while (!list.empty())
        list.erase(0);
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
        if (i != 1234) {
            ASSERT_TRUE(copy.sharesElementStorage(i, original)) << i;
        }
    }
    EXPECT_FALSE(copy.sharesElementStorage(1234, original));
    EXPECT_NE(copy, original);
    copy.set(1234, "cue 1234");
    EXPECT_EQ(copy, original);
    EXPECT_EQ(SharedList<int>({1, 2}), SharedList<int>({1, 2}));
    EXPECT_NE(SharedList<int>({1, 2}), SharedList<int>({1}));
}
