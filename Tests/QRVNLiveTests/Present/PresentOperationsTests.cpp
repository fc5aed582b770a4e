// The two app-model operations behind the slides view's deck tools, on real packages: importing
// presentations through the chooser, and one background behind a whole deck or song.

#include "PresentFixture.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace PresentTesting;
using AppModelTesting::AppModelTest;
using QRVNLiveModel::LyricLook;
using QRVNLiveModel::ShowEdit;

namespace {

// Keeps what the presentation chooser was asked and answers with `files`.
class ChooserPanels final : public QRVNLive::Panels {
public:
    void chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)>) override {}
    void chooseSaveDestination(const std::filesystem::path&, const std::string&,
                               std::function<void(std::optional<std::filesystem::path>)>) override {}
    void chooseFolder(const std::string&, std::function<void(std::optional<std::filesystem::path>)>) override {}
    // Answers before it returns, so a test sees the result of its choice right after the call. An
    // empty files list stands for a cancelled chooser.
    void chooseFiles(const std::string& message, std::function<void(std::vector<std::filesystem::path>)> done) override {
        messages.push_back(message);
        done(files);
    }
    void chooseFilesOfTypes(const std::string& message, const std::vector<std::string>& types,
                            std::function<void(std::vector<std::filesystem::path>)> done) override {
        messages.push_back(message);
        extensions = types;
        done(files);
    }
    void alert(const std::string& message) override { alerts.push_back(message); }
    void report(const std::string&, const std::string&, const std::vector<std::string>&, std::function<void(int)>) override {}
    void confirm(const std::string&, const std::string&, const std::string&, std::function<void(bool)>) override {}

    std::vector<std::string> messages;
    std::vector<std::string> extensions;
    std::vector<std::filesystem::path> files;
    std::vector<std::string> alerts;
};

// Remembers what it was asked to import and never answers, so the import stays running.
class HeldImporter final : public QRVNLive::MediaImporting {
public:
    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)>) override {
        asked.push_back(std::move(files));
    }
    // One entry for each call, holding the files in the order they were handed over.
    std::vector<std::vector<std::filesystem::path>> asked;
};

// Runs the real model with a chooser and an importer the test controls. The test keeps its own
// shared pointers to both, so it can set the answers and read back what was asked.
class PresentOperations : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        services.panels = chooser;
        services.importer = importer;
    }
    void openShow() { openNamedShow("Present"); }
    // A made deck with one text slide and a song, both drawn into the package by the model.
    UUID addSlides() {
        // The new deck is looked for only after drawn(), once its slides have been made, and is
        // taken to be the last item of the library.
        model->newSlides();
        drawn();
        return model->currentShow()->library[model->currentShow()->library.size() - 1].id;
    }
    UUID addSong(LyricLook look) {
        auto song = QRVNLiveModel::Song::parsing("[Verse 1]\nMorning has come\n", look, 2);
        std::optional<MediaItem> stored;
        // The callback writes into the local stored, so drawn() has to bring the answer before
        // this method returns; the dereference relies on it having come.
        model->addSong(song, [&](std::optional<MediaItem> item) { stored = std::move(item); });
        drawn();
        return stored->id;
    }
    // Refers to the item in the show as it stands now, so the tests call it again after each edit.
    // The item must exist.
    const MediaItem& item(const UUID& itemID) { return *model->currentShow()->media(itemID); }
    std::size_t historyLength() { return model->history().undoStack().size(); }
    std::set<std::filesystem::path> packageFiles() {
        std::set<std::filesystem::path> files;
        // Lists folders as well as files. show.json is left out so that the set tells only whether
        // page or media files came or went, not whether the show was saved.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(model->currentPackage()->url)) {
            if (entry.path().filename() != "show.json") {
                files.insert(entry.path());
            }
        }
        return files;
    }

    std::shared_ptr<ChooserPanels> chooser = std::make_shared<ChooserPanels>();
    std::shared_ptr<HeldImporter> importer = std::make_shared<HeldImporter>();
};

} // namespace

TEST_F(PresentOperations, ImportOffersTheFourPresentationTypesAndAddsCues) {
    openShow();
    chooser->files = {folder / "Talk.pdf", folder / "Deck.pptx"};
    // Contents of a few letters are enough: the held importer never opens the files.
    std::ofstream(folder / "Talk.pdf") << "%PDF";
    std::ofstream(folder / "Deck.pptx") << "zip";
    model->importPresentations();
    ASSERT_EQ(chooser->messages, std::vector<std::string>{"Choose presentations to add to this playlist"});
    EXPECT_EQ(chooser->extensions, (std::vector<std::string>{"pdf", "key", "ppt", "pptx"}));
    ASSERT_EQ(importer->asked.size(), 1u);
    EXPECT_EQ(importer->asked[0], chooser->files); // in the chooser's order
    EXPECT_TRUE(model->isImporting());

    // While that import runs a second one asks nothing.
    model->importPresentations();
    EXPECT_EQ(chooser->messages.size(), 1u);
}

TEST_F(PresentOperations, ImportIsSilentInShowModeAndCancelDoesNothing) {
    openShow();
    model->importPresentations(); // cancelled: no files
    EXPECT_TRUE(importer->asked.empty());
    EXPECT_FALSE(model->isImporting());
    model->setLocked(true);
    // The cancelled import above did ask its question, so the list is emptied before checking that
    // Show Mode asks none.
    chooser->messages.clear();
    const auto status = model->status();
    model->importPresentations();
    EXPECT_TRUE(chooser->messages.empty());
    EXPECT_EQ(model->status(), status);
}

