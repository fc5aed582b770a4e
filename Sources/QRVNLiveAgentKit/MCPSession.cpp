/*
 * Runs the tool calls of one MCP connection side by side while keeping their starts in the order
 * they were read. take() answers other lines itself and gives each tool call a turn number; pump()
 * moves queued calls onto detached threads, and run() holds a thread until its turn comes, makes
 * the call and sends the reply. One mutex guards the queue, the turns and the counts, and one
 * condition variable announces their changes. Output has its own lock, taken before the state
 * lock, so send() must not be called with the state lock held.
 */
#include "QRVNLiveAgentKit/MCPSession.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace QRVNLiveAgentKit {

// Referenced by the session, its calls and their threads, so a detached thread still leaving run()
// has valid state after the session is gone.
struct MCPSession::Call::Shared {
    MCPServer server;
    CallFunction call;
    WriteFunction write;

    // Guards everything below.
    std::mutex mutex;
    // Different waiters share this (a turn, room in the queue, the last reply, the last thread),
    // so it is signalled with notify_all: waking just one could wake the wrong one.
    std::condition_variable changed;
    // Calls read and not yet on a thread, in order.
    struct Waiting {
        MCPServer::ToolCall request;
        std::uint64_t turn = 0;
    };
    std::deque<Waiting> waiting;
    // Calls on a thread, by turn.
    struct Running {
        std::shared_ptr<Call> call;
        bool owed = true;
    };
    std::map<std::uint64_t, Running> running;
    std::size_t threads = 0;
    // Calls whose reply is still due: waiting, or running and not cancelled.
    std::size_t owed = 0;
    // The turn the next call read takes, the turn that may start now, and the later turns already
    // given up (cancelled before they started).
    std::uint64_t nextTurn = 0;
    std::uint64_t startable = 0;
    std::set<std::uint64_t> passed;

    // One line out at a time; a failed write ends the output for good.
    std::mutex writeMutex;
    std::atomic<bool> writing{true};

    bool send(const std::string& line)
    {
        std::lock_guard lock(writeMutex);
        if (!writing) {
            return false;
        }
        if (!write(line)) {
            writing = false;
            {
                // Taking the lock, even for nothing, means a waiter has either not yet tested
                // `writing` or is already waiting; without it the notify could fall between the
                // two and be lost.
                std::lock_guard state(mutex);
            }
            changed.notify_all();
            return false;
        }
        return true;
    }

    // Under `mutex`: the turn has started or was given up.
    void pass(std::uint64_t turn)
    {
        passed.insert(turn);
        // A turn given up early stays in the set until those before it are through: with startable
        // at 3 and 4 already in the set, pass(3) moves startable to 5.
        while (passed.erase(startable) > 0) {
            ++startable;
        }
        changed.notify_all();
    }

    // Under `mutex`: waiting calls take the threads free, in order.
    void pump(const std::shared_ptr<Shared>& self)
    {
        while (threads < maxCallsRunning && !waiting.empty()) {
            Waiting next = std::move(waiting.front());
            waiting.pop_front();
            changed.notify_all();
            auto call = std::shared_ptr<Call>(new Call(std::move(next.request), next.turn, self));
            running[next.turn] = Running{call, true};
            ++threads;
            try {
                std::thread([self, call] { self->run(call); }).detach();
            } catch (const std::system_error&) {
                --threads;
                running.erase(call->turn_);
                // The call keeps its turn and its place at the front. With no thread left, no
                // ending call would bring it back here, so it is answered as failed instead.
                if (threads > 0) {
                    // Tried again once a running call ends.
                    waiting.push_front({call->request_, call->turn_});
                    return;
                }
                --owed;
                pass(call->turn_);
                const std::string line = MCPServer::reply(call->request_,
                    AgentResponse::failure(0, "quorvane-mcp couldn't start that call, so it did not happen."));
                // send() may block on the output and takes this mutex itself after a failed write,
                // so it is let go meanwhile. The caller's lock object still counts on it being
                // held on return.
                mutex.unlock();
                send(line);
                mutex.lock();
            }
        }
    }

