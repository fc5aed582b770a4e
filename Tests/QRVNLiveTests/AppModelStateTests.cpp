// The model's preferences, layout records and the assignment rule.

#include "AppModelFixture.hpp"

#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <fstream>

using namespace AppModelTesting;
using QRVNLive::RailPanel;
using QRVNTestSupport::readText;

// Turns stored JSON text into model state and assignments back into stored text, then compares the
// two. The fixture tests put raw values into the defaults store, call makeModel() so that a fresh
// model reads them, and check getters, signal counts and the text that was written. A string
// therefore carries its own quotes, and a width is stored with a decimal part. The last two tests
// get their store from AppModel::makeDefaults instead and follow what reaches the disk.
TEST(RailOrder, ReadsExactlyThreeDistinctPanelsElseTheStandardOrder) {
    using enum RailPanel;
    // A text that fails is dropped whole: "timer,program" isn't completed with the missing
    // preview, it gives this order.
    const std::vector<RailPanel> standard{program, preview, timer};
    // Empty and unknown parts are skipped before the count, so "timer,bogus,program,preview" still
    // yields three. Parts aren't trimmed: " program" with its space is unknown, which leaves two.
    // A repeat isn't merged, so timer twice spoils the text.
    const struct {
        std::optional<std::string> text;
        std::vector<RailPanel> order;
    } cases[] = {
        {"timer,program,preview", {timer, program, preview}},
        {"timer,,program,preview", {timer, program, preview}},
        {"timer,program", standard},
        {"timer,timer,program,preview", standard},
        {"timer,bogus,program,preview", {timer, program, preview}},
        {"timer, program,preview", standard},
        {"", standard},
        {std::nullopt, standard},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QRVNLive::RailOrder::from(testCase.text), testCase.order) << testCase.text.value_or("(absent)");
    }
}

TEST(SheetID, NamesEachSheet) {
    // Parsed from lower case and expected in upper case, so the id is printed from the UUID's
    // value and not from the text given.
    const auto item = *UUID::parse("0a0b0c0d-0000-4000-8000-000000000001");
    EXPECT_EQ(QRVNLive::Sheet::lyrics(item).id(), "lyrics-0A0B0C0D-0000-4000-8000-000000000001");
    EXPECT_EQ(QRVNLive::Sheet::lyrics(std::nullopt).id(), "lyrics-new");
    EXPECT_EQ(QRVNLive::Sheet::ready().id(), "ready");
    EXPECT_EQ(QRVNLive::Sheet::outputs().id(), "outputs");
    EXPECT_EQ(QRVNLive::Sheet::newShow().id(), "newShow");
}

TEST_F(AppModelTest, AbsentPreferencesGiveTheDefaults) {
    EXPECT_FALSE(model->agentMayRun());
    EXPECT_FALSE(model->agentMayEdit());
    EXPECT_TRUE(model->showLibrary());
    EXPECT_TRUE(model->showInspector());
    EXPECT_FALSE(model->previewShowsSpeaker());
    EXPECT_EQ(model->libraryWidth(), 300);
    EXPECT_EQ(model->inspectorHeight(), 300);
    EXPECT_EQ(model->railWidth(), 440);
    EXPECT_EQ(model->railOrder(), QRVNLive::RailOrder::standard());
    EXPECT_TRUE(model->midi().settings().isEnabled);
    EXPECT_TRUE(model->midi().settings().bindings.empty());
    EXPECT_TRUE(model->isScratch());
}

TEST_F(AppModelTest, WrongTypedPreferencesCountAsAbsent) {
    defaults->setValue("live.showLibrary", "\"no\"");
    defaults->setValue("live.showInspector", "false");
    // A number isn't taken for a boolean: 1 leaves the agent's right to run at its default of
    // false, while true on the next line is read.
    defaults->setValue("live.agent.run", "1");
    defaults->setValue("live.agent.edit", "true");
    defaults->setValue("live.libraryWidth", "\"wide\"");
    // A well-typed value among the bad ones: one wrong key doesn't spoil the others.
    defaults->setValue("live.railWidth", "512.5");
    defaults->setValue("live.railOrder", "[\"timer\"]");
    defaults->setValue("live.midi", "\"not settings\"");
    defaults->setValue("live.recents", "{\"a\": 1}");
    makeModel();
    EXPECT_TRUE(model->showLibrary());
    EXPECT_FALSE(model->showInspector());
    EXPECT_FALSE(model->agentMayRun());
    EXPECT_TRUE(model->agentMayEdit());
    EXPECT_EQ(model->libraryWidth(), 300);
    EXPECT_EQ(model->railWidth(), 512.5);
    EXPECT_EQ(model->railOrder(), QRVNLive::RailOrder::standard());
    EXPECT_TRUE(model->midi().settings().isEnabled);
    EXPECT_TRUE(model->recents().empty());
    // The wrong value stays until the field is assigned.
    EXPECT_EQ(defaults->value("live.showLibrary"), "\"no\"");
}

