#pragma once

// What the tests of the built application over a share that stopped answering share: letting the
// agent in, where it connects, and waiting until a show is open.

#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace HungShareApplication {

// The application started next lets the agent run and edit.
inline void allowTheAgent() {
    const auto config = QRVNSupport::StandardFolders::configHome() / "Quorvane";
    std::filesystem::create_directories(config);
    std::ofstream(config / "preferences.json") << R"({"live.agent.run": true, "live.agent.edit": true})";
}

inline std::filesystem::path agentSocket() {
    return QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "agent.sock";
}

inline std::string preferencesText() {
    std::ifstream in(QRVNSupport::StandardFolders::configHome() / "Quorvane" / "preferences.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Until the preferences name `text` (a show opened is written there as a recent show), for at most
// a minute; the application's output is read meanwhile into `out`, so it never blocks on a full pipe.
inline bool waitForPreference(QRVNTestSupport::ChildProcess& application, const std::string& text, std::string& out) {
    using Clock = QRVNTestSupport::ChildProcess::Clock;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (preferencesText().find(text) != std::string::npos) {
            return true;
        }
        application.read(out, Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

inline bool waitForPreference(QRVNTestSupport::ChildProcess& application, const std::string& text) {
    std::string ignored;
    return waitForPreference(application, text, ignored);
}

} // namespace HungShareApplication
