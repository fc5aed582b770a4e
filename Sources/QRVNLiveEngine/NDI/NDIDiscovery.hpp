#pragma once

#include "QRVNLiveEngine/NDI/NDISource.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace QRVNSupport {
class Executor;
}

namespace QRVNLiveEngine {

// Lists the NDI sources on the network. The runtime finder lives on the discovery's own
// serial queue; results come back through the executor given at creation.
class NDIDiscovery {
public:
    using SourcesHandler = std::function<void(std::vector<NDISource>)>;

    // Throws NDIError when the runtime is unavailable or the finder cannot be made.
    explicit NDIDiscovery(QRVNSupport::Executor& results);
    // Closes; does not wait for a lookup already running on the queue, which ends on its own.
    ~NDIDiscovery();
    NDIDiscovery(const NDIDiscovery&) = delete;
    NDIDiscovery& operator=(const NDIDiscovery&) = delete;

    // Waits up to `waitForChanges` seconds (0 to 5) for the list to change, then hands the
    // sources, sorted by name, to `done` on the results executor. Never fails: a closed
    // discovery gives an empty list.
    void sources(double waitForChanges, SourcesHandler done);
    // Destroys the finder on the queue. Safe to call more than once.
    void close();

    // The wait in milliseconds for a requested number of seconds.
    static uint32_t waitMilliseconds(double seconds);
    // Ascending by name the way a file manager orders names (digits as numbers); stable.
    static void sortByName(std::vector<NDISource>& sources);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
};

} // namespace QRVNLiveEngine
