// Adding cues, importing, built-in backgrounds, NDI sources, waveforms and thumbnails.

#include "AppModelFixture.hpp"
#include "QRVNTestSupport/BigPicture.hpp"

#include "QRVNLiveModel/Editing/ShowEditError.hpp"

#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <fstream>

#include <sys/stat.h>

namespace AppModelTesting {
namespace {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Follow;
using QRVNLiveModel::ImportResult;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

// Holds each import until the test answers it.
class FakeImporter final : public QRVNLive::MediaImporting {
public:
    // Keeps an import's arguments together with the callback that ends it, so a test can look at
    // the files and the package before it lets the import finish.
    struct Call {
        std::vector<std::filesystem::path> files;
        ShowPackage package;
        std::function<void(ImportResult)> done;
    };
    // Records the request and returns without calling `done`, so the model stays in its importing
    // state until the test calls `answer`. No path is opened here, which is why tests can pass
    // files such as /x/a.mov that don't exist.
    void importFiles(std::vector<std::filesystem::path> files, ShowPackage package,
                     std::function<void(ImportResult)> done) override {
        calls.push_back({std::move(files), std::move(package), std::move(done)});
    }
    // Answers the oldest open call with one video item per file named in `names`.
    void answer(std::size_t index, ImportResult result) {
        // `index` is the place in the order of requests, counted from 0. Answered calls stay in
        // the list, so after one answered import the next is 1. The callback is moved into a local
        // before it runs: if it led to another import, `calls` could grow and move its elements
        // without harm to the running callback.
        auto done = std::move(calls.at(index).done);
        ASSERT_TRUE(done) << "answered twice";
        done(std::move(result));
    }
    // Gains one entry per request that got past the model's own checks, so its size tells a test
    // whether an import was refused or dropped before it reached the importer.
    std::vector<Call> calls;
};

// Stands in for the maker of background movies. Each request is held, so a test can close the show
// or start an import before the movie is answered.
class FakeBackdrops final : public QRVNLive::BackdropMaking {
public:
    void make(QRVNLiveModel::BuiltInBackdrop backdrop, std::function<void(QRVNLive::BackdropMovie)> done) override {
        // `asked` and `waiting` grow together, so the same index in both belongs to one request.
        asked.push_back(backdrop);
        waiting.push_back(std::move(done));
    }
    std::vector<QRVNLiveModel::BuiltInBackdrop> asked;
    std::vector<std::function<void(QRVNLive::BackdropMovie)>> waiting;
};

// Stands in for the reader of sound files. Peaks arrive when the test calls a held callback, which
// lets it switch shows between the request and the answer.
class FakeWaveforms final : public QRVNLive::WaveformReading {
public:
    void peaks(std::filesystem::path file, int count,
               std::function<void(std::optional<std::vector<float>>)> done) override {
        // The three lists are filled in step: entry i of each describes the same read. Answered
        // reads stay listed, so the size of `reads` is the number of reads ever asked for.
        reads.push_back(file);
        counts.push_back(count);
        waiting.push_back(std::move(done));
    }
    std::vector<std::filesystem::path> reads;
    std::vector<int> counts;
    std::vector<std::function<void(std::optional<std::vector<float>>)>> waiting;
};

// Each call gives a fresh random id, so two items with the same name are still different media.
// Tests that need a sound, picture or deck change `kind` on the returned item.
MediaItem videoItem(const std::string& name, const std::string& fileName = "Video/clip.mov") {
    return MediaItem(UUID::random(), MediaKind::video, name, fileName, 12.0, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt);
}

// Builds a successful answer with items in the order of `names`, which the drop tests rely on. The
// failures stay empty; a test that wants some adds them to the result afterwards.
ImportResult itemsNamed(std::initializer_list<std::string> names) {
    ImportResult result;
    for (const auto& name : names) {
        result.items.push_back(videoItem(name, "Video/" + name + ".mov"));
    }
    return result;
}

// Copies the names out in the order of `allCues`, so the result stays usable after a later edit of
// the show.
std::vector<std::string> cueNames(const Show& show) {
    std::vector<std::string> names;
    for (const auto* cue : show.allCues()) {
        names.push_back(cue->name);
    }
    return names;
}

class AppModelMediaTest : public AppModelTest {
protected:
    // The model gets the same shared objects the test holds, so the test sees each request and can
    // answer it. The fakes are member initialisers, so they exist before this override can be
    // reached.
    void configure(QRVNLive::AppModelServices& services) override {
        services.importer = importer;
        services.backdrops = backdrops;
        services.waveforms = waveforms;
    }

    // Dereferences the current show without a check, so a test must have a show open before it
    // calls this or any helper built on it.
    const Show& show() { return *model->currentShow(); }
    std::size_t cueCount() { return show().allCues().size(); }
    // The name of the cue right after the one with `name`, in run-of-show order.
    std::string nameAfter(const std::string& name) {
        // An absent name and the last cue's name both give an empty string, so a wrong position
        // shows up as a failed comparison rather than a read past the end. The first match counts,
        // so names looked up here should be unique in the show.
        const auto names = cueNames(show());
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() || found + 1 == names.end() ? std::string() : *(found + 1);
    }
    UUID cueNamed(const std::string& name) {
        for (const auto* cue : show().allCues()) {
            if (cue->name == name) {
                return cue->id;
            }
        }
        // The failure is recorded without ending the test, and the random id returned matches no
        // cue, so the caller's comparison fails as well.
        ADD_FAILURE() << "no cue " << name;
        return UUID::random();
    }

