#pragma once

#include <cerrno>

namespace QRVNSupport {

// What a failure for want of file descriptors says (a picture, an agent's connection, the start):
// the system's own words ("Too many open files") read like a fault of the file, and "missing"
// sends the operator looking for a file that is there.
inline constexpr const char* outOfFiles = "the system has run out of open files";
inline constexpr const char* outOfFilesSentence = "The system has run out of open files; quit programs you "
                                                  "don't need, or restart the computer, and try again.";

// The process's limit (EMFILE) or the system's (ENFILE).
inline bool isOutOfFiles(int error) {
    return error == EMFILE || error == ENFILE;
}

} // namespace QRVNSupport
