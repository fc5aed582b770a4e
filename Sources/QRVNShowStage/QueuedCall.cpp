#include "QRVNShowStage/QueuedCall.hpp"

#include "QRVNSupport/ThreadSanitizer.hpp"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <mutex>

namespace QRVNShowStage {

namespace {

namespace TSan = QRVNSupport::ThreadSanitizer;

// The work inside Qt's queued event, which publishes itself at its own address. Qt moves it
// into the event on the sending thread and each move releases after it, so the event is
// complete when it is posted; the call acquires before it reads anything. The event may be
// destroyed on either thread (whichever lets go of it last), so the destructor acquires too.
class QueuedWork {
public:
    explicit QueuedWork(std::function<void()> work)
        : work_(std::move(work))
    {
    }
    QueuedWork(QueuedWork&& other) noexcept
        : work_(std::move(other.work_))
    {
        TSan::release(this);
    }
    QueuedWork(const QueuedWork&) = delete;
    QueuedWork& operator=(const QueuedWork&) = delete;
    QueuedWork& operator=(QueuedWork&&) = delete;
    ~QueuedWork() { TSan::acquire(this); }

    void operator()()
    {
        TSan::acquire(this);
        work_();
        TSan::release(this);
    }

private:
    std::function<void()> work_;
};

} // namespace

void postQueued(QObject* receiver, std::function<void()> work)
{
    if (receiver == nullptr)
        return;
    QMetaObject::invokeMethod(receiver, QueuedWork(std::move(work)), Qt::QueuedConnection);
}

void callBlocking(QObject* receiver, const std::function<void()>& work)
{
    if (receiver == nullptr)
        return;
    int finished = 0; // the channel back
    QMetaObject::invokeMethod(receiver, QueuedWork([&work, &finished] {
        work();
        TSan::release(&finished);
    }), Qt::BlockingQueuedConnection);
    TSan::acquire(&finished);
}

struct ReturnPath::State {
    std::mutex mutex;
    QObject* receiver; // guarded; null once closed
    std::atomic<bool> open{true};
};

ReturnPath::ReturnPath(QObject* receiver) : state_(std::make_shared<State>()) { state_->receiver = receiver; }

ReturnPath::~ReturnPath() { close(); }

void ReturnPath::close()
{
    std::lock_guard lock(state_->mutex);
    state_->receiver = nullptr;
    state_->open.store(false);
}

void ReturnPath::Handle::post(std::function<void()> work) const
{
    // Posted under the lock, so the receiver cannot be closed (and go) while Qt queues the call.
    std::lock_guard lock(state_->mutex);
    postQueued(state_->receiver, std::move(work));
}

bool ReturnPath::Handle::isOpen() const { return state_->open.load(); }

} // namespace QRVNShowStage
