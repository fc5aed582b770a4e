// Programs this application starts take the quit signals it blocks on every thread.

#include "QRVNLive/Services/LinkOpener.hpp"
#include "QRVNSupport/DetachedProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A program that writes the signals it started with blocked (its SigBlk line) and its first
// argument into `told`, whole once it is there. Bash, since dash unblocks every signal for the
// commands it runs.
fs::path maskWriter(const fs::path& folder, const std::string& name, const fs::path& told) {
    const auto program = folder / name;
    std::ofstream(program) << "#!/bin/bash\n"
                           << "grep '^SigBlk:' /proc/self/status > '" << told.string() << ".part'\n"
                           << "printf '%s\\n' \"$1\" >> '" << told.string() << ".part'\n"
                           << "mv '" << told.string() << ".part' '" << told.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// What the program wrote: its blocked signals and its argument. Generous, for a loaded machine.
std::optional<std::pair<unsigned long long, std::string>> toldBy(const fs::path& told) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(told)) {
        if (std::chrono::steady_clock::now() > until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream in(told);
    std::string label, mask, argument;
    in >> label >> mask;
    in.ignore(1);
    std::getline(in, argument);
    return std::pair{std::stoull(mask, nullptr, 16), argument};
}

// The caller's thread blocks the quit signals, as every thread of the application does.
struct QuitSignalsBlocked {
    QuitSignalsBlocked() {
        sigset_t quit;
        sigemptyset(&quit);
        sigaddset(&quit, SIGTERM);
        sigaddset(&quit, SIGINT);
        sigaddset(&quit, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &quit, &before);
    }
    ~QuitSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    sigset_t before{};
};

// The desktop's opener found first on the path while one lives.
struct OpenerOnPath {
    explicit OpenerOnPath(const fs::path& folder) {
        if (const char* path = std::getenv("PATH")) {
            before = path;
        }
        ::setenv("PATH", (folder.string() + ":" + before.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~OpenerOnPath() {
        if (before) {
            ::setenv("PATH", before->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    std::optional<std::string> before;
};

constexpr unsigned long long bit(int signal) {
    return 1ULL << (signal - 1);
}

} // namespace

// A program started detached (the restart, a music application, the bridge's launch) and a
// browser opened through Qt's link opening start with no signal blocked, though the thread that
// started them blocks the quit signals: SIGTERM at a logout and SIGHUP at a closed terminal reach
// them.
TEST(DetachedProcess, StartsWithTheQuitSignalsUnblocked) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& told)> start;
        std::string argument;
    };
    const Case cases[] = {
        {"a program started detached",
         [](const fs::path& folder, const fs::path& told) {
             EXPECT_TRUE(QRVNSupport::startDetached(maskWriter(folder, "program", told), {"Gala show"}));
         },
         "Gala show"},
        {"a browser opened through Qt",
         [](const fs::path& folder, const fs::path& told) {
             maskWriter(folder, "xdg-open", told);
             const OpenerOnPath opener(folder);
             const QRVNLive::LinkOpener links;
             EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("https://example.com/a b"))));
         },
         "https://example.com/a%20b"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QRVNTestSupport::TemporaryFolder folder;
        const auto told = folder / "told";
        {
            const QuitSignalsBlocked blocked;
            each.start(folder.path(), told);
        }
        const auto heard = toldBy(told);
        ASSERT_TRUE(heard) << "the program never ran";
        EXPECT_EQ(heard->first & (bit(SIGTERM) | bit(SIGHUP) | bit(SIGINT)), 0u) << std::hex << heard->first;
        EXPECT_EQ(heard->second, each.argument);
    }
}