// The length of the history and the set of files are taken after the first change has been drawn.
// Setting the same colour again must leave both alone: no undo step that does nothing and no pages
// drawn afresh.
TEST_F(PresentOperations, ChoosingTheBackgroundAlreadySetRecordsNothingAndWritesNothing) {
    openShow();
    const auto deck = addSlides();
    model->setPresentationBackground(Backdrop::color(0x141416), deck);
    drawn();
    const auto length = historyLength();
    const auto files = packageFiles();
    model->setPresentationBackground(Backdrop::color(0x141416), deck);
    drawn();
    EXPECT_EQ(historyLength(), length);
    EXPECT_EQ(packageFiles(), files);
}

// One deck goes through three requests. Removing a background it doesn't have records nothing,
// setting one records a single step and makes the text slide clear, and removing it again records
// a second step. isClear stays set after the removal, so the slide doesn't return to its earlier
// state except by undo.
TEST_F(PresentOperations, ABackgroundClearsTextSlidesAndRemovingItKeepsThemClear) {
    openShow();
    const auto deck = addSlides();
    const auto before = historyLength();
    model->setPresentationBackground(std::nullopt, deck); // none to remove
    drawn();
    EXPECT_EQ(historyLength(), before);

    model->setPresentationBackground(Backdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::ocean), deck);
    drawn();
    EXPECT_EQ(historyLength(), before + 1);
    EXPECT_EQ(item(deck).deck->background, Backdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::ocean));
    EXPECT_TRUE(item(deck).deck->made->front().isClear.value_or(false));
    for (const auto& page : item(deck).deck->pages) {
        EXPECT_TRUE(model->currentPackage()->resolvedMediaPath(page)) << page; // every named page is on disk
    }

    model->setPresentationBackground(std::nullopt, deck);
    drawn();
    EXPECT_EQ(historyLength(), before + 2);
    EXPECT_FALSE(item(deck).deck->background);
    EXPECT_TRUE(item(deck).deck->made->front().isClear.value_or(false));
}

TEST_F(PresentOperations, ASongOnBlackComesBackOverTheBackground) {
    openShow();
    // The song starts with the look that paints its own black, which would hide a background.
    // Setting one has to change the song's look as well, not only the deck's background.
    const auto song = addSong(LyricLook::onBlack);
    model->setPresentationBackground(Backdrop::color(0x0E1230), song);
    drawn();
    EXPECT_EQ(item(song).song->look, LyricLook::overBackground);
}

TEST_F(PresentOperations, RefusalsAreSilentAndChangeNothing) {
    openShow();
    const auto deck = addSlides();
    const auto video = MediaItem(id(50), MediaKind::video, "Clip", "clip.mp4", 5.0, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(video)));
    // Taken after the clip was added, since that edit is itself a step in the history.
    const auto length = historyLength();
    model->setStatus("");
    model->setPresentationBackground(Backdrop::color(0), id(50)); // no deck
    drawn();
    model->setPresentationBackground(Backdrop::color(0), id(77)); // no item
    drawn();
    EXPECT_EQ(model->status(), "");
    model->setLocked(true);
    // Read after locking, so that a text set by the switch to Show Mode isn't taken for one from
    // the refused request.
    const auto status = model->status();
    model->setPresentationBackground(Backdrop::color(0), deck);
    drawn();
    EXPECT_EQ(model->status(), status);
    model->setLocked(false);
    EXPECT_EQ(historyLength(), length);
    EXPECT_FALSE(item(deck).deck->background);
    EXPECT_TRUE(chooser->alerts.empty());
}

TEST_F(PresentOperations, APendingEditLandsBeforeTheBackground) {
    openShow();
    const auto deck = addSlides();
    const auto length = historyLength();
    // The staged edit is a rename still being typed. The request has to run it first, which makes
    // two steps in this order, rename then background; the deck's final state must show both.
    model->stagePendingEdit(this, [this, deck] { model->renameMedia(deck, "Typed name"); });
    model->setPresentationBackground(Backdrop::color(0x10231A), deck);
    drawn();
    EXPECT_FALSE(model->hasPendingEdit());
    EXPECT_EQ(historyLength(), length + 2);
    EXPECT_EQ(item(deck).name, "Typed name");
    EXPECT_EQ(item(deck).deck->background, Backdrop::color(0x10231A));
}

TEST_F(PresentOperations, APageThatCannotBeWrittenShowsAnAlertAndRecordsNothing) {
    openShow();
    const auto deck = addSlides();
    const auto length = historyLength();
    // The deck's page folder is a file: no new page can be written under it.
    const auto pages = model->currentPackage()->mediaFolder() / "Slides" / deck.string();
    std::filesystem::remove_all(pages);
    std::ofstream(pages) << "in the way";
    model->setPresentationBackground(Backdrop::color(0x30201A), deck);
    drawn();
    // The failure is told once and leaves neither a history step nor a background, so the show
    // never names pages that were not written.
    EXPECT_EQ(chooser->alerts.size(), 1u);
    EXPECT_EQ(historyLength(), length);
    EXPECT_FALSE(item(deck).deck->background);
}
