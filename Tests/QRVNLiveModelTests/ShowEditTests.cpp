/*
 * Applies edits to small shows and checks the resulting show or the refusal. ShowEdit values are
 * built by factory functions, and apply returns a new show or throws ShowEditError, leaving the
 * given show as it was. Many edits end in a tidy that checks and normalises the cue groups, so
 * several tests are about what that step refuses, drops or reorders. The last two tests put
 * EditHistory on top: it applies the same edits, keeps earlier shows for undo and redo, and
 * refuses work while locked. Expected results are mostly written as lists of cue identifiers in
 * running order.
 */
#include "QRVNLiveModel/Editing/EditHistory.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QRVNLiveModel;
using namespace ShowFixtures;

namespace {

// Flattens the sections in show order, so one list shows both the order of the cues and moves
// across a section boundary.
std::vector<UUID> idsOf(const Show& show) {
    std::vector<UUID> ids;
    for (const Cue* c : show.allCues())
        ids.push_back(c->id);
    return ids;
}

std::vector<UUID> idsOf(const Section& s) {
    std::vector<UUID> ids;
    for (const Cue& c : s.cues)
        ids.push_back(c.id);
    return ids;
}

// Applies an edit that must fail and hands back its error, after checking that the show still
// equals a copy taken beforehand. If nothing is thrown the test is marked as failed, and the
// returned locked() error only satisfies the return type.
ShowEditError refusal(const ShowEdit& edit, const Show& show) {
    const Show before = show;
    try {
        edit.apply(show);
    } catch (const ShowEditError& error) {
        EXPECT_EQ(show, before);
        return error;
    }
    ADD_FAILURE() << "the edit was not refused";
    return ShowEditError::locked();
}

// The cue is named separately from its media item, which lets the rename test choose whether the
// two names agree.
Cue video(const UUID& cueID, std::string name, const UUID& mediaID) {
    VideoCue payload;
    payload.mediaID = mediaID;
    return cue(cueID, std::move(name), Follow::manual, CueKind::video(payload));
}

MediaItem namedItem(const UUID& itemID, std::string name) {
    // The file name is built first because the next line moves the name away.
    MediaItem result = item(itemID, MediaKind::video, "Video/" + name + ".mov");
    result.name = std::move(name);
    return result;
}

CueGroup group(const UUID& groupID, std::vector<UUID> cueIDs, std::string name = "Group") {
    return CueGroup(groupID, std::move(name), std::move(cueIDs), false);
}

// Two sections: S1 = [a1, a2, a3], S2 = [b1, b2].
Show twoSections() {
    return show({section(id(100), {cue(id(1), "a1"), cue(id(2), "a2"), cue(id(3), "a3")}, "One"),
                 section(id(200), {cue(id(11), "b1"), cue(id(12), "b2")}, "Two")});
}

// One table for the exact sentence of each refusal. The base show needs a clip used by cue a1 and
// an existing group of b1 and b2, so that the "in use" and "already exists" rows have something to
// collide with.
TEST(ShowEditTest, RefusalsWithTheirSentencesLeaveTheShowUnchanged) {
    Show base = twoSections();
    base.library.push_back(namedItem(id(500), "Clip"));
    base.sections.edit(0).cues.set(0, video(id(1), "a1", id(500)));
    base.cueGroups = std::vector<CueGroup>{group(id(700), {id(11), id(12)})};
    // The cue itself exists, so the zero duration is the only reason left to refuse the update.
    Cue late = cue(id(2), "a2");
    late.groupDuration = 0;

    struct Case {
        const char* label;
        ShowEdit edit;
        const char* sentence;
    };
    // Some rows give an edit two faults to pin the order of the checks: a blank name is reported
    // before an unknown section, and an unknown section before an unknown moment. Swapping the
    // checks would change the sentence shown.
    const std::vector<Case> cases = {
        {"blank title", ShowEdit::setTitle(" \n\t", "x"), "Names can't be empty."},
        {"blank section title before lookup", ShowEdit::renameSection(id(999), "  "), "Names can't be empty."},
        {"rename unknown section", ShowEdit::renameSection(id(999), "New"), "That section no longer exists."},
        {"schedule unknown section", ShowEdit::setSectionSchedule(id(999), 1, 2), "That section no longer exists."},
        {"delete unknown section", ShowEdit::deleteSection(id(999)), "That section no longer exists."},
        {"move unknown section", ShowEdit::moveSection(id(999), 0), "That section no longer exists."},
        {"insert into unknown section", ShowEdit::insertCue(cue(id(50), "n"), id(999), std::nullopt),
         "That section no longer exists."},
        {"insert before unknown cue", ShowEdit::insertCues({cue(id(50), "n")}, std::nullopt, id(999)),
         "That cue no longer exists."},
        {"update unknown cue", ShowEdit::updateCue(cue(id(999), "x")), "That cue no longer exists."},
        {"zero group duration", ShowEdit::updateCue(late), "Group duration must be greater than zero seconds."},
        {"delete unknown cue", ShowEdit::deleteCue(id(999)), "That cue no longer exists."},
        {"move unknown cue", ShowEdit::moveCue(id(999), id(100), 0), "That cue no longer exists."},
        {"move cue to unknown section", ShowEdit::moveCue(id(1), id(999), 0), "That section no longer exists."},
        {"move unknown moment", ShowEdit::moveMoment(id(999), std::nullopt), "That cue no longer exists."},
        {"move moment before unknown cue", ShowEdit::moveMoment(id(1), id(999)), "That cue no longer exists."},
        {"section checked before moment", ShowEdit::moveMomentToSection(id(999), id(998), std::nullopt),
         "That section no longer exists."},
        {"update unknown media", ShowEdit::updateMedia(namedItem(id(999), "x")), "That media is missing from the show."},
        {"remove unknown media", ShowEdit::removeMedia(id(999)), "That media is missing from the show."},
        {"remove media in use", ShowEdit::removeMedia(id(500)), "Still used by cue a1."},
        {"existing group", ShowEdit::createCueGroup(group(id(700), {id(1), id(2)})), "That cue group already exists."},
        {"blank group name", ShowEdit::createCueGroup(group(id(701), {id(1), id(2)}, " ")), "Names can't be empty."},
        {"group of an unknown cue", ShowEdit::createCueGroup(group(id(701), {id(1), id(999)})),
         "That cue no longer exists."},
        {"update unknown group", ShowEdit::updateCueGroup(group(id(701), {id(1), id(2)})),
         "That cue group no longer exists."},
        {"remove unknown group", ShowEdit::removeCueGroup(id(701)), "That cue group no longer exists."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.edit, base).errorDescription(), c.sentence) << c.label;

    // This show has no group list at all. That must give the same error as a list without the
    // wanted group.
    EXPECT_EQ(refusal(ShowEdit::updateCueGroup(group(id(701), {id(1), id(2)})), twoSections()),
              ShowEditError::cueGroupNotFound());
}

// A group's cues have to stand next to each other in one section. The edits below name no group,
// yet each would break that rule, and it is the check at the end of the edit that refuses them.
TEST(ShowEditTest, ClosingTidyRefusesGroupsThatAreNoLongerConsecutive) {
    const Show grouped = show({section(id(100), {cue(id(1), "a"), cue(id(2), "b"), cue(id(3), "c")}),
                               section(id(200), {cue(id(11), "x")})},
                              {}, std::vector<CueGroup>{group(id(700), {id(1), id(2), id(3)})});
    const std::string split = "Choose consecutive cues in one section.";
    // The new cue would go behind cue 1 and make the order 1, 50, 2, 3, with a stranger inside the
    // group.
    EXPECT_EQ(refusal(ShowEdit::insertCue(cue(id(50), "n"), std::nullopt, id(1)), grouped).errorDescription(), split);
    EXPECT_EQ(refusal(ShowEdit::moveCue(id(2), id(200), 0), grouped).errorDescription(), split);
    // Index 1 of the first section lies between cues 1 and 2, so a cue moved in from another
    // section splits the group just as a new one does.
    EXPECT_EQ(refusal(ShowEdit::moveCue(id(11), id(100), 1), grouped).errorDescription(), split);
    // An edit that has nothing to do with the group is refused while the group is invalid.
    Show broken = grouped;
    // Cue 2 stands between 1 and 3 but isn't a member, so this group is already broken before the
    // edit starts.
    broken.cueGroups = std::vector<CueGroup>{group(id(700), {id(1), id(3)})};
    EXPECT_EQ(refusal(ShowEdit::setSlideDissolve(1), broken).errorDescription(), split);
}

// Titles that are set or renamed lose their surrounding white space, and positions outside the
// list are pulled to its nearest end instead of being refused.
TEST(ShowEditTest, TitleSectionsAndClamps) {
    const Show base = twoSections();
    Show titled = ShowEdit::setTitle("  Gala \n", " \t ").apply(base);
    EXPECT_EQ(titled.title, "Gala");
    EXPECT_EQ(titled.subtitle, "");

    const auto sectionIDs = [](const Show& s) {
        std::vector<UUID> ids;
        for (const Section& section : s.sections)
            ids.push_back(section.id);
        return ids;
    };
    // The padded title shows that addSection stores the section as given, unlike setTitle and
    // renameSection, which trim.
    const Section extra = section(id(300), {}, "  raw  ");
    EXPECT_EQ(sectionIDs(ShowEdit::addSection(extra, -3).apply(base)), (std::vector<UUID>{id(300), id(100), id(200)}));
    EXPECT_EQ(sectionIDs(ShowEdit::addSection(extra, 99).apply(base)), (std::vector<UUID>{id(100), id(200), id(300)}));
    EXPECT_EQ(sectionIDs(ShowEdit::addSection(extra).apply(base)), (std::vector<UUID>{id(100), id(200), id(300)}));
    EXPECT_EQ(ShowEdit::addSection(extra, 0).apply(base).sections[0].title, "  raw  ");

    const Show three = ShowEdit::addSection(extra).apply(base);
    // The index counts positions after the section has been taken out. Removing 100 from 100, 200,
    // 300 leaves 200, 300, and index 2 is then the end. Index 5 is clamped to the same place.
    EXPECT_EQ(sectionIDs(ShowEdit::moveSection(id(100), 2).apply(three)), (std::vector<UUID>{id(200), id(300), id(100)}));
    EXPECT_EQ(sectionIDs(ShowEdit::moveSection(id(100), 5).apply(three)), (std::vector<UUID>{id(200), id(300), id(100)}));
    EXPECT_EQ(sectionIDs(ShowEdit::moveSection(id(100), -1).apply(three)), (std::vector<UUID>{id(100), id(200), id(300)}));

    EXPECT_EQ(ShowEdit::renameSection(id(200), " Finale ").apply(base).sections[1].title, "Finale");
    const Show scheduled = ShowEdit::setSectionSchedule(id(100), 1140, std::nullopt).apply(base);
    EXPECT_EQ(scheduled.sections[0].plannedStart, 1140);
    EXPECT_EQ(scheduled.sections[0].plannedMinutes, std::nullopt);

    // Cue positions are clamped within the target section: 99 lands behind b2 and, in the next
    // check, -4 lands in front of a1.
    EXPECT_EQ(idsOf(ShowEdit::moveCue(id(1), id(200), 99).apply(base)),
              (std::vector<UUID>{id(2), id(3), id(11), id(12), id(1)}));
    EXPECT_EQ(idsOf(ShowEdit::moveCue(id(12), id(100), -4).apply(base)),
              (std::vector<UUID>{id(12), id(1), id(2), id(3), id(11)}));
}

TEST(ShowEditTest, InsertingIntoAShowWithoutSections) {
    // The element type is spelled out because show also takes a plain list of cues.
    const Show empty = show(std::vector<Section>{});
    // With no section to hold the cue, the edit makes one titled "Run of show". That happens only
    // when no section was asked for; naming one that doesn't exist is still refused below.
    const Show one = ShowEdit::insertCue(cue(id(1), "a"), std::nullopt, std::nullopt).apply(empty);
    ASSERT_EQ(one.sections.size(), 1u);
    EXPECT_EQ(one.sections[0].title, "Run of show");
    EXPECT_EQ(idsOf(one), std::vector<UUID>{id(1)});
    EXPECT_EQ(refusal(ShowEdit::insertCue(cue(id(1), "a"), id(100), std::nullopt), empty),
              ShowEditError::sectionNotFound());

    Show stale = empty;
    // A group whose cues aren't in the show. The tidy would not leave it standing, so finding it
    // in the result reveals whether the tidy ran.
    stale.cueGroups = std::vector<CueGroup>{group(id(700), {id(998), id(999)})};
    const Show many = ShowEdit::insertCues({cue(id(1), "a"), cue(id(2), "b")}, std::nullopt, std::nullopt).apply(stale);
    EXPECT_EQ(idsOf(many), (std::vector<UUID>{id(1), id(2)}));
    EXPECT_TRUE(many.cueGroups.has_value()); // that exit skips the tidy
    EXPECT_EQ(refusal(ShowEdit::insertCues({cue(id(1), "a")}, id(100), std::nullopt), empty),
              ShowEditError::sectionNotFound());
    // An empty list hands back the show as it is, stale groups included.
    EXPECT_EQ(ShowEdit::insertCues({}, std::nullopt, std::nullopt).apply(stale), stale);
}

// The last argument of insertCue is the cue to insert behind. If it can't be found and no section
// is given, the new cue goes to the end of the last section and the edit isn't refused, whereas
// insertCues refuses an unknown cue.
TEST(ShowEditTest, InsertCuePlacement) {
    const Show base = twoSections();
    EXPECT_EQ(idsOf(ShowEdit::insertCue(cue(id(50), "n"), std::nullopt, id(999)).apply(base)),
              (std::vector<UUID>{id(1), id(2), id(3), id(11), id(12), id(50)}));
    // The cue to follow decides the section: 100 is asked for, but cue 11 is in section 200 and
    // the new cue goes there.
    const Show after = ShowEdit::insertCue(cue(id(50), "n"), id(100), id(11)).apply(base);
    EXPECT_EQ(idsOf(after.sections[1]), (std::vector<UUID>{id(11), id(50), id(12)}));
}

// A moment is a cue together with the cues that start along with it. Inserting in front of any
// member means in front of the whole moment, so that it isn't torn apart.
TEST(ShowEditTest, InsertCuesGoInFrontOfTheMomentAndKeepTheFirstEnabledCueManual) {
    // Cues b and c both start with the one before, so a, b and c are one moment. Asking for a
    // place before b therefore puts the new cue before a.
    Show chain = show(std::vector<Cue>{cue(id(1), "a"), cue(id(2), "b", Follow::withPrevious),
                                       cue(id(3), "c", Follow::withPrevious)});
    EXPECT_EQ(idsOf(ShowEdit::insertCues({cue(id(50), "n")}, std::nullopt, id(2)).apply(chain)),
              (std::vector<UUID>{id(50), id(1), id(2), id(3)}));

    // The first cue is disabled, which makes cue 2 the first enabled one although it is stored as
    // afterPrevious.
    Show top = show(std::vector<Cue>{cue(id(1), "off", Follow::manual, CueKind(), false),
                                     cue(id(2), "first", Follow::afterPrevious), cue(id(3), "c")});
    // The new cue lands ahead of cue 2. Left as afterPrevious, cue 2 would now start by itself
    // after the new cue, so its follow is stored as manual.
    const Show atTop = ShowEdit::insertCues({cue(id(50), "n")}, std::nullopt, id(1)).apply(top);
    EXPECT_EQ(atTop.cue(id(2))->follow, Follow::manual);
    // Section 8000 is the one the fixture helper makes around a plain list of cues. Added at the
    // end, the new cue isn't ahead of cue 2, whose follow stays as it was.
    const Show atEnd = ShowEdit::insertCues({cue(id(50), "n")}, id(8000), std::nullopt).apply(top);
    EXPECT_EQ(atEnd.cue(id(2))->follow, Follow::afterPrevious);
}

TEST(ShowEditTest, GroupDurationChecks) {
    const Show base = twoSections();
    // Infinity and NaN are in the list because a check for "less than or equal to zero" alone
    // would accept both.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        Cue changed = cue(id(2), "a2");
        changed.groupDuration = bad;
        EXPECT_EQ(refusal(ShowEdit::updateCue(changed), base).groupSentence(),
                  "Group duration must be greater than zero seconds.");
    }
    Cue good = cue(id(2), "renamed");
    good.groupDuration = 0.5;
    EXPECT_EQ(ShowEdit::updateCue(good).apply(base).cue(id(2))->groupDuration, 0.5);
    // The duration is optional: a cue without one passes the check that refuses zero.
    EXPECT_EQ(ShowEdit::updateCue(cue(id(2), "x")).apply(base).cue(id(2))->name, "x");
}

