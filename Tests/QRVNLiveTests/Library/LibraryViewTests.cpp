// The app model's library operations on virtual time, and the library's widgets offscreen.

#include "AppModelFixture.hpp"
#include "Library/IdlePlayer.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"
#include "Views/PaintedText.hpp"

#include "QRVNLive/App/LibraryWiring.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Inspector/LibraryTrimStrip.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/BuiltInBackgroundCard.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/MediaPreview.hpp"
#include "QRVNLive/Library/MediaStrip.hpp"
#include "QRVNLive/Library/MusicEntry.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Library/NDISourcesView.hpp"
#include "QRVNLive/RunOfShow/RunOfShowActions.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>
#include <set>

using namespace AppModelTesting;
using namespace QRVNLive::Library;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

namespace {

// Peaks of a swelling tone, answered at once.
class ToneWaveforms final : public QRVNLive::WaveformReading {
public:
    // Each level is 0.2 plus a swell that grows along the file, so it stays between 0.2 and 0.9.
    // With 500 peaks, index 0 gives 0.2 and index 36 gives about 0.2 + 0.7 × 1 × 0.072 = 0.25. A
    // negative count is treated as zero and answers an empty list.
    void peaks(std::filesystem::path, int count, std::function<void(std::optional<std::vector<float>>)> done) override {
        std::vector<float> levels(std::size_t(std::max(count, 0)));
        for (std::size_t i = 0; i < levels.size(); ++i) {
            levels[i] = float(0.2 + 0.7 * std::abs(std::sin(double(i) / 23.0)) * (double(i) / double(levels.size())));
        }
        // The read is counted before the callback runs, so a test can tell one read kept in the
        // model from a file read again for each view.
        ++reads;
        done(levels);
    }
    int reads = 0;
};

class LibraryTest : public AppModelTest {
protected:
    // The fixture keeps its own pointer to the reader it hands over, so a test can look at the
    // read count afterwards.
    void configure(QRVNLive::AppModelServices& services) override { services.waveforms = waveforms; }
    std::shared_ptr<ToneWaveforms> waveforms = std::make_shared<ToneWaveforms>();

    // The item goes in through a model edit, so a show must be open, and the edit is part of the
    // undo history. The returned value is a copy that does not follow later edits. No clip.wav is
    // written here, so previews of these items find their file missing.
    MediaItem addItem(MediaKind kind, std::string name, std::optional<double> duration = std::nullopt) {
        MediaItem item;
        item.id = UUID::random();
        item.kind = kind;
        item.name = std::move(name);
        item.fileName = "clip.wav";
        item.duration = duration;
        EXPECT_TRUE(model->edit(ShowEdit::addMedia(item)));
        return item;
    }
    std::shared_ptr<LibraryServices> services = makeStandInLibraryServices();
    Audition audition;
};

// The caller owns the result. It is meant to be passed straight to drop, which deletes it.
QMimeData* urls(const QList<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}

// Sends a drag and a drop of `data` at the panel's centre; true when the drop was accepted.
bool drop(QWidget& panel, QMimeData* data) {
    const QPointF at(panel.width() / 2.0, panel.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &enter);
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &dropped);
    // The two events only point at the data, so it is deleted after both were delivered. Each call
    // therefore needs data of its own.
    delete data;
    return dropped.isAccepted();
}

// Whether a window stands in the middle of the screen's free area.
bool centredOnScreen(const QWidget& window) {
    // The tolerance of two pixels, horizontal and vertical added, leaves room for rounding when a
    // window or a screen area has an even size.
    const QPoint off = window.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    return off.manhattanLength() <= 2;
}

} // namespace

// The first playlist in a show is named for walk-in music and later ones plainly. The name depends
// on what the show holds at that moment.
TEST_F(LibraryTest, PlaylistNamesFollowWhetherTheShowHoldsOne) {
    openNamedShow();
    // An empty list of songs still makes a cue, with shuffle and repeat on and a five-second
    // crossfade.
    model->addPlaylist({});
    ASSERT_EQ(model->playlistCues().size(), 1u);
    EXPECT_EQ(model->playlistCues()[0].name, "Walk-in music");
    const auto first = model->playlistCues()[0];
    const auto* payload = first.kind.get<CueKind::Case::playlist>();
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->shuffle && payload->repeats);
    EXPECT_EQ(payload->crossfade, 5);
    model->addPlaylist({});
    EXPECT_EQ(model->playlistCues()[1].name, "Playlist");
    // Deleting both playlists brings the first name back on the next add, which a running count of
    // playlists made so far would not do.
    for (const auto& cue : model->playlistCues()) {
        ASSERT_TRUE(model->edit(ShowEdit::deleteCue(cue.id)));
    }
    model->addPlaylist({});
    EXPECT_EQ(model->playlistCues()[0].name, "Walk-in music");
    EXPECT_EQ(model->center(), QRVNLive::CenterView::cues);
    EXPECT_TRUE(model->showInspector());
}

TEST_F(LibraryTest, AddingASongTwiceRecordsNoSecondUndoStep) {
    openNamedShow();
    const auto song = addItem(MediaKind::audio, "Intro", 200);
    model->addPlaylist({});
    const auto playlist = model->playlistCues()[0].id;
    model->addSong(song.id, playlist);
    // The number of undo steps is taken after the first add, so it stands for a playlist that
    // already holds the song. Equal counts later mean that no edit was recorded.
    const auto steps = model->history().undoStack().size();
    model->addSong(song.id, playlist);
    EXPECT_EQ(model->history().undoStack().size(), steps);
    EXPECT_EQ(model->playlistCues()[0].kind.get<CueKind::Case::playlist>()->mediaIDs, std::vector<UUID>{song.id});
    // A playlist id that is not in the show is ignored in the same way and leaves no undo step.
    model->addSong(song.id, UUID::random());
    EXPECT_EQ(model->history().undoStack().size(), steps);
}

// The limit is strict: 60 seconds is out and 60.5 is in. A sound of unknown length counts as a
// song, so it is not lost from the list while its duration is missing.
TEST_F(LibraryTest, LibrarySongsAreSoundsLongerThanAMinute) {
    openNamedShow();
    const auto unknown = addItem(MediaKind::audio, "Unknown");
    addItem(MediaKind::audio, "Sixty", 60);
    const auto longer = addItem(MediaKind::audio, "Longer", 60.5);
    addItem(MediaKind::video, "Film", 300);
    // This item passes on kind and on its 300 seconds, so its NDI source is the one thing that can
    // keep it out of the songs.
    auto ndi = addItem(MediaKind::audio, "Desk", 300);
    ndi.ndiSource = QRVNLiveModel::NDISourceReference("Desk", std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(ndi)));
    // The comparison covers the order too: songs come in the order in which they were added to the
    // library.
    EXPECT_EQ(model->librarySongs(), (std::vector<UUID>{unknown.id, longer.id}));
}

TEST_F(LibraryTest, AppleMusicCueChoosesNoSongAndIsSkippedInShowMode) {
    openNamedShow();
    model->addAppleMusicCue();
    // The new cue is selected by the call itself, so the test can find it through the selection.
    ASSERT_TRUE(model->selectedCueID());
    const auto* cue = model->currentShow()->cue(*model->selectedCueID());
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->name, "Apple Music song");
    const auto* song = cue->kind.get<CueKind::Case::musicTrack>();
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->title, "Choose a song");
    EXPECT_EQ(song->level, 70);
    EXPECT_EQ(model->status(), "Added Apple Music song");
    model->setLocked(true);
    // Both calls must leave the show as it was. In Show Mode they neither add a cue nor report
    // through a return value, so the unchanged show is the evidence.
    const auto before = model->currentShow();
    model->addAppleMusicCue();
    model->addPlaylist({});
    EXPECT_EQ(model->currentShow(), before);
}

TEST_F(LibraryTest, RenameKeepsAPosterTimeChangedMeanwhile) {
    openNamedShow();
    auto item = addItem(MediaKind::video, "Opener");
    // The rename callback holds the item's id and not the item, so finishing it changes the name
    // on whatever the show holds then.
    model->beginRename(item.id, item.name, [this, id = item.id](const std::string& name) { model->renameMedia(id, name); });
    // The poster time changes between the start and the end of the rename. Writing back the item
    // as it was at the start would lose the 4 seconds.
    item.posterSeconds = 4;
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(item)));
    model->setRenameText("Walk-in film");
    model->finishRename();
    const auto* renamed = model->currentShow()->media(item.id);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->name, "Walk-in film");
    EXPECT_EQ(renamed->posterSeconds, 4);
}

// A drop is taken or refused as a whole, before any import is asked for. The recording operation
// stands where the importer would be, so the test sees just the request.
TEST_F(LibraryTest, DropsImportLocalFilesOnlyOutsideShowModeAndImports) {
    openNamedShow();
    std::vector<std::vector<std::filesystem::path>> imported;
    LibraryOperations operations;
    operations.importFiles = [&](std::vector<std::filesystem::path> files) { imported.push_back(std::move(files)); };
    LibraryPanel panel(*model, services, audition, operations);
    panel.resize(300, 600);
    const auto file = QUrl::fromLocalFile(QString::fromStdString((folder / "clip.wav").string()));
    EXPECT_FALSE(drop(panel, urls({QUrl(QStringLiteral("http://example.invalid/clip.wav"))})));
    // One web address among local files refuses the whole drop; the local file is not imported on
    // its own.
    EXPECT_FALSE(drop(panel, urls({file, QUrl(QStringLiteral("https://example.invalid/a.png"))})));
    model->setLocked(true);
    EXPECT_FALSE(drop(panel, urls({file})));
    // A refused drag must not leave the panel marked as a drop target either.
    EXPECT_FALSE(panel.isDropTargeted());
    model->setLocked(false);
    EXPECT_TRUE(drop(panel, urls({file})));
    // A single request after four drops shows that the three refused ones did not reach the
    // operation.
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0], std::vector<std::filesystem::path>{folder / "clip.wav"});
    // The cue count still equals that of the package on disk, so dropping on the library makes no
    // cue.
    EXPECT_TRUE(model->currentShow()->allCues().size() == savedShow(folder / "Gala.quorvane").allCues().size());
}

