// Made slides and songs: drawing into the package, undo steps, the slide editor windows.

#include "AppModelFixture.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include "QRVNLiveModel/Songs/Song.hpp"

#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"

#include <QImage>

#include <future>
#include <map>
#include <thread>

namespace AppModelTesting {
namespace {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::Song;

// Stands in for the real editor windows and shows nothing: a window is an entry in the visible
// map, and the tests read the recorded calls straight from the public fields.
class FakeEditors final : public QRVNLive::EditorWindows {
public:
    void open(const UUID& id) override {
        opened.push_back(id);
        // Indexing adds an unknown id as false, so a first open and a reopen after close both
        // count as a window made, while an open of a visible one is merely recorded. Open, open,
        // close, open on one id leaves four calls behind as three entries in opened and
        // windowsMade at 2.
        if (!visible[id]) {
            ++windowsMade;
        }
        visible[id] = true;
    }
    void close(const UUID& id) override { visible[id] = false; }
    // Looks the id up with find because the method is const and must not add an entry; an id that
    // was never opened reads as not visible.
    bool isVisible(const UUID& id) const override {
        const auto found = visible.find(id);
        return found != visible.end() && found->second;
    }
    void setTitle(const UUID& id, const std::string& title) override { titles[id] = title; }

    std::vector<UUID> opened;
    std::map<UUID, bool> visible;
    std::map<UUID, std::string> titles;
    int windowsMade = 0;
};

// Builds a song from lyric text. The title is set after parsing, so the argument wins whatever the
// lyrics hold, and an empty title really is empty, which the naming tests depend on.
Song song(const std::string& title, const std::string& lyrics = "[Verse 1]\nGrace on grace\nLight on light\n") {
    auto parsed = Song::parsing(lyrics, QRVNLiveModel::LyricLook::overBackground, 2);
    parsed.title = title;
    return parsed;
}

// Holds the slide worker until the promise is kept, taking a step every few milliseconds: slow
// work, which is never given up, however long the test takes to let it go.
std::function<void()> movingGate(const std::shared_ptr<std::promise<void>>& gate) {
    // The future is shared because std::function needs a callable it can copy, and a plain
    // std::future can only be moved. A promise gives out its future once, so each new hold needs a
    // new promise. The loop never calls get, so a promise destroyed unkept also ends the wait,
    // without throwing here.
    return [opened = gate->get_future().share()] {
        while (opened.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            QRVNSupport::SerialQueue::advanced();
        }
    };
}

// Adds the fake editor windows to the common fixture, along with short ways to reach the open
// show. The helpers dereference without checking, so a test must open a show before it uses them.
class AppModelSlidesTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override { services.editors = editors; }

    // Returns a reference into the model, which moves on with the next edit. A test that compares
    // before and after takes a copy, as in "const auto before = show()", where auto drops the
    // reference.
    const Show& show() { return *model->currentShow(); }
    // Relies on new media being appended to the library, and on the library not being empty. When
    // a drawing adds the item, call drawn() first, or this yields the item before it.
    const MediaItem& lastItem() { return show().library.back(); }
    std::filesystem::path media() { return model->currentPackage()->url / "Media"; }
    // Media becomes a link, so the package refuses every page written there.
    void makeMediaUnwritable() {
        // The target is a real folder, so a refusal comes from Media being a link and not from a
        // path that leads nowhere. Removing Media also deletes the pages drawn so far, so a test
        // can't look for those files afterwards.
        const auto elsewhere = folder / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        std::filesystem::remove_all(media());
        std::filesystem::create_directory_symlink(elsewhere, media());
    }

