// The outputs page over the real NDI runtime status: first with no runtime, then with the stand-in
// runtime loaded as the application finds it.

#include "NDIStandIn.hpp"
#include "QRVNLive/App/OutputSetupServices.hpp"
#include "QRVNLive/Outputs/OutputPanels.hpp"
#include "QRVNLive/Outputs/OutputsPage.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "Rail/RailViewFixture.hpp"

#include <QMenu>

#include <filesystem>

using namespace RailTesting;
using namespace QRVNLive;

namespace {

// Replaces the runtime that the rail fixture supplies with the one makeSystemNDIRuntime returns,
// so the page reports a real attempt to load. The base configure runs first, so its own
// assignments cannot overwrite this one.
class OutputRuntimeTest : public RailViewTest {
protected:
    void configure(AppModelServices& services) override {
        RailViewTest::configure(services);
        services.ndiRuntime = makeSystemNDIRuntime();
    }
};

// Compares whole action texts at the top level only, without entering submenus. An empty menu
// gives false.
bool hasEntry(QMenu& menu, const QString& text) {
    const auto actions = menu.actions();
    return std::any_of(actions.begin(), actions.end(), [&](QAction* action) { return action->text() == text; });
}

} // namespace

TEST_F(OutputRuntimeTest, TheRuntimeSentenceAndMenuLineShowOnlyWhileNoRuntimeLoads) {
    ::setenv("NDI_RUNTIME_DIR_V6", "", 1);
    // The first half expects loading to fail, so a library found at one of the searched paths
    // skips the test instead of failing it.
    for (const auto& path : QRVNLiveEngine::NDILibrary::runtimePaths()) {
        if (std::filesystem::exists(path)) {
            GTEST_SKIP() << "an NDI runtime is installed on this machine";
        }
    }
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Front", ScreenDestination::placeholder())});
    open(show);
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    const QString line = QStringLiteral("NDI runtime unavailable · configuration can be saved");
    EXPECT_EQ(page.runtimeText(), "The NDI runtime is not installed. Local show playback is still available.");
    auto* label = page.findChild<ToneLabel*>("ndiRuntime");
    EXPECT_EQ(label->color(), treePalette(label).warn);
    // The menu is refilled for both checks, so each answer reflects the runtime status at that
    // moment.
    EXPECT_TRUE(hasEntry(page.panel("S1")->destinationPicker().refill(), line));

    QRVNLiveEngineTests::NDIStandIn::shared();
    // The page stays the same object across the change. Refresh must read the status again for the
    // sentence to disappear.
    page.refresh();
    EXPECT_TRUE(page.runtimeText().isEmpty());
    EXPECT_FALSE(hasEntry(page.panel("S1")->destinationPicker().refill(), line));
}