TEST_F(LibraryTest, PanelListsCardsAsPlainTextAndMenusDoubleAmpersands) {
    openNamedShow();
    addItem(MediaKind::image, "<b>Bold</b> & logo");
    const auto sound = addItem(MediaKind::audio, "Walk-in", 200);
    LibraryPanel panel(*model, services, audition, {});
    panel.resize(300, 700);
    ASSERT_EQ(panel.list().model()->rowCount(), 2);
    // The list's own text stays raw because it is drawn as plain text, while the tooltip is
    // escaped: Qt reads a tooltip that looks like markup as rich text and would show a bold word
    // in place of the name.
    EXPECT_EQ(panel.list().model()->index(0, 0).data().toString(), QStringLiteral("<b>Bold</b> & logo"));
    EXPECT_EQ(panel.list().model()->index(0, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; logo"));
    // mimeData gives its result to the caller, hence the unique_ptr. The dragged text carries the
    // item's id and not its name, so duplicate names cannot be confused on the drop.
    const auto data = std::unique_ptr<QMimeData>(panel.list().model()->mimeData({panel.list().model()->index(1, 0)}));
    EXPECT_EQ(data->text(), dragPayload(sound.id));
    // Choosing a tab filters the same list, so row 0 now is the image and the sound has no row.
    panel.choose(Tab::images);
    EXPECT_EQ(panel.list().model()->rowCount(), 1);
    // Show Mode takes away dragging and cuts the card's menu down to the one entry that changes
    // nothing in the show.
    model->setLocked(true);
    EXPECT_FALSE(panel.list().model()->flags(panel.list().model()->index(0, 0)) & Qt::ItemIsDragEnabled);
    const auto menu = panel.cardMenuFor(sound.id);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Preview and details"));
}

// Card names stay whole where the card has room, taking a second line where one won't hold them,
// and are cut only at their end, never in the middle ("SUM…ECK").
TEST_F(LibraryTest, CardNamesAreWholeWhereTheyFitAndCutAtTheEndOtherwise) {
    openNamedShow();
    addItem(MediaKind::audio, "Summer soundcheck", 90);
    const std::string longest = "Keynote walk-on music for the opening of the summer conference";
    addItem(MediaKind::audio, longest, 90);
    LibraryPanel panel(*model, services, audition, {});
    panel.resize(400, 700);
    panel.show();
    QRVNLive::Testing::letLayoutsSettle();
    QListView& list = panel.list();
    // The height is asked for anew on each call, because it changes with the panel's width.
    const auto cardHeight = [&list](int row) { return list.visualRect(list.model()->index(row, 0)).height(); };
    // Names are checked as they are painted, after upper-casing, wrapping and cutting, since the
    // list's data would hold the full name in any case.
    const QStringList drawn = QRVNLive::Testing::paintedTexts(*list.viewport());
    EXPECT_TRUE(drawn.contains(QStringLiteral("SUMMER SOUNDCHECK"))) << drawn.join(" | ").toStdString();
    EXPECT_EQ(cardHeight(0), 58 + 8) << "a name on one line keeps the card's height";
    const auto longName = std::find_if(drawn.begin(), drawn.end(), [](const QString& text) { return text.startsWith("KEYNOTE"); });
    ASSERT_NE(longName, drawn.end()) << drawn.join(" | ").toStdString();
    // The search relies on paint order: the second line of a name is painted right after its
    // first.
    ASSERT_NE(longName + 1, drawn.end());
    // Whole words on the first line, the rest on a second line cut at its end.
    const QString upper = QString::fromStdString(longest).toUpper();
    // The added space proves that the break falls between words. A first line that stopped inside
    // a word would be followed by a letter in the full name.
    EXPECT_TRUE(upper.startsWith(*longName + QLatin1Char(' '))) << longName->toStdString();
    const QString second = *(longName + 1);
    // 0x2026 is the ellipsis. It may stand only at the end of the second line, and the next check
    // removes it with chopped(1) before comparing.
    EXPECT_TRUE(second.endsWith(QChar(0x2026))) << second.toStdString();
    // The second line must go on exactly where the first one stopped; the + 1 skips the space at
    // which the line was broken.
    EXPECT_TRUE(upper.mid(longName->size() + 1).startsWith(second.chopped(1))) << second.toStdString();
    EXPECT_GT(cardHeight(1), cardHeight(0));
    // The list is as tall as its cards together, so both are in view without the list scrolling
    // inside itself.
    EXPECT_EQ(list.height(), cardHeight(0) + cardHeight(1));

    // Narrower, the shorter name takes two lines too, and the list grows to show both cards.
    panel.resize(300, 700);
    QRVNLive::Testing::letLayoutsSettle();
    const QStringList narrow = QRVNLive::Testing::paintedTexts(*list.viewport());
    EXPECT_TRUE(narrow.contains(QStringLiteral("SUMMER"))) << narrow.join(" | ").toStdString();
    EXPECT_GT(cardHeight(0), 58 + 8);
    EXPECT_EQ(list.height(), cardHeight(0) + cardHeight(1));
}

// The preview is tied to the item's id. When an edit removes that item, the open preview has to
// empty itself and let its player go.
TEST_F(LibraryTest, RemovingTheItemEmptiesItsOpenPreviewAndStopsThePlayer) {
    openNamedShow();
    const auto item = addItem(MediaKind::audio, "Bed", 90);
    MediaLibraryPreview preview(*model, *services, audition, item.id, {});
    EXPECT_FALSE(preview.isEmpty());
    picturesRead(); // the file is looked for on the model's worker
    // The missing file is the player's error and not an empty preview, because the item itself is
    // still in the show.
    EXPECT_EQ(preview.player().error(), std::optional<std::string>("The media file is missing. Relink it before previewing."));
    EXPECT_EQ(audition.count(), 1u);
    // The edit alone has to do the work: the test calls nothing on the preview between this line
    // and the checks.
    ASSERT_TRUE(model->edit(ShowEdit::removeMedia(item.id)));
    EXPECT_TRUE(preview.isEmpty());
    EXPECT_EQ(preview.player().error(), std::nullopt) << "stopped: nothing loaded";
}

// A picture's preview holds its place with a progress mark while the model's worker reads it (no
// warning that it is unavailable), and shows the still once it landed.
TEST_F(LibraryTest, APicturesPreviewWaitsForTheWorkerWithoutAWarning) {
    const auto url = openNamedShow();
    // A real picture is written into the package's media folder, so the model's worker has a file
    // to decode.
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(Qt::red);
    std::filesystem::create_directories(url / "Media");
    ASSERT_TRUE(picture.save(QString::fromStdString((url / "Media" / "still.png").string())));
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::image;
    item.name = "Still";
    item.fileName = "still.png";
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(item)));
    MediaLibraryPreview::Operations operations;
    operations.thumbnail = [this](const std::string& file) { return model->thumbnail(file); };
    MediaLibraryPreview preview(*model, *services, audition, item.id, operations);
    // Counts the labels that carry a picture, after pending layout work is done. Each call asks
    // the widgets again, because the preview may have rebuilt them since the last one.
    const auto stills = [&] {
        QRVNLive::Testing::letLayoutsSettle();
        // Widgets discarded with deleteLater stay children until their deferred deletion is
        // delivered, and findChildren would still find them and their pictures.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int shown = 0;
        for (auto* label : preview.findChildren<QLabel*>()) {
            shown += !label->pixmap().isNull();
        }
        return shown;
    };
    const auto warned = [&] {
        return QRVNLive::Testing::paintedTexts(preview).join(" ").contains("The preview is unavailable");
    };

    EXPECT_EQ(stills(), 0);
    // The progress mark is found by its object name. It must be there before the worker has read
    // the file and gone afterwards, whether the read gave a picture or not.
    EXPECT_NE(preview.findChild<QWidget*>(QStringLiteral("pendingStill")), nullptr);
    EXPECT_FALSE(warned());
    picturesRead();
    EXPECT_EQ(stills(), 1);
    EXPECT_EQ(preview.findChild<QWidget*>(QStringLiteral("pendingStill")), nullptr);
    EXPECT_FALSE(warned());

    // A missing file is only looked for on the worker (the disk may hang): the warning once it
    // has, and nothing read.
    item.fileName = "gone.png";
    // The same item now names a file that does not exist. The old still has to disappear with the
    // edit, before the worker has answered, so that it is not taken for the new file's picture.
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(item)));
    EXPECT_EQ(stills(), 0);
    picturesRead();
    EXPECT_EQ(stills(), 0);
    EXPECT_EQ(preview.findChild<QWidget*>(QStringLiteral("pendingStill")), nullptr);
    EXPECT_TRUE(warned());
}