    // Shared with the model's services, so a test can still read the recorded calls whatever the
    // model does with its own pointer. It is set when the fixture is constructed, and configure
    // must run after that.
    std::shared_ptr<FakeEditors> editors = std::make_shared<FakeEditors>();
};

// Follows one newSlides call through its results: the library item with its made slide, the page
// file on disk, the cue, the selection and the editor. The library item and the cue are separate
// edits, which is why two undo steps are expected.
TEST_F(AppModelSlidesTest, NewSlidesAddsADrawnDeckACueAndOpensItsEditorAndUndoesInTwoSteps) {
    openNamedShow("Gala", "Gala night");
    // Copied before the call, so the test can tell that the selection moved to the new cue and
    // didn't stay where it was.
    const auto selected = *model->selectedCueID();
    const auto cues = show().allCues().size();
    model->newSlides();
    drawn();

    const auto& item = lastItem();
    EXPECT_EQ(item.name, "Slides");
    EXPECT_EQ(item.fileName, "made");
    ASSERT_TRUE(item.deck && item.deck->made);
    ASSERT_EQ(item.deck->made->size(), 1u);
    EXPECT_EQ(item.deck->source, "Quorvane");
    const auto& slide = item.deck->made->front();
    EXPECT_EQ(slide.color, 0x0B0B0D);
    ASSERT_TRUE(slide.boxes);
    ASSERT_EQ(slide.boxes->size(), 1u);
    // The first slide's text comes from the show's own name, the second argument given to
    // openNamedShow above.
    EXPECT_EQ(slide.boxes->front().text, "Gala night");
    ASSERT_EQ(item.deck->pages.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(*model->currentPackage()->resolvedMediaPath(item.deck->pages[0])));

    EXPECT_EQ(show().allCues().size(), cues + 1);
    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue && cue->kind.get<CueKind::Case::slides>());
    EXPECT_NE(cue->id, selected);
    EXPECT_EQ(editors->titles[item.id], "Slides — Slides");
    EXPECT_EQ(model->slideEditorSelection().at(item.id), slide.id);

    // The first undo takes the cue away and leaves the item in the library; the second removes the
    // item. The references item, slide and cue point into the show, so they aren't read from here
    // on.
    model->undo();
    EXPECT_EQ(show().allCues().size(), cues);
    EXPECT_EQ(show().library.size(), 1u);
    model->undo();
    EXPECT_TRUE(show().library.empty());
}

// An empty title falls back to the name "Song". Both songs go through the same drawing and get a
// cue set to the slides view, but unlike newSlides they must leave the editors alone.
TEST_F(AppModelSlidesTest, SongsAreNamedAfterTheirTitleOrSongAndPlayInTheSlidesView) {
    openNamedShow();
    model->addSong(song(""));
    drawn();
    EXPECT_EQ(lastItem().name, "Song");
    model->addSong(song("Morning Light"));
    drawn();
    const auto& item = lastItem();
    EXPECT_EQ(item.name, "Morning Light");
    EXPECT_EQ(item.deck->source, "Lyrics");
    EXPECT_FALSE(item.deck->pages.empty());
    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->operatorView, QRVNLiveModel::CueOperatorView::slides);
    EXPECT_TRUE(editors->opened.empty()) << "a song opens no editor";
}

// The item's name follows the song's title while the two still agree. Once someone has renamed the
// item, a new title changes the song inside it and leaves the name alone.
TEST_F(AppModelSlidesTest, UpdateSongRenamesOnlyAnItemStillNamedAfterItsSong) {
    struct Case {
        std::string renamedTo; // empty: left as the song named it
        std::string newTitle;
        std::string expected;
    };
    // In the last case the new title is empty: the song's own title becomes empty, yet the item
    // keeps "Morning Light", since an empty title has no name to offer. In the second, "Opener" no
    // longer matches "Morning Light", so it stays.
    const std::vector<Case> cases{
        {"", "Evening Light", "Evening Light"},
        {"Opener", "Evening Light", "Opener"},
        {"", "", "Morning Light"},
    };
    openNamedShow();
    for (const auto& c : cases) {
        model->addSong(song("Morning Light"));
        drawn();
        // The id is copied, and the item is looked up again after the update, because the edit may
        // replace what a pointer into the show refers to. Every pass adds a fresh song to the same
        // show, so the cases don't disturb one another.
        const auto id = lastItem().id;
        if (!c.renamedTo.empty()) {
            model->renameMedia(id, c.renamedTo);
        }
        model->updateSong(id, song(c.newTitle, "[Chorus]\nNew words here\n"));
        drawn();
        const auto* item = show().media(id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name, c.expected) << "renamed to '" << c.renamedTo << "', new title '" << c.newTitle << "'";
        EXPECT_EQ(item->song->title, c.newTitle);
    }
}

