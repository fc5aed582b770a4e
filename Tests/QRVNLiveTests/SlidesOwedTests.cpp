// What the slide worker owes the open show, on its own: the words of each drawing in flight as the
// latest request left them, until its last answer; the new songs placed only in the show they were
// asked for; the worker's silence on both clocks; and the pages the disk refused, tried again on a
// back-off that one reset ends.

#include "QRVNLive/Model/Slides/SlidesOwed.hpp"

#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Songs/SlideTemplate.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using QRVNLive::SlidesOwed;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::Show;
using QRVNLiveModel::ShowEdit;
using QRVNSupport::UUID;
using namespace std::chrono_literals;

MediaItem deck(const UUID& id, const std::string& words) {
    QRVNLiveModel::MadeSlide slide(UUID::random(), QRVNLiveModel::MadeSlide::Layout::title, "", "", 0x0B0B0D,
                                   std::nullopt, "",
                                   QRVNLiveModel::boxes(QRVNLiveModel::SlideTemplate::title, words, ""),
                                   false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    QRVNLiveModel::DeckInfo info({}, {}, {}, "Lyrics", std::vector<QRVNLiveModel::MadeSlide>{slide},
                                 std::nullopt, std::nullopt);
    return MediaItem(id, QRVNLiveModel::MediaKind::deck, words, "made", std::nullopt, std::nullopt,
                     std::nullopt, std::move(info), std::nullopt, std::nullopt);
}

Show showHolding(const std::vector<MediaItem>& items) {
    Show show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala");
    for (const auto& item : items) {
        show = ShowEdit::addMedia(QRVNShowStage::SlideMaker::withPageNames(item)).apply(show);
    }
    return show;
}

SlidesOwed::Placing addsIt() {
    return [](const Show& show, const MediaItem& item) {
        return show.media(item.id) ? std::vector<ShowEdit>{}
                                   : std::vector<ShowEdit>{ShowEdit::addMedia(item)};
    };
}

// The second clock the worker's silence is counted on, moved by hand.
struct HandClock final : QRVNSupport::MonotonicClock {
    QRVNSupport::MonotonicTime at{std::chrono::hours(1)};
    QRVNSupport::MonotonicTime now() const override { return at; }
};

class SlidesOwedTest : public testing::Test {
protected:
    QRVNSupport::VirtualTime time;
    HandClock realNow;
    std::shared_ptr<SlidesOwed> owed = std::make_shared<SlidesOwed>(time, realNow);
};

TEST_F(SlidesOwedTest, ADrawingsWordsAreTheLatestAskedUntilItsLastAnswer) {
    const UUID id = UUID::random();
    owed->asked(deck(id, "First words"), true, 0);
    owed->asked(deck(id, "Second words"), false, 0);
    ASSERT_TRUE(owed->drawing(id));
    EXPECT_EQ(owed->drawing(id)->name, "Second words") << "an edit would start from an older drawing";
    owed->answered(id);
    ASSERT_TRUE(owed->drawing(id)) << "the first answer ended a drawing still in flight";
    EXPECT_EQ(owed->drawing(id)->name, "Second words");
    owed->answered(id);
    EXPECT_FALSE(owed->drawing(id));
    // An answer of nothing asked changes nothing.
    owed->answered(id);
    EXPECT_FALSE(owed->drawing(id));
}

TEST_F(SlidesOwedTest, TheWordsBeingDrawnAreThoseTheShowDoesntHoldAndNewSongsAskedForIt) {
    const UUID held = UUID::random(), same = UUID::random(), song = UUID::random(),
               elsewhere = UUID::random(), stray = UUID::random();
    const MediaItem unchanged = deck(same, "Same words");
    const Show show = showHolding({deck(held, "Old words"), unchanged});
    const Show other = showHolding({});
    owed->asked(deck(held, "New words"), true, 0);
    owed->asked(unchanged, false, 0);
    owed->asked(deck(song, "A new song"), false, 0);
    owed->newSong(song, show.id, addsIt());
    owed->asked(deck(elsewhere, "Another show's song"), false, 0);
    owed->newSong(elsewhere, other.id, addsIt());
    owed->asked(deck(stray, "In no show"), false, 0);

    const auto drawn = owed->wordsBeingDrawn(show);
    std::vector<std::string> names;
    for (const auto& item : drawn) {
        names.push_back(item.name);
        EXPECT_EQ(item, QRVNShowStage::SlideMaker::withPageNames(item))
            << item.name << " isn't named by its pages";
    }
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), "New words"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "A new song"), names.end());
    EXPECT_TRUE(owed->wordsBeingDrawn(std::nullopt).empty());

    const Show kept = owed->withWordsBeingDrawn(show, drawn);
    ASSERT_TRUE(kept.media(held));
    EXPECT_EQ(kept.media(held)->name, "New words");
    ASSERT_TRUE(kept.media(song)) << "the new song isn't placed in the show it was asked for";
    EXPECT_FALSE(kept.media(elsewhere));
    EXPECT_EQ(owed->placing(song, kept, *kept.media(song)).size(), 0u)
        << "a song held already is placed again";

    // Once its drawing answered, the new song lands by its drawing alone.
    owed->answered(song);
    EXPECT_EQ(owed->placing(song, show, deck(song, "A new song")).size(), 0u);
    EXPECT_EQ(owed->wordsBeingDrawn(show).size(), 1u);
}