// A group needs at least two cues. Deleting one of two removes the group, and since it was the
// last one, the list becomes absent and not empty.
TEST(ShowEditTest, DeletingACueOfATwoCueGroupRemovesTheGroup) {
    const Show grouped = show({section(id(100), {cue(id(1), "a"), cue(id(2), "b"), cue(id(3), "c")})}, {},
                              std::vector<CueGroup>{group(id(700), {id(1), id(2)})});
    const Show after = ShowEdit::deleteCue(id(2)).apply(grouped);
    EXPECT_FALSE(after.cueGroups.has_value());
    EXPECT_EQ(idsOf(after), (std::vector<UUID>{id(1), id(3)}));
    // Deleting the section takes both members at once and must end the same way.
    EXPECT_FALSE(ShowEdit::deleteSection(id(100)).apply(grouped).cueGroups.has_value());
}

TEST(ShowEditTest, MomentsMoveAsOneBlockAcrossSections) {
    // a2 + b1 form one moment across the section boundary.
    const Show base = show({section(id(100), {cue(id(1), "a1"), cue(id(2), "a2")}),
                            section(id(200), {cue(id(11), "b1", Follow::withPrevious), cue(id(12), "b2")})});
    // Only cue 11 is named, but a2 moves along. Both end up in front of a1, and the second section
    // keeps just b2.
    const Show moved = ShowEdit::moveMomentToSection(id(11), id(100), id(1)).apply(base);
    EXPECT_EQ(idsOf(moved.sections[0]), (std::vector<UUID>{id(2), id(11), id(1)}));
    EXPECT_EQ(idsOf(moved.sections[1]), (std::vector<UUID>{id(12)}));
    // a1 is the first enabled cue and still manual; the moved moment leads and a2 stays manual.
    EXPECT_EQ(moved.cue(id(2))->follow, Follow::manual);

    const Show toEnd = ShowEdit::moveMoment(id(2), std::nullopt).apply(base);
    EXPECT_EQ(idsOf(toEnd.sections[1]), (std::vector<UUID>{id(12), id(2), id(11)}));
    // The target belongs to the moment being moved, so there is nowhere to go and the show comes
    // back equal, here and with a section named.
    EXPECT_EQ(ShowEdit::moveMoment(id(2), id(11)).apply(base), base);
    EXPECT_EQ(ShowEdit::moveMomentToSection(id(2), id(200), id(11)).apply(base), base);

    // before in another section than `section`: lands in front of that moment, in its section.
    const Show other = ShowEdit::moveMomentToSection(id(12), id(100), id(2)).apply(base);
    EXPECT_EQ(idsOf(other.sections[0]), (std::vector<UUID>{id(1), id(12), id(2)}));
    EXPECT_EQ(idsOf(other.sections[1]), (std::vector<UUID>{id(11)}));
}