// Runs the four slide operations against a Media folder that refuses writes. A failed drawing must
// be all or nothing: no library item, no cue, no changed song and no editor window, just a status
// that says what failed and why.
TEST_F(AppModelSlidesTest, DrawFailureLeavesShowAndLibraryAsTheyWereWithTheReason) {
    openNamedShow();
    // This song has to be drawn while Media can still be written; the two update steps need an
    // existing item to work on.
    model->addSong(song("Before"));
    drawn();
    const auto songID = lastItem().id;
    makeMediaUnwritable();
    const auto before = show();
    const auto reason = "The show's Media folder is a link to somewhere else, so Quorvane won't write or delete there.";

    struct Step {
        std::string name;
        std::function<void()> run;
        std::string failure;
    };
    const std::vector<Step> steps{
        {"newSlides", [&] { model->newSlides(); }, "Couldn't make the slides: "},
        {"addSong", [&] { model->addSong(song("Other")); }, "Couldn't make the song's slides: "},
        {"updateSong", [&] { model->updateSong(songID, song("After", "[Bridge]\nFresh line\n")); },
         "Couldn't redraw the song: "},
        {"updateSlides",
         [&] { model->updateSlides(songID, [](std::vector<MadeSlide>& slides) { slides.front().notes = "cue the band"; }); },
         "Couldn't redraw the slides: "},
    };
    for (const auto& step : steps) {
        // Cleared before each step, so a message left by the step before can't pass for this
        // one's.
        model->setStatus("");
        step.run();
        drawn();
        EXPECT_EQ(model->status(), step.failure + reason) << step.name;
        // Compares the whole show with the copy taken before the first step, so a leftover from
        // one step would also show up in those after it.
        EXPECT_EQ(show(), before) << step.name;
    }
    EXPECT_TRUE(editors->opened.empty());
}

// An edit that leaves the slides equal to what they were adds no undo step and says nothing. The
// second half makes a real change to show that the first didn't pass merely because updateSlides
// does nothing.
TEST_F(AppModelSlidesTest, UpdateSlidesThatChangeNothingRecordNothing) {
    openNamedShow();
    model->addSong(song("Hymn"));
    drawn();
    const auto id = lastItem().id;
    model->setStatus("");
    const auto undoSteps = model->history().undoStack().size();
    model->updateSlides(id, [](std::vector<MadeSlide>&) {});
    drawn();
    EXPECT_EQ(model->history().undoStack().size(), undoSteps);
    EXPECT_EQ(model->status(), "");

    // The callback must run exactly once, since one that appends or counts would otherwise apply
    // its change twice. It captures by reference, so calls has to outlive the drawing, which
    // drawn() sees to.
    int calls = 0;
    model->updateSlides(id, [&](std::vector<MadeSlide>& slides) {
        ++calls;
        slides.front().notes = "slow";
    });
    drawn();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model->history().undoStack().size(), undoSteps + 1);
    EXPECT_EQ(show().media(id)->deck->made->front().notes, "slow");
}

// In Show Mode the slide operations do nothing and say nothing, with no status and no beep, while
// a rename explains itself in the status. Each operation is followed by drawn(), so a drawing
// started by mistake would land before the show is compared.
TEST_F(AppModelSlidesTest, ShowModeSilencesTheSlideOperationsButRenameIsRefusedAloud) {
    openNamedShow();
    model->addSong(song("Hymn"));
    drawn();
    const auto id = lastItem().id;
    model->setLocked(true);
    model->setStatus("");
    const auto before = show();
    model->newSlides();
    drawn();
    model->addSong(song("Other"));
    drawn();
    model->updateSong(id, song("Changed"));
    drawn();
    // Would empty the deck if it were let through, so the comparison below can't miss it.
    model->updateSlides(id, [](std::vector<MadeSlide>& slides) { slides.clear(); });
    drawn();
    model->openSlideEditor(id, 0);
    EXPECT_EQ(show(), before);
    EXPECT_EQ(model->status(), "");
    EXPECT_EQ(desktop->beeps, 0);

    model->renameMedia(id, "Renamed");
    EXPECT_EQ(model->status(), "Show Mode is on. Return to Edit to make changes.");
}

TEST_F(AppModelSlidesTest, RenameWithAnEmptyOrTheSameNameRecordsNothing) {
    openNamedShow();
    model->addSong(song("Hymn"));
    drawn();
    const auto id = lastItem().id;
    const auto steps = model->history().undoStack().size();
    model->renameMedia(id, "");
    model->renameMedia(id, "Hymn");
    EXPECT_EQ(model->history().undoStack().size(), steps);
    // Names are compared and stored as given, without trimming: " Hymn " differs from "Hymn" and
    // is kept with its spaces.
    model->renameMedia(id, " Hymn ");
    EXPECT_EQ(show().media(id)->name, " Hymn ");
}

