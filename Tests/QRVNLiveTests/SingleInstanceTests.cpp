// One instance per user: the lock, the private socket and the hand-over of a show.

#include "QRVNLive/Services/DetachedProcess.hpp"
#include "QRVNLive/Services/SingleInstance.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using QRVNLive::SingleInstance;

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(SingleInstance, ASecondStartHandsItsShowToTheFirst) {
    SingleInstance::Role role{};
    std::string reason;
    auto first = SingleInstance::claim(std::nullopt, role, reason);
    ASSERT_TRUE(first) << reason;
    EXPECT_EQ(role, SingleInstance::Role::first);
    EXPECT_EQ(modeOf(SingleInstance::folder()), 0700u);
    EXPECT_EQ(modeOf(SingleInstance::folder() / "instance.sock"), 0600u);

    const struct {
        std::optional<std::filesystem::path> show;
        std::string received;
    } cases[] = {
        {std::filesystem::path("/shows/Gala night.quorvane"), "/shows/Gala night.quorvane"},
        {std::nullopt, ""},
    };
    for (const auto& testCase : cases) {
        auto second = SingleInstance::claim(testCase.show, role, reason);
        EXPECT_FALSE(second);
        EXPECT_EQ(role, SingleInstance::Role::handedOver) << reason;
        std::optional<std::string> received;
        first->acceptOne([&](const std::string& message) { received = message; });
        EXPECT_EQ(received, testCase.received);
    }

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(SingleInstance::folder() / "instance.sock"));
    auto again = SingleInstance::claim(std::nullopt, role, reason);
    EXPECT_TRUE(again);
    EXPECT_EQ(role, SingleInstance::Role::first);
}

TEST(RestartCommand, PassesThePathsAsParametersNeverInTheText) {
    const auto withShow = QRVNLive::restartCommand(4242, "/opt/q $(rm -rf ~)/quorvane",
                                                   std::filesystem::path("/shows/\"Gala\".quorvane"));
    EXPECT_EQ(withShow.program, "/bin/sh");
    ASSERT_EQ(withShow.arguments.size(), 4u);
    EXPECT_EQ(withShow.arguments[0], "-c");
    EXPECT_EQ(withShow.arguments[1],
              "while /bin/kill -0 4242 2>/dev/null; do sleep 0.2; done; exec \"$0\" \"$1\"");
    EXPECT_EQ(withShow.arguments[2], "/opt/q $(rm -rf ~)/quorvane");
    EXPECT_EQ(withShow.arguments[3], "/shows/\"Gala\".quorvane");

    const auto withoutShow = QRVNLive::restartCommand(7, "/usr/bin/quorvane", std::nullopt);
    ASSERT_EQ(withoutShow.arguments.size(), 3u);
    EXPECT_EQ(withoutShow.arguments[1], "while /bin/kill -0 7 2>/dev/null; do sleep 0.2; done; exec \"$0\"");
}