// The first cue has nothing before it, so its stored follow has no effect there. Once other cues
// stand ahead of it, the same value would link it to them.
TEST(ShowEditTest, MovingTheShowsFirstCueStoresItAsManual) {
    // Cue a is stored as withPrevious. Moved behind b unchanged, it would join b's moment and
    // start together with it.
    const Show base = show(std::vector<Cue>{cue(id(1), "a", Follow::withPrevious), cue(id(2), "b")});
    const Show moved = ShowEdit::moveMoment(id(1), std::nullopt).apply(base);
    EXPECT_EQ(idsOf(moved), (std::vector<UUID>{id(2), id(1)}));
    EXPECT_EQ(moved.cue(id(1))->follow, Follow::manual);

    // Moving in front of the first enabled cue makes it wait for GO.
    const Show linked = show({section(id(100), {cue(id(1), "a", Follow::afterPrevious), cue(id(2), "b")}),
                              section(id(200), {cue(id(11), "x")})});
    // Cue 11 becomes the first cue and cue 1 the second. Left as afterPrevious, cue 1 would run on
    // from cue 11 without waiting.
    const Show landed = ShowEdit::moveMomentToSection(id(11), id(100), id(1)).apply(linked);
    EXPECT_EQ(idsOf(landed), (std::vector<UUID>{id(11), id(1), id(2)}));
    EXPECT_EQ(landed.cue(id(1))->follow, Follow::manual);
}

