#pragma once

#include "QRVNShowCore/Document/ShowIdentifierSource.hpp"
#include "QRVNShowCore/Session/ShowCommand.hpp"
#include "QRVNShowCore/Session/ShowSession.hpp"
#include "QRVNShowCore/Timing/MonotonicClock.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QRVNShowCore {

// The one intake of live commands from every control source. Each command is checked against the
// session and the GO repeat lockout, leaves exactly one history entry and, when accepted, is carried
// out through the session or the destination clearer. A refusal is an answer, never an error.
// Lives on the executor thread with the session.
class ShowCommandRouter : public std::enable_shared_from_this<ShowCommandRouter> {
public:
    // Clears one output destination; calls `done` once, with null or the failure.
    using DestinationClearer =
        std::function<void(const QRVNSupport::UUID& destinationID, std::function<void(std::exception_ptr)> done)>;

    ShowCommandRouter(std::shared_ptr<ShowSession> session, std::shared_ptr<MonotonicClock> clock,
                      GoRepeatLockout goRepeatLockout, DestinationClearer destinationClearer = nullptr,
                      ShowIdentifierSource identifiers = randomIdentifiers());

    const std::vector<ShowCommandHistoryEntry>& history() const { return history_; }
    bool isProgressionHeld() const { return session_->isHeld(); }
    std::int64_t goRepeatLockoutMilliseconds() const { return goRepeatLockout_.milliseconds(); }

    // Answers once the command was refused, or carried out (or failed).
    void route(const ShowCommand& command, const ShowCommandSource& source,
               std::function<void(ShowCommandDispatchResult)> done);

private:
    ShowCommandTarget targetOf(const ShowCommand& command) const;
    std::optional<ShowCommandRejection> rejectionOf(const ShowCommand& command, MonotonicInstant receivedAt) const;
    void carryOut(const ShowCommand& command, std::function<void(std::optional<ShowCommandEffect>, std::exception_ptr)> done);

    std::shared_ptr<ShowSession> session_;
    std::shared_ptr<MonotonicClock> clock_;
    GoRepeatLockout goRepeatLockout_;
    DestinationClearer destinationClearer_;
    ShowIdentifierSource identifiers_;
    std::vector<ShowCommandHistoryEntry> history_;
    std::optional<MonotonicInstant> lastAcceptedGoAt_;
};

} // namespace QRVNShowCore