TEST_F(LibraryTest, BackgroundCardIsOffInShowModeWithAnEmptyMenu) {
    openNamedShow();
    std::vector<std::pair<QRVNLiveModel::BuiltInBackdrop, bool>> added;
    // The card reports its choice through this callback, and the flag tells whether a timer was
    // asked for along with the backdrop.
    BuiltInBackgroundCard card(*model, *services, QRVNLiveModel::BuiltInBackdrop::ocean,
                               [&](QRVNLiveModel::BuiltInBackdrop backdrop, bool timer) { added.emplace_back(backdrop, timer); });
    auto menu = card.contextMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    // The third entry is the one that passes true for the timer, which the check on the recorded
    // pair confirms.
    menu->actions()[2]->trigger();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].second);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::cues);
    // In Show Mode the menu is empty and the card's own buttons are off, so neither way can add a
    // backdrop. The card existed before the lock, so it has to follow the change.
    model->setLocked(true);
    EXPECT_TRUE(card.contextMenu()->actions().isEmpty());
    for (auto* button : card.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->isEnabled());
    }
}

TEST_F(LibraryTest, LiveControlsShowOnlyWithARunAndStayActiveInShowMode) {
    openNamedShow();
    QRVNLiveModel::Cue cue;
    cue.id = UUID::random();
    cue.name = "Bed";
    // The fields follow the cue in this order: file name, length of 120 seconds, In at 0, no Out
    // point, then the two fades of 2 and 3 seconds.
    TrimInput input{cue, "bed.wav", 120, 0, std::nullopt, 2, 3};
    std::optional<double> storedIn;
    MediaStrip strip(*model, *services, audition, input, [&](double in) { storedIn = in; }, [](std::optional<double>) {});
    // The live controls are not merely hidden without a run; the widget does not exist.
    EXPECT_EQ(strip.findChild<QWidget*>(QStringLiteral("liveControls")), nullptr);
    QRVNLiveModel::RunningCue first;
    first.id = UUID::random();
    first.cueID = cue.id;
    first.elapsed = 12;
    // The second run plays the same cue under an id of its own, so the test can tell which of the
    // two the buttons act on.
    auto second = first;
    second.id = UUID::random();
    QRVNLiveModel::EngineState state;
    state.running = {first, second};
    // The show is locked before the run appears, so the controls are created in Show Mode and
    // still have to be enabled: they steer playback and do not edit the show.
    model->setLocked(true);
    engine().publish(state);
    auto* live = strip.findChild<QWidget*>(QStringLiteral("liveControls"));
    ASSERT_NE(live, nullptr);
    auto buttons = live->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 4);
    for (auto* button : buttons) {
        EXPECT_TRUE(button->isEnabled());
    }
    buttons[2]->click();
    ASSERT_FALSE(engine().performed.empty());
    // The run stands at 12 seconds and this button goes back 5, so the engine is told to seek to
    // 7. The command names the first run, although two runs of the cue are going.
    EXPECT_EQ(engine().performed.back(), EngineCommand::seek(first.id, 7));
}

// The captures are for a person to look at. What the test itself checks is that the views can be
// drawn with markup in a name, an enormous duration and a long trim, and that the waveform is read
// once.
TEST_F(LibraryTest, ViewsRenderForReview) {
    openNamedShow();
    const auto walkIn = addItem(MediaKind::audio, "Walk-in music", 75.4);
    addItem(MediaKind::image, "Sponsor & <b>logo</b>");
    // The value is finite but far beyond every integer type, so a view that converted a duration
    // without a range check would fail here.
    auto huge = addItem(MediaKind::video, "Keynote film", 1e300);
    (void)huge;
    LibraryPanel panel(*model, services, audition, {}, [] {});
    QRVNLive::Testing::captureForReview(panel, QSizeF(320, 900), QStringLiteral("library-panel"));
    LibraryPanel loops(*model, services, audition, {}, {}, true);
    QRVNLive::Testing::captureForReview(loops, QSizeF(320, 900), QStringLiteral("library-loops"));
    QRVNLiveModel::Cue cue;
    cue.id = UUID::random();
    cue.kind = CueKind::audio(QRVNLiveModel::AudioCue(UUID::random(), 10, 80, 5, 8, 1, false, QRVNLiveModel::AudioBus::house, std::nullopt));
    std::ofstream(model->currentPackage()->mediaFolder() / "bed.wav") << "RIFF"; // a missing file has no waveform
    MediaStrip strip(*model, *services, audition, TrimInput{cue, "bed.wav", 120, 10, 80, 5, 8}, [](double) {}, [](std::optional<double>) {});
    QRVNLive::Testing::captureForReview(strip, QSizeF(640, 470), QStringLiteral("library-trim-strip"),
                                        [this] { picturesRead(); });
    EXPECT_EQ(waveforms->reads, 1) << "one read of the file, kept in the app model";
    // The peaks are kept under the file's name, 500 for the whole file, so views of the same file
    // can share them.
    EXPECT_EQ(model->waveforms().at("bed.wav").size(), 500u);
    MediaLibraryPreview preview(*model, *services, audition, walkIn.id, {});
    QRVNLive::Testing::captureForReview(preview, QSizeF(490, 640), QStringLiteral("library-preview"),
                                        [this] { picturesRead(); });
}

namespace {

// Stand-in services whose NDI scans wait until the test answers them.
class HeldScans final : public LibraryServices {
public:
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return makeStandInPreviewPlayer(); }
    TrimRules trimRules() const override { return standardTrimRules(); }
    double posterPosition(double seconds, double) const override { return seconds; }
    // The answer comes before the call returns, so a caller must be able to take its callback
    // while it is still inside the request.
    void details(const std::filesystem::path&, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        done(std::nullopt, "unreadable");
    }
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<SoundOutput> soundOutputs() const override { return {}; }
    std::string outputName(const std::optional<std::string>&) const override { return "System output (default)"; }
    // The callback is kept in the order of asking. Until answer is called the view stays in its
    // scanning state, which lets a test look at it there.
    void scanNDI(double waitSeconds, std::function<void(NDIScan)> done) override {
        waits.push_back(waitSeconds);
        pending.push_back(std::move(done));
    }
    // Being installed and being open are two separate sets, so a test can describe an app that is
    // installed but closed.
    bool isInstalled(QRVNLiveModel::StreamApp app) const override { return installed.contains(app); }
    bool isRunning(QRVNLiveModel::StreamApp app) const override { return running.contains(app); }
    // The empty answer means that there was no error. The list of opened apps shows whether a view
    // asked at all.
    void open(QRVNLiveModel::StreamApp app, std::function<void(std::optional<std::string>)> done) override {
        opened.push_back(app);
        done(std::nullopt);
    }
    // Checks stay in the list after they are answered, so a test calls them by index and the size
    // counts how many were asked for.
    void checkMusic(QRVNLiveModel::StreamApp, std::function<void(MusicCheck)> done) override { checks.push_back(std::move(done)); }
    // The callback is copied into the list and stays there. The returned token is just something
    // to hold: dropping it does not take the callback out of the list.
    std::shared_ptr<void> watchMusicPresence(std::function<void()> changed) override {
        presence.push_back(changed);
        return std::make_shared<int>(0);
    }
    // Tells the watchers that something changed without saying what. Each has to look at the
    // installed and running sets again, so a test alters those first.
    void launchOrQuit() {
        for (auto& changed : presence) {
            changed();
        }
    }
    std::set<QRVNLiveModel::StreamApp> installed;
    std::set<QRVNLiveModel::StreamApp> running;
    std::vector<QRVNLiveModel::StreamApp> opened;
    std::vector<std::function<void(MusicCheck)>> checks;
    std::vector<std::function<void()>> presence;
    // Answers the oldest scan. The callback is moved out and erased before it is called, since it
    // may start another scan and add to the list. The events processed at the end deliver work
    // that the view queued for later.
    void answer(NDIScan scan) {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(scan));
        QCoreApplication::processEvents();
    }
    std::vector<double> waits;
    std::vector<std::function<void(NDIScan)>> pending;
};

} // namespace

// One view goes through a success, a failure and an empty result in turn. The rows and the message
// are separate: a failure changes the message and leaves the rows.
TEST_F(LibraryTest, NDIScanShowsItsCountKeepsRowsOnFailureAndNeverOverlaps) {
    openNamedShow();
    HeldScans scans;
    NDISourcesView view(*model, scans);
    EXPECT_EQ(view.message(), NDISourcesView::startMessage);
    view.show();
    // Showing the view starts the scan by itself; the test has not called scan yet.
    ASSERT_EQ(scans.pending.size(), 1u) << "a fresh view scans when shown";
    EXPECT_EQ(scans.waits[0], 2.0);
    EXPECT_TRUE(view.isScanning());
    view.scan();
    EXPECT_EQ(scans.pending.size(), 1u) << "a second scan never overlaps the first";
    scans.answer({{{"Stage camera", "192.0.2.7:5961"}}, std::nullopt});
    EXPECT_FALSE(view.isScanning());
    EXPECT_EQ(view.message(), QStringLiteral("1 sources available."));
    ASSERT_EQ(view.sources().size(), 1u);

    view.scan();
    // The scan carries no sources and a reason. Without the reason the same empty list means that
    // the scan worked and found nothing, which the last scan below covers.
    scans.answer({{}, std::string("The NDI runtime is not installed. Local show playback is still available.")});
    EXPECT_EQ(view.message(), QStringLiteral("The NDI runtime is not installed. Local show playback is still available."));
    EXPECT_EQ(view.sources().size(), 1u) << "a refused finder keeps the earlier rows";
    auto* refresh = view.findChild<QAbstractButton*>();
    ASSERT_NE(refresh, nullptr);
    // Refreshing has to be possible again after a failure, or the view could not recover from one.
    EXPECT_TRUE(refresh->isEnabled());

    view.scan();
    scans.answer({{}, std::nullopt});
    EXPECT_EQ(view.message(), QStringLiteral("No sources found. Check the sender, local network and firewall."));
}