// Membership in a group ties cues into one moment, so naming either cue moves both.
TEST(ShowEditTest, AGroupMovesAsItsMomentAndStaysValid) {
    const Show grouped = show({section(id(100), {cue(id(1), "a"), cue(id(2), "b"), cue(id(3), "c")}),
                               section(id(200), {cue(id(11), "x"), cue(id(12), "y")})},
                              {}, std::vector<CueGroup>{group(id(700), {id(2), id(3)})});
    // Cue 3 is named, and cues 2 and 3 land together before cue 12 in their old order. The group
    // needs no change because its members are still neighbours.
    const Show moved = ShowEdit::moveMoment(id(3), id(12)).apply(grouped);
    EXPECT_EQ(idsOf(moved.sections[1]), (std::vector<UUID>{id(11), id(2), id(3), id(12)}));
    EXPECT_EQ(moved.cueGroups, grouped.cueGroups);
    const Show toSection = ShowEdit::moveMomentToSection(id(2), id(200), std::nullopt).apply(grouped);
    EXPECT_EQ(idsOf(toSection.sections[1]), (std::vector<UUID>{id(11), id(12), id(2), id(3)}));
}

// Pins which cues an edit reports as touched, without applying it to a show. Repeated identifiers
// collapse: inserting 1, 2, 1 reports 1 and 2.
TEST(ShowEditTest, TouchedCues) {
    const CueGroup g = group(id(700), {id(1), id(2)});
    struct Case {
        ShowEdit edit;
        std::set<UUID> touched;
    };
    // Moving a moment to a section reports the cue that was named, 5, and not the cue it goes in
    // front of, 6. Several edits that do concern a cue, among them insertCue, moveCue and
    // moveMoment, report an empty set, so an empty set doesn't mean that no cue changes.
    const std::vector<Case> cases = {
        {ShowEdit::insertCues({}, std::nullopt, std::nullopt), {}},
        {ShowEdit::insertCues({cue(id(1), "a"), cue(id(2), "b"), cue(id(1), "c")}, std::nullopt, std::nullopt),
         {id(1), id(2)}},
        {ShowEdit::updateCue(cue(id(3), "x")), {id(3)}},
        {ShowEdit::deleteCue(id(4)), {id(4)}},
        {ShowEdit::moveMomentToSection(id(5), id(100), id(6)), {id(5)}},
        {ShowEdit::createCueGroup(g), {id(1), id(2)}},
        {ShowEdit::updateCueGroup(g), {id(1), id(2)}},
        {ShowEdit::updateCueGroup(group(id(700), {})), {}},
        {ShowEdit::insertCue(cue(id(7), "x"), std::nullopt, std::nullopt), {}},
        {ShowEdit::moveCue(id(7), id(100), 0), {}},
        {ShowEdit::moveMoment(id(7), std::nullopt), {}},
        {ShowEdit::removeCueGroup(id(700)), {}},
    };
    // The edits have no label here, so a failure prints the index of the payload's alternative.
    for (const Case& c : cases)
        EXPECT_EQ(c.edit.touchedCueIDs(), c.touched) << c.edit.payload.index();

    EXPECT_EQ(ShowEdit::setSlideDissolve(0.5), ShowEdit::setSlideDissolve(0.5));
    EXPECT_NE(ShowEdit::setSlideDissolve(0.5), ShowEdit::setSlideDissolve(0.6));
    // Both edits carry the same identifier. They must still differ, because the kind of edit is
    // part of the comparison.
    EXPECT_NE(ShowEdit::deleteCue(id(1)), ShowEdit::deleteSection(id(1)));
}