TEST_F(AppModelTest, AnUnchangedAssignmentNotifiesNobodyButWritesTheKeyAgain) {
    SignalCount widthChanges(*model, &AppModel::libraryWidthChanged);
    // 300 is already the width, so there is no signal, yet the key that was absent now holds
    // 300.0.
    model->setLibraryWidth(300);
    EXPECT_EQ(widthChanges.count, 0);
    EXPECT_EQ(defaults->value("live.libraryWidth"), "300.0");
    // 300 to 320 signals once; the repeat adds nothing.
    model->setLibraryWidth(320);
    model->setLibraryWidth(320);
    EXPECT_EQ(widthChanges.count, 1);

    SignalCount sheetChanges(*model, &AppModel::sheetChanged);
    // The sheet doesn't follow the rule of the width: assigning an equal sheet signals again.
    model->setSheet(QRVNLive::Sheet::ready());
    model->setSheet(QRVNLive::Sheet::ready());
    EXPECT_EQ(sheetChanges.count, 2);

    SignalCount libraryChanges(*model, &AppModel::showLibraryChanged);
    model->setShowLibrary(true);
    EXPECT_EQ(libraryChanges.count, 0);
    EXPECT_EQ(defaults->value("live.showLibrary"), "true");
}

TEST_F(AppModelTest, SwappingRailSlotsIsOneChangeAndSameSlotWritesNothing) {
    SignalCount changes(*model, &AppModel::railOrderChanged);
    // Unlike a setter given an equal value, a swap of a slot with itself leaves the key absent.
    model->swapRail(RailPanel::program, RailPanel::program);
    EXPECT_EQ(changes.count, 0);
    EXPECT_FALSE(defaults->value("live.railOrder"));
    // From program, preview, timer the two ends change places. Both slots move in one assignment,
    // so observers see no order with a panel twice.
    model->swapRail(RailPanel::timer, RailPanel::program);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(defaults->value("live.railOrder"), "\"timer,preview,program\"");
    makeModel();
    EXPECT_EQ(model->railOrder(), (std::vector<RailPanel>{RailPanel::timer, RailPanel::preview, RailPanel::program}));
}

TEST_F(AppModelTest, RecentShowsDeletedSinceAreLeftOut) {
    const auto kept = folder / "Kept.quorvane";
    std::filesystem::create_directories(kept);
    // The 7 is no path and is dropped alone; the entries beside it are still read.
    defaults->setValue("live.recents", "[\"" + (folder / "Gone.quorvane").string() + "\", \"" + kept.string() + "\", 7]");
    makeModel();
    saved();
    EXPECT_EQ(model->recents(), std::vector<std::filesystem::path>{kept});
}

TEST_F(AppModelTest, TheShowsFolderIsMadeOutsideCaptureModeOnly) {
    // Removed first, so that a folder found later was made by one of the models below. The capture
    // model comes first because the normal one creates the folder.
    std::filesystem::remove_all(ShowPackage::showsFolder());
    makeModel(true);
    EXPECT_FALSE(std::filesystem::exists(ShowPackage::showsFolder()));
    makeModel(false);
    EXPECT_TRUE(std::filesystem::is_directory(ShowPackage::showsFolder()));
}

TEST(AppModelDefaults, CaptureModeLeavesTheOperatorsPreferencesByteIdentical) {
    using QRVNLiveModel::JSONPreferencesStore;
    const auto operatorFile = JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::normal);
    {
        // Both values differ from the defaults, so a capture model that read this file would show
        // a width of 250 instead of 300.
        JSONPreferencesStore store(operatorFile);
        store.setValue("live.libraryWidth", "250");
        store.setValue("live.showLibrary", "false");
    }
    const auto before = readText(operatorFile);
    QRVNSupport::VirtualTime time;
    {
        QRVNLive::AppModelServices services{time, time.wallClock(), AppModel::makeDefaults(true)};
        services.captureMode = true;
        auto model = std::make_shared<AppModel>(std::move(services));
        EXPECT_EQ(model->libraryWidth(), 300);
        model->setLibraryWidth(123);
        model->setShowLibrary(true);
        model->setAgentMayRun(true);
    }
    // Read after the model and its store are gone, so a write made while they end would show too.
    EXPECT_EQ(readText(operatorFile), before);
    EXPECT_TRUE(AppModel::isCaptureMode({"quorvane", "--snapshot", "/tmp/x"}));
    EXPECT_TRUE(AppModel::isCaptureMode({"quorvane", "--make-icon", "/tmp/x"}));
    // The argument has to match whole; a longer word that begins with it doesn't count.
    EXPECT_FALSE(AppModel::isCaptureMode({"quorvane", "--snapshots"}));
}

TEST(AppModelDefaults, ACaptureStoreThatCannotBeMadeStaysInMemory) {
    // The config folder is a file, so no capture preferences file can be made under it.
    const auto config = QRVNSupport::StandardFolders::configHome();
    const auto quorvane = config / "Quorvane";
    std::filesystem::remove_all(quorvane);
    std::filesystem::create_directories(config);
    { std::ofstream(quorvane) << "in the way"; }
    auto store = AppModel::makeDefaults(true);
    store->setValue("live.showLibrary", "false");
    EXPECT_EQ(store->value("live.showLibrary"), "false");
    EXPECT_EQ(readText(quorvane), "in the way");
    // Clears the way for later tests that need a folder of this name.
    std::filesystem::remove(quorvane);
}
