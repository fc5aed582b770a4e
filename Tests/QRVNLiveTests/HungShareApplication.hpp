#pragma once

// What the tests of the built application over a share that stopped answering share: letting the
// agent in, where it connects, and waiting until a show is open.

#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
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
    return QRVNTestSupport::readText(QRVNSupport::StandardFolders::configHome() / "Quorvane" /
                                     "preferences.json");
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

// The title of the show saved in `package`, or why it can't be read.
inline std::string titleOnDisk(const std::filesystem::path& package) {
    try {
        return QRVNLiveModel::ShowPackage(package).read().title;
    } catch (const std::exception& error) {
        return std::string("(unreadable: ") + error.what() + ")";
    }
}

// `bytes` of noise at `file`: media whose copy takes many writes.
inline void writeMedia(const std::filesystem::path& file, std::size_t bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream media(file, std::ios::binary);
    std::mt19937 noise(7);
    std::string block(1 << 16, '\0');
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        for (auto& byte : block) {
            byte = static_cast<char>(noise());
        }
        media.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// A call on a connection of its own, as another client makes it meanwhile; a process that ended
// before it answered is an answer that failed, with why.
inline QRVNLiveAgentKit::AgentResponse callAside(const std::filesystem::path& socket, const std::string& tool,
                                                 QRVNLiveAgentKit::JSONValue arguments, int answerSeconds = 120) {
    try {
        QRVNLiveAgentKit::AgentSocketClient client(socket.string());
        return client.call(tool, arguments, answerSeconds);
    } catch (const std::exception& error) {
        QRVNLiveAgentKit::AgentResponse ended;
        ended.ok = false;
        ended.error = error.what();
        return ended;
    }
}

} // namespace HungShareApplication