// Renaming an item also renames a cue, but only if the cue plays that item directly and still
// carries the item's old name. A name somebody chose for the cue is kept.
TEST(ShowEditTest, MediaRenameFollowsCuesNamedAfterTheItem) {
    PlaylistCue playlist;
    playlist.mediaIDs = {id(500)};
    // Only the first cue meets both conditions. The second has its own name, the third plays
    // another item that happens to be called "A" as well, and the fourth uses item 500 through a
    // playlist.
    Show base = show(std::vector<Cue>{video(id(1), "A", id(500)), video(id(2), "Own name", id(500)),
                                      video(id(3), "A", id(501)),
                                      cue(id(4), "A", Follow::manual, CueKind::playlist(playlist))},
                     {namedItem(id(500), "A"), namedItem(id(501), "A")});
    const Show renamed = ShowEdit::updateMedia(namedItem(id(500), "B")).apply(base);
    EXPECT_EQ(renamed.cue(id(1))->name, "B");
    EXPECT_EQ(renamed.cue(id(2))->name, "Own name");
    EXPECT_EQ(renamed.cue(id(3))->name, "A");
    EXPECT_EQ(renamed.cue(id(4))->name, "A");

    // The name stays and the file changes, so the item must be replaced without any cue being
    // renamed.
    MediaItem sameName = namedItem(id(500), "A");
    sameName.fileName = "Video/other.mov";
    const Show kept = ShowEdit::updateMedia(sameName).apply(base);
    EXPECT_EQ(kept.cue(id(1))->name, "A");
    EXPECT_EQ(kept.library[0].fileName, "Video/other.mov");

    // Two entries with one identifier: update replaces the first, remove takes both.
    Show twice = ShowEdit::addMedia(namedItem(id(600), "T")).apply(ShowEdit::addMedia(namedItem(id(600), "T")).apply(base));
    const Show updated = ShowEdit::updateMedia(namedItem(id(600), "U")).apply(twice);
    EXPECT_EQ(updated.library[2].name, "U");
    EXPECT_EQ(updated.library[3].name, "T");
    EXPECT_EQ(ShowEdit::removeMedia(id(600)).apply(twice).library.size(), 2u);
}