// A slide index outside the deck is brought to the nearest end: 99 selects the last slide and -1
// the first. The six lines of lyrics give at least three slides, so the two ends are different
// slides.
TEST_F(AppModelSlidesTest, SlideEditorClampsTheSelectionAndBringsAVisibleWindowForward) {
    openNamedShow();
    model->addSong(song("Three", "[Verse 1]\na\nb\nc\nd\ne\nf\n"));
    drawn();
    const auto id = lastItem().id;
    const auto& made = *show().media(id)->deck->made;
    ASSERT_GE(made.size(), 3u);

    model->openSlideEditor(id, 99);
    EXPECT_EQ(model->slideEditorSelection().at(id), show().media(id)->deck->made->back().id);
    EXPECT_EQ(editors->titles[id], "Slides — Three");
    model->openSlideEditor(id, -1);
    EXPECT_EQ(model->slideEditorSelection().at(id), show().media(id)->deck->made->front().id);
    EXPECT_EQ(editors->windowsMade, 1) << "the visible window came forward";

    // Closes the window through the fake, without going through the model, as when someone shuts
    // it by hand. The next open must then make a second window.
    editors->close(id);
    model->openSlideEditor(id, 0);
    EXPECT_EQ(editors->windowsMade, 2);
}

// An imported deck has page pictures but no made slides. Opening its editor turns the pages into
// slides as one undoable edit, and opening it again finds them there and records nothing more.
TEST_F(AppModelSlidesTest, OpeningAnImportedDeckMakesItsPagesSlidesOnceAndRunsTheStagedEdit) {
    openNamedShow();
    const auto page = media() / "Decks" / "talk" / "page-001.png";
    std::filesystem::create_directories(page.parent_path());
    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(QString::fromStdString(page.string())));
    QRVNLiveModel::DeckInfo deck({"Decks/talk/page-001.png"}, {"hello"}, {}, "PDF", std::nullopt, std::nullopt,
                                 std::nullopt);
    MediaItem item(UUID::random(), QRVNLiveModel::MediaKind::deck, "Talk", "Decks/talk.pdf", std::nullopt,
                   std::nullopt, std::nullopt, deck, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(item)));
    bool staged = false;
    // An edit still being typed is staged under an owner and run later. Opening the editor must
    // run it first, so the deck is not converted while a change is still waiting.
    model->stagePendingEdit(this, [&] { staged = true; });

    // Counted after addMedia, so the one extra step below belongs to the conversion. No drawn()
    // follows the open: the slides must be in the show when openSlideEditor returns.
    const auto steps = model->history().undoStack().size();
    model->openSlideEditor(item.id, 0);
    EXPECT_TRUE(staged);
    EXPECT_EQ(model->history().undoStack().size(), steps + 1);
    ASSERT_TRUE(show().media(item.id)->deck->made);
    model->openSlideEditor(item.id, 0);
    EXPECT_EQ(model->history().undoStack().size(), steps + 1);
}

// A deck of made slides whose pages were never drawn (written by an agent, or by a version that
// drew at first use): the open names its pages at once and draws them on a worker afterwards.
TEST_F(AppModelSlidesTest, OpeningAShowNamesUndrawnMadePagesAndDrawsThemAfterwards) {
    auto theShow = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala");
    std::vector<MadeSlide> made;
    for (int n = 1; n <= 3; ++n) {
        made.emplace_back(UUID::random(), MadeSlide::Layout::title, "Slide " + std::to_string(n), "", 0x0B0B0D,
                          std::nullopt, "note " + std::to_string(n), std::nullopt, false, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt);
    }
    const MediaItem undrawn(UUID::random(), QRVNLiveModel::MediaKind::deck, "Deck", "made", std::nullopt, std::nullopt,
                            std::nullopt,
                            QRVNLiveModel::DeckInfo({}, {}, {}, "Quorvane", made, std::nullopt, std::nullopt),
                            std::nullopt, std::nullopt);
    theShow.library.push_back(undrawn);
    const auto url = folder / "Made.quorvane";
    ShowPackage::create(url, theShow);

    model->openShow(url);
    // Worked out from the same item apart from the model, so it serves as the expected result.
    // This holds because page names depend on the item's content and not on when or where they are
    // made.
    const MediaItem named = QRVNShowStage::SlideMaker::withPageNames(undrawn);
    ASSERT_EQ(named.deck->pages.size(), 3u);
    EXPECT_EQ(show().media(undrawn.id)->deck->pages, named.deck->pages);
    EXPECT_EQ(show().media(undrawn.id)->deck->notes, (std::vector<std::string>{"note 1", "note 2", "note 3"}));
    // Reads the show again from disk through a second package object, which proves the names were
    // saved and not merely held in the model.
    EXPECT_EQ(ShowPackage(url).open().media(undrawn.id)->deck->pages, named.deck->pages) << "the names were not saved";

    model->drainPageDrawing();
    for (const auto& page : named.deck->pages) {
        EXPECT_TRUE(std::filesystem::is_regular_file(*model->currentPackage()->resolvedMediaPath(page))) << page;
    }
    // What the worker drew is what drawing at once would have drawn.
    EXPECT_EQ(QRVNShowStage::SlideMaker::update(undrawn, *model->currentPackage(), {}), named);
}

