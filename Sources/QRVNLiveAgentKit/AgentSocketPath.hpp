#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

namespace QRVNLiveAgentKit {

// The control-socket path rule that the application and the bridge both apply, so that they meet
// without talking to each other:
//   1. QUORVANE_AGENT_SOCKET whenever it is set, even when empty;
//   2. else the installation's setting "QRVNAgentSocketPath" in the file quorvane-settings.json
//      beside the program (the application and the bridge are installed side by side, so both read
//      the same file); a value that is not text gives the empty path;
//   3. else $XDG_DATA_HOME/Quorvane/agent.sock.
// Nothing is checked here: an empty or relative path is refused by makeAddress.
namespace AgentSocketPath {

inline constexpr const char* environmentVariable = "QUORVANE_AGENT_SOCKET";
inline constexpr const char* settingsFileName = "quorvane-settings.json";
inline constexpr const char* settingKey = "QRVNAgentSocketPath";
// Path bytes a Unix socket address holds, not counting its terminating zero.
inline constexpr std::size_t maxPathBytes = 103;

// The rule over explicit inputs, for callers that already hold them.
struct Inputs {
    std::optional<std::string> environmentValue;
    // The folder of the running program; no setting is read without it.
    std::optional<std::filesystem::path> programFolder;
    std::filesystem::path dataHome;
};
std::string resolve(const Inputs& inputs);

// The rule over this process's environment and executable, computed anew on every call. Any thread.
std::string standard();

// The setting of the installation in folder, if the settings file there holds the key.
// A value that is not text reads as the empty text.
std::optional<std::string> installationSetting(const std::filesystem::path& folder);

// The socket address for path: throws AgentSocketError invalidPath (not absolute, or a zero
// byte) or pathTooLong (more than maxPathBytes of UTF-8), checked in that order.
sockaddr_un makeAddress(std::string_view path);

} // namespace AgentSocketPath

} // namespace QRVNLiveAgentKit
