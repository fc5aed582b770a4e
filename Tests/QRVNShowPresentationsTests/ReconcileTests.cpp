/*
 * Checks how a fresh import of a presentation is merged into a deck that already carries the
 * operator's settings. Small builders make old slides and fresh pages whose numbered ids come from
 * separate ranges, so an id in a result tells which side the slide came from. The table test runs
 * reconcile on each case, compares slide order and conflicts with literal values, then builds each
 * expected slide from the old slide or the page and compares the whole. The last test takes the
 * same path with real PDF data, so the fingerprints come from the importer and not from short
 * strings.
 */
#include "QRVNShowPresentations/Import/PresentationImporter.hpp"

#include "DeckFiles.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace QRVNShowPresentations;
using QRVNShowCore::PresentationRefreshState;
using QRVNShowCore::PresentationSlide;
using QRVNShowCore::ShowPresentation;
using QRVNSupport::UUID;
using Conflict = PresentationRefreshConflict;

namespace {

// Pads the number with zeros to the 12 digits of a UUID's last group, so id(42) ends in
// 000000000042. An int is shorter than 12 characters, so the subtraction can't wrap.
UUID id(int n) { return *UUID::parse("00000000-0000-0000-0000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n)); }

// An old slide: fingerprint, order, and what the operator set on it.
PresentationSlide oldSlide(int n, const std::string& fingerprint, const std::string& order) {
    PresentationSlide slide;
    slide.id = id(n);
    slide.presentationID = id(900);
    // The old slides count from 1 while page indexes count from 0, so slide A must change from 1
    // to 0 when it matches page 0. A merge that left the old index alone would fail.
    slide.sourcePageIndex = n;
    slide.fingerprint = fingerprint;
    slide.order = order;
    slide.notes = "notes " + std::to_string(n);
    slide.group = "group " + std::to_string(n);
    // Old page pictures are numbered from 800 and fresh ones from 600, which shows whose picture a
    // merged slide carries.
    slide.pageAssetID = id(800 + n);
    slide.transitionID = id(700 + n);
    return slide;
}

// The id, source asset and import kind differ from those in freshImport, so the test can tell
// which side each merged field came from. The state starts as refreshAvailable, which is neither
// of the two states a merge may end in.
ShowPresentation existingDeck(std::vector<PresentationSlide> slides) {
    ShowPresentation deck;
    deck.id = id(900);
    deck.sourceAssetID = id(901);
    deck.title = "Old title";
    deck.importKind = QRVNShowCore::PresentationImportKind::pdf;
    deck.refreshState = PresentationRefreshState::refreshAvailable;
    deck.themeID = id(902);
    deck.transitionID = id(903);
    deck.slides = std::move(slides);
    return deck;
}

// A fresh import of pages with these fingerprints; page slide ids are 100 + the page index.
PreparedPresentationImport freshImport(const std::vector<std::string>& fingerprints) {
    PreparedPresentationImport prepared;
    prepared.sourceAsset.id = id(500);
    prepared.presentation.id = id(501);
    prepared.presentation.importKind = QRVNShowCore::PresentationImportKind::powerPoint;
    for (std::size_t i = 0; i < fingerprints.size(); ++i) {
        PreparedPresentationPage page;
        page.slide.id = id(100 + static_cast<int>(i));
        page.slide.presentationID = id(501);
        page.slide.sourcePageIndex = static_cast<std::int64_t>(i);
        page.slide.fingerprint = fingerprints[i];
        page.slide.order = PresentationSlide::pageRank(static_cast<std::int64_t>(i));
        page.slide.pageAssetID = id(600 + static_cast<int>(i));
        prepared.pages.push_back(page);
    }
    return prepared;
}

std::vector<UUID> idsOf(const ShowPresentation& deck) {
    std::vector<UUID> ids;
    for (const auto& slide : deck.slides) ids.push_back(slide.id);
    return ids;
}

} // namespace

TEST(Reconcile, MergesAFreshImportIntoTheDeckTheShowHolds) {
    const auto a = oldSlide(1, "A", "00000000");
    const auto b = oldSlide(2, "B", "00000001");
    const auto c = oldSlide(3, "C", "00000002");
    auto removedEarlier = oldSlide(4, "D", "zz-removed-00000000-0000-0000-0000-000000000004");
    removedEarlier.isSkipped = true;
    // Has a document in place of a page picture, and a fingerprint that no page in the cases
    // shares, so it goes the way of a slide whose page is gone.
    auto native = oldSlide(5, "native", "00000003");
    native.pageAssetID.reset();
    native.document = QRVNShowCore::NativeSlideDocument{};

    struct Case {
        const char* name;
        std::vector<PresentationSlide> existing;
        std::vector<std::string> pages;
        // Expected order of the merged deck. Ids below 100 are old slides; 100 and up are pages
        // that found no old slide, so id(102) is page 2.
        std::vector<UUID> slideIDs;
        // An added page is named by its index in the import, a removed slide by its old id.
        std::vector<Conflict> conflicts;
    };
    // Slides for the imported pages come first, in page order, and old slides without a page
    // follow. Each old slide can match one page: with two old S slides and pages S, S, S, page 0
    // takes id 1, page 1 takes id 2, and page 2 becomes the new slide 102. Leftover slides go by
    // old order and then by id: 00000009 (id 2), a (ids 6 and 8), b (id 7), zz-removed-x (id 3).
    const Case cases[] = {
        {"unchanged", {a, b, c}, {"A", "B", "C"}, {id(1), id(2), id(3)}, {}},
        {"two pages swapped", {a, b, c}, {"B", "A", "C"}, {id(2), id(1), id(3)}, {}},
        {"a page inserted", {a, b}, {"A", "N", "B"}, {id(1), id(101), id(2)}, {Conflict::addedPage(1)}},
        {"a page deleted", {a, b, c}, {"A", "C"}, {id(1), id(3), id(2)}, {Conflict::removedSlide(id(2))}},
        {"two old identical pages, three new", {oldSlide(1, "S", "00000000"), oldSlide(2, "S", "00000001")},
         {"S", "S", "S"}, {id(1), id(2), id(102)}, {Conflict::addedPage(2)}},
        {"a removed page comes back", {a, removedEarlier}, {"D", "A"}, {id(4), id(1)}, {}},
        {"a native slide has no page", {a, native}, {"A"}, {id(1), id(5)}, {Conflict::removedSlide(id(5))}},
        {"an import without pages", {b, a}, {}, {id(1), id(2)},
         {Conflict::removedSlide(id(1)), Conflict::removedSlide(id(2))}},
        {"a deck without slides", {}, {"X", "Y"}, {id(100), id(101)}, {Conflict::addedPage(0), Conflict::addedPage(1)}},
        {"removed slides by old order, then id",
         {oldSlide(7, "P", "b"), oldSlide(6, "Q", "a"), oldSlide(8, "R", "a"), oldSlide(3, "Z", "zz-removed-x"),
          oldSlide(2, "Y", "00000009")},
         {},
         {id(2), id(6), id(8), id(7), id(3)},
         {Conflict::removedSlide(id(2)), Conflict::removedSlide(id(6)), Conflict::removedSlide(id(8)),
          Conflict::removedSlide(id(7)), Conflict::removedSlide(id(3))}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto existing = existingDeck(test.existing);
        const auto prepared = freshImport(test.pages);
        const auto result = PresentationImporter::reconcile(existing, prepared);
        EXPECT_EQ(idsOf(result.presentation), test.slideIDs);
        EXPECT_EQ(result.conflicts, test.conflicts);

        const auto& deck = result.presentation;
        EXPECT_EQ(deck.id, existing.id);
        // The deck keeps its own identity, title, theme and transition, but must point at the
        // newly imported source.
        EXPECT_EQ(deck.sourceAssetID, id(500));
        EXPECT_EQ(deck.title, "Old title");
        EXPECT_EQ(deck.importKind, QRVNShowCore::PresentationImportKind::powerPoint);
        EXPECT_EQ(deck.themeID, existing.themeID);
        EXPECT_EQ(deck.transitionID, existing.transitionID);
        // A single conflict is enough to ask for a review; a reordering alone is not, as the
        // swapped pages show.
        EXPECT_EQ(deck.refreshState,
                  test.conflicts.empty() ? PresentationRefreshState::current : PresentationRefreshState::reviewRequired);

        std::map<UUID, PresentationSlide> before;
        for (const auto& slide : existing.slides) before[slide.id] = slide;
        std::map<UUID, const PreparedPresentationPage*> pages;
        for (const auto& page : prepared.pages) pages[page.slide.id] = &page;
        std::map<std::string, const PreparedPresentationPage*> unused;
        for (std::size_t position = 0; position < deck.slides.size(); ++position) {
            const auto& slide = deck.slides[position];
            // Such a slide keeps the id and content the import gave it. Only its owner changes,
            // from the import's presentation 501 to the existing deck 900.
            if (pages.count(slide.id)) { // a new slide: the page's own
                PresentationSlide expected = pages[slide.id]->slide;
                expected.presentationID = existing.id;
                EXPECT_EQ(slide, expected);
                continue;
            }
            // An id from neither side makes at() throw, so an invented slide fails the test here.
            const auto& old = before.at(slide.id);
            // Position alone tells the two kinds apart, because the pages fill the front of the
            // deck. With pages A and C against slides A, B and C, positions 0 and 1 are matched
            // and position 2 is the removed B.
            const bool matched = position < prepared.pages.size();
            PresentationSlide expected = old;
            if (matched) {
                const auto& page = prepared.pages[position].slide;
                // The page index and picture follow the fresh page, while notes, group and
                // transition stay as the operator set them.
                expected.sourcePageIndex = page.sourcePageIndex;
                expected.pageAssetID = page.pageAssetID;
            } else {
                // A slide without a page stays in the deck with its notes, skipped and ranked
                // behind the pages, so nothing the operator wrote is lost.
                expected.isSkipped = true;
                expected.order = PresentationSlide::removedRank(old.id);
            }
            EXPECT_EQ(slide, expected) << "slide " << slide.id.string();
        }
    }
}

TEST(Reconcile, RemovedSlidesSortAfterEveryImportedPage) {
    const auto removed = PresentationSlide::removedRank(id(1));
    EXPECT_EQ(removed.value(), "zz-removed-00000000-0000-0000-0000-000000000001");
    // The page is given the higher id, so the ids alone would put it last; the ranks have to
    // decide.
    EXPECT_TRUE(PresentationSlide::pageRank(99999999).precedes(removed, id(2), id(1)));
}

TEST(Reconcile, ARealDeckReorderedAndShortenedKeepsWhatTheOperatorSet) {
    using DeckFiles::filled;
    // The four pages differ in fill colour alone, so page size or count can't be what matches
    // them.
    const std::string colours[] = {filled(1, 0, 0, 0, 0, 200, 100), filled(0, 1, 0, 0, 0, 200, 100),
                                   filled(0, 0, 1, 0, 0, 200, 100), filled(1, 1, 0, 0, 0, 200, 100)};
    PresentationImporter importer(nullptr, nullptr, 64);
    const auto url = QRVNShowCore::ShowURL::fileURL("/shows/deck.pdf");
    const QByteArray first = DeckFiles::rawPDF({{.content = colours[0]}, {.content = colours[1]},
                                                {.content = colours[2]}, {.content = colours[3]}});
    auto held = importer.prepareRasterizedImport(first, url, first, QRVNShowCore::PresentationImportKind::pdf).presentation;
    // One edit is on a page that will go (green, index 1) and one on a page that stays (blue,
    // index 2), so both outcomes must keep what was set.
    held.slides[1].notes = "Cue the band";
    held.slides[2].isSkipped = true;

    // The yellow page moves to the front and the green one goes.
    const QByteArray second = DeckFiles::rawPDF({{.content = colours[3]}, {.content = colours[0]}, {.content = colours[2]}});
    const auto fresh = importer.prepareRasterizedImport(second, url, second, QRVNShowCore::PresentationImportKind::pdf);
    const auto result = PresentationImporter::reconcile(held, fresh);

    const auto& slides = result.presentation.slides;
    ASSERT_EQ(slides.size(), 4u);
    // Yellow, red and blue follow the new page order under their old ids; green has no page any
    // more and comes last.
    EXPECT_EQ(idsOf(result.presentation), (std::vector<UUID>{held.slides[3].id, held.slides[0].id, held.slides[2].id,
                                                             held.slides[1].id}));
    // The slide keeps its old id but shows the picture made by the new import.
    EXPECT_EQ(slides[0].pageAssetID, fresh.pages[0].derivedAsset.id);
    EXPECT_EQ(slides[0].sourcePageIndex, 0);
    EXPECT_TRUE(slides[2].isSkipped);
    EXPECT_EQ(slides[3].notes, "Cue the band");
    EXPECT_TRUE(slides[3].isSkipped);
    EXPECT_EQ(result.conflicts, (std::vector<Conflict>{Conflict::removedSlide(held.slides[1].id)}));
    EXPECT_EQ(result.presentation.refreshState, PresentationRefreshState::reviewRequired);
}