// A media item can be in use directly by a cue, through a playlist, or as the background of a deck
// in the library. Each use blocks removal, and the error names them all, cues first.
TEST(ShowEditTest, MediaInUseListsEveryUserCuesFirst) {
    PlaylistCue playlist;
    playlist.mediaIDs = {id(501), id(500)};
    MediaItem deck = namedItem(id(502), "Deck");
    DeckInfo info;
    info.background = CountdownBackdrop::media(id(500));
    deck.deck = info;
    Show base = show(std::vector<Cue>{video(id(1), "Opener", id(500)),
                                      cue(id(2), "Walk-in", Follow::manual, CueKind::playlist(playlist))},
                     {namedItem(id(500), "Loop"), namedItem(id(501), "Other"), deck});
    const ShowEditError error = refusal(ShowEdit::removeMedia(id(500)), base);
    EXPECT_EQ(error, ShowEditError::mediaInUse({"Opener", "Walk-in", "Deck"}));
    EXPECT_EQ(error.errorDescription(), "Still used by cues Opener, Walk-in, Deck.");

    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("C" + std::to_string(i));
    // The sentence isn't shortened, however many users there are. With several names it says
    // "cues", with one name "cue".
    EXPECT_EQ(ShowEditError::mediaInUse(twelve).errorDescription(),
              "Still used by cues C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12.");

    // The safe slide's item goes, and the safe slide loses it.
    base.holding.mediaID = id(501);
    // The playlist cue also uses item 501 and would block the removal, so it is taken out first.
    base.sections.edit(0).cues.erase(1);
    const Show removed = ShowEdit::removeMedia(id(501)).apply(base);
    EXPECT_EQ(removed.media(id(501)), nullptr);
    EXPECT_EQ(removed.holding.mediaID, std::nullopt);
}

