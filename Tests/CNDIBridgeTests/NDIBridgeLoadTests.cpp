#include "CNDIBridge/NDIBridge.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct LoadResult {
    bool loaded;
    std::string error;
};

LoadResult load(const std::string& path)
{
    char error[2048] = {};
    const bool loaded = qrvn_ndi_load(path.c_str(), error, sizeof error);
    return {loaded, error};
}

// One test, because a success binds the runtime for the rest of the process.
TEST(NDIBridgeLoad, FailuresLeaveTheRuntimeUnboundUntilALoadSucceeds)
{
    QRVNTestSupport::TemporaryFolder folder;

    const LoadResult absent = load((folder / "libndi.so.6").string());
    EXPECT_FALSE(absent.loaded);
    EXPECT_NE(absent.error.find("libndi.so.6"), std::string::npos) << absent.error;

    const std::string notALibrary = (folder / "not-a-library.so.6").string();
    std::ofstream(notALibrary) << "just text\n";
    const LoadResult garbage = load(notALibrary);
    EXPECT_FALSE(garbage.loaded);
    EXPECT_FALSE(garbage.error.empty());

    // A bare name would be searched for along LD_LIBRARY_PATH and the working folder.
    const LoadResult bare = load("libndi.so.6");
    EXPECT_FALSE(bare.loaded);
    EXPECT_EQ(bare.error, "The NDI runtime path must be an absolute path.");
    const LoadResult relative = load("lib/libndi.so.6");
    EXPECT_FALSE(relative.loaded);
    char error[64] = {};
    EXPECT_FALSE(qrvn_ndi_load(nullptr, error, sizeof error));

    const LoadResult incomplete = load(QRVN_NDI_STANDIN_INCOMPLETE);
    EXPECT_FALSE(incomplete.loaded);
    EXPECT_EQ(incomplete.error, "The NDI runtime is missing NDIlib_recv_get_performance.");

    const LoadResult noInit = load(QRVN_NDI_STANDIN_NOINIT);
    EXPECT_FALSE(noInit.loaded);
    EXPECT_EQ(noInit.error, "NDI could not initialize on this computer.");

    EXPECT_EQ(qrvn_ndi_version(), nullptr);
    EXPECT_EQ(qrvn_ndi_find_create(), nullptr);
    EXPECT_EQ(qrvn_ndi_send_create("Main"), nullptr);
    EXPECT_EQ(qrvn_ndi_recv_create("A", nullptr, "B"), nullptr);

    // The error text is cut to the buffer and still ends with a NUL.
    char small[12];
    std::fill(std::begin(small), std::end(small), 'x');
    EXPECT_FALSE(qrvn_ndi_load(QRVN_NDI_STANDIN_INCOMPLETE, small, sizeof small));
    EXPECT_EQ(std::string(small), "The NDI run");
    EXPECT_FALSE(qrvn_ndi_load(QRVN_NDI_STANDIN_INCOMPLETE, nullptr, 0));

    const LoadResult good = load(QRVN_NDI_STANDIN);
    EXPECT_TRUE(good.loaded) << good.error;
    EXPECT_EQ(good.error, "");
    ASSERT_NE(qrvn_ndi_version(), nullptr);
    EXPECT_EQ(std::string(qrvn_ndi_version()), "NDI stand-in 6.0.0");

    // Once bound, any path succeeds and the error buffer is left alone.
    char untouched[2048] = "previous";
    EXPECT_TRUE(qrvn_ndi_load("/nowhere/libndi.so.6", untouched, sizeof untouched));
    EXPECT_EQ(std::string(untouched), "previous");
    EXPECT_TRUE(qrvn_ndi_load(QRVN_NDI_STANDIN_NOINIT, untouched, sizeof untouched));
}

} // namespace