    std::shared_ptr<FakeImporter> importer = std::make_shared<FakeImporter>();
    std::shared_ptr<FakeBackdrops> backdrops = std::make_shared<FakeBackdrops>();
    std::shared_ptr<FakeWaveforms> waveforms = std::make_shared<FakeWaveforms>();
};

// MARK: add and makeCue

TEST_F(AppModelMediaTest, AddedCueGoesAfterTheSelectedMomentAndBecomesTheSelection) {
    openNamedShow();
    const auto cues = show().allCues();
    ASSERT_GE(cues.size(), 3u);
    // The second and third cue follow the first, so the three are one moment.
    for (int index : {1, 2}) {
        // The show is read-only here, so a copy of the cue is changed and handed back through an
        // edit. The second cue plays with the first and the third after it, which ties all three
        // together.
        auto cue = *cues[index];
        cue.follow = index == 1 ? Follow::withPrevious : Follow::afterPrevious;
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(cue)));
    }
    // Selecting the first cue of the three tells the two possible places apart: right after the
    // selection would be before the second cue, after the whole moment is behind the third.
    model->setSelectedCueID(cues[0]->id);
    const auto thirdName = cues[2]->name;

    auto cue = AppModel::makeCue(videoItem("Intro"));
    model->add(cue);
    EXPECT_EQ(nameAfter(thirdName), "Intro");
    EXPECT_EQ(model->selectedCueID(), cue.id);
    EXPECT_EQ(model->status(), "Added Intro");

    // A run of adds keeps call order.
    model->add(AppModel::makeCue(videoItem("Second")));
    // The first add moved the selection to Intro, and this add goes behind it. Had the selection
    // stayed on the first cue, Second would have landed ahead of Intro.
    EXPECT_EQ(nameAfter("Intro"), "Second");
}

TEST_F(AppModelMediaTest, AddWithoutSelectionGoesToTheEndAndWithoutShowDoesNothing) {
    // No show is open yet. The add must neither create one nor claim in the status line that
    // something was added.
    model->add(AppModel::makeCue(videoItem("Nowhere")));
    EXPECT_FALSE(model->currentShow());
    EXPECT_EQ(model->status(), "");

    openNamedShow();
    // Clears whatever selection opening the show left, so that the end of the show is the one
    // place left to put the cue.
    model->setSelectedCueID(std::nullopt);
    model->add(AppModel::makeCue(videoItem("Last")));
    EXPECT_EQ(cueNames(show()).back(), "Last");
}

TEST_F(AppModelMediaTest, MakeCueGivesEachKindItsHouseDefaults) {
    // `makeCue` is static and works from the item alone, so this test opens no show.
    const auto video = AppModel::makeCue(videoItem("Clip"));
    const auto* v = video.kind.get<CueKind::Case::video>();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->layer, QRVNLiveModel::LayerKind::media);
    EXPECT_EQ(v->level, 1.0);
    EXPECT_FALSE(v->loops);
    EXPECT_EQ(video.follow, Follow::manual);
    EXPECT_EQ(video.name, "Clip");
    EXPECT_FALSE(video.operatorView);

    // The file name still ends in .mov here and for the picture and deck below, so the kind of cue
    // follows from the item's `kind` and not from the extension.
    auto sound = videoItem("Bell");
    sound.kind = MediaKind::audio;
    const auto soundCue = AppModel::makeCue(sound);
    const auto* a = soundCue.kind.get<CueKind::Case::audio>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bus, QRVNLiveModel::AudioBus::house);
    EXPECT_FALSE(a->role);

    auto picture = videoItem("Logo");
    picture.kind = MediaKind::image;
    const auto pictureCue = AppModel::makeCue(picture);
    EXPECT_TRUE(pictureCue.kind.get<CueKind::Case::image>());

    auto deck = videoItem("Talk");
    deck.kind = MediaKind::deck;
    // A deck with plain deck info gets a slides cue without an operator view. The same deck with a
    // song, a few lines down, gets the slides view, so the song is what makes the difference.
    deck.deck = QRVNLiveModel::DeckInfo();
    const auto slides = AppModel::makeCue(deck);
    ASSERT_TRUE(slides.kind.get<CueKind::Case::slides>());
    EXPECT_FALSE(slides.operatorView);
    deck.song = QRVNLiveModel::Song();
    EXPECT_EQ(AppModel::makeCue(deck).operatorView, QRVNLiveModel::CueOperatorView::slides);
}

// MARK: import

TEST_F(AppModelMediaTest, ThreeFilesDroppedBetweenTwoCuesLandThereInFileOrder) {
    openNamedShow();
    const auto cues = show().allCues();
    // A copy, because its id and name are still needed after the import has edited the show.
    const auto before = *cues[1];
    const auto section = show().sections.front().id;
    SignalCount importing(*model, &AppModel::isImportingChanged);

    // The point names the section and the cue the files go in front of. With cues 0 and 1 the
    // result reads 0, a, b, c, 1. The flag before it asks for cues as well as library items.
    model->importFiles({"/x/a.mov", "/x/b.mov", "/x/c.mov"}, true, QRVNLiveModel::CueInsertionPoint{section, before.id});
    EXPECT_TRUE(model->isImporting());
    EXPECT_EQ(model->status(), "Importing 3 files…");
    ASSERT_EQ(importer->calls.size(), 1u);
    EXPECT_EQ(importer->calls[0].package.url, model->currentPackage()->url);

    importer->answer(0, itemsNamed({"a", "b", "c"}));
    EXPECT_EQ(nameAfter(cues[0]->name), "a");
    EXPECT_EQ(nameAfter("a"), "b");
    EXPECT_EQ(nameAfter("b"), "c");
    EXPECT_EQ(nameAfter("c"), before.name);
    // After a run of files the last one is selected, as if each had been added in turn, so a
    // following add continues behind c.
    EXPECT_EQ(model->selectedCueID(), cueNamed("c"));
    EXPECT_EQ(model->status(), "Imported 3 files");
    EXPECT_FALSE(model->isImporting());
    EXPECT_FALSE(model->importRequestID());
    // One signal as the import starts and one as it ends; the three files in between cause none.
    EXPECT_EQ(importing.count, 2);
}

