#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLiveEngine {

// A player's own sound stream on the sound server, for a player whose volume MPRIS can't set.
// The stream is the sink input of the player's process, else of its program's binary; a level
// set before the stream exists is applied as it appears. The server is reached on first use.
// Any thread; calls are serialised.
class PulseStreamVolume {
public:
    // `binary` is the program whose stream counts when no stream of the process is found.
    explicit PulseStreamVolume(std::string binary);
    ~PulseStreamVolume();
    PulseStreamVolume(const PulseStreamVolume&) = delete;
    PulseStreamVolume& operator=(const PulseStreamVolume&) = delete;

    // Sets the level (0...100) of the process's stream now and of the streams it opens later.
    // False when there is no sound server to set it on.
    bool setLevel(std::optional<pid_t> process, std::int64_t level);
    // The level last set, once one was.
    std::optional<std::int64_t> level() const;

private:
    bool connect();
    void disconnect();

    struct Server;
    std::unique_ptr<Server> server_;
};

} // namespace QRVNLiveEngine
