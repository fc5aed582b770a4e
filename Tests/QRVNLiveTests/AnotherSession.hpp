#pragma once

// Another login on this computer, for end-to-end tests that start a second application beside the
// first: its own preferences, data and runtime folders, so its agent socket is its own.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

// The folders of another login on this computer, for the processes started while it lives.
class AnotherSession {
public:
    explicit AnotherSession(const std::filesystem::path& home) {
        for (const auto& [name, folder] : std::map<std::string, std::string>{
                 {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "run"}}) {
            const auto path = home / folder;
            std::filesystem::create_directories(path);
            ::chmod(path.c_str(), 0700);
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), path.c_str(), 1);
        }
    }
    ~AnotherSession() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    AnotherSession(const AnotherSession&) = delete;
    AnotherSession& operator=(const AnotherSession&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