TEST_F(SlidesOwedTest, ASongThatCantBePlacedIsLeftToItsDrawing) {
    const UUID song = UUID::random(), changed = UUID::random();
    const Show show = showHolding({deck(changed, "Old words")});
    owed->asked(deck(song, "Refused"), true, 0);
    owed->newSong(song, show.id, [](const Show&, const MediaItem&) -> std::vector<ShowEdit> {
        throw std::runtime_error("That section is gone.");
    });
    owed->asked(deck(changed, "New words"), false, 0);
    const Show kept = owed->withWordsBeingDrawn(show, owed->wordsBeingDrawn(show));
    EXPECT_FALSE(kept.media(song));
    ASSERT_TRUE(kept.media(changed)) << "one song's refusal cost another its words";
    EXPECT_EQ(kept.media(changed)->name, "New words");
    EXPECT_THROW(owed->placing(song, show, deck(song, "Refused")), std::runtime_error);
}

TEST_F(SlidesOwedTest, TheWorkersSilenceCountsFromItsLastStepOnTheShorterClock) {
    owed->asked(deck(UUID::random(), "Words"), true, 7);
    time.advance(3s);
    realNow.at += 3s;
    EXPECT_EQ(owed->silence(7), 3s);
    // A step starts it again.
    time.advance(2s);
    realNow.at += 2s;
    EXPECT_EQ(owed->silence(8), 0s);
    time.advance(4s);
    realNow.at += 4s;
    EXPECT_EQ(owed->silence(8), 4s);
    // Virtual time that jumps while the worker works in real time is no silence.
    time.advance(60s);
    realNow.at += 1s;
    EXPECT_EQ(owed->silence(8), 5s);
    // A drawing asked while the worker is busy doesn't start it again; one asked while idle does.
    owed->asked(deck(UUID::random(), "More"), false, 8);
    EXPECT_EQ(owed->silence(8), 5s);
    owed->asked(deck(UUID::random(), "Later"), true, 8);
    EXPECT_EQ(owed->silence(8), 0s);
}

TEST_F(SlidesOwedTest, PagesOwedAreTriedAgainOnABackOffThatStartsAfreshOnceNothingIsOwed) {
    const UUID showID = UUID::random(), a = UUID::random(), b = UUID::random();
    int retries = 0;
    const auto retry = [&] { ++retries; };
    std::vector<QRVNSupport::Duration> waits;
    for (int i = 0; i < 7; ++i) {
        waits.push_back(owed->owe(showID, a, retry));
    }
    EXPECT_EQ(waits, (std::vector<QRVNSupport::Duration>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    EXPECT_TRUE(owed->retryWaits());
    // Each owe replaces the retry waiting: one runs, once its wait passed.
    time.advance(29s);
    time.runUntilIdle();
    EXPECT_EQ(retries, 0);
    time.advance(1s);
    time.runUntilIdle();
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(owed->retryWaits());

    owed->owe(showID, b, retry);
    EXPECT_EQ(owed->owedTo(showID), (std::set<UUID>{a, b}));
    EXPECT_TRUE(owed->owedTo(UUID::random()).empty());
    owed->paid(a);
    EXPECT_TRUE(owed->owes());
    EXPECT_FALSE(owed->owes(a));
    EXPECT_EQ(owed->owe(showID, b, retry), 30s) << "the back-off started afresh while pages were still owed";
    owed->paid(b);
    EXPECT_FALSE(owed->owes());
    EXPECT_EQ(owed->owe(showID, b, retry), 1s);
}

// Pages an open owes quietly stay quiet through their retries until drawn; an edit's refusal of
// the same item is said again, and the reset forgets which were quiet.
TEST_F(SlidesOwedTest, PagesOwedQuietlyStayQuietUntilPaidOrOwedAloud) {
    const UUID showID = UUID::random(), opened = UUID::random(), edited = UUID::random();
    const auto retry = [] {};
    owed->owe(showID, opened, retry, true);
    owed->owe(showID, edited, retry);
    EXPECT_TRUE(owed->owesQuietly(opened));
    EXPECT_FALSE(owed->owesQuietly(edited));
    owed->owe(showID, opened, retry, true);
    EXPECT_TRUE(owed->owesQuietly(opened)) << "a retry that failed again was said";
    owed->owe(showID, opened, retry);
    EXPECT_FALSE(owed->owesQuietly(opened)) << "an edit's refusal went unsaid";
    owed->owe(showID, opened, retry, true);
    owed->paid(opened);
    EXPECT_FALSE(owed->owesQuietly(opened));
    owed->owe(showID, opened, retry, true);
    owed->reset();
    EXPECT_FALSE(owed->owesQuietly(opened));
}

TEST_F(SlidesOwedTest, TheResetEndsWhatIsOwedAndAnotherShowsPagesStartAfresh) {
    const UUID first = UUID::random(), second = UUID::random(), item = UUID::random();
    int retries = 0;
    owed->owe(first, item, [&] { ++retries; });
    owed->owe(first, item, [&] { ++retries; });
    // Another show's pages: the first show's go, the back-off starts afresh.
    EXPECT_EQ(owed->owe(second, UUID::random(), [&] { ++retries; }), 1s);
    EXPECT_TRUE(owed->owedTo(first).empty());
    EXPECT_EQ(owed->owedTo(second).size(), 1u);

    owed->reset();
    EXPECT_FALSE(owed->owes());
    EXPECT_FALSE(owed->retryWaits());
    EXPECT_TRUE(owed->owedTo(second).empty());
    time.advance(60s);
    time.runUntilIdle();
    EXPECT_EQ(retries, 0) << "a retry ran after the reset";
    EXPECT_EQ(owed->owe(second, item, [&] { ++retries; }), 1s);

    // An owner gone takes its retry with it.
    owed.reset();
    time.advance(60s);
    time.runUntilIdle();
    EXPECT_EQ(retries, 0);
}

} // namespace
