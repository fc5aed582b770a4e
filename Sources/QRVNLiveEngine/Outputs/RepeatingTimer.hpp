#pragma once

#include "QRVNSupport/Executor.hpp"

#include <functional>
#include <memory>

namespace QRVNLiveEngine {

// Calls `tick` on the executor at start + first + k · interval, so a rate such as 30000/1001
// keeps its average without drift; a tick that comes late is not made up. Stops when
// destroyed, also from inside its own tick. Executor thread only.
class RepeatingTimer {
public:
    RepeatingTimer(QRVNSupport::Executor& executor, QRVNSupport::Duration first, QRVNSupport::Duration interval,
                   std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    QRVNSupport::Duration interval() const;

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

} // namespace QRVNLiveEngine
