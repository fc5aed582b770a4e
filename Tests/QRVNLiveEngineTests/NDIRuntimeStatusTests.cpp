/*
 * Follows the search for the NDI runtime from nothing found, through a file that does not load, to
 * a working library, steering it with the NDI_RUNTIME_DIR_V6 variable. Each stage builds on the
 * one before, and the failures must come first, because after a successful load the process never
 * reports a missing runtime again.
 */
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using QRVNLiveEngine::NDIError;
using QRVNLiveEngine::NDILibrary;
using QRVNLiveEngine::NDIRuntimeStatus;
namespace fs = std::filesystem;

const QString kNotInstalled = QStringLiteral("The NDI runtime is not installed. Local show playback is still available.");

// A runtime in one of the fixed places would load at the first query, and the failing stages could
// then never be seen.
bool runtimeInstalledOnThisMachine(const std::vector<std::string>& paths)
{
    return std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return fs::exists(path); });
}

// One test: a successful load is kept for the rest of the process.
TEST(NDIRuntimeStatus, SearchesEachQueryUntilALoadSucceedsThenKeepsIt)
{
    ::setenv("NDI_RUNTIME_DIR_V6", "", 1);
    // With the variable empty the list holds the fixed places only, which makes it the baseline
    // for the count below.
    const std::vector<std::string> fixed = NDILibrary::runtimePaths();
    if (runtimeInstalledOnThisMachine(fixed)) {
        GTEST_SKIP() << "an NDI runtime is installed on this machine";
    }
    for (const std::string& path : fixed) {
        EXPECT_EQ(path.front(), '/') << path;
        EXPECT_EQ(fs::path(path).filename(), "libndi.so.6") << path;
    }
    EXPECT_EQ(NDILibrary::status(), (NDIRuntimeStatus{false, std::nullopt, kNotInstalled}));

    QRVNTestSupport::TemporaryFolder folder;
    ::setenv("NDI_RUNTIME_DIR_V6", folder.path().c_str(), 1);
    const std::vector<std::string> withFolder = NDILibrary::runtimePaths();
    EXPECT_EQ(withFolder.size(), fixed.size() + 1);
    EXPECT_NE(std::find(withFolder.begin(), withFolder.end(), (folder / "libndi.so.6").string()), withFolder.end());
    // The folder is searched now but holds no library, which still counts as not installed and not
    // as a failed load.
    EXPECT_EQ(NDILibrary::status(), (NDIRuntimeStatus{false, std::nullopt, kNotInstalled}));

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next query tries to load it.
    std::ofstream(folder / "libndi.so.6") << "not a library\n";
    const NDIRuntimeStatus broken = NDILibrary::status();
    EXPECT_FALSE(broken.isAvailable);
    EXPECT_EQ(broken.version, std::nullopt);
    EXPECT_TRUE(broken.message.startsWith(QStringLiteral("NDI could not load: "))) << broken.message.toStdString();
    // Something must follow the prefix, so the reason for the failure reaches the user.
    EXPECT_GT(broken.message.size(), QStringLiteral("NDI could not load: ").size());
    try {
        NDILibrary::requireAvailable();
        ADD_FAILURE() << "requireAvailable passed without a runtime";
    } catch (const NDIError& error) {
        EXPECT_EQ(error.kind(), NDIError::Kind::unavailable);
        EXPECT_EQ(error.description(), broken.message);
    }

    // The failure is not kept: once a good runtime is there, the next query loads it.
    fs::copy_file(QRVN_NDI_STANDIN, folder / "libndi.so.6", fs::copy_options::overwrite_existing);
    const NDIRuntimeStatus available{true, QStringLiteral("NDI stand-in 6.0.0"),
                                     QStringLiteral("NDI send and receive are available.")};
    EXPECT_EQ(NDILibrary::status(), available);
    EXPECT_NO_THROW(NDILibrary::requireAvailable());

    ::unsetenv("NDI_RUNTIME_DIR_V6");
    // The variable is gone, yet the answer stays the same, because the loaded library is kept.
    EXPECT_EQ(NDILibrary::status(), available);
}

TEST(NDIRuntimePaths, RelativeFolderIsMadeAbsolute)
{
    ::setenv("NDI_RUNTIME_DIR_V6", "runtime/ndi", 1);
    // Only the list of paths is read here and nothing is loaded, so this test does not depend on
    // what the other one left behind.
    const std::vector<std::string> paths = NDILibrary::runtimePaths();
    const std::string expected = (fs::current_path() / "runtime/ndi/libndi.so.6").string();
    EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end());
    for (const std::string& path : paths) {
        EXPECT_EQ(path.front(), '/') << path;
    }
    ::unsetenv("NDI_RUNTIME_DIR_V6");
}

} // namespace
