#pragma once

#include "QRVNSupport/FileRefusal.hpp"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace QRVNShowStage {

// The bytes of a show's picture files, read by our own code through the regular-file check
// before any decoder sees them: the image library reads devices under a process-wide lock, so a
// read that never returns (a share that stopped answering) would hold every picture decode of
// the process, the main thread's among them. A file already being read is read once for every
// caller who asks for it meanwhile; a finished read is never kept, so a changed file is read anew.
namespace PictureReads {

// Null when the file is missing, no regular file, too large or fails to read.
using Bytes = std::shared_ptr<const QByteArray>;
// A read's outcome. `notLookedAt` says why when no file thread could be had for it (its disk's
// threads all stopped answering, or the system has none to give): the file was not touched, and
// nothing is known of it.
struct Read {
    Bytes bytes;
    std::optional<QRVNSupport::FileRefusal> notLookedAt = std::nullopt;
    // Without bytes: the system's error for the open or read that failed (ENOENT for a file that
    // isn't there); 0 when none failed (a file too large).
    int error = 0;
};
using Done = std::function<void(const Read&)>;

// Pictures larger than this are refused unread.
constexpr std::uint64_t sizeLimit = std::uint64_t(1) << 30;

// Reads on the file's thread (`QRVNSupport::FileWork`; or joins the read in flight) and calls
// `done` on the reading thread, or at once on the caller's, not answered, when no thread could be
// had. Nothing waits for it: a read that never returns holds only that thread, and `done` must
// hold whatever it touches itself.
void read(const std::filesystem::path& path, Done done);

// Blocks the calling worker until the bytes are read, joining a read already in flight. Each
// 64 KiB read is a step of the calling queue worker (SerialQueue::advanced), whichever thread
// reads. Never on the main thread.
Bytes readNow(const std::filesystem::path& path);

// Reads in flight across the process: one per file, however many callers wait for it.
std::size_t inFlight();

} // namespace PictureReads

} // namespace QRVNShowStage
