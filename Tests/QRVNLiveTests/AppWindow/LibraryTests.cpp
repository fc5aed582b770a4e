// The library pane the application installs: card menus, help, rename, preview and posters.

#include "AppWindow/AppWindowFixture.hpp"
#include "MediaFixtures.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/MediaPreview.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Present/LyricsSheet.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"

#include <QHelpEvent>
#include <QListView>
#include <QToolTip>

#include <fstream>

namespace {

using namespace AppWindowTesting;
using QRVNLive::Library::LibraryPanel;
using QRVNLive::Library::MediaLibraryPreview;
using QRVNLiveEngineTests::MediaFixtures;
using QRVNLiveEngineTests::waitFor;

// Reaches the library pane the way an operator does: through a card's menu, its painted area, its
// rename field and its tool tips. The lookups start again from the shown pane at each call, so a
// test can repeat them after the library has been refilled instead of holding on to an older
// widget.
class LibraryPaneTest : public AppWindowTest {
protected:
    LibraryPanel& panel() {
        auto* found = shown<LibraryPanel>();
        EXPECT_TRUE(found);
        return *found;
    }
    // Builds the card's menu afresh and searches it for an entry with exactly this text. The
    // caller's pointer owns the menu and must keep it until the entry has been triggered; a second
    // call with the same pointer replaces the earlier menu. A missing entry fails the test and
    // gives null.
    QAction* menuEntry(const UUID& item, const QString& text, std::unique_ptr<QMenu>& menu) {
        menu = panel().cardMenuFor(item);
        for (auto* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    // Finds the card by the item's name, since that is what the row's data holds. Two items with
    // the same name would both give the first row, so a test must give its items different names.
    // The item must be in the open show.
    QRect cardRect(const UUID& item) {
        auto& list = panel().list();
        for (int row = 0; row < list.model()->rowCount(); ++row) {
            const auto index = list.model()->index(row, 0);
            if (index.data().toString() == QString::fromStdString(model->currentShow()->media(item)->name)) {
                // Scrolling comes first because visualRect answers for the current scroll
                // position: a row out of sight would give a place outside the viewport, where no
                // help can be asked for.
                list.scrollTo(index);
                // The lowest 8 pixels of the row are left out, so a row 80 high gives a rectangle
                // 72 high, and its centre lies in the middle of that part and not of the row.
                return list.visualRect(index).adjusted(0, 0, 0, -8);
            }
        }
        ADD_FAILURE() << "no card";
        return {};
    }
    // The card's rename field, when it is up.
    QLineEdit* renameField() {
        // Hidden fields are passed over, so a rename that is over gives null even if its field has
        // not been deleted yet.
        for (auto* field : panel().list().viewport()->findChildren<QLineEdit*>()) {
            if (field->isVisible()) {
                return field;
            }
        }
        return nullptr;
    }
    // Asks for help without waiting for the pointer to rest: the event goes straight to the
    // viewport and is handled before sendEvent returns, so the tip can be read on the next line.
    // An empty answer means that no tip is up.
    QString helpAt(QPoint at) {
        auto* viewport = panel().list().viewport();
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    // A real video in the show's package, listed in the library.
    UUID addVideo(const std::filesystem::path& source, const std::string& name) {
        // The file goes into the Video folder of the package's media before the item is added, so
        // the library never lists a film whose file is still to come.
        const auto file = model->currentPackage()->mediaFolder() / ("Video/" + source.filename().string());
        std::filesystem::create_directories(file.parent_path());
        // Without overwriting, adding the same source twice to one package would throw. The second
        // copy replaces the first, and both items then name one file.
        std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
        MediaItem item = itemOf(UUID::random(), MediaKind::video, name, 2);
        // The name is relative to the media folder and must match the path copied to above.
        item.fileName = "Video/" + source.filename().string();
        EXPECT_TRUE(model->edit(ShowEdit::addMedia(item)));
        QApplication::processEvents();
        return item.id;
    }
};

TEST_F(LibraryPaneTest, EditLyricsOnASongCardOpensItsLyricsSheet) {
    auto song = QRVNLiveModel::Song::parsing("Title: Amazing & Grace\n\n[Verse]\nOne line", QRVNLiveModel::LyricLook::overBackground, 2);
    std::optional<QRVNLiveModel::MediaItem> item;
    // The stored item arrives through the callback, so it is looked at only after drawn().
    model->addSong(song, [&](std::optional<QRVNLiveModel::MediaItem> stored) { item = std::move(stored); });
    drawn();
    ASSERT_TRUE(item);
    QApplication::processEvents();
    std::unique_ptr<QMenu> menu;
    QAction* entry = menuEntry(item->id, "Edit lyrics", menu);
    ASSERT_TRUE(entry);
    entry->trigger();
    ASSERT_TRUE(model->sheet());
    EXPECT_EQ(model->sheet()->id(), QRVNLive::Sheet::lyrics(item->id).id());
}

// Return in "Lines per slide" saves at once: when that save failed, the field kept the typed 12
// while 8 was what the sheet held, until focus left it.
TEST_F(LibraryPaneTest, AFailedSaveFromReturnShowsTheLinesPerSlideTheSheetHolds) {
    auto song = QRVNLiveModel::Song::parsing("[Verse]\nOne line\nTwo lines", QRVNLiveModel::LyricLook::overBackground, 2);
    std::optional<QRVNLiveModel::MediaItem> item;
    model->addSong(song, [&](std::optional<QRVNLiveModel::MediaItem> stored) { item = std::move(stored); });
    drawn();
    ASSERT_TRUE(item);
    QApplication::processEvents();
    std::unique_ptr<QMenu> menu;
    QAction* entry = menuEntry(item->id, "Edit lyrics", menu);
    ASSERT_TRUE(entry);
    entry->trigger();
    QApplication::processEvents();
    auto* sheet = shown<QRVNLive::LyricsSheet>();
    ASSERT_TRUE(sheet);
    // The song's pages won't be written: the show's Media folder is a link to somewhere else. (A
    // disk that refuses the pages keeps the new words and draws them later: no failure.)
    const auto media = model->currentPackage()->mediaFolder();
    // The folder is moved aside and a link takes its old name. The link's target is relative, so
    // it is resolved beside the link and leads to the moved folder: the path still exists, but is
    // no longer a folder of its own.
    std::filesystem::rename(media, media.parent_path() / "Elsewhere");
    std::filesystem::create_directory_symlink("Elsewhere", media);

    auto* lines = sheet->linesField();
    lines->setFocus();
    ASSERT_TRUE(lines->hasFocus());
    // With the old number selected, the typed digits replace it; otherwise they would be added to
    // it.
    lines->selectAll();
    QTest::keyClicks(lines, "12");
    QTest::keyClick(lines, Qt::Key_Return);
    drawn();
    QApplication::processEvents();
    // Comparing the pointers shows that this is the same sheet, not one opened anew.
    ASSERT_EQ(shown<QRVNLive::LyricsSheet>(), sheet) << "a failed save keeps the sheet open";
    EXPECT_TRUE(sheet->problem().startsWith("Couldn't redraw the song: ")) << sheet->problem().toStdString();
    // The value the sheet holds and the text the field shows are checked apart, because they are
    // what could differ after a failed save.
    EXPECT_EQ(sheet->inputs().linesPerSlide, 8);
    EXPECT_TRUE(lines->hasFocus());
    EXPECT_EQ(lines->text().toStdString(), "8");
}

TEST_F(LibraryPaneTest, TheCardsPaintedButtonsAndPosterSayWhatTheyAre) {
    // A file that is no video: its poster can't be made.
    const UUID missing = addVideo(MediaFixtures::shared().garbage(), "Broken film");
    const UUID good = addVideo(MediaFixtures::shared().tone(), "Tone film");
    const QRect card = cardRect(good);
    ASSERT_FALSE(card.isEmpty());
    // The buttons are painted, not widgets, so their centres are worked out from the card's edges:
    // 8 of margin, 32 for a button, 10 between the two and 16 to a button's middle. On a card from
    // 0 to 400 that gives 334 for the preview, 376 for the plus and 44 for the poster.
    const QPoint search(card.right() - 8 - 32 - 10 - 16, card.center().y());
    const QPoint plus(card.right() - 8 - 16, card.center().y());
    const QPoint thumb(card.left() + 8 + 36, card.center().y());
    EXPECT_EQ(helpAt(search), "Preview media and details");
    EXPECT_EQ(helpAt(plus), "Add a cue after the selected moment and its linked cues");
    panel().list().viewport()->repaint();
    picturesRead(); // where the films lead is looked up on the model's worker
    ASSERT_TRUE(waitFor([&] {
        panel().list().viewport()->repaint();
        return helpAt(thumb) == "Video poster frame";
    }));
    // A poster that can't be made says so.
    const QRect broken = cardRect(missing);
    // The result of the wait is not checked here: the expectation after it asks once more and, if
    // it fails, prints the tip that was really shown.
    waitFor([&] {
        panel().list().viewport()->repaint();
        return helpAt(QPoint(broken.left() + 40, broken.center().y())) ==
               "The video preview could not load. Open Preview for details.";
    });
    EXPECT_EQ(helpAt(QPoint(broken.left() + 40, broken.center().y())),
              "The video preview could not load. Open Preview for details.");
}

TEST_F(LibraryPaneTest, EscapeCancelsACardRenameAndARefreshKeepsTheField) {
    const UUID id = addVideo(MediaFixtures::shared().tone(), "Walk-in film");
    std::unique_ptr<QMenu> menu;
    QAction* rename = menuEntry(id, "Rename", menu);
    ASSERT_TRUE(rename);
    rename->trigger();
    QApplication::processEvents();
    auto* field = renameField();
    ASSERT_TRUE(field) << model->isRenaming(id) << " " << panel().list().viewport()->findChildren<QWidget*>().size();
    EXPECT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, "Walk-in lo");

    // Another change of the show refills the library: the field stays with what was typed.
    Cue renamed = stored(message.id);
    renamed.name = "Elsewhere";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(renamed)));
    QApplication::processEvents();
    // The refill may have put up another field, so it is looked up again before use.
    field = renameField();
    ASSERT_TRUE(field) << model->isRenaming(id) << " " << panel().list().viewport()->findChildren<QLineEdit*>().size() << " "
                       << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "Walk-in lo");
    EXPECT_TRUE(model->isRenaming(id));
    // Nothing is selected or clicked first: the two letters complete "Walk-in loop" only if the
    // refill also kept the cursor at the end of the text.
    QTest::keyClicks(field, "op");
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(model->currentShow()->media(id)->name, "Walk-in loop");

