#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace QRVNSupport {

// Why the system wouldn't give a file named by a show. Only its answer that the file, or a folder
// on its way, doesn't exist makes the file missing; any other (a share gone away, a bad block, a
// refusal) says nothing of whether it is there, and is said in the system's own words.
inline bool saysMissing(int error) { return error == ENOENT || error == ENOTDIR; }
inline bool saysMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Whether the disk or share itself failed the call, for a while: its server gone or not answering
// in time, its link down, an I/O error. The same call may succeed once it answers again, so work
// bound for it waits and tries again rather than giving up on the file.
inline bool saysDiskErring(int error) {
    switch (error) {
    case EIO:
    case ENXIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ENOLINK:
    case ECOMM:
    case EREMOTEIO:
    case ESHUTDOWN:
        return true;
    default:
        return false;
    }
}

// The system's words for an error, as "Transport endpoint is not connected".
inline std::string systemWords(int error) { return std::generic_category().message(error); }

// Whether a file that couldn't be had was refused by the system for another reason than that it
// isn't there. The regular-file check's own refusal of a folder, FIFO, device or socket in its
// place (EISDIR, EINVAL) isn't: nothing there can be played, as with no file at all.
inline bool saysUnreadable(int error) {
    return error != 0 && !saysMissing(error) && error != EISDIR && error != EINVAL;
}

// A cue's reason for a file it couldn't have, lower case with no full stop: "<what> couldn't be
// read: <the system's words>" when the system refused it, else "<what> is missing".
inline std::string fileReason(std::string_view what, int error) {
    if (!saysUnreadable(error)) {
        return std::string(what) + " is missing";
    }
    return std::string(what) + " couldn't be read: " + systemWords(error);
}

// The same as a sentence of its own: "The file couldn't be read: <its words>."
inline std::string unreadableSentence(int error) { return "The file couldn't be read: " + systemWords(error) + "."; }

} // namespace QRVNSupport