// A deck of made slides from an older version keeps its drawn pages under other names (made/...).
// The open names the pages anew at once and leaves every drawing to the worker: while that worker
// is held, the open returns with none of the new pages on disk.
TEST_F(AppModelSlidesTest, OpeningAShowWithALegacyDeckDrawsNoPageBeforeItReturns) {
    auto theShow = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala");
    const UUID deckID = UUID::random();
    std::vector<MadeSlide> made;
    std::vector<std::string> legacyPages;
    for (int n = 1; n <= 3; ++n) {
        made.emplace_back(UUID::random(), MadeSlide::Layout::title, "Slide " + std::to_string(n), "", 0x0B0B0D,
                          std::nullopt, "", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        legacyPages.push_back("made/" + deckID.string() + "-" + std::to_string(n) + ".png");
    }
    const MediaItem legacy(deckID, QRVNLiveModel::MediaKind::deck, "Deck", "made", std::nullopt, std::nullopt,
                           std::nullopt,
                           QRVNLiveModel::DeckInfo(legacyPages, {"", "", ""}, {}, "Quorvane", made, std::nullopt, std::nullopt),
                           std::nullopt, std::nullopt);
    // Checks the premise first: if these names stopped counting as legacy, the rest would pass
    // without testing anything.
    ASSERT_TRUE(legacy.deck->hasLegacyNativePages());
    theShow.library.push_back(legacy);
    const auto url = folder / "Legacy.quorvane";
    ShowPackage::create(url, theShow);
    QImage page(32, 18, QImage::Format_RGB32);
    page.fill(Qt::black);
    std::filesystem::create_directories(url / "Media" / "made");
    for (const auto& name : legacyPages) {
        ASSERT_TRUE(page.save(QString::fromStdString((url / "Media" / name).string())));
    }

    std::promise<void> gate;
    // Posted before the show opens, so the page drawings queue up behind it. A drawing made during
    // the open itself would leave a file on disk, and the loop below would find it.
    model->postOnPageWorker([held = gate.get_future().share()] { held.wait(); });
    // The worker is let go however the test ends, so the model can be destroyed.
    const std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> release(&gate, [](std::promise<void>* p) {
        try {
            p->set_value();
        } catch (const std::future_error&) {
        }
    });
    model->openShow(url);
    const MediaItem named = QRVNShowStage::SlideMaker::withPageNames(legacy);
    ASSERT_EQ(show().media(deckID)->deck->pages, named.deck->pages);
    EXPECT_FALSE(show().media(deckID)->deck->hasLegacyNativePages());
    for (const auto& name : named.deck->pages) {
        EXPECT_FALSE(std::filesystem::exists(url / "Media" / name)) << name << " was drawn before the open returned";
    }

    const std::string first = named.deck->pages.front();
    // Asking for a thumbnail returns a null image at once and starts a look for the file. Since
    // the file isn't there, the request must end as not pending, or the view would wait for a
    // picture nobody is reading.
    EXPECT_TRUE(model->thumbnail(first).isNull());
    picturesRead(); // looked for on the worker
    EXPECT_FALSE(model->isThumbnailPending(first)) << "missing for now";
    // Counting starts after the failed look, so the single signal expected below comes from the
    // pages being drawn.
    SignalCount changed(*model, &AppModel::thumbnailsChanged);

    gate.set_value();
    model->drainPageDrawing();
    for (const auto& name : named.deck->pages) {
        EXPECT_TRUE(std::filesystem::is_regular_file(url / "Media" / name)) << name;
    }
    time.runUntilIdle();
    EXPECT_EQ(changed.count, 1) << "views that found a page missing are told to look again";
    // The signal brings no picture with it. The first request after it is still null and starts
    // the read, and the second, after picturesRead, gets the image.
    EXPECT_TRUE(model->thumbnail(first).isNull());
    picturesRead();
    EXPECT_EQ(model->thumbnail(first).size(), QSize(640, 360));
}

// Pins whichever cue is asked for, and switches the centre to the slides view unless the present
// view is showing, which stays as it is.
TEST_F(AppModelSlidesTest, OpenInSlidesPinsTheCueAndLeavesThePresentView) {
    openNamedShow();
    const auto cue = show().allCues().front()->id;
    model->openInSlides(cue);
    EXPECT_EQ(model->slidesDeckCueID(), cue);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::slides);

    model->setCenter(QRVNLive::CenterView::present);
    const auto other = show().allCues().back()->id;
    model->openInSlides(other);
    EXPECT_EQ(model->slidesDeckCueID(), other);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::present);
}