TEST_F(AppModelMediaTest, ImportStatusTextsCountFilesAndFailures) {
    openNamedShow();
    const auto cues = cueCount();
    // An empty list is still a full request: it reaches the importer as call 0 and has to be
    // answered. That is why the next import in this test is call 1.
    model->importFiles({}, false);
    EXPECT_EQ(model->status(), "Importing 0 files…");
    importer->answer(0, {});
    EXPECT_EQ(model->status(), "Imported 0 files");

    model->importFiles({"/x/one.mov"}, false);
    EXPECT_EQ(model->status(), "Importing 1 file…");
    importer->answer(1, itemsNamed({"one"}));
    EXPECT_EQ(model->status(), "Imported 1 file");
    // A size of 1 also shows that the empty import before it put nothing in the library.
    EXPECT_EQ(show().library.size(), 1u);
    EXPECT_EQ(show().library.back().name, "one");
    EXPECT_EQ(cueCount(), cues) << "no cues without addCues";
}

TEST_F(AppModelMediaTest, FailedFileIsCountedAndListedAndTheRequestEndsWhenTheAlertIsDismissed) {
    openNamedShow();
    model->importFiles({"/x/good.mov", "/x/notes.txt"}, false);
    // One file of two succeeds. The failure doesn't undo it: the good file still enters the
    // library, while the status counts the failed file alone.
    auto result = itemsNamed({"good"});
    result.failures.push_back({"notes.txt", "Quorvane can't use this kind of file."});
    importer->answer(0, result);

    EXPECT_EQ(model->status(), "1 file(s) couldn't be imported");
    ASSERT_EQ(panels->reports.size(), 1u);
    EXPECT_EQ(panels->reports[0].message, "Some files couldn't be imported");
    EXPECT_EQ(panels->reports[0].detail, "notes.txt: Quorvane can't use this kind of file.");
    EXPECT_EQ(show().library.back().name, "good");
    EXPECT_TRUE(model->isImporting()) << "the import waits for the alert";
    // Dismissing the alert ends the request; the importer's answer alone did not.
    panels->answer();
    EXPECT_FALSE(model->isImporting());
}

TEST_F(AppModelMediaTest, SecondImportWhileOneRunsIsDropped) {
    openNamedShow();
    model->importFiles({"/x/a.mov"}, false);
    const auto first = model->importRequestID();
    model->importFiles({"/x/b.mov", "/x/c.mov"}, false);
    // The second request is neither queued nor merged. The status still speaks of 1 file, not 2,
    // and the request id is unchanged, so the first import's answer still finds its own request.
    EXPECT_EQ(importer->calls.size(), 1u);
    EXPECT_EQ(model->status(), "Importing 1 file…");
    EXPECT_EQ(model->importRequestID(), first);
}

TEST_F(AppModelMediaTest, ShowModeBeforeTheImportRefusesAndDuringItKeepsTheLibraryAsItWas) {
    openNamedShow();
    // Locked before the request, the import is refused at once and never reaches the importer, so
    // the import made after unlocking is call 0.
    model->setLocked(true);
    model->importFiles({"/x/a.mov"}, true);
    EXPECT_EQ(model->status(), "Show Mode is on. Return to Edit to make changes.");
    EXPECT_TRUE(importer->calls.empty());
    EXPECT_FALSE(model->isImporting());

    model->setLocked(false);
    model->importFiles({"/x/a.mov"}, true);
    // The lock goes on while the import is held, so the check made at the start has already
    // passed. It has to be made again when the answer lands, or the library would change during
    // Show Mode. The request ends all the same.
    model->setLocked(true);
    importer->answer(0, itemsNamed({"a"}));
    EXPECT_EQ(model->status(), "Import paused by Show Mode — return to Edit and import again");
    EXPECT_TRUE(show().library.empty());
    EXPECT_FALSE(model->isImporting());
}

TEST_F(AppModelMediaTest, ClosingTheShowAbandonsTheImportAndANewShowImportsAtOnce) {
    openNamedShow();
    model->importFiles({"/x/a.mov"}, true);
    // The importer hasn't answered yet, so closing itself has to clear the importing state.
    // Otherwise the next show's import would be dropped as a second one.
    ASSERT_TRUE(model->close());
    EXPECT_FALSE(model->isImporting());

    openNamedShow("Second", "Second night");
    model->importFiles({"/x/b.mov"}, false);
    ASSERT_EQ(importer->calls.size(), 2u);
    // The first import's late answer lands nowhere and leaves the new request alone.
    importer->answer(0, itemsNamed({"a"}));
    EXPECT_TRUE(show().library.empty());
    EXPECT_TRUE(model->isImporting());
    importer->answer(1, itemsNamed({"b"}));
    EXPECT_EQ(show().library.size(), 1u);
    EXPECT_FALSE(model->isImporting());
    // Reads the first show from disk as well, so the late answer can't have been written into the
    // closed package either.
    EXPECT_TRUE(savedShow(folder / "Gala.quorvane").library.empty());
}

TEST_F(AppModelMediaTest, VanishedDropPositionKeepsTheItemsAndStillReportsFailures) {
    openNamedShow();
    const auto section = show().sections.front().id;
    const auto target = show().allCues()[1]->id;
    model->importFiles({"/x/a.mov", "/x/b.txt"}, true, QRVNLiveModel::CueInsertionPoint{section, target});
    // The cue that marked the drop position is deleted while the import is held; editing stays
    // possible during an import.
    ASSERT_TRUE(model->edit(ShowEdit::deleteCue(target)));
    const auto cuesBefore = cueCount();
    auto result = itemsNamed({"a"});
    result.failures.push_back({"b.txt", "Unknown kind."});
    importer->answer(0, result);

    EXPECT_EQ(show().library.size(), 1u);
    EXPECT_EQ(cueCount(), cuesBefore);
    // The lost position takes the status line, where the count of failed files would otherwise
    // stand. The failure is still told, through the alert checked next, and that alert again keeps
    // the request open.
    EXPECT_EQ(model->status(), "Imported to Library; the original cue drop position is no longer available");
    ASSERT_EQ(panels->reports.size(), 1u);
    EXPECT_EQ(panels->reports[0].detail, "b.txt: Unknown kind.");
    panels->answer();
    EXPECT_FALSE(model->isImporting());
}

