// The inspector pane the application installs: the slides and image editors.

#include "AppWindow/AppWindowFixture.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Inspector/CountdownLookEditor.hpp"
#include "QRVNLive/Inspector/StreamTrackFoot.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "Views/CaptureForReview.hpp"

#include <QImage>

namespace {

using namespace AppWindowTesting;

// Writes real picture files into the package before each test and finds the inspector's widgets by
// what they show. The finders return null when nothing visible matches, so the tests use the same
// calls to prove that a control is there and that it has gone.
class InspectorPaneTest : public AppWindowTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the model, its package and the media ids used
        // below come from it.
        AppWindowTest::SetUp();
        // The deck's twelve pages and the logo are real pictures in the package.
        const auto media = model->currentPackage()->mediaFolder();
        // QImage::save does not create folders, so without this the page pictures could not be
        // written.
        std::filesystem::create_directories(media / "Decks");
        for (int page = 0; page < 12; ++page) {
            QImage picture(320, 180, QImage::Format_RGB32);
            // Hues lie 30 degrees apart, so each page has its own colour: page 0 is hue 0 (red),
            // page 4 is hue 120 (green), and page 11 is hue 330, still inside the range fromHsv
            // accepts. Tests tell pages apart by a single pixel because of this.
            picture.fill(QColor::fromHsv(page * 30, 200, 200));
            // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with
            // half its pictures.
            ASSERT_TRUE(picture.save(QString::fromStdString((media / ("Decks/page-" + std::to_string(page) + ".png")).string())));
        }
        QImage logo(200, 200, QImage::Format_RGB32);
        logo.fill(Qt::darkCyan);
        ASSERT_TRUE(logo.save(QString::fromStdString((media / "logo.png").string())));
        // Works on a copy and hands it back as an edit. The file is already on disk by then, so
        // the new name points at a picture that exists.
        MediaItem item = *model->currentShow()->media(imageID);
        item.fileName = "logo.png";
        ASSERT_TRUE(model->edit(ShowEdit::updateMedia(item)));
        QApplication::processEvents();
    }
    // Returns the first match in findChildren order, or null. The search covers the whole window,
    // not just the inspector, so a text or name looked for here has to be unique among the visible
    // widgets. Hidden widgets are passed over, which includes those inside a hidden parent.
    template <class W> W* inInspector(const std::function<bool(W*)>& matches) const {
        for (auto* widget : window->findChildren<W*>()) {
            if (widget->isVisible() && matches(widget)) {
                return widget;
            }
        }
        return nullptr;
    }
    QRVNLive::CapsButton* button(const QString& text) const {
        return inInspector<QRVNLive::CapsButton>([&](auto* b) { return b->text() == text; });
    }
    QWidget* thumbnail() const {
        return inInspector<QWidget>([](QWidget* w) { return w->objectName() == "thumbnail"; });
    }
    // Lets the model's picture worker finish and the inspector take what it read.
    void picturesLanded() {
        picturesRead();
        QApplication::processEvents();
    }
    QRVNLive::Field* field(const QString& label) const {
        // Matches the accessible name of the field's content, not a drawn caption.
        return inInspector<QRVNLive::Field>([&](auto* f) { return f->content()->accessibleName() == label; });
    }
};