    void run(const std::shared_ptr<Call>& call)
    {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return startable == call->turn_ || call->cancelled(); });
        }
        std::optional<AgentResponse> response;
        if (!call->cancelled()) {
            try {
                response = this->call(*call);
            } catch (const std::exception& error) {
                response = AgentResponse::failure(0, error.what());
            }
        }
        // Passes the turn on if the call function did not do so itself; otherwise later calls
        // would wait for it forever.
        call->started();
        bool owes = false;
        {
            std::lock_guard lock(mutex);
            owes = running[call->turn_].owed && !call->cancelled();
        }
        // No reply is due for a cancelled call.
        if (owes && response) {
            // Written before `owed` goes down, so that finish() does not return ahead of this
            // reply.
            send(MCPServer::reply(call->request_, *response));
        }
        std::shared_ptr<Shared> self;
        {
            std::lock_guard lock(mutex);
            if (running[call->turn_].owed) {
                --owed;
            }
            running.erase(call->turn_);
            --threads;
            // The thread that ends last may hold the last reference to the session's state.
            self = call->shared_;
            pump(self);
            changed.notify_all();
        }
    }

    void cancel(const JSONValue& id)
    {
        std::lock_guard lock(mutex);
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->request.info.id == id) {
                --owed;
                // The turn must be given up too, or later calls would wait for one that never
                // starts.
                pass(it->turn);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [turn, running] : this->running) {
            if (running.call->request_.info.id == id && running.owed) {
                // The total is counted down here, once: run() sees the flag and leaves it alone,
                // and a repeated cancel skips the call.
                running.owed = false;
                --owed;
                running.call->cancel();
            }
        }
        changed.notify_all();
    }
};

MCPSession::Call::Call(MCPServer::ToolCall request, std::uint64_t turn, std::shared_ptr<Shared> shared)
    : request_(std::move(request)), turn_(turn), shared_(std::move(shared)),
      cancelFD_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

MCPSession::Call::~Call()
{
    if (cancelFD_ >= 0) {
        ::close(cancelFD_);
    }
}

bool MCPSession::Call::cancelled() const { return cancelled_.load(); }

void MCPSession::Call::cancel()
{
    if (!cancelled_.exchange(true)) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(cancelFD_, &one, sizeof one);
    }
}

void MCPSession::Call::started()
{
    std::lock_guard lock(shared_->mutex);
    if (!started_) {
        started_ = true;
        shared_->pass(turn_);
    }
}

void MCPSession::Call::progress(double done, std::optional<double> total, const std::optional<std::string>& message)
{
    // Progress must grow from one notification to the next.
    if (cancelled() || !request_.info.progressToken || (lastProgress_ && done <= *lastProgress_)) {
        return;
    }
    lastProgress_ = done;
    shared_->send(MCPServer::progressNotification(std::string_view(request_.info.progressTokenText), done, total, message));
}

MCPSession::MCPSession(CallFunction call, WriteFunction write) : shared_(std::make_shared<Call::Shared>())
{
    shared_->call = std::move(call);
    shared_->write = std::move(write);
}

MCPSession::~MCPSession()
{
    std::unique_lock lock(shared_->mutex);
    // A thread that ends starts waiting calls under the same lock in which it leaves the count, so
    // queued calls get their threads first.
    shared_->changed.wait(lock, [&] { return shared_->threads == 0; });
}

void MCPSession::take(std::string_view line)
{
    if (auto id = MCPServer::cancelledRequest(line)) {
        shared_->cancel(*id);
        return;
    }
    MCPServer::Accepted accepted = shared_->server.accept(line);
    if (accepted.reply) {
        shared_->send(*accepted.reply);
    }
    if (!accepted.call) {
        return;
    }
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->waiting.size() < maxCallsWaiting || !shared_->writing; });
    shared_->waiting.push_back({std::move(*accepted.call), shared_->nextTurn++});
    // Counted before pump(), which takes it off again if no thread can be had.
    ++shared_->owed;
    shared_->pump(shared_);
}

void MCPSession::finish()
{
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->owed == 0 || !shared_->writing; });
}

bool MCPSession::writing() const { return shared_->writing; }

bool MCPSession::idle() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->threads == 0;
}

} // namespace QRVNLiveAgentKit