TEST_F(AppModelMediaTest, ImportPanelImportsWhatTheOperatorChoseWithoutCues) {
    openNamedShow();
    const auto cues = cueCount();
    // This is the choice the panel will give. `importPanel` only asks; the files reach the
    // importer once `answer` delivers the choice.
    panels->files = {"/x/a.mov"};
    model->importPanel();
    panels->answer();
    ASSERT_EQ(importer->calls.size(), 1u);
    EXPECT_EQ(importer->calls[0].files, std::vector<std::filesystem::path>{"/x/a.mov"});
    importer->answer(0, itemsNamed({"a"}));
    EXPECT_EQ(cueCount(), cues);
}

TEST_F(AppModelMediaTest, ImportWithoutShowDoesNothing) {
    model->importFiles({"/x/a.mov"}, true);
    EXPECT_TRUE(importer->calls.empty());
    EXPECT_FALSE(model->isImporting());
    // Unlike a refusal in Show Mode, which explains itself, an import without a show leaves the
    // status line empty.
    EXPECT_EQ(model->status(), "");
}

// MARK: built-in backgrounds and NDI

TEST_F(AppModelMediaTest, BackgroundIsCopiedIntoThePackageTwiceUnderTwoNames) {
    openNamedShow();
    // The movie lies outside the package, as a maker's shared result would, so the item can only
    // resolve inside Media if the file was copied there. Its content is the plain word "movie", so
    // the 10-second duration checked below can't have been read from it.
    const auto movie = folder / "Looks" / "forest-v1.mov";
    std::filesystem::create_directories(movie.parent_path());
    std::ofstream(movie) << "movie";

    // In the second round the file name from the first copy is already taken, so the copy must
    // find another one instead of sharing or replacing the first item's file.
    for (int round = 0; round < 2; ++round) {
        model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::forest, false);
        EXPECT_EQ(model->status(), "Preparing Forest…");
        EXPECT_TRUE(model->isImporting());
        ASSERT_EQ(backdrops->waiting.size(), std::size_t(round + 1));
        // The answer pairs a movie path with a failure sentence; on success the sentence is empty.
        backdrops->waiting.back()({movie, ""});
        EXPECT_FALSE(model->isImporting());
        EXPECT_EQ(model->status(), "Added Forest background");
    }
    ASSERT_EQ(show().library.size(), 2u);
    const auto& first = show().library[0];
    const auto& second = show().library[1];
    EXPECT_EQ(first.name, "Forest background");
    EXPECT_EQ(first.bin, "Built-in backgrounds");
    EXPECT_EQ(first.duration, 10.0);
    EXPECT_NE(first.fileName, second.fileName);
    EXPECT_TRUE(std::filesystem::exists(*model->currentPackage()->resolvedMediaPath(second.fileName)));

    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue);
    const auto* video = cue->kind.get<CueKind::Case::video>();
    ASSERT_TRUE(video);
    // The second background's cue is the selected one, so each round moves the selection on.
    EXPECT_EQ(video->mediaID, second.id);
    // These settings differ from what `makeCue` gives an ordinary video: background layer instead
    // of media, looping, and level 0 instead of 1.
    EXPECT_EQ(video->layer, QRVNLiveModel::LayerKind::background);
    EXPECT_TRUE(video->loops);
    EXPECT_EQ(video->fadeIn, 1.0);
    EXPECT_EQ(video->level, 0.0);
}

TEST_F(AppModelMediaTest, CountdownBackgroundAddsATimerCueAndNoLibraryItem) {
    openNamedShow();
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::ocean, true);
    // The countdown form asks for no movie. Its cue is complete when the call returns, and the
    // backdrop is named in the timer's look instead of being copied into the package.
    EXPECT_TRUE(backdrops->asked.empty());
    EXPECT_TRUE(show().library.empty());
    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->name, "5-minute countdown · Ocean");
    const auto* timer = cue->kind.get<CueKind::Case::timer>();
    ASSERT_TRUE(timer);
    ASSERT_TRUE(timer->mode.asCountdown());
    // 5 minutes of 60 seconds, in step with the "5-minute" in the cue's name.
    EXPECT_EQ(timer->mode.asCountdown()->seconds, 300);
    EXPECT_EQ(timer->warnAt, 120);
    EXPECT_TRUE(timer->showOnStage);
    EXPECT_TRUE(timer->showOnAudience);
    ASSERT_TRUE(timer->look);
    EXPECT_EQ(timer->look->layout, QRVNLiveModel::CountdownLayout::fullScreen);
    EXPECT_EQ(timer->look->backdrop, QRVNLiveModel::CountdownBackdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::ocean));
}

TEST_F(AppModelMediaTest, BackgroundDuringImportOrShowModeDoesNothingAndSaysNothing) {
    openNamedShow();
    model->importFiles({"/x/a.mov"}, false);
    // Emptied so that silence can be told from a new message; the import above has just written
    // its own status.
    model->setStatus("");
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::drift, false);
    // The countdown form needs no movie, yet it is refused during an import too.
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::drift, true);
    EXPECT_TRUE(backdrops->asked.empty());
    EXPECT_EQ(model->status(), "");
    // Ends the import first, so that Show Mode is the one remaining reason for the refusal checked
    // below.
    importer->answer(0, {});

    model->setLocked(true);
    model->setStatus("");
    const auto cues = cueCount();
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::drift, true);
    EXPECT_EQ(cueCount(), cues);
    EXPECT_EQ(model->status(), "");
}