TEST_F(LibraryTest, ClosingTheBrowserMidScanDropsTheAnswer) {
    openNamedShow();
    HeldScans scans;
    {
        // The inner block destroys the view while its scan is still waiting, but the callback
        // lives on in the scans object, as it would with a real finder that answers late.
        NDISourcesView view(*model, scans);
        view.show();
    }
    scans.answer({{{"Late camera", ""}}, std::nullopt});
    // There is no state left to check. The test passes when the late answer runs without touching
    // the destroyed view.
    SUCCEED();
}

TEST_F(LibraryTest, AddCueMakesALibraryItemAndAVideoCueForTheSource) {
    openNamedShow();
    HeldScans scans;
    NDISourcesView view(*model, scans);
    view.show();
    // The name contains markup and an ampersand and has to reach the library unchanged. The
    // address is empty.
    scans.answer({{{"Lectern & <b>cam</b>", ""}}, std::nullopt});
    QAbstractButton* add = nullptr;
    for (auto* button : view.findChildren<QAbstractButton*>()) {
        // The button may show its words or carry them only as its accessible name, so either one
        // identifies it.
        if (button->accessibleName() == QStringLiteral("Add cue") || button->text() == QStringLiteral("Add cue")) {
            add = button;
        }
    }
    ASSERT_NE(add, nullptr);
    add->click();
    // The click has made a library item and a cue together. The cue has to refer to that very
    // item, which the check on mediaID below ties up.
    const auto& library = model->currentShow()->library;
    const MediaItem* found = nullptr;
    for (const auto& item : library) {
        if (item.ndiSource) {
            found = &item;
        }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Lectern & <b>cam</b>");
    EXPECT_EQ(found->fileName, "ndi");
    EXPECT_EQ(found->bin, std::optional<std::string>("NDI sources"));
    // An empty address is stored as no address at all, so the source is known by its name alone.
    EXPECT_EQ(found->ndiSource->url, std::nullopt);
    const auto* cue = model->currentShow()->cue(*model->selectedCueID());
    ASSERT_NE(cue, nullptr);
    const auto* video = cue->kind.get<CueKind::Case::video>();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->mediaID, found->id);
    EXPECT_DOUBLE_EQ(video->fadeIn, 0.3);
    model->setLocked(true);
    // A second view is made while the show is locked. It still scans when shown, so looking for
    // sources works in Show Mode; only adding a cue from them is off.
    NDISourcesView locked(*model, scans);
    locked.show();
    scans.answer({{{"Desk", ""}}, std::nullopt});
    for (auto* button : locked.findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Add cue")) {
            EXPECT_FALSE(button->isEnabled());
        }
    }
}

TEST_F(LibraryTest, TheNDIWindowIsBroughtForwardWhileVisibleAndReplacedAfterClosing) {
    openNamedShow();
    HeldScans scans;
    QWidget* first = openNDISourcesWindow(*model, scans);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("NDI sources — Quorvane"));
    EXPECT_TRUE(centredOnScreen(*first));
    // Opening again while the window is visible returns the same window, and the unchanged number
    // of scans shows that its view was neither rebuilt nor asked to scan again.
    EXPECT_EQ(openNDISourcesWindow(*model, scans), first);
    EXPECT_EQ(scans.pending.size(), 1u);
    QRVNLive::Testing::captureForReview(*first, QSizeF(680, 480), QStringLiteral("library-ndi-sources"));
    first->close();
    QWidget* second = openNDISourcesWindow(*model, scans);
    // The old pointer is only compared from here on and not followed, since a closed window may be
    // deleted.
    EXPECT_NE(second, first);
    EXPECT_EQ(model->ndiSourcesWindow(), second);
    // Both windows have started scans, and the first one's answer comes after it was closed.
    // Answering them all shows that the closed browser does not mind.
    while (!scans.pending.empty()) {
        scans.answer({{{"Camera", ""}}, std::nullopt});
    }
    delete second;
}

TEST(MusicRowText, FollowsItsPrecedence) {
    using O = std::optional<QString>;
    // The result of a check comes first, even for an app that is neither open nor installed by the
    // two flags after it. Without a result, open is looked at before installed.
    EXPECT_EQ(musicRowText(O("Connected · Intro"), false, false), QStringLiteral("Connected · Intro"));
    EXPECT_EQ(musicRowText(std::nullopt, true, true), QStringLiteral("Open — ready to check"));
    EXPECT_EQ(musicRowText(std::nullopt, false, true), QStringLiteral("Not open"));
    EXPECT_EQ(musicRowText(std::nullopt, false, false), QStringLiteral("Not installed"));
    // A connection without a selected song and one whose song has an empty title read differently.
    // An error text replaces everything else, as the last line shows.
    EXPECT_EQ(checkText({std::nullopt, true, {}}), QStringLiteral("Connected — no song selected"));
    EXPECT_EQ(checkText({std::nullopt, false, "Walk-in"}), QStringLiteral("Connected · Walk-in"));
    EXPECT_EQ(checkText({std::nullopt, false, ""}), QStringLiteral("Connected · No song selected"));
    EXPECT_EQ(checkText({std::string("Spotify isn't running"), false, {}}), QStringLiteral("Spotify isn't running"));
}

TEST_F(LibraryTest, ConnectionChecksHoldEveryCheckButtonAndPresenceOverridesOnlyOnChange) {
    // This local object hides the fixture's services of the same name, so the view in this test
    // works on the held ones.
    HeldScans services;
    using QRVNLiveModel::StreamApp;
    services.installed = {StreamApp::spotify};
    services.running = {StreamApp::spotify};
    MusicConnectionsView view(services, {StreamApp::spotify, StreamApp::music});
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Open — ready to check"));
    EXPECT_EQ(view.rowText(StreamApp::music), QStringLiteral("Not installed"));
    // The check stays unanswered while the buttons are examined. Even the other app's check button
    // has to be off, because one check at a time is allowed; the Open buttons are left out of that
    // rule.
    view.check(StreamApp::spotify);
    ASSERT_EQ(services.checks.size(), 1u);
    std::vector<QString> titles;
    for (auto* button : view.findChildren<QAbstractButton*>()) {
        titles.push_back(button->text());
        if (button->text() != QStringLiteral("Open")) {
            EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
        }
    }
    EXPECT_NE(std::find(titles.begin(), titles.end(), QStringLiteral("Checking…")), titles.end());
    // The song title holds markup on purpose and has to come out as the same characters in the
    // row.
    services.checks[0]({std::nullopt, false, "House <b>mix</b>"});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.checking(), std::nullopt);
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Connected · House <b>mix</b>"));
    // The sets have not changed, so this signal concerns some other app. If each signal reset the
    // row, the result of the check would vanish for no reason.
    services.launchOrQuit(); // something else launched: the check result stays
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Connected · House <b>mix</b>"));
    // Now Spotify has left the running set while it stays installed, so the row drops the check
    // result and reads as not open.
    services.running.clear();
    services.launchOrQuit();
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Not open"));
    view.open(StreamApp::music);
    EXPECT_TRUE(services.opened.empty()) << "not installed: nothing is started";
    view.open(StreamApp::spotify);
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Opened — sign in there, then check the connection"));
}

TEST_F(LibraryTest, SpotifyWindowKeepsARefusalAndItsLinkAndIsOffInShowMode) {
    openNamedShow();
    HeldScans services;
    std::vector<std::string> links;
    SpotifyEntryView::Operations operations;
    // The refusal has two parts: false keeps the window open, and the status the operation sets on
    // the model is the text that the window shows as its error.
    operations.addStream = [&](const std::string& link) {
        links.push_back(link);
        model->setStatus("That isn't a Spotify song, album, or playlist link");
        return false;
    };
    QWidget* window = showSpotifyEntryWindow(*model, services, operations);
    EXPECT_EQ(window->size(), QSize(520, 440));
    EXPECT_TRUE(centredOnScreen(*window));
    auto* view = window->findChild<SpotifyEntryView*>();
    ASSERT_NE(view, nullptr);
    auto* field = view->findChild<QRVNLive::HouseTextField*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Return in the empty field reaches the operation with a blank link. The window leaves the
    // decision about what is a valid link to the operation.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(links.size(), 1u) << "Return in a blank field still asks, and is refused";
    EXPECT_EQ(view->error(), QStringLiteral("That isn't a Spotify song, album, or playlist link"));
    QTest::keyClicks(field, "https://example.invalid/x");
    EXPECT_TRUE(view->error().has_value()) << "typing keeps the refusal";
    // Asking for the window again must bring back the same one with the typed link in it, not a
    // fresh one that has lost the text.
    EXPECT_EQ(showSpotifyEntryWindow(*model, services, operations), window);
    EXPECT_EQ(view->link(), QStringLiteral("https://example.invalid/x"));
    for (auto* button : view->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Capture current song")) {
            EXPECT_FALSE(button->isEnabled()) << "Spotify is not running";
        }
    }
    // The set is changed first and the signal sent second, because the view reads the set when the
    // signal arrives.
    services.running = {QRVNLiveModel::StreamApp::spotify};
    services.launchOrQuit();
    for (auto* button : view->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Capture current song")) {
            EXPECT_TRUE(button->isEnabled());
        }
    }
    QRVNLive::Testing::captureForReview(*window, QSizeF(520, 440), QStringLiteral("library-spotify-entry"));
    model->setLocked(true);
    // Here the whole view is disabled, which takes in its children whatever their own setting.
    // Leaving Show Mode turns it on again before the window is closed.
    EXPECT_FALSE(view->isEnabled()) << "Show Mode turns every control off, Close too";
    model->setLocked(false);
    window->close();
    // After closing, a new window is made, so the link and the refusal of the last one do not
    // carry over.
    QWidget* fresh = showSpotifyEntryWindow(*model, services, operations);
    EXPECT_NE(fresh, window);
    delete fresh;
}