// Finite values are clamped to 0 through 10, so -1 becomes 0 and 12 becomes 10. Infinities and NaN
// give 0.15 instead: positive infinity does not become 10.
TEST(ShowEditTest, SlideDissolveTable) {
    const Show base = twoSections();
    const std::vector<std::pair<double, double>> table = {
        {-1, 0}, {12, 10}, {0.3, 0.3}, {std::numeric_limits<double>::infinity(), 0.15},
        {-std::numeric_limits<double>::infinity(), 0.15}, {std::nan(""), 0.15}, {10, 10}, {0, 0}};
    for (const auto& [given, stored] : table)
        EXPECT_EQ(ShowEdit::setSlideDissolve(given).apply(base).slideDissolve, stored) << given;
}

TEST(ShowEditTest, CueGroupEdits) {
    const Show base = twoSections();
    // The identifiers are given as 2, 1 and stored as 1, 2, in the order of the show, and the name
    // is trimmed.
    const Show created = ShowEdit::createCueGroup(group(id(700), {id(2), id(1)}, "  Loop ")).apply(base);
    ASSERT_TRUE(created.cueGroups.has_value());
    EXPECT_EQ(created.cueGroups->back().name, "Loop");
    EXPECT_EQ(created.cueGroups->back().cueIDs, (std::vector<UUID>{id(1), id(2)}));

    const Show second = ShowEdit::createCueGroup(group(id(701), {id(11), id(12)})).apply(created);
    EXPECT_EQ(second.cueGroups->back().id, id(701));
    // Cues 2 and 3 are neighbours, so being consecutive isn't the problem. Cue 2 already belongs
    // to group 700.
    EXPECT_EQ(refusal(ShowEdit::createCueGroup(group(id(702), {id(2), id(3)})), created).groupSentence(),
              "A cue can belong to only one playback group.");

    // The group is replaced where it stands, at the front, and doesn't move behind group 701. Its
    // own cues 1 and 2 don't count as taken when it is widened.
    const Show updated = ShowEdit::updateCueGroup(group(id(700), {id(1), id(2), id(3)}, "Wider")).apply(second);
    EXPECT_EQ(updated.cueGroups->front().cueIDs, (std::vector<UUID>{id(1), id(2), id(3)}));
    EXPECT_EQ(updated.cueGroups->front().name, "Wider");

    EXPECT_FALSE(ShowEdit::removeCueGroup(id(700)).apply(created).cueGroups.has_value());
}

