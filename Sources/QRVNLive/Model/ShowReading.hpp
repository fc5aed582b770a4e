#pragma once

// Reads show packages off the main thread. Each read runs on a thread of its own that nobody
// joins, so a large show.json holds neither the operator's thread nor the model's end: a read the
// model no longer wants finishes on its own and lands nowhere.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/Executor.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>

namespace QRVNLive {

class ShowReading {
public:
    // The show read, or why it could not be.
    using Outcome = std::variant<QRVNLiveModel::Show, std::exception_ptr>;

    // The executor must outlive this object, not the reads.
    explicit ShowReading(QRVNSupport::Executor& executor);
    // Never waits for a read in hand.
    ~ShowReading();
    ShowReading(const ShowReading&) = delete;
    ShowReading& operator=(const ShowReading&) = delete;

    // Opens the package at `url` on a worker (ShowPackage::open); `land` runs on the executor with
    // the outcome unless this object has gone by then. `land` is let go on the executor's thread.
    void read(const std::filesystem::path& url, std::function<void(Outcome)> land);
    // Waits until every read asked for has handed its outcome to the executor (tests, benchmarks).
    void drain();

private:
    struct Shared;
    static void handOver(const std::shared_ptr<Shared>& shared, std::uint64_t ticket, Outcome outcome);
    std::shared_ptr<Shared> shared_;
};

} // namespace QRVNLive