TEST_F(AppModelMediaTest, BackgroundFinishedAfterCloseAddsNothingAndClearsTheFlag) {
    openNamedShow();
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::mono, false);
    // The show closes while the movie is still being made; its callback stays in `waiting` and is
    // called after the second show has opened.
    ASSERT_TRUE(model->close());
    openNamedShow("Second", "Second night");
    // A new import owns the flag now; the late background must not clear it.
    model->importFiles({"/x/a.mov"}, false);
    backdrops->waiting.back()({folder / "missing.mov", ""});
    EXPECT_TRUE(show().library.empty());
    EXPECT_TRUE(model->isImporting());
    // The import's own answer is what clears the flag, which shows that the late background left
    // the request untouched.
    importer->answer(0, {});
    EXPECT_FALSE(model->isImporting());
}

TEST_F(AppModelMediaTest, BackgroundFailuresAreSaidWithTheirSentence) {
    openNamedShow();
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::dawn, false);
    // A failure comes without a movie, and its sentence is shown word for word after the fixed
    // prefix.
    backdrops->waiting.back()({std::nullopt, "The movie couldn't be written."});
    EXPECT_EQ(model->status(), "Couldn't prepare the background: The movie couldn't be written.");
    EXPECT_FALSE(model->isImporting());

    // A movie that vanished before the copy.
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::dawn, false);
    backdrops->waiting.back()({folder / "gone.mov", ""});
    // Only the prefix is compared, because the rest describes the failed copy and its wording
    // isn't fixed by this test.
    EXPECT_TRUE(model->status().starts_with("Couldn't prepare the background: ")) << model->status();
    EXPECT_TRUE(show().library.empty());
    // Both ways of failing must clear the flag, or later imports and backgrounds would be refused.
    EXPECT_FALSE(model->isImporting());
}

TEST_F(AppModelMediaTest, NDISourceBecomesALibraryItemAndASelectedCue) {
    openNamedShow();
    // The same call is made locked and then unlocked, so the lock alone explains why the first
    // adds nothing.
    model->setLocked(true);
    model->addNDISource({"STUDIO (Camera 1)", "10.0.0.7:5961"});
    EXPECT_TRUE(show().library.empty());

    model->setLocked(false);
    model->addNDISource({"STUDIO (Camera 1)", "10.0.0.7:5961"});
    ASSERT_EQ(show().library.size(), 1u);
    const auto& item = show().library[0];
    // A live source has no media file of its own, so each source gets this same name here;
    // `ndiSource` carries the source's name and address.
    EXPECT_EQ(item.fileName, "ndi");
    EXPECT_EQ(item.bin, "NDI sources");
    EXPECT_EQ(item.ndiSource, QRVNLiveModel::NDISourceReference("STUDIO (Camera 1)", "10.0.0.7:5961"));
    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->name, "STUDIO (Camera 1)");
    const auto* video = cue->kind.get<CueKind::Case::video>();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->fadeIn, 0.3);
    EXPECT_EQ(video->musicRule, QRVNLiveModel::VideoMusicRule::leave);
    EXPECT_EQ(model->status(), "Added STUDIO (Camera 1)");
}

// MARK: waveforms

// A sound file in the open show's Media folder.
void putSound(const std::filesystem::path& media, const std::string& name) {
    // The name may contain a subfolder such as Audio, which has to exist before the stream can
    // create the file. The few bytes written aren't a playable sound; that is enough, as the tests
    // need the file to exist and take the peaks from the fake reader.
    std::filesystem::create_directories((media / name).parent_path());
    std::ofstream(media / name) << "RIFF";
}

TEST_F(AppModelMediaTest, WaveformIsReadOnceAndAFailureIsKeptEmpty) {
    openNamedShow();
    const auto media = model->currentPackage()->mediaFolder();
    putSound(media, "Audio/bell.wav");
    putSound(media, "Audio/broken.wav");
    SignalCount changed(*model, &AppModel::waveformsChanged);
    model->loadWaveform("Audio/bell.wav");
    EXPECT_TRUE(waveforms->reads.empty()) << "the file is looked up on the picture worker first";
    // Lets the look-up finish and its answer land. The reader is asked only then, which is why
    // `reads` was still empty a line earlier.
    picturesRead();
    ASSERT_EQ(waveforms->reads.size(), 1u);
    EXPECT_EQ(waveforms->counts[0], 500);
    EXPECT_EQ(waveforms->reads[0], *model->currentPackage()->resolvedMediaPath("Audio/bell.wav"));
    waveforms->waiting[0](std::vector<float>(500, 0.5f));
    EXPECT_EQ(model->waveforms().at("Audio/bell.wav").size(), 500u);
    // The peaks are stored under the file's name, so this call finds them and starts neither a
    // look-up nor a read.
    model->loadWaveform("Audio/bell.wav");
    picturesRead();
    EXPECT_EQ(waveforms->reads.size(), 1u);

    model->loadWaveform("Audio/broken.wav");
    picturesRead();
    ASSERT_EQ(waveforms->reads.size(), 2u);
    // No peaks means the read failed. The model stores an empty waveform under the name, and that
    // entry is what stops a further read at the next call.
    waveforms->waiting[1](std::nullopt);
    EXPECT_TRUE(model->waveforms().at("Audio/broken.wav").empty());
    model->loadWaveform("Audio/broken.wav");
    picturesRead();
    EXPECT_EQ(waveforms->reads.size(), 2u);
    // One signal for the peaks and one for the failure; the two repeated calls add none.
    EXPECT_EQ(changed.count, 2);
}

