// The open show's folder watch, where the system has watches to give and where it has none left.

#include "AppModelFixture.hpp"

#include "QRVNLive/Model/ShowFolderWatch.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace AppModelTesting;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

// Set in the run of this test inside a user namespace that gives no file watches.
constexpr const char* withoutWatches = "QRVN_TEST_WITHOUT_FOLDER_WATCHES";

} // namespace

// A show opened where the system has no file watches left (a user namespace of its own, its
// limit set to none) is said in History: a move or a delete of its folder is noticed only at the
// next save. Where watches are left, the same open says nothing of it.
TEST_F(AppModelTest, AFolderWatchTheSystemCantSetIsSaidInHistory) {
    const std::string sentence = QRVNLive::ShowFolderWatch::notWatchedSentence(ENOSPC);
    EXPECT_EQ(sentence,
              "Quorvane can't watch the show's folder (the system has no file watches left), so a move "
              "or a delete of it is noticed only at the next save.");
    openNamedShow();
    looked();
    if (std::getenv(withoutWatches) != nullptr) {
        EXPECT_THAT(engine().warnings, Contains(sentence));
        return;
    }
    EXPECT_THAT(engine().warnings, Not(Contains(HasSubstr("can't watch the show's folder"))));

    // This test again, in a user namespace whose file watches are set to none.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string output;
    const int status = QRVNTestSupport::runProgram(
        "unshare",
        {"-U", "-r", "sh", "-c",
         "echo 0 > /proc/sys/user/max_inotify_watches && " + std::string(withoutWatches) +
             "=1 exec \"$0\" \"$1\"",
         std::filesystem::read_symlink("/proc/self/exe").string(),
         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        300'000, &output);
    // A machine that makes no user namespace (or won't set its limit) can't show this case.
    if (output.find("[==========]") == std::string::npos) {
        GTEST_SKIP() << "No user namespace with its own file-watch limit here: " << output;
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, HasSubstr("[  PASSED  ] 1 test")) << output;
}
