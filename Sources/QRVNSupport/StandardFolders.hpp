#pragma once

#include <filesystem>
#include <optional>

// Where the per-user folders of the XDG base-directory rules and our own executable are.
namespace QRVNSupport::StandardFolders {

// $HOME, else the home folder of the password database.
std::filesystem::path home();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path configHome();
// The running program's file, symbolic links resolved; no value when the system cannot tell.
std::optional<std::filesystem::path> executableFile();

} // namespace QRVNSupport::StandardFolders
