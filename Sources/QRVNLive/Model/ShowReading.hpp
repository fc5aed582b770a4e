#pragma once

// Reads show packages off the main thread, one at a time on a worker of its own that nobody joins,
// so a large show.json holds neither the operator's thread nor the model's end. Only the newest
// request matters: a newer one stops the read in hand at its next step and takes the place of one
// still waiting; it is read at once on a fresh worker, whatever the read it superseded waits for.
// A request for the show a read is already in hand for (on the worker, or on one left stuck in a
// share that stopped answering) joins that read, so trying a hung show again holds no more
// threads or folders than the first try did.

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/Limits.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace QRVNLive {

class ShowReading {
public:
    // Which file a path names (device and inode), told without looking at any other path.
    struct Place {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };
    // The place a path leads to (links followed), or nothing when it can't be looked at.
    static std::optional<Place> placeOf(const std::filesystem::path& path);

    // A show read, with the place its package was found at when the reader looked.
    struct Opened {
        QRVNLiveModel::Show show;
        std::optional<Place> place;
        // The package read, holding the folder it read until the show is installed.
        std::optional<QRVNLiveModel::ShowPackage> package = std::nullopt;
    };
    // The show read, or why it could not be.
    using Outcome = std::variant<Opened, std::exception_ptr>;
    // How a package is read: ShowPackage::open, which asks `stop` between its steps.
    using Reader = std::function<Opened(const std::filesystem::path& url, const std::function<bool()>& stop)>;

    // A newer request doesn't wait for the read it superseded: that read is left to end on its own
    // (at its next step, or whenever its share answers) and a fresh worker takes the request. With
    // this many reads already left behind, stuck on their shares, the superseded read is waited
    // for until it has been in hand for stuckLimit, so hung shares hold a few threads at most.
    static constexpr std::size_t leftBehindCap = QRVNSupport::Limits::readsLeftBehindCap;
    static constexpr QRVNSupport::Duration stuckLimit = QRVNSupport::Limits::supersededRead;

    // The executor must outlive this object, not the reads.
    explicit ShowReading(QRVNSupport::Executor& executor, Reader reader = {});
    // Stops the read in hand and drops the one waiting; never waits for a read.
    ~ShowReading();
    ShowReading(const ShowReading&) = delete;
    ShowReading& operator=(const ShowReading&) = delete;

    // Executor thread. Reads the package at `url` on the worker; `land` runs on the executor with
    // the outcome unless a later read(), cancel() or the end of this object came first, in which
    // case it is let go uncalled. `land` is let go on the executor's thread.
    void read(const std::filesystem::path& url, std::function<void(Outcome)> land);
    // Executor thread. Supersedes every read asked for so far.
    void cancel();
    // Waits until the worker has nothing in hand or waiting and has handed its outcome to the
    // executor (tests, benchmarks).
    void drain();
    // Counts the steps reads have taken (each ask of `stop`, each call on the file system that
    // returned): unchanged over a while, the read in hand waits on its file system.
    std::uint64_t steps() const;

private:
    struct Shared;
    static void work(const std::shared_ptr<Shared>& shared, std::uint64_t generation);
    static void startWorker(const std::shared_ptr<Shared>& shared);
    static void watchForStuckRead(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<Shared> shared_;
};

} // namespace QRVNLive