// A name that leads outside Media, or to no file, is never read and has an empty waveform.
TEST_F(AppModelMediaTest, WaveformPathOutsideMediaOrMissingIsNeverReadAndCountsAsFailed) {
    openNamedShow();
    for (const std::string name : {"../../etc/passwd", "Audio/gone.wav"}) {
        model->loadWaveform(name);
        // Run for the outside path too, so that a read wrongly queued for it would have come to
        // light before the check.
        picturesRead();
        EXPECT_TRUE(waveforms->reads.empty()) << name;
        // Checked first because `at` throws for a missing key, which would end the test without
        // naming the file.
        ASSERT_TRUE(model->waveforms().count(name)) << name;
        EXPECT_TRUE(model->waveforms().at(name).empty()) << name;
    }
}

TEST_F(AppModelMediaTest, WaveformOfAnotherShowsFileOfTheSameNameIsDropped) {
    openNamedShow();
    putSound(model->currentPackage()->mediaFolder(), "Audio/theme.wav");
    model->loadWaveform("Audio/theme.wav");
    picturesRead();
    ASSERT_EQ(waveforms->reads.size(), 1u);
    openNamedShow("Second", "Second night");
    // Waveforms are keyed by file name alone, so this answer would show the first show's sound for
    // any file of that name in the second. It has to be matched to the show it was asked for.
    waveforms->waiting[0](std::vector<float>(500, 1.0f));
    EXPECT_FALSE(model->waveforms().count("Audio/theme.wav"));
}

// The look-up of a sound's file lands for the show it was asked for, never another one.
TEST_F(AppModelMediaTest, WaveformWhoseFileWasLookedUpForAnotherShowIsNeverRead) {
    openNamedShow();
    putSound(model->currentPackage()->mediaFolder(), "Audio/theme.wav");
    model->loadWaveform("Audio/theme.wav");
    // Here the show changes one step earlier than in the test before: the look-up has been asked
    // for, but its answer hasn't landed, so the reader must not be asked at all.
    openNamedShow("Second", "Second night");
    picturesRead();
    EXPECT_TRUE(waveforms->reads.empty());
    EXPECT_FALSE(model->waveforms().count("Audio/theme.wav"));
}

// A library file is looked up on the picture worker; one found missing is looked for again after
// a moment or a change of the show, so a file copied in is found, and one found is kept.
TEST_F(AppModelMediaTest, MediaFileFoundMissingIsLookedForAgainAndFoundOnceCopiedIn) {
    openNamedShow();
    const auto media = model->currentPackage()->mediaFolder();
    // No path is returned both for a file not looked up yet and for one known to be missing.
    // `isMediaFilePending` tells the two apart.
    EXPECT_EQ(model->mediaFile("Audio/late.wav"), std::nullopt);
    EXPECT_TRUE(model->isMediaFilePending("Audio/late.wav"));
    picturesRead();
    EXPECT_FALSE(model->isMediaFilePending("Audio/late.wav"));
    EXPECT_EQ(model->missingMediaFile("Audio/late.wav"), media / "Audio/late.wav") << "where it was looked for";
    putSound(media, "Audio/late.wav");
    EXPECT_EQ(model->mediaFile("Audio/late.wav"), std::nullopt);
    EXPECT_FALSE(model->isMediaFilePending("Audio/late.wav")) << "missing for a moment, never looked for on each call";
    // The fixture's clock moves on without real waiting, far enough for the remembered "missing"
    // to run out.
    time.advance(AppModel::missingLookAgain);
    // This call starts the new look-up but doesn't wait for it, so it still answers with no path.
    // The file shows up after the worker's answer has landed.
    EXPECT_EQ(model->mediaFile("Audio/late.wav"), std::nullopt);
    EXPECT_TRUE(model->isMediaFilePending("Audio/late.wav"));
    picturesRead();
    EXPECT_EQ(model->mediaFile("Audio/late.wav"), media / "Audio/late.wav");

    EXPECT_EQ(model->mediaFile("../outside.wav"), std::nullopt);
    EXPECT_FALSE(model->isMediaFilePending("../outside.wav")) << "a name leading out of Media is never looked up";
    EXPECT_EQ(model->missingMediaFile("../outside.wav"), std::nullopt) << "and has no place to say";
    // Removing the file goes unnoticed, so a caller can be handed the path of a file that has
    // since gone and must cope with failing to open it.
    std::filesystem::remove(media / "Audio/late.wav");
    EXPECT_EQ(model->mediaFile("Audio/late.wav"), media / "Audio/late.wav") << "a file found is kept";
}

// MARK: thumbnails and slide pictures

TEST_F(AppModelMediaTest, CameraPhotoThumbnailIs640OnItsLongerSideAndCached) {
    openNamedShow();
    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 40));
    const auto file = folder / "Gala.quorvane" / "Media" / "Images" / "photo.jpg";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(photo.save(QString::fromStdString(file.string()), "JPEG", 80));
    SignalCount changed(*model, &AppModel::thumbnailsChanged);

    EXPECT_TRUE(model->thumbnail("Images/photo.jpg").isNull()) << "read on the worker, not here";
    EXPECT_TRUE(model->isThumbnailPending("Images/photo.jpg"));
    EXPECT_EQ(changed.count, 0);
    picturesRead();
    EXPECT_FALSE(model->isThumbnailPending("Images/photo.jpg"));
    const QImage thumbnail = model->thumbnail("Images/photo.jpg");
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.width(), 640);
    // 4000 × 640 / 6000 is 426.67, rounded to 427, so the proportions hold to within a pixel.
    EXPECT_EQ(thumbnail.height(), 427);
    // JPEG doesn't keep colours exactly, hence the margin of 6.
    EXPECT_NEAR(QColor(thumbnail.pixel(320, 200)).red(), 200, 6);
    EXPECT_EQ(changed.count, 1);

    std::filesystem::remove(file);
    EXPECT_FALSE(model->thumbnail("Images/photo.jpg").isNull()) << "served from the cache";
    ASSERT_TRUE(model->close());
    openNamedShow();
    EXPECT_TRUE(model->thumbnail("Images/photo.jpg").isNull()) << "closing empties the cache";
}

