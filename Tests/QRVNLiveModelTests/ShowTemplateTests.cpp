/*
 * Pins the exact content of the shows built from the starter templates. Each check calls
 * ShowTemplates::makeShow with a template and a title, then compares the returned Show with
 * literal values. The table test flattens a show into rows for its outline and walks the same show
 * again for the defaults of its cues; later tests go into timer values, slide decks, title
 * trimming and identifiers. The tests share no state, so they can run in any order. A deliberate
 * change to a template's wording or timing has to be made here too.
 */
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace QRVNLiveModel;

namespace {

// One line of a show's outline, holding only what the template table spells out, so that a failing
// comparison stays readable.
struct ExpectedCue {
    std::string section;
    std::string name; // empty: the section has no cues
    std::string kind;
};

// Flattens a show into one row per cue, in show order. A section without cues still yields one row
// with empty name and kind; without that row a missing empty section would go unnoticed. The blank
// template therefore gives exactly one row, "Run of show".
std::vector<ExpectedCue> outline(const Show& show) {
    std::vector<ExpectedCue> rows;
    for (const Section& section : show.sections) {
        if (section.cues.empty())
            rows.push_back({section.title, "", ""});
        for (const Cue& cue : section.cues)
            rows.push_back({section.title, cue.name, std::string(cue.kind.caseName())});
    }
    return rows;
}

// Vector comparison inside EXPECT_EQ finds this operator through the type's own namespace, so it
// has to stay beside ExpectedCue.
bool operator==(const ExpectedCue& a, const ExpectedCue& b) {
    return a.section == b.section && a.name == b.name && a.kind == b.kind;
}

// GoogleTest looks this function up by name to print rows; without it a mismatch would show up as
// raw bytes.
void PrintTo(const ExpectedCue& row, std::ostream* out) {
    *out << row.section << " / " << row.name << " / " << row.kind;
}

// Reaches straight into a timer's payload. Neither index is checked and the pointer is
// dereferenced at once, so the caller must name a cue that exists and is a timer. The reference
// points into the show, which must outlive it.
const TimerCue& timer(const Show& show, std::size_t section, std::size_t index) {
    return *show.sections[section].cues[index].kind.get<CueKind::Case::timer>();
}

} // namespace

TEST(ShowTemplate, NamesSummariesAndRawValues) {
    // Comparing with an array fixes the order of the cases as well as their number.
    EXPECT_EQ(allCases<ShowTemplate>(), (std::array{ShowTemplate::blank, ShowTemplate::presentation,
                                                    ShowTemplate::conference, ShowTemplate::panel,
                                                    ShowTemplate::awards}));
    EXPECT_EQ(ShowTemplates::name(ShowTemplate::awards), "Awards night");
    EXPECT_EQ(ShowTemplates::summary(ShowTemplate::conference),
              "Doors, opening, keynote, break, and closing, with countdowns.");
    EXPECT_EQ(ShowTemplates::summary(ShowTemplate::presentation),
              "Start in Present with editable welcome, presentation, and closing slides.");
    // Raw values match by exact case: "Panel" finds nothing, while "panel" finds the template.
    EXPECT_FALSE(fromRawValue<ShowTemplate>("Panel"));
    EXPECT_EQ(fromRawValue<ShowTemplate>("panel"), ShowTemplate::panel);
}