TEST_F(LibraryTest, AnAcceptedLinkClosesTheWindowAndShowsTheInspector) {
    openNamedShow();
    HeldScans services;
    // The inspector is closed beforehand, so finding it open at the end is the effect of the
    // accepted link and not its earlier state.
    model->setShowInspector(false);
    SpotifyEntryView::Operations operations;
    operations.addStream = [](const std::string&) { return true; };
    QWidget* window = showSpotifyEntryWindow(*model, services, operations);
    auto* view = window->findChild<SpotifyEntryView*>();
    view->findChild<QRVNLive::HouseTextField*>()->setText(QStringLiteral(" spotify:track:4uLU6hMCjMI75M1A2tKUQC\n"));
    view->addLink();
    // The window is closed but can still be asked, because deletion on closing waits for the event
    // loop. The test deletes it itself below.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(model->showInspector());
    delete window;
}

TEST_F(LibraryTest, AShowFileWithAHugeDurationOpensAndReadsDashes) {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Huge");
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::audio;
    item.name = "Endless";
    item.fileName = "endless.wav";
    item.duration = 1e300;
    // The library is put straight into the show and written to a package, so the duration has to
    // survive saving and reading and does not come in through a model edit.
    show.library = QRVNSupport::SharedList<MediaItem>(std::vector<MediaItem>{item});
    const auto url = folder / "Huge.quorvane";
    ShowPackage::create(url, show);
    model->openShow(url);
    const auto* read = model->currentShow()->media(item.id);
    ASSERT_NE(read, nullptr);
    // A duration beyond what can be shown reads as dashes, while the value itself stays in the
    // item.
    EXPECT_EQ(detail(*read), QStringLiteral("Audio · --:--"));
    LibraryPanel panel(*model, services, audition, {});
    MediaLibraryPreview preview(*model, *services, audition, item.id, {});
    QRVNLiveModel::Cue cue;
    cue.id = UUID::random();
    // The huge length goes in as the file's duration with no Out point, so positions on the strip
    // are worked out from 1e300. These views pass by being built and drawn.
    MediaStrip strip(*model, *services, audition, TrimInput{cue, read->fileName, *read->duration, 0, std::nullopt, 0, 0},
                     [](double) {}, [](std::optional<double>) {});
    strip.resize(600, 400);
    QRVNLive::Testing::captureForReview(strip, QSizeF(600, 420), QStringLiteral("library-trim-huge"));
}

TEST_F(LibraryTest, DraggingTheInHandleStoresItOnlyAtTheEndAndNeverInShowMode) {
    openNamedShow();
    QRVNLiveModel::Cue cue;
    cue.id = UUID::random();
    std::vector<double> stored;
    auto player = makeStandInPreviewPlayer();
    TrimWaveform strip(*model, *player, standardTrimRules());
    // Only the In callback records anything; a change of Out would go unnoticed here, and the test
    // does not make one.
    strip.setCallbacks([&](double in) { stored.push_back(in); }, [](std::optional<double>) {});
    // The file is 10 seconds long with In at 2 and Out at 6, so In can go no higher than 5.9.
    strip.setInput(TrimInput{cue, "bed.wav", 10, 2, 6, 0, 0});
    strip.resize(144, 100);
    strip.show();
    const int y = 50;
    // The press takes hold of the In handle at 2 seconds. The second move goes beyond Out, so the
    // handle has to stop 0.1 before it: 6 − 0.1 = 5.9.
    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(42, y));
    QTest::mouseMove(&strip, QPoint(80, y));
    QTest::mouseMove(&strip, QPoint(120, y));
    EXPECT_TRUE(stored.empty()) << "nothing is stored while the handle moves";
    // While the mouse is down, the position lives in the strip's marks. Releasing stores it once
    // and clears it, so one drag makes one edit and not one for each movement.
    EXPECT_NEAR(*strip.marks().draggingIn, 5.9, 1e-9);
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(120, y));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored[0], 5.9, 1e-9) << "In dragged past Out stays 0.1 s before it";
    EXPECT_FALSE(strip.marks().draggingIn.has_value());

    // The lock is set between two drags on the same strip, and the second drag has to leave the
    // stored list as it was.
    model->setLocked(true);
    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(42, y));
    QTest::mouseMove(&strip, QPoint(80, y));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(80, y));
    EXPECT_EQ(stored.size(), 1u) << "Show Mode: the handles do not move";
}

TEST_F(LibraryTest, ACardClickOpensItsPreviewAndThePlusAddsACue) {
    openNamedShow();
    const auto item = addItem(MediaKind::audio, "Walk-in", 200);
    std::vector<UUID> added;
    LibraryOperations operations;
    operations.addCue = [&](const MediaItem& chosen) { added.push_back(chosen.id); };
    LibraryPanel panel(*model, services, audition, operations);
    panel.resize(320, 700);
    panel.show();
    auto& list = panel.list();
    const QRect card = list.visualRect(list.model()->index(0, 0));
    // The plus is drawn by the card and is not a widget, so the click is aimed by position: 24
    // pixels in from the right edge and 29 down, the middle of the 58-pixel card.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(card.right() - 24, card.top() + 29));
    EXPECT_EQ(added, std::vector<UUID>{item.id});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(card.left() + 120, card.top() + 29));
    ASSERT_NE(panel.openPreviewWidget(), nullptr);
    auto* preview = panel.openPreviewWidget()->findChild<MediaLibraryPreview*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->isEmpty());
    panel.openPreviewWidget()->close();
    // The preview is deleted through a deferred delete event. Sending those events at once avoids
    // waiting for an event loop to get round to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel.openPreviewWidget(), nullptr) << "a closed preview goes with its player";
    model->setLocked(true);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(card.right() - 24, card.top() + 29));
    EXPECT_EQ(added.size(), 1u) << "Show Mode: the plus adds nothing";
}

namespace {

// A player that has loaded a ten-second file and stands at its end.
class PlayerAtTheEnd final : public QRVNLiveTests::IdlePlayer {
public:
    // Position and duration are equal, so the playhead stands after the last frame, where there is
    // no picture to take.
    double position() const override { return 10; }
    double duration() const override { return 10; }
};

class ServicesAtTheEnd final : public LibraryServices {
public:
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return std::make_unique<PlayerAtTheEnd>(); }
    TrimRules trimRules() const override { return standardTrimRules(); }
    double posterPosition(double seconds, double durationSeconds) const override {
        return standIn->posterPosition(seconds, durationSeconds);
    }
    void details(const std::filesystem::path& file, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        standIn->details(file, std::move(done));
    }
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<SoundOutput> soundOutputs() const override { return {}; }
    std::string outputName(const std::optional<std::string>&) const override { return "Headphones"; }
    void scanNDI(double, std::function<void(NDIScan)> done) override { done({}); }
    std::shared_ptr<LibraryServices> standIn = makeStandInLibraryServices();
};

} // namespace

TEST_F(LibraryTest, PlayheadAtTheEndStoresAPosterOneFrameEarlierAndAMissingFileSaysWhyDetailsAreMissing) {
    openNamedShow();
    const auto film = addItem(MediaKind::video, "Opener", 10);
    ServicesAtTheEnd atEnd;
    MediaLibraryPreview preview(*model, atEnd, audition, film.id, {});
    picturesRead(); // the file is looked for on the model's worker
    QCoreApplication::processEvents();
    // Only the beginning is compared, because the reason after the colon comes from the services.
    EXPECT_TRUE(preview.note().startsWith(QStringLiteral("File details unavailable: "))) << preview.note().toStdString();
    preview.usePlayheadAsThumbnail();
    const auto* stored = model->currentShow()->media(film.id);
    ASSERT_TRUE(stored->posterSeconds.has_value());
    // The poster is taken one frame of a thirtieth of a second before the end: 10 − 0.0333 is
    // about 9.967. The note rounds that to 0:10.
    EXPECT_NEAR(*stored->posterSeconds, 10 - 1.0 / 30, 1e-9);
    EXPECT_EQ(preview.note(), QStringLiteral("Thumbnail saved at 0:10."));
    model->setLocked(true);
    // The note must not announce a new thumbnail when the edit was refused, so the earlier text
    // stays.
    preview.usePlayheadAsThumbnail();
    EXPECT_EQ(preview.note(), QStringLiteral("Thumbnail saved at 0:10.")) << "a refused edit leaves the note";
}

namespace {

// A ready player that records its sound switches.
class SoundSwitches final : public QRVNLiveTests::IdlePlayer {
public:
    // Keeping the switch state matters as well as recording it: the transport asks soundEnabled,
    // and a player that always said off would give it nothing to mute.
    void setSound(bool enabled, const std::optional<std::string>& deviceUID, float volume) override {
        on = enabled;
        switches.push_back({enabled, deviceUID, volume});
    }
    bool soundEnabled() const override { return on; }

