#include "QRVNSupport/FolderWatch.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

namespace QRVNSupport {

struct FolderWatch::Shared {
    int events = -1;  // the inotify descriptor
    int noEvents = 0; // why the system gave none
    std::atomic<bool> ended{false};
    std::mutex mutex;
    int parent = -1;  // the parent's watch, once the system took it
    std::string name; // the folder's name in its parent
    ~Shared() {
        if (events >= 0)
            ::close(events);
    }
};

namespace {

constexpr std::uint32_t folderWatchSelf = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t folderWatchParent =
    IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Whether one event may concern the folder: anything on the folder itself, or on a watch not
// recorded yet; of the parent's entries, only the folder's own.
bool folderWatchConcerns(const inotify_event& event, FolderWatch::Shared& shared) {
    if (event.mask & IN_Q_OVERFLOW)
        return true; // events were lost: one may have been the folder's
    if (event.mask & IN_IGNORED)
        return false; // a watch ended (its folder gone: said by its own event)
    std::lock_guard lock(shared.mutex);
    if (event.wd != shared.parent || !(event.mask & (IN_DELETE | IN_MOVED_FROM)))
        return true;
    return event.len > 0 && shared.name == event.name;
}

// Reads every event waiting; true when one may concern the folder.
bool readFolderEvents(FolderWatch::Shared& shared) {
    bool concerns = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(shared.events, buffer, sizeof buffer);
        if (length <= 0)
            return concerns; // EAGAIN: nothing more waits
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            concerns = folderWatchConcerns(*event, shared) || concerns;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

FolderWatch::FolderWatch() : shared_(std::make_shared<Shared>()) {
    shared_->events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (shared_->events < 0) {
        shared_->noEvents = errno;
        shared_->ended.store(true);
    }
}

FolderWatch::~FolderWatch() {
    shared_->ended.store(true);
}

int FolderWatch::descriptor() const {
    return shared_->events;
}

bool FolderWatch::takeEvents() {
    return shared_->events >= 0 && readFolderEvents(*shared_);
}

std::function<int()> FolderWatch::watching(const std::filesystem::path& folder) const {
    return [weak = std::weak_ptr(shared_), folder] {
        // Held weakly until it runs: work waiting on a disk's worker keeps no descriptor open.
        const auto shared = weak.lock();
        if (shared && shared->events < 0)
            return shared->noEvents;
        if (!shared || shared->ended.load())
            return ECANCELED;
        // "Shows/Gala.quorvane/" names the folder as "Shows/Gala.quorvane" does.
        const auto spelled = folder.has_filename() ? folder : folder.parent_path();
        const int self = ::inotify_add_watch(shared->events, spelled.c_str(), folderWatchSelf);
        const int selfError = self < 0 ? errno : 0;
        {
            std::lock_guard lock(shared->mutex);
            shared->name = spelled.filename().string();
        }
        const auto above = spelled.has_parent_path() ? spelled.parent_path() : std::filesystem::path(".");
        const int parent = ::inotify_add_watch(shared->events, above.c_str(), folderWatchParent);
        const int parentError = parent < 0 ? errno : 0;
        {
            std::lock_guard lock(shared->mutex);
            shared->parent = parent;
        }
        return selfError != 0 ? selfError : parentError;
    };
}

} // namespace QRVNSupport