TEST(ShowTemplate, SectionsAndCuesOfEachTemplate) {
    using Rows = std::vector<ExpectedCue>;
    // A section title that repeats in consecutive rows stands for one section with several cues:
    // "Break" fills two rows but is the single section at index 3, which the payload test relies
    // on.
    const std::pair<ShowTemplate, Rows> cases[] = {
        {ShowTemplate::blank, {{"Run of show", "", ""}}},
        {ShowTemplate::conference,
         {{"Doors", "Doors countdown", "timer"},
          {"Opening", "", ""},
          {"Keynote", "Speaker timer", "timer"},
          {"Break", "Back soon", "message"},
          {"Break", "Break countdown", "timer"},
          {"Closing", "", ""}}},
        {ShowTemplate::panel,
         {{"Walk-on", "", ""},
          {"Introductions", "", ""},
          {"Discussion", "Panel timer", "timer"},
          {"Q&A", "Q&A timer", "timer"}}},
        {ShowTemplate::awards,
         {{"Opening", "", ""}, {"Category 1", "", ""}, {"Category 2", "", ""}, {"Category 3", "", ""},
          {"Finale", "", ""}}},
        {ShowTemplate::presentation,
         {{"Presentations", "Welcome", "slides"},
          {"Presentations", "Main presentation", "slides"},
          {"Presentations", "Closing", "slides"}}},
    };
    for (const auto& [showTemplate, rows] : cases) {
        const Show show = ShowTemplates::makeShow(showTemplate, "Gala");
        // The raw value is added to the failure message because all templates share this loop.
        EXPECT_EQ(outline(show), rows) << rawValue(showTemplate);
        EXPECT_EQ(show.formatVersion, 1);
        EXPECT_EQ(show.subtitle, "");
        EXPECT_EQ(show.outputs, OutputSetup({}, std::nullopt, true));
        EXPECT_TRUE(show.outputs.audienceWindowForTesting);
        EXPECT_EQ(show.audio, AudioSetup(std::nullopt, std::nullopt, 1.0));
        EXPECT_FALSE(show.audio.newSoundFadesOld);
        // The holding screen takes over the show's own title, here "Gala".
        EXPECT_EQ(show.holding, HoldingScreen(std::nullopt, "Gala", ""));
        EXPECT_FALSE(show.slideDissolve);
        EXPECT_FALSE(show.cueGroups);
        for (const Section& section : show.sections) {
            // Optionals are tested for presence here, so a planned start or length stored as zero
            // would fail as well.
            EXPECT_FALSE(section.plannedStart || section.plannedMinutes);
            for (const Cue& cue : section.cues) {
                EXPECT_EQ(cue.notes, "");
                EXPECT_EQ(cue.follow, Follow::manual);
                EXPECT_EQ(cue.preWait, 0);
                EXPECT_TRUE(cue.isEnabled);
                EXPECT_FALSE(cue.musicHandoff || cue.geometry || cue.keepOnScreen || cue.visualOutputIDs
                             || cue.audioDeviceID || cue.descriptionOverride || cue.groupDuration);
                // Only the presentation template sets an operator view on its cues; for the others
                // the field must be absent, not merely some default view.
                EXPECT_EQ(cue.operatorView, showTemplate == ShowTemplate::presentation
                                                ? std::optional(CueOperatorView::slides)
                                                : std::nullopt);
                // The pointer is null for a cue of another kind, so message and slides cues skip
                // these timer defaults.
                if (const TimerCue* t = cue.kind.get<CueKind::Case::timer>()) {
                    EXPECT_FALSE(t->title || t->look);
                    EXPECT_EQ(t->warnAt, 120);
                    EXPECT_TRUE(t->showOnStage);
                }
            }
        }
        // Each template's show survives show.json unchanged.
        EXPECT_EQ(ShowJSON::decode<Show>(ShowJSON::encode(show)), show) << rawValue(showTemplate);
    }
}

TEST(ShowTemplate, TimerAndMessagePayloads) {
    const Show conference = ShowTemplates::makeShow(ShowTemplate::conference, "Gala");
    // The doors timer counts to a fixed target, unlike the other timers below, which run for a
    // length.
    EXPECT_EQ(timer(conference, 0, 0).mode, TimerMode::countTo(540));
    EXPECT_TRUE(timer(conference, 0, 0).showOnAudience);
    EXPECT_EQ(timer(conference, 2, 0).mode, TimerMode::countdown(1200));
    EXPECT_FALSE(timer(conference, 2, 0).showOnAudience);
    EXPECT_EQ(*conference.sections[3].cues[0].kind.get<CueKind::Case::message>(),
              MessageCue("Back in 10 minutes", MessageTarget::audience, std::nullopt));
    // The countdown agrees with the message cue before it: 10 minutes are 600 seconds. Change the
    // two together.
    EXPECT_EQ(timer(conference, 3, 1).mode, TimerMode::countdown(600));
    EXPECT_TRUE(timer(conference, 3, 1).showOnAudience);

    const Show panel = ShowTemplates::makeShow(ShowTemplate::panel, "Gala");
    EXPECT_EQ(timer(panel, 2, 0).mode, TimerMode::countdown(2400));
    EXPECT_EQ(timer(panel, 3, 0).mode, TimerMode::countdown(900));
    EXPECT_FALSE(timer(panel, 3, 0).showOnAudience);
}

