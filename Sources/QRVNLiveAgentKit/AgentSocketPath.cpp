/*
 * Works out where the control socket lives and turns that path into an address for bind or
 * connect. standard() gathers the inputs from the process and passes them to resolve(), which
 * takes the first source present without judging its text. Bad paths surface only in
 * makeAddress(), as exceptions.
 */
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace QRVNLiveAgentKit::AgentSocketPath {

std::optional<std::string> installationSetting(const std::filesystem::path& folder)
{
    std::ifstream file(folder / settingsFileName, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    // An unreadable settings file counts as no settings, like a bundle that does not open.
    auto settings = JSONValue::parse(contents.str());
    if (!settings) {
        return std::nullopt;
    }
    const JSONValue* value = settings->member(settingKey);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const std::string* text = value->ifString()) {
        return *text;
    }
    // Not nullopt, which would let resolve() fall through to the default path: a setting of 5
    // gives an empty path, which makeAddress() refuses.
    return std::string();
}

std::string resolve(const Inputs& inputs)
{
    // Tests presence, not content, so a variable set to nothing still wins over the setting.
    if (inputs.environmentValue) {
        return *inputs.environmentValue;
    }
    if (inputs.programFolder) {
        if (auto setting = installationSetting(*inputs.programFolder)) {
            return *setting;
        }
    }
    return (inputs.dataHome / "Quorvane" / "agent.sock").string();
}

std::string standard()
{
    Inputs inputs;
    if (const char* value = std::getenv(environmentVariable)) {
        inputs.environmentValue = std::string(value);
    }
    if (auto executable = QRVNSupport::StandardFolders::executableFile()) {
        inputs.programFolder = executable->parent_path();
    }
    inputs.dataHome = QRVNSupport::StandardFolders::dataHome();
    return resolve(inputs);
}

sockaddr_un makeAddress(std::string_view path)
{
    if (path.empty() || path.front() != '/') {
        throw AgentSocketError::invalidPath();
    }
    // The system reads a path up to its first zero byte, so "/a\0b" would otherwise name "/a".
    if (path.find('\0') != std::string_view::npos) {
        throw AgentSocketError::invalidPath();
    }
    // Counts bytes, not characters: 103 pass, 104 throw.
    if (path.size() > maxPathBytes) {
        throw AgentSocketError::pathTooLong();
    }
    sockaddr_un address;
    // The copy below brings no terminator; this zeroing supplies it.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

} // namespace QRVNLiveAgentKit::AgentSocketPath
