#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <type_traits>

#include <sys/types.h>

namespace QRVNLiveAgentKit {

// The application's end of the control socket. One worker thread does all socket work of the server
// and its connections with non-blocking descriptors. Each connection hands its requests to the handler
// in the order the lines arrived, without waiting for the ones before to be answered, and sends each
// answer as soon as it is done: a long request never holds a short one, and the client matches
// answers to requests by id.
//
// Memory is bounded by backpressure, never by dropping what was read: a connection is not read while
// its requests wait or its answers pile up, and no connection is read while the bytes buffered across
// all of them are at the cap (each may still read a small request, and one may finish a long line).
// A request waits to be handed on while its connection's answers pile up, or while the requests it
// has in hand are at their cap.
// At the connection cap, a new client takes the place of the connection idle longest (nothing with
// the handler, waiting or unsent, or answers its client has stopped taking), which is closed; while
// none is, it is accepted but not read until a place comes free, and its hello is answered that it
// waits (so a hello nobody answers means the server isn't running).
//
// Besides requests, a client may say hello (answered once the lines before it went to the handler, so
// that it knows its connection was taken before it sends anything) and cancel any request it has in
// hand, which stops that one alone; while a request runs, its handler may report progress, which goes
// out at once under that request's id.
//
// The socket is private: its missing folders are made 0700, the socket file is 0600, and a peer of
// another user is closed at once.
class AgentSocketServer {
public:
    // The server's side of one request in hand: its answer, how far it is while it runs, and the
    // client's cancel. Copies share the request. Any thread.
    class Reply {
    public:
        Reply() = default;
        // A reply that only delivers the answer: no progress goes anywhere and nothing cancels it.
        template <typename F>
            requires(std::is_invocable_v<F&, AgentResponse> && !std::is_same_v<std::decay_t<F>, Reply>)
        Reply(F deliver) : Reply(std::function<void(AgentResponse)>(std::move(deliver)), {})
        {
        }

        // Delivers the response, once; later calls and calls after the connection closed or the
        // server went away do nothing.
        void operator()(AgentResponse response) const;
        // Tells the client how far the request is, which also starts its wait for the answer
        // again. `done` must grow from one report to the next. Dropped once the answer went.
        void progress(double done, std::optional<double> total = std::nullopt,
            std::optional<std::string> message = std::nullopt) const;
        // Runs `stop` once if the client cancels the request before it is answered: on the
        // server's thread, or at once when the cancel came first. It must not block.
        void onCancel(std::function<void()> stop) const;

    private:
        friend class AgentSocketServer;
        struct Channel;
        Reply(std::function<void(AgentResponse)> deliver, std::function<void(AgentProgress)> report);
        std::shared_ptr<Channel> channel_;
    };
    // Called on the server's thread for each request. It must not block: it hands the request to
    // whoever carries it out and returns; that work calls reply when done.
    using Handler = std::function<void(AgentRequest request, Reply reply)>;
    // Called on the server's thread with the number of live connections after each change.
    using CountCallback = std::function<void(std::size_t)>;

    // A line longer than this is answered with an error, after the requests before it, and its
    // connection closed.
    static constexpr std::size_t maxLineBytes = 16 * 1024 * 1024;
    // Reading a connection pauses while this many of its requests wait for the handler.
    static constexpr std::size_t maxPendingRequests = 256;
    // Requests of one connection with the handler at once; the next waits until one is answered.
    // Their answers come on top of the byte caps below, as they are made before the server has them.
    static constexpr std::size_t maxRequestsInHand = 32;
    // Bytes of the lines of one connection's requests with the handler at once, past which the next
    // waits; the first is always handed on, and room is left beside the longest line for short ones.
    static constexpr std::size_t maxRequestBytesInHand = 17 * 1024 * 1024;
    // Reading a connection, and handing on its next request, pause while this much of its output waits.
    static constexpr std::size_t outputHighWater = 4 * 1024 * 1024;
    // Past this many connections, an idle one gives way to a new client, or it waits for a place.
    static constexpr std::size_t maxConnections = 64;
    // Clients accepted that wait for a place; past them, new ones wait in the listen queue.
    static constexpr std::size_t maxWaitingClients = 64;
    // A connection whose client has taken none of its answers for this long gives way as an idle
    // one does.
    static constexpr std::chrono::milliseconds stalledAfter{2000};
    // Requests read but not handed on and answers not yet sent, across all connections. Answers to
    // requests already with the handler come on top.
    static constexpr std::size_t maxBufferedBytes = 64 * 1024 * 1024;

    static constexpr const char* invalidRequestSentence = "That request wasn't valid JSON.";
    static constexpr const char* tooLongSentence = "That request is too long.";
    static constexpr const char* notFiniteSentence =
        "The answer held a number that isn't finite, so it couldn't be sent.";
    static constexpr const char* handlerFailedSentence = "Quorvane couldn't carry out that request.";
    // The answer to a request its client cancelled while it still waited to be handed on.
    static constexpr const char* cancelledSentence = "That request was cancelled before it started, so it did not happen.";
    // The answers to requests in hand, and still waiting, when the server stops.
    static constexpr const char* quitSentence =
        "Quorvane quit before it finished that request. The action may have happened in part; read get_show once "
        "Quorvane is running again.";
    static constexpr const char* quitBeforeStartSentence =
        "Quorvane quit before it started that request, so it did not happen.";
    // Sent, as an answer with id 0, to a client taken while no descriptor was free, before its
    // connection is closed.
    static constexpr const char* outOfFilesSentence =
        "Quorvane couldn't take the connection because the system has run out of open files, so the action did not "
        "happen. Quit programs you don't need, or restart the computer, and try again.";

    AgentSocketServer(std::string path, Handler handler);
    // Closes the listener and every connection without reporting counts; leaves the socket file.
    ~AgentSocketServer();
    AgentSocketServer(const AgentSocketServer&) = delete;
    AgentSocketServer& operator=(const AgentSocketServer&) = delete;

    // Set before start().
    void setConnectionCountCallback(CountCallback callback) { onConnectionCount_ = std::move(callback); }

    // Makes the socket and starts accepting. Throws AgentSocketError. At most once.
    void start();
    // Stops accepting, answers every request still in hand or waiting (quitSentence), closes every
    // connection (reporting the falling counts, then 0) and removes the socket file. Any thread but
    // the server's own.
    void stop();

    const std::string& path() const { return path_; }

    // Bytes the server holds for its connections now, and the most it held since start(). Any thread.
    std::size_t bufferedBytes() const { return bufferedBytes_.load(std::memory_order_relaxed); }
    std::size_t peakBufferedBytes() const { return peakBufferedBytes_.load(std::memory_order_relaxed); }

private:
    struct Mailbox;
    struct Connection;
    class Worker;

    std::string path_;
    Handler handler_;
    CountCallback onConnectionCount_;
    std::shared_ptr<Mailbox> mailbox_;
    std::unique_ptr<Worker> worker_;
    std::thread thread_;
    // The socket file we bound, so that stop() never removes a file another instance put there.
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::atomic<std::size_t> bufferedBytes_{0};
    std::atomic<std::size_t> peakBufferedBytes_{0};
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace QRVNLiveAgentKit