TEST_F(AppModelMediaTest, ThumbnailIsNoneForVideosOutsidePathsAndSpecialFiles) {
    openNamedShow();
    const auto media = folder / "Gala.quorvane" / "Media";
    std::filesystem::create_directories(media / "Video");
    std::ofstream(media / "Video" / "clip.mov") << "not a picture";
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::blue);
    // Two levels above Media is this very folder, so "../../outside.png" leads to a real, readable
    // picture. It is refused for leading out of Media, not for being missing.
    ASSERT_TRUE(small.save(QString::fromStdString((folder / "outside.png").string())));
    // Opening a FIFO to read waits until something opens it to write, and nothing here does. A
    // worker that tried would hang in the `picturesRead` below.
    ASSERT_EQ(::mkfifo((media / "pipe.png").c_str(), 0600), 0);

    EXPECT_TRUE(model->thumbnail("Video/clip.mov").isNull());
    EXPECT_TRUE(model->thumbnail("../../outside.png").isNull());
    EXPECT_FALSE(model->isThumbnailPending("../../outside.png")) << "never read";
    EXPECT_TRUE(model->thumbnail("pipe.png").isNull()) << "a FIFO would block the reader";
    EXPECT_TRUE(model->thumbnail("missing.png").isNull());
    picturesRead();
    // Looked at on the worker, never here: once it has, neither waits for a picture.
    EXPECT_FALSE(model->isThumbnailPending("pipe.png"));
    EXPECT_FALSE(model->isThumbnailPending("missing.png"));
    EXPECT_TRUE(model->thumbnail("Video/clip.mov").isNull());
    EXPECT_FALSE(model->isThumbnailPending("Video/clip.mov")) << "read once, and not again";

    // The same picture is copied in twice: once under a new name, and once under the name already
    // remembered as missing.
    std::filesystem::copy(folder / "outside.png", media / "small.png");
    std::filesystem::copy(folder / "outside.png", media / "missing.png");
    time.advance(AppModel::missingLookAgain); // a missing file is looked for again after a moment
    for (const char* name : {"small.png", "missing.png"}) {
        EXPECT_TRUE(model->thumbnail(name).isNull()) << name << ": even a small picture is read on the worker";
    }
    picturesRead();
    // 100 × 50 is under the 640 limit, and thumbnails are scaled down but not up.
    EXPECT_EQ(model->thumbnail("small.png").size(), QSize(100, 50)) << "a small picture keeps its size";
    EXPECT_EQ(model->thumbnail("missing.png").size(), QSize(100, 50)) << "a file missing at first is read once it is there";
}

// A thumbnail read for a show that was loaded over meanwhile lands nowhere: the next show's file of
// the same name shows its own picture, whether the old answer was read yet or still queued.
TEST_F(AppModelMediaTest, AThumbnailForAShowLoadedOverMeanwhileLandsNowhere) {
    // Both shows get a picture of the same name, red in one and blue in the other, so the colour
    // tells whose file was served.
    const auto write = [&](const std::filesystem::path& url, QColor color) {
        QImage logo(40, 30, QImage::Format_RGB32);
        logo.fill(color);
        std::filesystem::create_directories(url / "Media");
        ASSERT_TRUE(logo.save(QString::fromStdString((url / "Media" / "logo.png").string())));
    };
    const auto gala = openNamedShow("Gala");
    write(gala, Qt::red);
    const auto other = openNamedShow("Other");
    write(other, Qt::blue);
    SignalCount changed(*model, &AppModel::thumbnailsChanged);

    // The switch is tried at two moments: with the picture already read and its answer queued for
    // this thread, and with the read possibly not even begun.
    for (const bool readBeforeTheSwitch : {true, false}) {
        SCOPED_TRACE(readBeforeTheSwitch ? "read, its answer queued" : "still queued");
        model->openShow(gala);
        EXPECT_TRUE(model->thumbnail("logo.png").isNull());
        if (readBeforeTheSwitch) {
            model->drainThumbnails(); // the answer waits on the executor
        }
        model->openShow(other);
        EXPECT_TRUE(model->thumbnail("logo.png").isNull()) << "asked afresh for this show";
        EXPECT_TRUE(model->isThumbnailPending("logo.png"));
        // Runs the answers queued so far without waiting for the worker, so the new show's picture
        // may or may not have arrived. No picture and blue are both fine; red would be the old
        // show's.
        time.runUntilIdle();
        const QImage early = model->thumbnail("logo.png");
        EXPECT_TRUE(early.isNull() || QColor(early.pixel(5, 5)) == QColor(Qt::blue)) << "never the old show's picture";
        picturesRead();
        const QImage shown = model->thumbnail("logo.png");
        ASSERT_FALSE(shown.isNull());
        // PNG keeps colours exactly, so no margin is needed here.
        EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(Qt::blue));
    }

    // Closed with nothing after it: the answer finds no show.
    model->openShow(gala);
    EXPECT_TRUE(model->thumbnail("logo.png").isNull());
    model->drainThumbnails();
    ASSERT_TRUE(model->close());
    // Counted after the close, so that a signal sent by closing itself isn't taken for the late
    // answer landing.
    const int beforeLanding = changed.count;
    time.runUntilIdle();
    EXPECT_EQ(changed.count, beforeLanding) << "nothing landed";
    EXPECT_TRUE(model->thumbnail("logo.png").isNull());
    EXPECT_FALSE(model->isThumbnailPending("logo.png"));
}