TEST(ShowTemplate, PresentationDecks) {
    // The padding around the title must be gone by the time it reaches the welcome slide, whose
    // expected title below is plain "Gala".
    const Show show = ShowTemplates::makeShow(ShowTemplate::presentation, "  Gala  ");
    // Stops the test on a wrong count, since the loop below indexes the library without a check.
    ASSERT_EQ(show.library.size(), 3u);
    // Decks are listed in library order, which is also the order of the cues, so one index serves
    // both.
    const struct {
        std::string deck;
        std::vector<std::tuple<MadeSlide::Layout, std::string, std::string>> slides;
    } decks[] = {
        {"Welcome", {{MadeSlide::Layout::title, "Gala", "Welcome"}}},
        {"Main presentation",
         {{MadeSlide::Layout::title, "Your presentation", "Title and speaker"},
          {MadeSlide::Layout::titleAndText, "Key points", "First point\nSecond point\nThird point"},
          {MadeSlide::Layout::statement, "Questions?", ""}}},
        {"Closing", {{MadeSlide::Layout::title, "Thank you", "We're glad you joined us"}}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const MediaItem& item = show.library[i];
        EXPECT_EQ(item.name, decks[i].deck);
        EXPECT_EQ(item.kind, MediaKind::deck);
        EXPECT_EQ(item.fileName, "made");
        EXPECT_FALSE(item.duration || item.posterSeconds || item.bin || item.song || item.ndiSource);
        // Has to be an ASSERT: the lines below dereference both the deck and its made slides.
        ASSERT_TRUE(item.deck && item.deck->made);
        EXPECT_EQ(item.deck->source, "Quorvane");
        // A made deck keeps its content as editable slides, so its list of pages stays empty.
        EXPECT_TRUE(item.deck->pages.empty());
        EXPECT_EQ(item.deck->background, CountdownLook::Backdrop::color(0x0E1230));
        const auto& slides = *item.deck->made;
        ASSERT_EQ(slides.size(), decks[i].slides.size());
        for (std::size_t j = 0; j < slides.size(); ++j) {
            const auto& [layout, title, text] = decks[i].slides[j];
            EXPECT_EQ(slides[j].layout, layout);
            EXPECT_EQ(slides[j].title, title);
            EXPECT_EQ(slides[j].text, text);
            EXPECT_EQ(slides[j].color, 0x0B0B0D);
            EXPECT_FALSE(slides[j].imageID || slides[j].boxes || slides[j].importedPage || slides[j].lyricSource);
            EXPECT_EQ(slides[j].notes, "");
        }
        const Cue& cue = show.sections[0].cues[i];
        EXPECT_EQ(cue.name, decks[i].deck);
        // The cue refers to its deck by the library item's identifier, so a wrong link fails here
        // even if the names agree.
        EXPECT_EQ(*cue.kind.get<CueKind::Case::slides>(), SlidesCue(item.id, 0, std::nullopt));
    }
}

TEST(ShowTemplate, TitlesAndFreshIdentifiers) {
    // A title of nothing but spaces, tabs and line breaks is empty after trimming and falls back
    // to the default, on the holding screen too.
    const Show untitled = ShowTemplates::makeShow(ShowTemplate::blank, " \n\t ");
    EXPECT_EQ(untitled.title, "Untitled show");
    EXPECT_EQ(untitled.holding.title, "Untitled show");
    EXPECT_EQ(ShowTemplates::makeShow(ShowTemplate::blank, "  Gala \n").title, "Gala");

    // Same template and same title on purpose: two such shows may still not share a single
    // identifier.
    const Show a = ShowTemplates::makeShow(ShowTemplate::presentation, "Gala");
    const Show b = ShowTemplates::makeShow(ShowTemplate::presentation, "Gala");
    // A set drops duplicates, so its final size tells whether any identifier occurred twice.
    // Inserting a.id again in the loop changes nothing.
    std::set<QRVNSupport::UUID> seen{a.id};
    for (const Show* show : {&a, &b}) {
        seen.insert(show->id);
        for (const Section& s : show->sections) {
            seen.insert(s.id);
            for (const Cue& c : s.cues)
                seen.insert(c.id);
        }
        for (const MediaItem& m : show->library) {
            seen.insert(m.id);
            for (const MadeSlide& slide : *m.deck->made)
                seen.insert(slide.id);
        }
    }
    // 2 shows, 2 sections, 6 cues, 6 decks, 10 slides: all different.
    EXPECT_EQ(seen.size(), 26u);
}
