#pragma once

// An X server of the test's own (Xvfb), for the end-to-end tests of the display going away under
// the built application.

#include "ApplicationFixture.hpp"

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

namespace ApplicationFixture {

// An X server of the test's own on a display it picks itself; none where Xvfb isn't installed.
class VirtualDisplay {
public:
    // `said`: where the server writes the display it took.
    explicit VirtualDisplay(const std::filesystem::path& said) {
        if (QRVNTestSupport::runProgram("sh", {"-c", "command -v Xvfb"}, 30'000) != 0) {
            return;
        }
        server_ = std::make_unique<ChildProcess>(
            "sh",
            std::vector<std::string>{
                "-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>\"$0\"", said.string()});
        const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
        std::string ignored;
        while (ChildProcess::Clock::now() < deadline) {
            const std::string number = readText(said);
            if (number.find('\n') != std::string::npos) {
                name_ = ":" + number.substr(0, number.find('\n'));
                return;
            }
            if (server_->read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50))) {
                return; // it ended without a display
            }
        }
    }
    // Empty when there is no display.
    const std::string& name() const { return name_; }
    // The server goes at once, as when it dies or the session's display is torn down.
    void end() {
        ::kill(server_->pid(), SIGKILL);
        server_->wait(ChildProcess::Clock::now() + patience);
    }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

} // namespace ApplicationFixture
