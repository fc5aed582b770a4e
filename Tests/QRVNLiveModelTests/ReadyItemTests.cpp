/*
 * Tests the values behind the readiness list: its group headings, the identity of its items, and
 * the comparison of the ReadyFix values. Group text doubles as the stored raw value, so rewording
 * a heading also changes what can be read and the item ids.
 */
#include "QRVNLiveModel/Live/ReadyItem.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

const UUID idA = *UUID::parse("11111111-1111-4111-8111-111111111111");

TEST(ReadyGroup, IsReadOnlyFromItsExactHeading) {
    EXPECT_EQ(fromRawValue<ReadyGroup>("Slides & media"), ReadyGroup::media);
    // Case, a shorter name, empty text and even a doubled space are all refused.
    for (const char* text : {"slides & media", "media", "", "Slides &  media"})
        EXPECT_FALSE(fromRawValue<ReadyGroup>(text).has_value()) << text;
    const auto order = allCases<ReadyGroup>();
    EXPECT_EQ(rawValue(order.front()), "Screens");
    EXPECT_EQ(rawValue(order.back()), "Control");
}

TEST(ReadyItem, KeepsItsIdWhileStatusAndDetailChange) {
    const ReadyItem ready{ReadyGroup::sound, ReadyStatus::ready, "House", "Plays on Speakers.", {}, {}};
    ReadyItem attention = ready;
    attention.status = ReadyStatus::attention;
    attention.detail = "Not connected.";
    // The id joins the group's raw value and the item's title, here "Sound" and "House". Status
    // and detail stay out of it, so an item can be followed while they change.
    EXPECT_EQ(ready.id(), "Sound:House");
    EXPECT_EQ(attention.id(), ready.id());
    EXPECT_NE(attention, ready);
}

TEST(ReadyFix, ComparesByKindAndPayload) {
    EXPECT_EQ(ReadyFix::findMedia(idA), ReadyFix::findMedia(idA));
    // The same UUID under two kinds must not compare equal.
    EXPECT_NE(ReadyFix::findMedia(idA), ReadyFix::editCue(idA));
    EXPECT_NE(ReadyFix::openApp(StreamApp::spotify), ReadyFix::openApp(StreamApp::music));
    EXPECT_EQ(ReadyFix::openOutputs(), ReadyFix::openOutputs());
}

} // namespace