    // Escape: the old name stays (and the panic still goes out).
    menuEntry(id, "Rename", menu)->trigger();
    QApplication::processEvents();
    field = renameField();
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, "Thrown away");
    // Emptied here so that the panic found at the end can only come from the Escape below.
    engine().performed.clear();
    // Through the window, as a key from the keyboard reaches the focus.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model->renaming());
    EXPECT_EQ(model->currentShow()->media(id)->name, "Walk-in loop");
    ASSERT_FALSE(engine().performed.empty());
    EXPECT_EQ(engine().performed.back(), EngineCommand::panic());
}

TEST_F(LibraryPaneTest, PreviewSoundOutlivesEditsAndTheThumbnailButtonFollowsThePlayer) {
    const UUID id = addVideo(MediaFixtures::shared().tone(), "Tone film");
    panel().openPreview(id);
    ASSERT_TRUE(panel().openPreviewWidget());
    auto* preview = panel().openPreviewWidget()->findChild<MediaLibraryPreview*>();
    ASSERT_TRUE(preview);
    // Finds a button by object name or by its present text. The text changes with the player's
    // state and a rebuild may replace the buttons, so each check searches again. isHidden asks
    // about the button's own state, not whether its parents are on screen.
    const auto button = [&](const QString& name) -> QRVNLive::CapsButton* {
        for (auto* candidate : preview->findChildren<QRVNLive::CapsButton*>()) {
            if ((candidate->objectName() == name || candidate->text() == name) && !candidate->isHidden()) {
                return candidate;
            }
        }
        return nullptr;
    };
    picturesRead(); // where the film leads is looked up on the model's worker
    // An error ends the wait too, so a film that can't be loaded fails at the next line and not
    // after the whole waiting time.
    ASSERT_TRUE(waitFor([&] { return preview->player().isReady() || preview->player().error(); }));
    ASSERT_FALSE(preview->player().error());
    QApplication::processEvents();
    ASSERT_TRUE(button("usePlayhead"));
    EXPECT_TRUE(button("usePlayhead")->isEnabled()) << "ready after the last rebuild";

    QTest::mouseClick(button("Listen on Headphones"), Qt::LeftButton);
    ASSERT_TRUE(preview->player().soundEnabled());
    EXPECT_EQ(button("Mute preview")->icon(), QRVNLive::Icon::Kind::mute);
    QTest::mouseClick(button("Play preview"), Qt::LeftButton);
    ASSERT_TRUE(preview->player().isPlaying());
    EXPECT_EQ(button("Pause preview")->icon(), QRVNLive::Icon::Kind::pause);

    // An edit, an undo, Show Mode and the thumbnail save rebuild the preview: sound stays on.
    const std::function<void()> rebuilds[] = {
        [&] {
            Cue cue = stored(message.id);
            cue.name = "Elsewhere";
            model->edit(ShowEdit::updateCue(cue));
        },
        [&] { model->undo(); },
        [&] { model->setLocked(true); },
        [&] { model->setLocked(false); },
        [&] { preview->usePlayheadAsThumbnail(); },
    };
    // The order matters: the undo takes back the rename before it, Show Mode is left before the
    // thumbnail is saved, and the save comes last so that its note can be read after the loop.
    for (const auto& rebuild : rebuilds) {
        rebuild();
        QApplication::processEvents();
        EXPECT_TRUE(preview->player().soundEnabled());
    }
    EXPECT_TRUE(preview->note().startsWith("Thumbnail saved at "));

    // Another Headphones device mutes it.
    Show changed = *model->currentShow();
    // The change is made in a copy of the show, and its audio part alone goes into the edit.
    changed.audio.headphonesDeviceID = "Headphones";
    ASSERT_TRUE(model->edit(ShowEdit::setAudio(changed.audio)));
    QApplication::processEvents();
    EXPECT_FALSE(preview->player().soundEnabled());
    EXPECT_EQ(button("Listen on Headphones")->icon(), QRVNLive::Icon::Kind::headphones);
}

} // namespace