// The live slide wins only when this very cue is live and its slide is known. The third case has
// another cue live on slide 5, and the fourth has this cue live with no slide; both fall back to
// start slide 2.
TEST_F(InspectorPaneTest, EditSlidesOpensOnTheLiveSlideWhileTheCueIsOnScreenElseOnItsStartSlide) {
    Cue opensLater = stored(slides.id);
    // Start slide 2 differs from the live slides 7 and 5 and from 0, so a wrong source shows up as
    // a wrong page.
    opensLater.kind = CueKind::slides(SlidesCue(deckID, 2, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(opensLater)));
    select(slides);
    ASSERT_TRUE(button("Edit slides"));
    const struct {
        std::optional<UUID> liveCue;
        std::optional<int> liveSlide;
        std::size_t opensOn;
    } cases[] = {{slides.id, 7, 7}, {std::nullopt, std::nullopt, 2}, {video.id, 5, 2}, {slides.id, std::nullopt, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opensOn);
        // Starts from the engine's current state to keep its other values. Both live values are
        // overwritten on every pass, so nothing carries over from the case before.
        EngineState state = engine().engineState;
        state.activeDeckCueID = c.liveCue;
        state.activeSlide = c.liveSlide;
        engine().publish(state);
        QApplication::processEvents();
        // The button is looked up afresh on each pass, in case the published state made the
        // inspector rebuild it.
        QTest::mouseClick(button("Edit slides"), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(editors->isVisible(deckID));
        const auto& made = *model->currentShow()->media(deckID)->deck->made;
        // Guards the unchecked index below: the first case reads made[7], so the deck needs at
        // least eight pages.
        ASSERT_GT(made.size(), c.opensOn);
        EXPECT_EQ(model->slideEditorSelection().at(deckID), made[c.opensOn].id);
        // Closing the editor makes the visibility check in the next pass prove that the click
        // opened it.
        editors->close(deckID);
    }
}

TEST_F(InspectorPaneTest, TheStartSlidesThumbnailFollowsTheStartSlide) {
    select(slides);
    picturesLanded();
    auto* frame = thumbnail();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->height(), 110);
    const QImage first = frame->grab().toImage();
    Cue later = stored(slides.id);
    // Slides count from zero, so 4 is the fifth page, green where page 0 is red.
    later.kind = CueKind::slides(SlidesCue(deckID, 4, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(later)));
    QApplication::processEvents();
    picturesLanded();
    // Looked up again instead of reusing frame, since the edit may have replaced the widget.
    ASSERT_TRUE(thumbnail());
    const QImage fifth = thumbnail()->grab().toImage();
    // Row 55 is the middle of the 110-pixel height. The middle column is worked out for each
    // image, so the two widths need not agree.
    EXPECT_NE(first.pixel(first.width() / 2, 55), fifth.pixel(fifth.width() / 2, 55));
    // Past the deck's pages: no thumbnail.
    later.kind = CueKind::slides(SlidesCue(deckID, 40, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(later)));
    QApplication::processEvents();
    EXPECT_FALSE(thumbnail());
    // Back to a page that exists, so the captured window shows the editor in its ordinary state.
    later.kind = CueKind::slides(SlidesCue(deckID, 4, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(later)));
    QApplication::processEvents();
    QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()), "app-window-slides-editor");
}

