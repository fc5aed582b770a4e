/*
 * Checks how a streaming application is found through its desktop entries and started. Exec lines
 * go straight into execArguments in the first test. The fixture's tests write entry files into a
 * user folder and a system folder, then ask isInstalled, launchCommand and open what they make of
 * them. SetUp has to run first, because it creates both folders and points XDG_DATA_DIRS at the
 * system one.
 */
#include "QRVNLiveEngine/Music/MusicApplications.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QRVNLiveEngine;
namespace fs = std::filesystem;

namespace {

TEST(MusicApplications, ExecLinesBecomeFixedArguments) {
    using Arguments = std::optional<std::vector<std::string>>;
    // A field code standing alone disappears as a word, while one inside a word leaves the rest,
    // so "--uri=%u" becomes "--uri=". A doubled percent sign gives one: "100%%" becomes "100%". An
    // unbalanced quote, or no words left after dropping the codes, gives no command at all.
    const std::pair<const char*, Arguments> cases[] = {
        {"spotify %U", Arguments({"spotify"})},
        {"/snap/bin/spotify --uri=%u", Arguments({"/snap/bin/spotify", "--uri="})},
        {"flatpak run --branch=stable com.spotify.Client %U",
         Arguments({"flatpak", "run", "--branch=stable", "com.spotify.Client"})},
        {"\"/opt/my apps/spotify\" --name \"a \\\"b\\\"\" 100%%", Arguments({"/opt/my apps/spotify", "--name", "a \"b\"", "100%"})},
        {"spotify; rm -rf ~", Arguments({"spotify;", "rm", "-rf", "~"})}, // words, never a shell
        {"\"unbalanced", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [exec, expected] : cases) {
        EXPECT_EQ(MusicApplications::execArguments(exec), expected) << exec;
    }
}

class MusicApplicationsTest : public ::testing::Test {
protected:
    fs::path applications = QRVNSupport::StandardFolders::dataHome() / "applications";
    fs::path systemData = QRVNSupport::StandardFolders::dataHome() / "system-share";

    void SetUp() override {
        fs::create_directories(applications);
        fs::create_directories(systemData / "applications");
        ::setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
    }
    void TearDown() override {
        // Entries left behind would break the next test that starts by expecting no application.
        fs::remove_all(applications);
        fs::remove_all(systemData);
        ::unsetenv("XDG_DATA_DIRS");
    }
    void writeEntry(const fs::path& folder, const std::string& name, const std::string& body) {
        // The temporary stream closes at the end of the statement, so the entry is on disk before
        // the next call looks for it.
        std::ofstream(folder / name) << body;
    }
};

TEST_F(MusicApplicationsTest, SpotifyIsInstalledWhenADesktopEntryNamesIt) {
    EXPECT_FALSE(MusicApplications::isInstalled(StreamApp::spotify));
    writeEntry(systemData / "applications", "com.spotify.Client.desktop",
               "[Desktop Entry]\nName=Spotify\nExec=flatpak run com.spotify.Client %U\n");
    EXPECT_TRUE(MusicApplications::isInstalled(StreamApp::spotify));
    // The user's own entry comes first, and one that hides the application counts as none.
    writeEntry(applications, "spotify.desktop", "[Desktop Entry]\nExec=spotify\nHidden=true\n");
    // Only Exec under [Desktop Entry] counts, so "other" is passed over. Of three entries, one is
    // hidden and the system one ranks lower, which leaves "mine".
    writeEntry(applications, "com.spotify.Client.desktop", "[Desktop Action x]\nExec=other\n[Desktop Entry]\nExec=mine %U\n");
    EXPECT_EQ(MusicApplications::launchCommand(StreamApp::spotify), std::vector<std::string>{"mine"});
    EXPECT_FALSE(MusicApplications::isInstalled(StreamApp::music));
    EXPECT_FALSE(MusicApplications::open(StreamApp::music));
}

TEST_F(MusicApplicationsTest, OpenStartsTheEntrysProgramDetached) {
    const fs::path fifo = applications / "started";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the program starts, since the script's redirection blocks until the pipe has a
    // reader. O_NONBLOCK keeps this open from waiting for a writer in turn.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const fs::path program = applications / "fake spotify";
    // Reports the argument count, the first argument, the session id and the process id. The space
    // in the program's name makes the quotes in Exec necessary.
    std::ofstream(program) << "#!/bin/sh\necho \"$# $1 $(ps -o sid= -p $$ | tr -d ' ') $$\" > \"" << fifo.string() << "\"\n";
    fs::permissions(program, fs::perms::owner_all);
    writeEntry(applications, "spotify.desktop", "[Desktop Entry]\nExec=\"" + program.string() + "\" --minimized %U\n");

    ASSERT_TRUE(MusicApplications::open(StreamApp::spotify));
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 20000), 1);
    char text[128] = {};
    const auto size = ::read(reader, text, sizeof text - 1);
    ::close(reader);
    ASSERT_GT(size, 0);
    std::string line(text, static_cast<std::size_t>(size));
    // One argument (the field code dropped), and a session apart from ours.
    EXPECT_EQ(line.substr(0, line.find(' ', 2) + 1), "1 --minimized ");
    // Searching from index 2 skips the space after the count. In "1 --minimized 4711 4712" it
    // finds index 13, so the rest starts with the session id 4711.
    const auto rest = line.substr(line.find(' ', 2) + 1);
    const auto sid = rest.substr(0, rest.find(' '));
    EXPECT_NE(sid, std::to_string(::getsid(0)));

    fs::remove(program);
    EXPECT_FALSE(MusicApplications::open(StreamApp::spotify)); // its program is gone
}

} // namespace
