#pragma once

#include <functional>
#include <memory>

class QObject;

namespace QRVNShowStage {

// Cross-thread calls through Qt's event loop, for the engine and the views alike. Qt's own queue
// lock is invisible to ThreadSanitizer, so these also tell it about the hand-over: use them, not a
// bare QMetaObject::invokeMethod, whenever the caller may be on another thread than the receiver.

// Any thread: runs `work` on the receiver's thread, after the events already queued there.
// Nothing runs when the receiver is gone by then.
void postQueued(QObject* receiver, std::function<void()> work);

// Any thread but the receiver's: runs `work` on the receiver's thread and waits for it.
void callBlocking(QObject* receiver, const std::function<void()>& work);

// The way back from a worker to a receiver that may go first, for work that teardown may leave
// to end on its own. The owner keeps the ReturnPath and closes it (its destructor does) before
// it lets its worker go; the work keeps a Handle, never the owner itself, and posts through it:
// nothing is posted once the path is closed, and what was posted before is dropped by Qt with
// the receiver. So the posted work, which runs on the receiver's thread, may use the receiver.
class ReturnPath {
    struct State;

public:
    class Handle {
    public:
        // Any thread: runs `work` on the receiver's thread unless the path was closed first.
        void post(std::function<void()> work) const;
        // Any thread: false once closed, so work nobody waits for any more can stop early.
        bool isOpen() const;

    private:
        friend class ReturnPath;
        explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit ReturnPath(QObject* receiver);
    ~ReturnPath();
    ReturnPath(const ReturnPath&) = delete;
    ReturnPath& operator=(const ReturnPath&) = delete;

    Handle handle() const { return Handle(state_); }
    // The receiver's thread: after it returns, nothing more is posted.
    void close();

private:
    std::shared_ptr<State> state_;
};

} // namespace QRVNShowStage
