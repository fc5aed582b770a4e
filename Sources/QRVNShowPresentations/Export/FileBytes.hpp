#pragma once

#include <QByteArray>

#include <filesystem>
#include <system_error>

namespace QRVNShowPresentations {

// The whole content of a file. Throws std::system_error with the system's reason.
QByteArray readFileBytes(const std::filesystem::path& path);

// The system's reason as the operator reads it: "No such file or directory."
std::string reasonSentence(const std::error_code& error);

} // namespace QRVNShowPresentations
