#pragma once

// Every file-system call that returns is a step of the work that made it, whatever it answered:
// on a share that answers each call in its time, work that makes several calls between two of its
// own pieces (a path walk, a create, a look-up, a first write) is never taken for work that
// stopped. Whoever watches work for silence counts these steps: a queue's worker
// (SerialQueue::advanced), a file thread (FileWork::advanced), and any watch the thread has set.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

namespace QRVNSupport {

// A file-system call made on this thread returned.
void fileStep() noexcept;

// Makes `call` and reports a step once it returns or throws; errno stays the call's.
template <typename Call> decltype(auto) stepped(Call&& call) {
    struct StepAfter {
        ~StepAfter() {
            const int error = errno;
            fileStep();
            errno = error;
        }
    } after;
    return std::forward<Call>(call)();
}

// The work on this thread turns to the disk or share mounted at `mount`, inside the folder it
// walks (empty: back to the disk it began on); told to the thread's watches, so what the work
// waits on is named by the disk its calls go to.
void fileDiskEntered(const std::string& mount) noexcept;

// While it lives, every step on this thread is also told to `report`: for work outside a queue
// (an open's reader) or watched on its own (the agent's look, a save). Watches nest; each hears
// the steps, and `entered`, when given, the disks the work turns to.
class FileStepWatch {
public:
    explicit FileStepWatch(std::function<void()> report,
                           std::function<void(const std::string&)> entered = {});
    ~FileStepWatch();
    FileStepWatch(const FileStepWatch&) = delete;
    FileStepWatch& operator=(const FileStepWatch&) = delete;

private:
    friend void fileStep() noexcept;
    friend void fileDiskEntered(const std::string& mount) noexcept;
    std::function<void()> report_;
    std::function<void(const std::string&)> entered_;
    FileStepWatch* outer_;
};

// std::filesystem::weakly_canonical of the absolute path, walked one part at a time, each part a
// call relative to the folder before it (never a walk of the whole path on a slow share), each
// call a step: links followed, "." and ".." resolved as far as the path exists, the rest appended
// as spelled. Fails as weakly_canonical does.
std::filesystem::path realPath(const std::filesystem::path& path);
std::filesystem::path realPath(const std::filesystem::path& path, std::error_code& error);
// std::filesystem::symlink_status, the path walked one part at a time as realPath does (a
// name "." or ".." counts as a folder when its path leads anywhere).
std::filesystem::file_status symlinkStatus(const std::filesystem::path& path, std::error_code& error);

// std::filesystem::remove_all, each call a step: a link goes as the link, never what it points
// at. Returns how many entries went; `error` holds the first failure.
std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& error) noexcept;

} // namespace QRVNSupport