TEST_F(AppModelSlidesTest, SlidesAreDrawnOffTheMainThreadAndLandInTheOrderAsked) {
    openNamedShow();
    auto gate = std::make_shared<std::promise<void>>();
    // The gate must be posted before the song is asked for, so that the song's drawing waits
    // behind it on the same worker.
    model->slideDrawing()->postOnWorker(movingGate(gate));
    std::vector<std::string> stored;
    const auto keep = [&](std::optional<MediaItem> item) { stored.push_back(item ? item->name : "none"); };
    model->addSong(song("Hymn"), keep);
    int ticks = 0;
    time.schedule(QRVNSupport::duration(0.1), [&] { ++ticks; });
    // Advancing 0.5 s passes the 0.1 s timer, so one tick shows the loop was free. The song is
    // still undrawn then, and neither the callback nor the library may have it yet.
    time.advance(0.5);
    EXPECT_EQ(ticks, 1) << "the main loop runs while the slides wait for the worker";
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(show().library.empty());
    gate->set_value();
    drawn();
    ASSERT_EQ(stored, std::vector<std::string>{"Hymn"});
    const auto id = lastItem().id;

    // Edits that follow one another before the first is drawn: each starts from the one before.
    gate = std::make_shared<std::promise<void>>();
    model->slideDrawing()->postOnWorker(movingGate(gate));
    const auto steps = model->history().undoStack().size();
    // Three edits are queued while nothing can be drawn. If each started from the show as it
    // stands, the last would lose the note set by the second. Verse 2 is the same in both lyrics,
    // so the last slide carries its note through. Each edit still makes its own undo step, hence
    // steps + 3.
    model->updateSong(id, song("Hymn", "[Verse 1]\nEarlier words\nSecond line\n[Verse 2]\nThird\n"), keep);
    model->updateSlides(id, [](std::vector<MadeSlide>& slides) { slides.back().notes = "cue the band"; });
    model->updateSong(id, song("Hymn", "[Verse 1]\nLater words\nSecond line\n[Verse 2]\nThird\n"), keep);
    gate->set_value();
    drawn();
    EXPECT_EQ(model->history().undoStack().size(), steps + 3);
    const auto* item = show().media(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->song->sections.at(0).text, "Later words\nSecond line");
    EXPECT_EQ(item->deck->made->back().notes, "cue the band") << "the later song edit started from the slide edit";
    for (const auto& page : item->deck->pages) {
        EXPECT_TRUE(std::filesystem::is_regular_file(*model->currentPackage()->resolvedMediaPath(page))) << page;
    }
}