    struct Switch {
        bool enabled;
        std::optional<std::string> device;
        float volume;
    };
    bool on = false;
    std::vector<Switch> switches;
};

class TwoSinks final : public LibraryServices {
public:
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return makeStandInPreviewPlayer(); }
    TrimRules trimRules() const override { return standardTrimRules(); }
    double posterPosition(double seconds, double) const override { return seconds; }
    void details(const std::filesystem::path&, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        done(std::nullopt, "unreadable");
    }
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    // House is marked as the default output. With no device chosen for either use, both therefore
    // end up on House.
    std::vector<SoundOutput> soundOutputs() const override { return {{"House", "House", true}, {"Headphones", "Headphones", false}}; }
    // The name for an unchosen device says that it is the default, so a test can tell it from
    // House chosen by id.
    std::string outputName(const std::optional<std::string>& uid) const override { return uid ? *uid : "House (default)"; }
    void scanNDI(double, std::function<void(NDIScan)> done) override { done({}); }
};

} // namespace

TEST_F(LibraryTest, TransportWarnsWhenHeadphonesIsTheHouseOutputAndAChangedDeviceMutesThePreview) {
    openNamedShow();
    TwoSinks sinks;
    SoundSwitches player;
    PreviewTransport transport(player, *model, sinks, 0.8f);
    EXPECT_TRUE(transport.sharesHouse()) << "no Headphones chosen: the default output, which is House";
    EXPECT_EQ(transport.headphonesName(), QStringLiteral("House (default)"));

    // The copy is changed and submitted again further down, so the second edit keeps the
    // headphones device set here.
    auto audio = model->currentShow()->audio;
    audio.headphonesDeviceID = "Headphones";
    ASSERT_TRUE(model->edit(ShowEdit::setAudio(audio)));
    EXPECT_FALSE(transport.sharesHouse());
    EXPECT_EQ(transport.headphonesName(), QStringLiteral("Headphones"));

    // The button is kept as a pointer, because its caption changes once the sound is on.
    QAbstractButton* listen = nullptr;
    for (auto* button : transport.findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Listen on Headphones")) {
            listen = button;
        }
    }
    ASSERT_NE(listen, nullptr);
    listen->click();
    ASSERT_EQ(player.switches.size(), 1u);
    EXPECT_TRUE(player.switches[0].enabled);
    EXPECT_EQ(player.switches[0].device, std::optional<std::string>("Headphones"));
    // The volume is the one the transport was made with, and the device is the one in the show at
    // the time of the click.
    EXPECT_FLOAT_EQ(player.switches[0].volume, 0.8f);

    // This time the headphones device stays and the house output moves onto it. That too has to
    // mute the preview, since its sound would now be heard in the room.
    audio.houseDeviceID = "Headphones";
    ASSERT_TRUE(model->edit(ShowEdit::setAudio(audio)));
    EXPECT_TRUE(transport.sharesHouse()) << "one sink for both";
    ASSERT_EQ(player.switches.size(), 2u);
    EXPECT_FALSE(player.switches[1].enabled) << "a changed device mutes the preview";
    EXPECT_FALSE(player.on);

    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Renamed", "")));
    // The transport hears of each edit, but acts only on one that alters the audio outputs. Muting
    // on a new title would cut off the listener for nothing.
    EXPECT_EQ(player.switches.size(), 2u) << "other edits leave the sound alone";
}

TEST_F(LibraryTest, TheRunOfShowMusicEntriesReachTheirOperations) {
    int pickers = 0;
    model->setSpotifyPickerOpener([&] { ++pickers; });
    // The opener is installed, but no show is open, so the count has to stay at zero until the
    // call after openNamedShow.
    model->showSpotifyPicker();
    EXPECT_EQ(pickers, 0) << "no show: nothing opens";
    openNamedShow();
    const auto first = addItem(MediaKind::audio, "Walk-in", 240);
    addItem(MediaKind::audio, "Sting", 4);
    const auto second = addItem(MediaKind::audio, "Exit", 300);

    model->showSpotifyPicker();
    EXPECT_EQ(pickers, 1);

    model->addPlaylist(model->librarySongs());
    const auto playlists = model->playlistCues();
    ASSERT_EQ(playlists.size(), 1u);
    // The four-second sting is missing from the playlist because librarySongs leaves out short
    // sounds, and the two others keep their library order.
    EXPECT_EQ(playlists[0].kind.get<CueKind::Case::playlist>()->mediaIDs, (std::vector<UUID>{first.id, second.id}));

    model->addAppleMusicCue();
    model->addAppleMusicCue();
    const auto cues = model->currentShow()->allCues();
    std::vector<std::string> names;
    for (const auto* cue : cues) {
        names.push_back(cue->name);
    }
    // Finding the first of the two and looking at the next one shows that they are neighbours. A
    // cue always added at the end would also need the first to be last, so the selection decides
    // here.
    const auto at = std::find(names.begin(), names.end(), "Apple Music song");
    ASSERT_NE(at, names.end());
    EXPECT_EQ(*(at + 1), "Apple Music song") << "the second goes right after the first, which the first call selected";

    model->setLocked(true);
    model->showSpotifyPicker();
    EXPECT_EQ(pickers, 1) << "Show Mode: nothing opens";
}

TEST_F(LibraryTest, TheRunOfShowNDIEntryOpensTheSourceBrowser) {
    openNamedShow();
    auto scans = std::make_shared<HeldScans>();
    QRVNLive::RunOfShowView view(*model);
    auto actions = QRVNLive::RunOfShowActions::standard(*model);
    // The browser's entry is wired separately on top of the standard actions, and this has to
    // happen before the view takes the actions over.
    wireNDISources(actions, *model, scans);
    view.setActions(std::move(actions));
    // The caller owns the menu, which is why it goes into a unique_ptr.
    std::unique_ptr<QMenu> menu(view.makeAddMenu());
    QAction* ndi = nullptr;
    for (auto* action : menu->actions()) {
        if (action->text() == QStringLiteral("NDI source\u2026")) {
            ndi = action;
        }
    }
    ASSERT_NE(ndi, nullptr);
    ASSERT_TRUE(ndi->isEnabled());
    ndi->trigger();
    // The model keeps track of the open browser, so the window can be found without the menu
    // action returning it.
    auto* window = qobject_cast<QWidget*>(model->ndiSourcesWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->findChild<NDISourcesView*>(), nullptr);
    ndi->trigger();
    EXPECT_EQ(model->ndiSourcesWindow(), window) << "a visible browser is brought forward, not doubled";
    // Each waiting scan is answered while the window still exists, so no callback is left over
    // when the window is deleted.
    while (!scans->pending.empty()) {
        scans->answer({{}, std::nullopt});
    }
    delete window;
}

TEST_F(LibraryTest, RenameOpensTheCardsPersistentEditorAndReturnAppliesTheName) {
    openNamedShow();
    const auto item = addItem(MediaKind::image, "Logo");
    addItem(MediaKind::image, "Other");
    LibraryPanel panel(*model, services, audition, {});
    panel.resize(320, 600);
    panel.show();
    // The menu is held until the end of the test, since its Rename action has to be alive when it
    // is triggered.
    auto menu = panel.cardMenuFor(item.id);
    QAction* rename = nullptr;
    for (auto* action : menu->actions()) {
        if (action->text() == QStringLiteral("Rename")) {
            rename = action;
        }
    }
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    // An open editor is the index widget of its row. Row 1 has none, so its card keeps painting
    // its name.
    auto* editor = qobject_cast<QLineEdit*>(panel.list().indexWidget(panel.list().model()->index(0, 0)));
    ASSERT_NE(editor, nullptr) << "the renamed card shows its field";
    EXPECT_EQ(panel.list().indexWidget(panel.list().model()->index(1, 0)), nullptr) << "other cards keep their names";
    // The old name is selected first, so typing replaces it and does not add to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Sponsor & co");
    // Return hands the text to the model, which applies it and ends the rename; the last check
    // makes sure that no rename is left open.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(model->currentShow()->media(item.id)->name, "Sponsor & co");
    EXPECT_FALSE(model->renaming().has_value());
}

// A card's paint never decodes its picture: it asks, shows a progress mark, and the list is refilled
// and repainted with the picture once the model's worker read it (after the paint, not under it).
TEST_F(LibraryTest, ACardsPictureIsReadOnTheWorkerAndTheCardRepaintsWithIt) {
    const auto url = openNamedShow();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    std::filesystem::create_directories(url / "Media");
    ASSERT_TRUE(picture.save(QString::fromStdString((url / "Media" / "logo.png").string())));
    MediaItem item;
    item.id = UUID::random();
    item.kind = MediaKind::image;
    item.name = "Logo";
    item.fileName = "logo.png";
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(item)));
    LibraryOperations operations;
    operations.thumbnail = [this](const std::string& file) { return model->thumbnail(file); };
    LibraryPanel panel(*model, services, audition, operations);
    panel.resize(300, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The counters are connected after the first exposure, so the fill and the paints that belong
    // to showing the panel are not in them.
    int refills = 0;
    QObject::connect(panel.list().model(), &QAbstractItemModel::modelReset, [&refills] { ++refills; });
    int paints = 0;
    QRVNLive::Testing::EventCount painted(*panel.list().viewport(), QEvent::Paint, paints);
    // Inside the card's picture, off the progress mark at its centre.
    const auto thumbCentre = [&] {
        const QRect card = panel.list().visualRect(panel.list().model()->index(0, 0));
        return panel.list().viewport()->mapTo(&panel, card.topLeft() + QPoint(20, 20));
    };

    // Grabbing paints the panel, and this paint is what asks for the picture. The grabbed image
    // shows the card before the picture has arrived.
    const QImage pending = panel.grab().toImage();
    EXPECT_TRUE(model->isThumbnailPending("logo.png")) << "the paint asked the worker";
    EXPECT_EQ(QColor(pending.pixel(thumbCentre())), QColor(Qt::black));
    EXPECT_EQ(refills, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(refills, 0) << "nothing landed yet";

    // The picture has landed in the model here, but the refill waits for the event loop. Resetting
    // the list inside the model's signal would change it while the sender is still at work.
    picturesRead();
    EXPECT_EQ(refills, 0) << "the cards were refilled under the signal's sender";
    // The paint count starts again from zero, so that the grab above is not mistaken for the list
    // repainting on its own.
    paints = 0;
    QRVNLive::Testing::letLayoutsSettle();
    EXPECT_GE(refills, 1);
    EXPECT_GE(paints, 1) << "the list repainted itself";
    EXPECT_FALSE(model->thumbnail("logo.png").isNull());
    const QImage shown = panel.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(thumbCentre())), QColor(Qt::red));
}

