/*
 * Makes a complete new show in memory from one of five starting outlines, and gives each outline's
 * name and one-sentence summary. makeShow settles the title first, fills the sections and, for the
 * presentation outline, the library through the small helpers, then adds output, audio and
 * holding-screen settings built the same way whichever outline was chosen. Nothing here touches
 * the disk, and ids are random, so two calls with the same arguments give two distinct shows.
 */
#include "QRVNLiveModel/Package/ShowTemplate.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <utility>

namespace QRVNLiveModel::ShowTemplates {

using QRVNSupport::UUID;

std::string_view name(ShowTemplate showTemplate) {
    switch (showTemplate) {
    case ShowTemplate::blank:
        return "Blank";
    case ShowTemplate::presentation:
        return "Presentation";
    case ShowTemplate::conference:
        return "Conference";
    case ShowTemplate::panel:
        return "Panel";
    case ShowTemplate::awards:
        return "Awards night";
    }
    // Reached only by a value that is none of the enumerators, as a cast can make. The switch has
    // no default, so a compiler can warn when a new enumerator has no case.
    return "Blank";
}

std::string_view summary(ShowTemplate showTemplate) {
    switch (showTemplate) {
    case ShowTemplate::blank:
        return "One empty section.";
    case ShowTemplate::presentation:
        return "Start in Present with editable welcome, presentation, and closing slides.";
    case ShowTemplate::conference:
        return "Doors, opening, keynote, break, and closing, with countdowns.";
    case ShowTemplate::panel:
        return "Walk-on, introductions, discussion, and Q&A.";
    case ShowTemplate::awards:
        return "Opening, categories with walk-ons, and a finale.";
    }
    return "";
}

namespace {

constexpr std::int64_t madeSlideColor = 0x0B0B0D;
constexpr std::int64_t presentationBackgroundColor = 0x0E1230;

// Cue takes its arguments by position and std::nullopt fits any optional, so a field added or
// moved there may still compile here with a value in the wrong place: operatorView has to stay the
// eleventh.
Cue makeCue(std::string name, CueKind kind, std::optional<CueOperatorView> operatorView = std::nullopt) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt,
               std::nullopt, std::nullopt, operatorView, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Only the name, the mode and showOnAudience differ between the outlines' timers: true for the
// doors and break countdowns, false for the speaker, panel and Q&A timers.
Cue timerCue(std::string name, TimerMode mode, bool showOnAudience) {
    return makeCue(std::move(name), CueKind::timer(TimerCue(std::move(mode), 120, true, showOnAudience,
                                                            std::nullopt, std::nullopt)));
}

Section makeSection(std::string title, std::vector<Cue> cues = {}) {
    return Section(UUID::random(), std::move(title), std::nullopt, std::nullopt, std::move(cues));
}

MadeSlide madeSlide(MadeSlide::Layout layout, std::string title, std::string text) {
    return MadeSlide(UUID::random(), layout, std::move(title), std::move(text), madeSlideColor, std::nullopt, "",
                     std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

MediaItem presentationDeck(std::string name, std::vector<MadeSlide> slides) {
    DeckInfo deck({}, {}, {}, "Quorvane", std::move(slides), std::nullopt, std::nullopt);
    // A made deck has no media file: its slides travel inside the item's DeckInfo, and so inside
    // the show itself.
    MediaItem item(UUID::random(), MediaKind::deck, std::move(name), "made", std::nullopt, std::nullopt,
                   std::nullopt, std::move(deck), std::nullopt, std::nullopt);
    // Every deck of the presentation outline passes through here, so they all share one backdrop
    // colour.
    return item.applyingPresentationBackground(CountdownLook::Backdrop::color(presentationBackgroundColor));
}

} // namespace

Show makeShow(ShowTemplate showTemplate, std::string_view title) {
    // "  Gala \n" becomes "Gala", and a title of nothing but spaces becomes "Untitled show". The
    // result names the show, heads its holding screen and, in the presentation outline, titles the
    // welcome slide.
    std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(title);
    if (trimmed.empty())
        trimmed = "Untitled show";

    std::vector<Section> sections;
    std::vector<MediaItem> library;
    switch (showTemplate) {
    case ShowTemplate::blank:
        sections.push_back(makeSection("Run of show"));
        break;
    case ShowTemplate::presentation: {
        using Layout = MadeSlide::Layout;
        library.push_back(presentationDeck("Welcome", {madeSlide(Layout::title, trimmed, "Welcome")}));
        library.push_back(presentationDeck(
            "Main presentation",
            {madeSlide(Layout::title, "Your presentation", "Title and speaker"),
             madeSlide(Layout::titleAndText, "Key points", "First point\nSecond point\nThird point"),
             madeSlide(Layout::statement, "Questions?", "")}));
        library.push_back(
            presentationDeck("Closing", {madeSlide(Layout::title, "Thank you", "We're glad you joined us")}));
        std::vector<Cue> cues;
        // One cue for each deck, tied to it by the deck's id, so the library has to be complete
        // before this loop. Library order becomes running order: Welcome, Main presentation,
        // Closing.
        for (const MediaItem& deck : library)
            cues.push_back(makeCue(deck.name, CueKind::slides(SlidesCue(deck.id, 0, std::nullopt)),
                                   CueOperatorView::slides));
        sections.push_back(makeSection("Presentations", std::move(cues)));
        break;
    }
    case ShowTemplate::conference:
        sections.push_back(makeSection("Doors", {timerCue("Doors countdown", TimerMode::countTo(540), true)}));
        sections.push_back(makeSection("Opening"));
        sections.push_back(
            makeSection("Keynote", {timerCue("Speaker timer", TimerMode::countdown(1200), false)}));
        // The message and the timer state the same length, 600 seconds being the 10 minutes of the
        // text, so change them together.
        sections.push_back(makeSection(
            "Break", {makeCue("Back soon", CueKind::message(MessageCue("Back in 10 minutes", MessageTarget::audience,
                                                                       std::nullopt))),
                      timerCue("Break countdown", TimerMode::countdown(600), true)}));
        sections.push_back(makeSection("Closing"));
        break;
    case ShowTemplate::panel:
        sections.push_back(makeSection("Walk-on"));
        sections.push_back(makeSection("Introductions"));
        // Counted in seconds like the break, 2400 gives the discussion 40 minutes, and the 900
        // below gives the questions 15.
        sections.push_back(
            makeSection("Discussion", {timerCue("Panel timer", TimerMode::countdown(2400), false)}));
        sections.push_back(makeSection("Q&A", {timerCue("Q&A timer", TimerMode::countdown(900), false)}));
        break;
    case ShowTemplate::awards:
        // Sections without cues: makeSection's default leaves each one empty, to be filled by the
        // operator.
        for (const char* title : {"Opening", "Category 1", "Category 2", "Category 3", "Finale"})
            sections.push_back(makeSection(title));
        break;
    }

    OutputSetup outputs({}, std::nullopt, true);
    AudioSetup audio(std::nullopt, std::nullopt, 1.0);
    // The title is copied here, not moved, because the show's own name below still needs it.
    HoldingScreen holding(std::nullopt, trimmed, "");
    return Show(UUID::random(), trimmed, "", std::move(sections), std::move(library), std::move(outputs),
                std::move(audio), std::move(holding), std::nullopt);
}

} // namespace QRVNLiveModel::ShowTemplates