TEST_F(InspectorPaneTest, ASongsLyricsLookIsChosenInTheEditorAndExplained) {
    auto song = QRVNLiveModel::Song::parsing("Title: Hymn & Praise\n\n[Verse]\nOne line\nTwo lines", QRVNLiveModel::LyricLook::overBackground, 2);
    std::optional<QRVNLiveModel::MediaItem> item;
    // The stored item arrives through a callback. The optional stays empty if the callback has not
    // run or brought nothing, and the assertion after drawn() catches both.
    model->addSong(song, [&](std::optional<QRVNLiveModel::MediaItem> stored) { item = std::move(stored); });
    drawn();
    ASSERT_TRUE(item);
    Cue sung = stored(slides.id);
    sung.kind = CueKind::slides(SlidesCue(item->id, 0, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(sung)));
    select(slides);
    ASSERT_TRUE(field("Lyrics look"));
    ASSERT_TRUE(field("Song"));
    auto* picker = inInspector<QRVNLive::SettingsPicker>([](auto* p) { return p->accessibleName() == "Lyrics look"; });
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->face(), "Over background");
    const auto note = [&](const QString& text) {
        return inInspector<QRVNLive::MoodLabel>([&](auto* l) { return l->text() == text; });
    };
    ASSERT_TRUE(note("The background shows through this look."));
    EXPECT_EQ(note("The background shows through this look.")->role(), QRVNLive::MoodLabel::Role::muted);
    // Counted after the set-up edits, so only the choice of a look can raise it.
    const auto steps = undoSteps();
    const Cue before = stored(slides.id);

    // The menu's actions are read and triggered directly, so no popup has to open and wait for
    // input.
    QMenu& menu = picker->refill();
    QStringList titles;
    for (auto* action : menu.actions()) {
        titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"Over background", "Lower third", "On black"}));
    // Index 2 is "On black" by the title order checked just above; a change to that order has to
    // be made here too.
    menu.actions().at(2)->trigger();
    drawn();
    QApplication::processEvents();
    EXPECT_EQ(model->currentShow()->media(item->id)->song->look, QRVNLiveModel::LyricLook::onBlack);
    EXPECT_EQ(stored(slides.id), before) << "the look is the song's, not the cue's";
    EXPECT_GT(undoSteps(), steps);
    auto* warning = note("On black covers the background.");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->role(), QRVNLive::MoodLabel::Role::warn);

    // A deck without a song has no look.
    select(video);
    select(slides);
    // The cue stays selected while its deck changes, so the editor has to swap its fields without
    // a new selection.
    sung.kind = CueKind::slides(SlidesCue(deckID, 0, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(sung)));
    QApplication::processEvents();
    EXPECT_FALSE(field("Lyrics look"));
    EXPECT_FALSE(field("Song"));
    EXPECT_TRUE(field("Slides"));
}

// The frame begins as a 196 by 110 black placeholder, which is 16:9 at that height (110 × 16 / 9 ≈
// 195.6). Once the square 200 by 200 logo is read, it becomes 110 by 110.
TEST_F(InspectorPaneTest, TheImageEditorShowsTheImagesThumbnail) {
    select(image);
    auto* frame = thumbnail();
    ASSERT_TRUE(frame) << "a place for the picture while the worker reads it";
    EXPECT_EQ(frame->size(), QSize(196, 110));
    EXPECT_EQ(QColor(frame->grab().toImage().pixel(20, 55)), QColor(Qt::black));
    picturesLanded();
    // The same widget is resized in place, which also keeps the frame pointer valid for the checks
    // below.
    ASSERT_EQ(thumbnail(), frame);
    EXPECT_EQ(frame->size(), QSize(110, 110));
    const QImage shown = frame->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(55, 55)), QColor(Qt::darkCyan));
    EXPECT_NE(QColor(shown.pixel(0, 55)), QColor(Qt::darkCyan)) << "a border inside its edge";
    // The old file is removed and the new name was never written, so neither name leads to a
    // picture.
    std::filesystem::remove(model->currentPackage()->mediaFolder() / "logo.png");
    MediaItem moved = *model->currentShow()->media(imageID);
    moved.fileName = "gone.png";
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(moved)));
    QApplication::processEvents();
    picturesLanded(); // looked for on the worker
    EXPECT_FALSE(thumbnail());
}

TEST_F(InspectorPaneTest, PlaylistRowsFollowALibraryRenameAndANewlyKnownLength) {
    MediaItem unknown = *model->currentShow()->media(shortSoundID);
    unknown.duration = std::nullopt;
    // The length is cleared before the playlist is selected, so its rows are first built without
    // one.
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(unknown)));
    select(playlist);
    const auto label = [&](const QString& text) {
        return inInspector<QRVNLive::MoodLabel>([&](auto* l) { return l->text() == text; });
    };
    // Song names are lines cut with "…", each row's length a label.
    const auto name = [&](const QString& text) {
        return inInspector<QRVNLive::TextLine>([&](auto* l) { return l->text() == text; });
    };
    ASSERT_TRUE(name("Walk-in music"));
    ASSERT_TRUE(name("Chime"));
    EXPECT_FALSE(label("0:45"));
    // The ampersand has to come back as typed, and the old name has to leave the row.
    model->renameMedia(longSoundID, "Doors & music");
    QApplication::processEvents();
    EXPECT_TRUE(name("Doors & music"));
    EXPECT_FALSE(name("Walk-in music"));
    // 45 seconds reads as "0:45". Reusing the earlier copy does not undo the rename, which was
    // made to a different media item.
    unknown.duration = 45;
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(unknown)));
    QApplication::processEvents();
    EXPECT_TRUE(label("0:45"));
}