TEST(ShowEditTest, ResetsThatChangeNothingReturnAnEqualShow) {
    Show base = twoSections();
    EXPECT_EQ(ShowEdit::resetVisualOverrides().apply(base), base);
    EXPECT_EQ(ShowEdit::resetAudioOverrides().apply(base), base);

    // Gives one cue both overrides, so each reset has something to clear.
    Cue routed = cue(id(2), "a2");
    routed.visualOutputIDs = std::vector<std::string>{"screen"};
    routed.audioDeviceID = "House";
    base.sections.edit(0).cues.set(1, routed);
    EXPECT_EQ(ShowEdit::resetVisualOverrides().apply(base).cue(id(2))->visualOutputIDs, std::nullopt);
    EXPECT_EQ(ShowEdit::resetAudioOverrides().apply(base).cue(id(2))->audioDeviceID, std::nullopt);
    // Untouched sections stay shared with the given show.
    const Show reset = ShowEdit::resetAudioOverrides().apply(base);
    EXPECT_TRUE(reset.sections.sharesElementStorage(1, base.sections));

    // The reset finds no override to clear here, but an empty group list still comes back as
    // absent. The shows compared at the top of this test have no list at all, which is why they
    // stay equal.
    Show emptyGroups = twoSections();
    emptyGroups.cueGroups = std::vector<CueGroup>{};
    EXPECT_FALSE(ShowEdit::resetVisualOverrides().apply(emptyGroups).cueGroups.has_value());
}

TEST(EditHistoryTest, LimitsUndoRedoAndNoOpEdits) {
    // A limit below 1 is raised to 1, so there is always room for one step.
    EXPECT_EQ(EditHistory(0).limit(), 1);
    EXPECT_EQ(EditHistory(-5).limit(), 1);
    EXPECT_EQ(EditHistory(100).limit(), 100);

    const Show a = twoSections();
    // With room for one step, the second edit pushes out the show from before the first. What
    // remains is b, the show just before the latest edit.
    EditHistory one(1);
    const Show b = one.apply(ShowEdit::setTitle("B", ""), a);
    const Show c = one.apply(ShowEdit::setTitle("C", ""), b);
    ASSERT_EQ(one.undoStack().size(), 1u);
    EXPECT_EQ(one.undoStack().front(), b);

    EditHistory hundred(100);
    Show current = a;
    // The 101 edits save the shows they started from: a, then T1 to T100. That is one more than
    // fits, so a is dropped and T1 is the oldest left.
    for (int i = 1; i <= 101; ++i)
        current = hundred.apply(ShowEdit::setTitle("T" + std::to_string(i), ""), current);
    EXPECT_EQ(hundred.undoStack().size(), 100u);
    EXPECT_EQ(hundred.undoStack().front().title, "T1");

    EditHistory history;
    const Show edited = history.apply(ShowEdit::setTitle("B", ""), a);
    // The history doesn't keep the current show itself. The caller passes it in, undo puts it on
    // the redo list and returns the show before it.
    const auto back = history.undo(edited);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
    EXPECT_EQ(history.redoStack(), std::vector<Show>{edited});
    // A no-op edit keeps the redo list; an effective one empties it.
    EXPECT_EQ(history.apply(ShowEdit::setTitle("Show", ""), *back), *back);
    EXPECT_TRUE(history.canRedo());
    const auto forward = history.redo(*back);
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, edited);
    EXPECT_EQ(history.undoStack(), std::vector<Show>{a});
    // Fills the redo list again, so that the next edit has something to empty.
    history.undo(*forward);
    history.apply(ShowEdit::setTitle("Other", ""), a);
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undo(a).has_value(), true);
    EXPECT_EQ(EditHistory().undo(a), std::nullopt);
    EXPECT_EQ(EditHistory().redo(a), std::nullopt);
}

TEST(EditHistoryTest, LockRefusesEverythingAndKeepsSteps) {
    const Show a = twoSections();
    EditHistory history;
    const Show b = history.apply(ShowEdit::setTitle("B", ""), a);
    history.isLocked = true;
    try {
        // The lock has to be checked before the edit is compared with the show. Otherwise an edit
        // that changes nothing would slip through without the refusal.
        history.apply(ShowEdit::setTitle("Show", ""), a); // would change nothing
        ADD_FAILURE();
    } catch (const ShowEditError& error) {
        EXPECT_EQ(error.errorDescription(), "Show Mode is on. Return to Edit to make changes.");
    }
    // While locked, canUndo answers no and undo returns nothing, but the step is still stored and
    // can be used again after unlocking.
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(history.undo(b), std::nullopt);
    EXPECT_EQ(history.undoStack().size(), 1u);
    history.isLocked = false;
    EXPECT_TRUE(history.canUndo());

    // A refused edit changes neither stack.
    EXPECT_THROW(history.apply(ShowEdit::deleteCue(id(999)), b), ShowEditError);
    EXPECT_TRUE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoStack().size(), 1u);
}

} // namespace