namespace {

// The stand-in services, with posters answered as the test says.
class PosterAnswers final : public LibraryServices {
public:
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return standIn->makePreviewPlayer(); }
    TrimRules trimRules() const override { return standIn->trimRules(); }
    double posterPosition(double seconds, double durationSeconds) const override {
        return standIn->posterPosition(seconds, durationSeconds);
    }
    void details(const std::filesystem::path& file, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        standIn->details(file, std::move(done));
    }
    // The same answer is given for each file, before the call returns, and the requests are
    // counted.
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        ++asked;
        done(answer);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<SoundOutput> soundOutputs() const override { return standIn->soundOutputs(); }
    std::string outputName(const std::optional<std::string>& uid) const override { return standIn->outputName(uid); }
    void scanNDI(double, std::function<void(NDIScan)> done) override { done({}); }
    std::shared_ptr<LibraryServices> standIn = makeStandInLibraryServices();
    // An empty optional means that no poster could be made. An optional that holds a null picture
    // means that there was an answer without a usable picture, and the card treats the two
    // differently.
    std::optional<QImage> answer;
    int asked = 0;
};

} // namespace

// A poster whose data decodes to no picture is no failure: the card shows the video mark.
TEST_F(LibraryTest, APosterThatDecodesToNothingShowsTheVideoMarkAndAFailedOneTheWarning) {
    const auto url = openNamedShow();
    std::filesystem::create_directories(url / "Media");
    // The content is no film, but the file has to exist: the panel looks for it before asking for
    // a poster.
    std::ofstream(url / "Media" / "film.mov") << "frames";
    MediaItem film;
    film.id = UUID::random();
    film.kind = MediaKind::video;
    film.name = "Film";
    film.fileName = "film.mov";
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(film)));
    struct Case {
        const char* name;
        std::optional<QImage> answer;
        const char* help;
    } cases[] = {
        {"no picture in the data", QImage(), "Video poster frame"},
        {"no poster could be made", std::nullopt, "The video preview could not load. Open Preview for details."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has services and a panel of its own, so the first case's poster cannot answer
        // for the second.
        auto posters = std::make_shared<PosterAnswers>();
        posters->answer = c.answer;
        LibraryPanel panel(*model, posters, audition, {});
        panel.resize(300, 700);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // The first paint starts the search for the file, and the paint after picturesRead can
        // then ask for the poster. More than one request would mean that a finished or failed
        // poster is asked for again.
        panel.list().viewport()->repaint();
        // Where the film's name leads is looked up on the model's worker first.
        picturesRead();
        panel.list().viewport()->repaint();
        QRVNLive::Testing::letLayoutsSettle();
        ASSERT_EQ(posters->asked, 1);
        const QRect card = panel.list().visualRect(panel.list().model()->index(0, 0));
        // The row is 66 pixels high, 58 for the card and 8 for the gap below. Its middle is at 33,
        // and 4 less gives 29, the middle of the card itself.
        const QPoint thumb(card.left() + 8 + 36, card.center().y() - 4);
        // The help event is sent directly to the viewport, so the test needs neither a real
        // pointer nor the usual delay before a tooltip.
        QHelpEvent event(QEvent::ToolTip, thumb, panel.list().viewport()->mapToGlobal(thumb));
        QApplication::sendEvent(panel.list().viewport(), &event);
        ASSERT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text().toStdString(), c.help);
        // The tooltip is taken down between the cases, or the visibility check of the second could
        // pass on the text left by the first.
        QToolTip::hideText();
    }
}

// MARK: trim strip through the inspector's maker

namespace {

// The stand-in services, with preview players that count their loads.
class CountedLoads final : public LibraryServices {
public:
    class Player final : public QRVNLiveTests::IdlePlayer {
    public:
        // The count belongs to the services, so it adds up over all the players they make. The
        // player holds a reference to it, and the services therefore have to outlive the players.
        explicit Player(int& loads) : loads_(loads) {}
        // Nothing is loaded. The call is counted even when it comes without a file.
        void load(const std::optional<std::filesystem::path>&, double, std::optional<double>) override { ++loads_; }

    private:
        int& loads_;
    };
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return std::make_unique<Player>(loads); }
    TrimRules trimRules() const override { return standIn->trimRules(); }
    double posterPosition(double seconds, double durationSeconds) const override {
        return standIn->posterPosition(seconds, durationSeconds);
    }
    void details(const std::filesystem::path& file, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        standIn->details(file, std::move(done));
    }
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<SoundOutput> soundOutputs() const override { return standIn->soundOutputs(); }
    std::string outputName(const std::optional<std::string>& uid) const override { return standIn->outputName(uid); }
    void scanNDI(double, std::function<void(NDIScan)> done) override { done({}); }
    std::shared_ptr<LibraryServices> standIn = makeStandInLibraryServices();
    int loads = 0;
};

class TrimStripTest : public LibraryTest {
protected:
    // A sound cue of a 120-second file, trimmed 10 → 80, its strip made as the inspector makes it.
    std::unique_ptr<QWidget> makeStrip(std::shared_ptr<LibraryServices> with, int width) {
        QRVNLiveModel::Cue cue;
        cue.id = UUID::random();
        cue.kind = CueKind::audio(QRVNLiveModel::AudioCue(UUID::random(), 10, 80, 5, 8, 1, false, QRVNLiveModel::AudioBus::house,
                                                          std::nullopt));
        // The maker takes over the services pointer and gets an audition of its own, separate from
        // the fixture's.
        const auto maker = QRVNLive::libraryTrimStrips(*model, std::move(with), std::make_shared<Audition>());
        // The inspector keeps the strip's update, which holds the services and audition the strip uses.
        made = maker(cue, "bed.wav", 120, [](double) {}, [](std::optional<double>) {});
        // Adding the strip to the layout makes it a child of the frame. The returned pointer thus
        // owns both, and the pointer kept in made is good only as long as the frame is.
        std::unique_ptr<QWidget> frame(new QWidget);
        auto* column = new QVBoxLayout(frame.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(made.widget);
        // The stretch takes up the spare height, so the strip keeps the height it asks for at this
        // width and is not pulled out to 700.
        column->addStretch(1);
        frame->resize(width, 700);
        frame->show();
        QRVNLive::Testing::letLayoutsSettle();
        // The cue's id is new on each call. A test that publishes a run needs this one, or the
        // strip would not know the run as its own.
        cueID = cue.id;
        return frame;
    }
    UUID cueID;
    QRVNLive::TrimStrip made;
};

} // namespace