// An 8,000-pixel PNG decodes whole even at thumbnail size, for a second or more: that happens on the
// worker, never in the paint that asks, and a picture that fails there is not tried at each paint.
TEST_F(AppModelMediaTest, AHugePictureIsReadAtThumbnailSizeOnTheWorker) {
    openNamedShow();
    const auto media = folder / "Gala.quorvane" / "Media" / "Images";
    std::filesystem::create_directories(media);
    // Scaled to 640 on the longer side, 8000 × 640 / 8064 is 634.9, which gives the 635 × 640
    // expected below.
    ASSERT_TRUE(BigPicture::writeBlackPNG(media / "huge.png", 8000, 8064));
    // A single colour packs into less than 4 MiB (4 × 1,048,576 bytes) although it decodes to
    // 64,512,000 pixels, so the size on disk says little about the work of reading it.
    ASSERT_LT(std::filesystem::file_size(media / "huge.png"), 4u << 20);
    {
        // Starts with the 8 bytes that mark a PNG and then breaks off, so it passes for a picture
        // until it is decoded. The braces close the stream, so the bytes are on disk before the
        // worker reads them.
        std::ofstream broken(media / "broken.png", std::ios::binary);
        broken.write("\x89PNG\r\n\x1a\n", 8) << "no more";
    }
    SignalCount changed(*model, &AppModel::thumbnailsChanged);

    for (const char* name : {"Images/huge.png", "Images/broken.png"}) {
        EXPECT_TRUE(model->thumbnail(name).isNull()) << name << ": not read on this thread";
        EXPECT_TRUE(model->isThumbnailPending(name)) << name;
        EXPECT_TRUE(model->thumbnail(name).isNull()) << name << ": asked once";
    }
    EXPECT_EQ(changed.count, 0);
    model->drainThumbnails();
    time.runUntilIdle();
    // A failed picture signals as well, so the count is one each for huge.png and broken.png. The
    // second request made for each above added no second read.
    EXPECT_EQ(changed.count, 2);
    EXPECT_FALSE(model->isThumbnailPending("Images/huge.png"));
    const QImage thumbnail = model->thumbnail("Images/huge.png");
    EXPECT_EQ(thumbnail.size(), QSize(635, 640));
    EXPECT_EQ(QColor(thumbnail.pixel(300, 300)), QColor(Qt::black));

    EXPECT_TRUE(model->thumbnail("Images/broken.png").isNull());
    EXPECT_FALSE(model->isThumbnailPending("Images/broken.png")) << "a picture that failed is not read again";
    EXPECT_EQ(changed.count, 2);

    // One still being read when its show closes never lands in the next show's cache.
    ASSERT_TRUE(model->close());
    openNamedShow();
    // Starts a read for this show, which is then closed and opened again before the answer is let
    // in.
    EXPECT_TRUE(model->thumbnail("Images/huge.png").isNull()) << "read afresh for this show";
    ASSERT_TRUE(model->close());
    openNamedShow();
    model->drainThumbnails();
    time.runUntilIdle();
    EXPECT_TRUE(model->thumbnail("Images/huge.png").isNull());
    // Asking once more queued a new read, so the old result was dropped and not merely late.
    EXPECT_TRUE(model->isThumbnailPending("Images/huge.png"));
}

TEST_F(AppModelMediaTest, SlideImageIsReadOnceByPathAndFailuresAreTriedAgain) {
    // Slide pages are asked for by full path, not by a name inside Media, so the first part of
    // this test needs no open show.
    const auto file = folder / "page.png";
    SignalCount changed(*model, &AppModel::slideImagesChanged);
    EXPECT_TRUE(model->slideImage(file).isNull());
    EXPECT_TRUE(model->isSlideImagePending(file)) << "looked for on the worker, never in the canvas's paint";
    picturesRead();
    EXPECT_FALSE(model->isSlideImagePending(file)) << "a missing page is asked for again at the next call";
    EXPECT_EQ(changed.count, 1) << "the views hear once that it is missing";
    EXPECT_TRUE(model->slideImage(file).isNull());
    // The calls in between fall within the time a missing page is remembered, so they neither look
    // again nor signal again.
    picturesRead();
    EXPECT_EQ(changed.count, 1) << "and not again while it stays missing";
    QImage page(64, 36, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(QString::fromStdString(file.string())));
    time.advance(AppModel::missingLookAgain);
    EXPECT_TRUE(model->slideImage(file).isNull()) << "read on the worker, not in the canvas's paint";
    EXPECT_TRUE(model->isSlideImagePending(file));
    EXPECT_EQ(changed.count, 1);
    picturesRead();
    EXPECT_EQ(changed.count, 2);
    EXPECT_FALSE(model->isSlideImagePending(file));
    EXPECT_EQ(model->slideImage(file).size(), QSize(64, 36));
    std::filesystem::remove(file);
    // Served from the cache under the same path, although the file is gone.
    EXPECT_EQ(model->slideImage(file).size(), QSize(64, 36));

    // Another show starts a fresh cache; a page still being read for the old one lands nowhere.
    const auto second = folder / "second.png";
    ASSERT_TRUE(page.save(QString::fromStdString(second.string())));
    // Asked for before any show is open. Opening one counts as a change of show, so this read's
    // answer is dropped when `picturesRead` lets it land.
    EXPECT_TRUE(model->slideImage(second).isNull());
    openNamedShow();
    picturesRead();
    EXPECT_TRUE(model->slideImage(second).isNull());
    EXPECT_TRUE(model->isSlideImagePending(second)) << "read afresh for this show";
    // The first wait let the old read land nowhere; this one is for the read the new show asked
    // for.
    picturesRead();
    EXPECT_EQ(model->slideImage(second).size(), QSize(64, 36));
}

} // namespace
} // namespace AppModelTesting