TEST_F(InspectorPaneTest, ARefusedSongLinkIsSaidInTheEditorsNoteLine) {
    // The lambda is called on the spot to build the changed cue within the assertion.
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue song = stored(spotifyList.id);
        song.kind = CueKind::spotifyTrack(
            QRVNLiveModel::StreamTrackCue("spotify:track:6rqhFgbbKwnb9MLmUQDhG6", "Yellow", "Coldplay", 0, 0, std::nullopt, 0, 80));
        return song;
    }())));
    select(spotifyList);
    auto* link = lineShowing("spotify:track:6rqhFgbbKwnb9MLmUQDhG6");
    ASSERT_TRUE(link);
    typeInto(link, "https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M");
    QTest::keyClick(link, Qt::Key_Return);
    QApplication::processEvents();
    // findChild ignores visibility, so the label lookup at the end separately proves that the note
    // can be seen.
    auto* foot = window->findChild<QRVNLive::StreamTrackFoot*>();
    ASSERT_TRUE(foot);
    EXPECT_EQ(foot->note(), "Paste a Spotify song link, rather than an album or playlist.");
    EXPECT_TRUE(inInspector<QRVNLive::MoodLabel>(
        [](auto* l) { return l->text() == "Paste a Spotify song link, rather than an album or playlist."; }));
}

TEST_F(InspectorPaneTest, BuiltInSwatchesStandOnEachBackdropsStillColour) {
    using QRVNLiveModel::BuiltInBackdrop;
    const struct {
        BuiltInBackdrop backdrop;
        QRgb still;
    } cases[] = {{BuiltInBackdrop::drift, 0x0E1230}, {BuiltInBackdrop::ember, 0x2A0E08}, {BuiltInBackdrop::mono, 0x16171A},
                 {BuiltInBackdrop::dawn, 0x281629},  {BuiltInBackdrop::forest, 0x061D16}, {BuiltInBackdrop::ocean, 0x051B2B}};
    select(timer);
    auto* look = window->findChild<QRVNLive::CountdownLookEditor*>();
    ASSERT_TRUE(look);
    // Seven other swatches come before the six backdrops, 7 + 6 = 13. This is an assertion that
    // stops the test, because the loop indexes the list without a check.
    ASSERT_EQ(look->swatches().size(), 13U);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(QRVNLiveModel::name(c.backdrop)));
        EXPECT_EQ(QRVNLiveModel::stillColor(c.backdrop), std::int64_t(c.still));
        // The backdrop's enum value gives its place after the first seven, so the enum order and
        // the swatch order have to match; the order of the table above does not matter.
        auto* swatch = look->swatches()[7 + std::size_t(c.backdrop)];
        // Drawn alone on black, just inside the border, where the gradient starts from the still colour.
        QImage face(swatch->size(), QImage::Format_ARGB32_Premultiplied);
        face.fill(Qt::black);
        // DrawChildren alone leaves out the widget's window background, so whatever the swatch
        // does not paint stays black.
        swatch->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor shown = face.pixelColor(2, 2);
        // fromRgb ignores the alpha byte, which is zero in these constants, and gives an opaque
        // colour.
        const QColor still = QColor::fromRgb(c.still);
        // Each channel may be off by 3, because the gradient has already moved a little at pixel
        // (2, 2). For 0x0E1230 the red is 14, so 11 to 17 passes.
        EXPECT_LE(std::abs(shown.red() - still.red()), 3);
        EXPECT_LE(std::abs(shown.green() - still.green()), 3);
        EXPECT_LE(std::abs(shown.blue() - still.blue()), 3);
    }
}

} // namespace