TEST_F(TrimStripTest, EachHandleHasItsOwnHelpAndTheRestOfTheStripNone) {
    openNamedShow();
    const auto frame = makeStrip(services, 640);
    auto* strip = frame->findChild<MediaStrip*>();
    ASSERT_NE(strip, nullptr);
    auto& wave = strip->waveform();
    // The positions come from the strip's own scale, so the test does not depend on how wide its
    // margins are.
    const auto scale = wave.scale();
    const int inX = int(std::lround(scale.x(10)));
    const int outX = int(std::lround(scale.x(80)));
    struct Case {
        // The points 20 pixels outside each mark still give help, so each handle reaches outward
        // from its mark. Halfway between the marks and at the strip's left edge there is none.
        int x;
        const char* help;
    } cases[] = {{inX, "Drag to set the In point"},   {inX - 20, "Drag to set the In point"},
                 {outX, "Drag to set the Out point"}, {outX + 20, "Drag to set the Out point"},
                 {(inX + outX) / 2, ""},              {2, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(QRVNLive::Testing::toolTipAt(wave, QPoint(c.x, 60)), QString::fromUtf8(c.help));
    }
    QToolTip::hideText();
}

TEST_F(TrimStripTest, TrimAndLiveButtonsWrapInANarrowColumnAndShareARowInAWideOne) {
    openNamedShow();
    QRVNLiveModel::RunningCue run;
    // A fresh frame is made for each width, one well above and one below the 400 that the checks
    // use to tell wide from narrow.
    for (const int width : {900, 300}) {
        SCOPED_TRACE(width);
        const auto frame = makeStrip(services, width);
        run.id = UUID::random();
        run.cueID = cueID;
        run.elapsed = 12;
        // The live buttons exist only while a run of the strip's cue is published, and the run
        // must carry the id from this round's makeStrip.
        QRVNLiveModel::EngineState state;
        state.running = {run};
        engine().publish(state);
        QRVNLive::Testing::letLayoutsSettle();
        auto* strip = frame->findChild<MediaStrip*>();
        ASSERT_NE(strip, nullptr);
        auto* live = strip->findChild<QWidget*>(QStringLiteral("liveControls"));
        ASSERT_NE(live, nullptr);
        std::vector<QWidget*> trimButtons;
        for (auto* button : strip->findChildren<QAbstractButton*>()) {
            if (button->text().contains(QStringLiteral("playhead")) || button->text() == QStringLiteral("Go to In")) {
                trimButtons.push_back(button);
            }
        }
        // The three are the two buttons that mention the playhead and Go to In. The exact count
        // guards against the loop below passing on an empty list.
        ASSERT_EQ(trimButtons.size(), 3u);
        const auto liveButtons = live->findChildren<QAbstractButton*>();
        ASSERT_EQ(liveButtons.size(), 4);
        // Returns how many different top edges the buttons have, which is the number of rows they
        // stand in. On the way it checks that none sticks out of the strip on the right.
        const auto tops = [&](const auto& buttons) {
            std::set<int> found;
            for (auto* button : buttons) {
                found.insert(button->mapTo(strip, QPoint(0, 0)).y());
                EXPECT_LE(button->mapTo(strip, QPoint(button->width(), 0)).x(), strip->width()) << "inside the strip";
            }
            return found.size();
        };
        // Both sides are truth values: at 900 there is one row and the width is not narrow, so
        // false equals false; at 300 there are several rows and true equals true.
        EXPECT_EQ(tops(trimButtons) > 1, width < 400);
        EXPECT_EQ(tops(liveButtons) > 1, width < 400);
        // The run is taken away before the next round, so the next strip starts without live
        // controls and gets them from its own run.
        engine().publish({});
    }
}

TEST_F(TrimStripTest, AHiddenStripLoadsNothingOnAPackageChangeAndLoadsWhenShownAgain) {
    openNamedShow();
    auto counted = std::make_shared<CountedLoads>();
    const auto frame = makeStrip(counted, 640);
    picturesRead(); // each file is looked for on the model's worker first
    EXPECT_EQ(counted->loads, 1) << "loaded on coming on screen";
    frame->hide();
    // Opening another show changes the package under the hidden strip. The events and the worker
    // are then run through, so a load that was merely late would be counted.
    openNamedShow("Other");
    QCoreApplication::processEvents();
    picturesRead();
    EXPECT_EQ(counted->loads, 1) << "a hidden strip stays quiet";
    // The load that was held back has to be made up for now, and just once, even though the
    // package changed while the strip was hidden.
    frame->show();
    QCoreApplication::processEvents();
    picturesRead();
    EXPECT_EQ(counted->loads, 2) << "and loads the new package's file when shown";
    // The strip is on screen this time, so the change of package alone causes the load.
    openNamedShow("Third");
    picturesRead();
    EXPECT_EQ(counted->loads, 3) << "a shown strip follows the package";
}

namespace {

// Holds an import for the test to report on and answer: the edge where the worker would be.
class HeldLibraryImport final : public QRVNLive::MediaImporting {
public:
    // Nothing is imported. The files and the package are dropped and only the answer is kept, so
    // the import runs for as long as the test wants.
    void importFiles(std::vector<std::filesystem::path>, QRVNLiveModel::ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)> answer) override {
        done = std::move(answer);
    }
    // The answer is stored through the plain version, and the progress callback and the cancel
    // token are kept beside it. The token lets the test see that a cancel has reached the
    // importer's side.
    void importFilesWatched(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                            std::function<void(QRVNLiveModel::ImportResult)> answer,
                            std::function<void(QRVNLiveModel::ImportProgress)> report,
                            QRVNSupport::CancellationToken token) override {
        importFiles(std::move(files), std::move(package), std::move(answer));
        progress = std::move(report);
        cancel = std::move(token);
    }
    std::function<void(QRVNLiveModel::ImportResult)> done;
    std::function<void(QRVNLiveModel::ImportProgress)> progress;
    QRVNSupport::CancellationToken cancel;
};

class LibraryImportTest : public LibraryTest {
protected:
    // The base version is called first so that the waveform reader stays in place; this override
    // only adds the importer.
    void configure(QRVNLive::AppModelServices& services) override {
        LibraryTest::configure(services);
        services.importer = importer;
    }
    std::shared_ptr<HeldLibraryImport> importer = std::make_shared<HeldLibraryImport>();
};

} // namespace

// The library pane as the application makes it shows how far a deck is and its Cancel reaches
// the model, which stops the import and says so when the worker answers.
TEST_F(LibraryImportTest, TheRunningImportShowsItsPagesAndItsCancelStopsIt) {
    openNamedShow();
    QRVNLive::ShellPanes panes;
    const auto wiring = QRVNLive::LibraryWiring::make(services, nullptr);
    wiring.install(*model, panes);
    // The pane comes out of the wiring as a plain widget owned by the caller, so its line and its
    // button are looked up by object name.
    std::unique_ptr<QWidget> panel(panes.library(*model, {}, nullptr));
    panel->resize(360, 700);
    panel->show();
    auto* line = panel->findChild<QRVNLive::TextLine*>(QStringLiteral("libraryImportLine"));
    auto* cancel = panel->findChild<QAbstractButton*>(QStringLiteral("libraryImportCancel"));
    ASSERT_TRUE(line && cancel);
    EXPECT_FALSE(line->isVisible()) << "no import runs";
    EXPECT_FALSE(cancel->isVisible());

    model->importFiles({folder / "Talk.pdf"}, false);
    // A stored progress callback shows that the model has started the import through the watched
    // version.
    ASSERT_TRUE(importer->progress);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Importing…"));
    // With a page total of zero the line names the file and leaves the count out. The next report
    // has a total, and 5000 is written with a separator.
    importer->progress({"Talk.pdf", 0, 0});
    EXPECT_EQ(line->text(), QStringLiteral("Importing Talk.pdf…"));
    importer->progress({"Talk.pdf", 120, 5000});
    EXPECT_EQ(line->text(), QStringLiteral("Importing Talk.pdf · 120 of 5,000 pages"));
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());

    QTest::mouseClick(cancel, Qt::LeftButton);
    // The cancel is passed on at once, but the import is not over yet: the line stays with a new
    // text until the importer has answered.
    EXPECT_TRUE(importer->cancel.isCancelled());
    EXPECT_EQ(model->status(), "Canceling the import…");
    EXPECT_EQ(line->text(), QStringLiteral("Canceling the import…"));
    EXPECT_FALSE(cancel->isVisible()) << "a second press has nothing left to stop";

    QRVNLiveModel::ImportResult canceled;
    // The answer says that it was cancelled and carries no files. The model reports this in its
    // status line, and no report panel is raised for it.
    canceled.cancelled = true;
    importer->done(canceled);
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(model->isImporting());
    EXPECT_EQ(model->status(), "Import canceled");
    EXPECT_TRUE(panels->reports.empty());
}

namespace {

// Stand-in services whose video posters are pictures of a poster's full size, counted.
class PictureServices final : public LibraryServices {
public:
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return makeStandInPreviewPlayer(); }
    TrimRules trimRules() const override { return standardTrimRules(); }
    double posterPosition(double seconds, double) const override { return seconds; }
    void details(const std::filesystem::path&, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        done(std::nullopt, "unreadable");
    }
    // Each request is recorded with its path and answered at once with a picture of 640 by 360.
    void poster(const std::filesystem::path& file, double, std::function<void(std::optional<QImage>)> done) override {
        asked.push_back(file);
        QImage poster(640, 360, QImage::Format_RGB32);
        poster.fill(Qt::darkRed);
        done(poster);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<SoundOutput> soundOutputs() const override { return {}; }
    std::string outputName(const std::optional<std::string>&) const override { return "System output (default)"; }
    void scanNDI(double, std::function<void(NDIScan)> done) override { done({}); }
    std::vector<std::filesystem::path> asked;
};

} // namespace

// Video posters are the open show's: a library going through shows, each with videos of its own
// (a path of its own each), keeps those of the open show only, so it holds no more pictures after
// forty shows than after one.
TEST_F(LibraryTest, TheLibraryKeepsTheVideoPostersOfTheOpenShowOnly) {
    auto posters = std::make_shared<PictureServices>();
    LibraryPanel panel(*model, posters, audition, {});
    panel.resize(320, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // One round lets the worker finish what was asked earlier, paints, and then delivers what that
    // paint set off. A card thus needs two rounds: the first paint asks where the file lies, the
    // second asks for its poster.
    const auto paint = [&] {
        picturesRead(); // where each file lies is looked up on the model's worker
        panel.list().viewport()->repaint();
        QCoreApplication::processEvents(); // the posters land
    };
    for (int show = 1; show <= 3; ++show) {
        SCOPED_TRACE(show);
        openNamedShow("Show " + std::to_string(show));
        for (const char* name : {"Opener", "Closer"}) {
            MediaItem film;
            film.id = UUID::random();
            film.kind = MediaKind::video;
            film.name = name;
            // The names repeat from show to show, but each package has its own media folder, so
            // the full paths differ and a poster of the last show cannot stand in for this one.
            film.fileName = std::string("Video/") + name + ".mov";
            std::filesystem::create_directories(model->currentPackage()->mediaFolder() / "Video");
            // The files have to exist for the lookup to succeed; their content does not matter, as
            // the services make the pictures.
            std::ofstream(model->currentPackage()->mediaFolder() / film.fileName) << "frames";
            ASSERT_TRUE(model->edit(ShowEdit::addMedia(film)));
        }
        paint();
        paint();
        // The requests add up over the shows, two for each: 2, 4 and 6. The held posters stay at
        // 2, so those of the show before were let go.
        EXPECT_EQ(posters->asked.size(), std::size_t(2 * show)) << "each show's posters are asked for once";
        EXPECT_EQ(panel.postersHeld(), 2u) << "only the open show's posters are kept";
    }
    // Without an open show there is nothing whose posters could be kept, so closing has to empty
    // the store as well.
    model->close();
    paint();
    EXPECT_EQ(panel.postersHeld(), 0u);
}
