#pragma once

#include "QRVNSupport/OutOfFiles.hpp"
#include "QRVNSupport/OutOfThreads.hpp"

#include <string>
#include <utility>

namespace QRVNSupport {

// Why work for a file was answered without the file being looked at: every thread its disk or
// share may have is held by files that stopped answering, the system gave no thread at all, or
// no descriptor to open it with.
// Nothing is known of the file itself, which may well be fine. Callers decide by `cause`, never
// by the words, and say the words as they are: the operator is sent to that disk or share, or to
// the programs using up the threads.
struct FileRefusal {
    enum class Cause { diskStoppedAnswering, outOfThreads, outOfFiles };

    Cause cause = Cause::diskStoppedAnswering;
    // diskStoppedAnswering: where that disk or share is mounted; empty when the mount table
    // couldn't be read.
    std::string disk;

    static FileRefusal stoppedDisk(std::string mountPoint) { return {Cause::diskStoppedAnswering, std::move(mountPoint)}; }
    static FileRefusal noThread() { return {Cause::outOfThreads, {}}; }
    static FileRefusal noDescriptor() { return {Cause::outOfFiles, {}}; }

    bool isOutOfThreads() const { return cause == Cause::outOfThreads; }

    // As a cue's reason: lower case, no full stop.
    std::string reason() const {
        if (isOutOfThreads()) {
            return QRVNSupport::outOfThreads;
        }
        if (cause == Cause::outOfFiles) {
            return std::string("the file couldn't be opened: ") + QRVNSupport::outOfFiles;
        }
        return "the file wasn't looked at: too many files are waiting on " + where();
    }
    // As a sentence of its own.
    std::string sentence() const {
        if (isOutOfThreads()) {
            return QRVNSupport::outOfThreadsSentence;
        }
        if (cause == Cause::outOfFiles) {
            return std::string("The file couldn't be opened: ") + QRVNSupport::outOfFiles +
                   ". Quit programs you don't need, or restart the computer, and try again.";
        }
        return "The file wasn't looked at: too many files are waiting on " + where() + ".";
    }

    bool operator==(const FileRefusal&) const = default;

private:
    std::string where() const {
        return disk.empty() ? std::string("a disk or share that stopped answering")
                            : "\u201C" + disk + "\u201D, a disk or share that stopped answering";
    }
};

} // namespace QRVNSupport
