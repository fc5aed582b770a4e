#pragma once

#include "OutputTestScreens.hpp"

#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNShowStage/VisualStack.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QColor>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine::Testing {

// Colours as the windows show them, read back from their pictures.
inline const QColor shownRed(255, 0, 0);
inline const QColor shownWhite(255, 255, 255);
inline const QColor shownBlack(0, 0, 0);

using QRVNLiveModel::LayerKind;
using QRVNLiveModel::LogicalScreen;
using QRVNLiveModel::OutputSetup;
using QRVNLiveModel::ScreenDestination;
using QRVNLiveModel::ScreenRole;
using QRVNShowStage::OutputScene;
using QRVNShowStage::SceneColor;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneLayer;
using QRVNShowStage::SceneRect;
using QRVNShowStage::SceneScaling;
using QRVNSupport::UUID;

inline constexpr SceneColor red{1, 0, 0, 1};
inline constexpr SceneColor green{0, 1, 0, 1};
inline constexpr SceneColor blue{0, 0, 1, 1};

SceneLayer colorLayer(const UUID& id, SceneColor color, SceneRect frame = SceneRect::full);
SceneLayer stillLayer(const UUID& id, const QColor& color);
QRVNShowStage::StillImageRef still(const QColor& color);
OutputScene audience(std::vector<SceneLayer> layers);
LogicalScreen screenOn(const std::string& id, ScreenDestination destination, ScreenRole role = ScreenRole::audience,
                       std::vector<LayerKind> layers = QRVNLiveModel::defaultLayers(),
                       std::optional<std::int64_t> lyricLines = std::nullopt);
OutputSetup setupOf(std::vector<LogicalScreen> screens);
// The display key of a virtual screen by its name.
std::string key(const char* screenName);

// Output manager tests on real windows of the virtual screens, with virtual time for the
// identification cards.
class OutputManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs queued work (display-change rebuilds, test-window closes) and deferred deletes.
    static void settle();
    // Makes the change, then waits until every shown output window has painted after it.
    void showAfter(const std::function<void()>& change);
    void publish(const OutputScene& scene, const std::map<UUID, LayerKind>& kinds = {}, const LayerRoutes& routes = {},
                 const LyricPartPictures& lyricParts = {}, const std::optional<UUID>& lyricLayerID = std::nullopt);
    // The colour the window shows at a point given in fractions of its width and height from its top-left.
    static QColor colorAt(OutputWindow& window, double x, double y);
    QColor centreOf(const std::string& screenID);
    // Every visible display window stands on the screen it was made for, never on the operator's.
    static void expectNoOutputWindowOnAnotherScreen();

    QRVNSupport::VirtualTime time;
    std::unique_ptr<OutputManager> manager;
};

} // namespace QRVNLiveEngine::Testing