// A slide drawing held in its job for many times the limit on silence (a package file on a disk
// that takes that long to answer), from the start or after moving a while: a close, an open of
// another show or the quit asked meanwhile returns at once and waits for it off the main thread,
// saying what it waits for; once the job answers the song lands in its own show and is saved with
// it, and nothing says it was lost or given up.
TEST_F(AppModelSlidesTest, AHeldDrawingIsWaitedForByACloseAnOpenOrTheQuitAndItsSongIsKept) {
    using namespace std::chrono_literals;
    enum class Step { close, openAnother, quit };
    struct Case {
        const char* name;
        Step step;
        bool movesFirst;
    };
    // Longer than any one step of a real drawing on a loaded machine; the job is let go after
    // several times this.
    const QRVNSupport::Duration limit = 500ms;
    for (const Case c : {Case{"Closed", Step::close, false}, Case{"Replaced", Step::openAnother, true},
                         Case{"Quit", Step::quit, false}}) {
        SCOPED_TRACE(c.name);
        const auto url = openNamedShow(c.name);
        const auto next = folder / (std::string(c.name) + " next.quorvane");
        ShowPackage::create(
            next, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Next"));
        const auto leftBefore = QRVNSupport::leftToEnd();
        // Two levels tell three outcomes apart: the outer one is empty until the callback runs,
        // and the inner one is empty when it ran without an item. The song must arrive with both
        // filled.
        std::optional<std::optional<MediaItem>> answer;
        std::optional<bool> quit;
        {
            QRVNTestSupport::HeldWorker held(
                "qrvn.live.slides", limit,
                c.movesFirst ? std::optional(QRVNTestSupport::HeldWorker::Advancing{2 * limit, 5ms, true})
                             : std::nullopt);
            model->addSong(song("Hymn"), [&](std::optional<MediaItem> item) { answer = std::move(item); });
            // The drawing has to be inside its held job before the close, open or quit is asked
            // for; otherwise the step might find nothing to wait for.
            ASSERT_TRUE(held.waitUntilHeld());
            EXPECT_TRUE(held.returnsWhileHeld([&] {
                switch (c.step) {
                case Step::close:
                    EXPECT_TRUE(model->close());
                    break;
                case Step::openAnother:
                    model->openShow(next);
                    break;
                case Step::quit:
                    model->prepareToQuit(
                        [&](QRVNLive::AppModel::QuitPrepared prepared) { quit = prepared.saved; });
                    break;
                }
            })) << "the main thread waited for the drawing";
            if (c.step != Step::openAnother) {
                EXPECT_TRUE(model->status().starts_with("Waiting for the slides being drawn: 0 of "))
                    << model->status();
            }
            // The release comes from another thread because this one is busy running the loop. It
            // sleeps 6 × 500 ms = 3 s, well past the limit, so a wait that gave up at the limit
            // would have done so by then.
            std::thread letGo([&] {
                std::this_thread::sleep_for(6 * limit); // far past the limit, taking no step
                held.release();
            });
            // Waits, on virtual time, for the drawing the close, open or quit waits for.
            const bool went = time.runUntil(
                [&] {
                    // Each step has its own sign of being done: no current show after a close, the
                    // next package in place after an open, and the callback's answer after a quit.
                    switch (c.step) {
                    case Step::close:
                        return !model->currentShow();
                    case Step::openAnother:
                        return model->currentPackage() && model->currentPackage()->url == next;
                    case Step::quit:
                        return quit.has_value();
                    }
                    return false;
                },
                std::chrono::minutes(10));
            // Joined before the assertion, because a failed ASSERT returns from the test and
            // destroying a thread that is still joinable ends the whole program.
            letGo.join();
            ASSERT_TRUE(went) << "the close, open or quit never went on";
        }
        ASSERT_TRUE(answer);
        ASSERT_TRUE(*answer) << "the held drawing's song was dropped: " << model->status();
        EXPECT_TRUE(savedShow(url).media((*answer)->id)) << "the song isn't in its show's file";
        if (c.step == Step::quit) {
            EXPECT_EQ(quit, std::optional(true));
        }
        if (c.step == Step::openAnother) {
            // The song belongs to the show it was asked for in, so it must not turn up in the one
            // that replaced it.
            EXPECT_FALSE(show().media((*answer)->id));
        }
        const auto dropped = [](const std::string& text) {
            return text.find("lost") != std::string::npos || text.find("given up") != std::string::npos ||
                   text.find("stopped answering") != std::string::npos;
        };
        EXPECT_FALSE(dropped(model->status())) << model->status();
        EXPECT_TRUE(std::ranges::none_of(engines.back()->warnings, dropped)) << "the history";
        // The count is compared with the one taken at the start of the case, so workers let go by
        // earlier tests don't matter.
        EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore) << "a drawing worker was let go";
    }
}

// The model may go while a drawing is held: it doesn't wait for the drawing past the teardown
// limit, and the worker left to end on its own touches nothing the model owned (a sanitizer run
// catches one that does).
TEST_F(AppModelSlidesTest, TheModelMayGoWhileASlideDrawingIsHeld) {
    openNamedShow();
    QRVNTestSupport::HeldWorker held("qrvn.live.slides");
    int answers = 0;
    model->addSong(song("Hymn"), [&](std::optional<MediaItem>) { ++answers; });
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_TRUE(held.returnsWhileHeld([&] { model.reset(); }))
        << "the model's end waited for the held drawing";
    held.release();
    // The worker left behind must finish, and the loop must then run dry, before the count is
    // read. Otherwise an answer still on its way would be missed and the test would pass too
    // early.
    ASSERT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    time.runUntilIdle();
    EXPECT_EQ(answers, 0) << "the drawing answered after its model went";
}

// There is no drawn() between the request and the next open, so opening the other show must itself
// finish the drawing and save the song into the first show's file.
TEST_F(AppModelSlidesTest, ASongAskedForJustBeforeAnotherShowOpensIsStoredInItsOwnShow) {
    const auto first = openNamedShow();
    std::optional<std::optional<MediaItem>> answer;
    model->addSong(song("Hymn"), [&](std::optional<MediaItem> item) { answer = std::move(item); });
    const auto other = openNamedShow("Other", "Other night");
    ASSERT_TRUE(answer && *answer) << "the slides were drawn and stored before the show closed";
    EXPECT_TRUE(savedShow(first).media((*answer)->id));
    EXPECT_FALSE(show().media((*answer)->id));
    EXPECT_EQ(model->currentPackage()->url, other);
}

// A drawing that is slow but keeps moving (a long deck on a loaded machine) is waited for well past
// the teardown limit when the show closes, another opens or the program quits: the song is kept
// in its own show, and no worker is let go.
TEST_F(AppModelSlidesTest, ASlowDrawingThatKeepsMovingIsWaitedForAndStoredInItsOwnShow) {
    enum class Step { openAnother, close, quit };
    struct Case {
        const char* name;
        Step step;
    };
    using namespace std::chrono_literals;
    // Longer than any one step of a real drawing on a loaded machine (a page's PNG encoding).
    const QRVNSupport::Duration limit = 1s;
    for (const Case c : {Case{"Opened", Step::openAnother}, Case{"Closed", Step::close}, Case{"Quit", Step::quit}}) {
        SCOPED_TRACE(c.name);
        const auto url = openNamedShow(c.name);
        // The first page's set-up (fonts) lies behind, so what follows moves in small steps.
        model->addSong(song("Warm-up"));
        drawn();
        const auto leftBefore = QRVNSupport::leftToEnd();
        // The worker keeps taking steps for 5 × 1 s / 2 = 2.5 s, two and a half times the limit. A
        // wait that measured total time would give up; one that measures silence goes on.
        QRVNTestSupport::HeldWorker held("qrvn.live.slides", limit, QRVNTestSupport::HeldWorker::Advancing{5 * limit / 2});
        std::optional<std::optional<MediaItem>> answer;
        model->addSong(song("Hymn"), [&](std::optional<MediaItem> item) { answer = std::move(item); });
        ASSERT_TRUE(held.waitUntilHeld());
        switch (c.step) {
        case Step::openAnother:
            openNamedShow(std::string(c.name) + " next", "Next night");
            break;
        case Step::close:
            ASSERT_TRUE(model->close());
            time.runUntilIdle();
            break;
        case Step::quit:
            ASSERT_TRUE(quitPrepared(*model, time));
            break;
        }
        ASSERT_TRUE(answer && *answer) << "the drawing was given up while it still moved";
        EXPECT_TRUE(savedShow(url).media((*answer)->id));
        if (c.step == Step::openAnother) {
            EXPECT_FALSE(show().media((*answer)->id));
        }
        EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore);
    }
}

// Slides asked for before Show Mode or a close still count, although new slide edits are refused
// once Show Mode is on.
TEST_F(AppModelSlidesTest, ShowModeAndClosingStoreSlidesStillBeingDrawn) {
    struct Case {
        const char* name;
        bool closes; // else Show Mode goes on
    };
    for (const Case c : {Case{"Show Mode", false}, Case{"close", true}}) {
        SCOPED_TRACE(c.name);
        const auto url = openNamedShow();
        model->addSong(song("Hymn", "[Verse 1]\nOne\n[Verse 2]\nTwo\n"));
        drawn();
        const auto id = lastItem().id;
        // No drawn() follows, so the step below begins with this edit still on its way.
        model->updateSlides(id, [](std::vector<MadeSlide>& slides) { slides.back().notes = "cue the band"; });
        if (c.closes) {
            ASSERT_TRUE(model->close());
            // The close waits for the drawing off the main thread, then saves it.
            time.runUntilIdle();
            EXPECT_FALSE(model->currentShow());
            const auto* stored = savedShow(url).media(id);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->deck->made->back().notes, "cue the band");
        } else {
            model->setLocked(true);
            EXPECT_TRUE(model->isLocked()) << "Show Mode went on at once";
            // Locking returns without waiting for the drawing, so the note is looked for only
            // after the drawing has landed.
            drawn();
            EXPECT_EQ(show().media(id)->deck->made->back().notes, "cue the band") << "the slides landed in Show Mode";
            // Returns to editing and closes the show, so that the next pass, which opens one with
            // the same default arguments, doesn't start with this one still open.
            model->setLocked(false);
            ASSERT_TRUE(model->close());
            time.runUntilIdle();
        }
    }
}

} // namespace
} // namespace AppModelTesting
