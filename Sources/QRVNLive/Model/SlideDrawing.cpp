#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNShowStage/SlideMaker.hpp"

namespace QRVNLive {

SlideDrawing::SlideDrawing(QRVNSupport::Executor& executor)
    : executor_(executor), mailbox_(std::make_shared<Mailbox>()),
      queue_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.slides")) {
    mailbox_->executor = &executor;
}

SlideDrawing::~SlideDrawing() {
    // The worker's last tasks find the mailbox closed and deliver nothing; the answers asked for
    // go here, on this thread.
    const auto waiting = close(*mailbox_);
    queue_.reset();
}

void SlideDrawing::draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done) {
    const auto ticket = ++lastTicket_;
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->waiting.emplace(ticket, std::move(done));
    }
    // Copies and a weak mailbox only: a worker left to end on its own touches nothing of ours.
    queue_->post([weakMailbox = std::weak_ptr<Mailbox>(mailbox_), ticket, item = std::move(item),
                  package = std::move(package), library = std::move(library)] {
        Result result;
        try {
            result = QRVNShowStage::SlideMaker::update(item, package, library);
        } catch (const std::exception& error) {
            result = std::string(error.what());
        } catch (...) {
            result = std::string("The slide could not be drawn.");
        }
        const auto mailbox = weakMailbox.lock();
        if (!mailbox) {
            return;
        }
        const std::lock_guard lock(mailbox->mutex);
        if (!mailbox->executor) {
            return;
        }
        mailbox->landed.emplace_back(ticket, std::move(result));
        mailbox->executor->post([weakMailbox] {
            if (const auto alive = weakMailbox.lock()) {
                deliver(*alive);
            }
        });
    });
}

void SlideDrawing::deliver(Mailbox& mailbox) {
    for (;;) {
        Result result;
        std::function<void(Result)> done;
        {
            const std::lock_guard lock(mailbox.mutex);
            if (!mailbox.executor || mailbox.landed.empty()) {
                return;
            }
            auto next = std::move(mailbox.landed.front());
            mailbox.landed.pop_front();
            const auto found = mailbox.waiting.find(next.first);
            if (found == mailbox.waiting.end()) {
                continue;
            }
            result = std::move(next.second);
            done = std::move(found->second);
            mailbox.waiting.erase(found);
        }
        done(std::move(result));
    }
}

std::map<std::uint64_t, std::function<void(SlideDrawing::Result)>> SlideDrawing::close(Mailbox& mailbox) {
    std::map<std::uint64_t, std::function<void(Result)>> waiting;
    const std::lock_guard lock(mailbox.mutex);
    mailbox.executor = nullptr;
    mailbox.landed.clear();
    waiting.swap(mailbox.waiting);
    return waiting;
}

bool SlideDrawing::finish() {
    // A slow drawing that still moves is waited for, since giving it up loses the operator's
    // edit; but not past the overall limit, since the operator's window waits with it.
    const bool drawn = queue_->drainWhileAdvancing(QRVNSupport::SerialQueue::teardownLimit(), overallLimit());
    // Held while the answers run: one that asks for another drawing keeps it alive.
    const auto mailbox = mailbox_;
    deliver(*mailbox);
    if (drawn) {
        return true;
    }
    // The worker hangs in a read, or crawls: it is let go with the mailbox closed, so it posts nothing, and
    // what it had not started is dropped. A new worker and mailbox take the drawings to come.
    giveUp();
    return false;
}

struct SettleWait {
    std::function<void(bool drawn)> done;
    bool answered = false;
    std::uint64_t steps = 0;
    // When the steps were last seen to change, on the steady clock: silence is measured there
    // too, so an executor whose time jumps (tests) never takes a moving drawing for a stopped one.
    std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
    const void* queue = nullptr; // the worker waited for; a new one after a give-up
};

void SlideDrawing::settle(std::function<void(bool drawn)> done) {
    auto wait = std::make_shared<SettleWait>();
    wait->done = std::move(done);
    wait->steps = queue_->steps();
    wait->queue = queue_.get();
    // Behind every drawing asked so far; its answer comes after theirs on the executor.
    queue_->post([weakMailbox = std::weak_ptr<Mailbox>(mailbox_), wait] {
        const auto mailbox = weakMailbox.lock();
        if (!mailbox) {
            return;
        }
        const std::lock_guard lock(mailbox->mutex);
        if (!mailbox->executor) {
            return;
        }
        mailbox->executor->post([weakMailbox, wait] {
            const auto alive = weakMailbox.lock();
            if (!alive || wait->answered) {
                return;
            }
            deliver(*alive);
            wait->answered = true;
            wait->done(true);
        });
    });
    watchSettle(wait);
}

void SlideDrawing::watchSettle(std::shared_ptr<SettleWait> wait) {
    // Holds the mailbox weakly, as every answer does: the drawing may be gone by then.
    executor_.schedule(QRVNSupport::SerialQueue::teardownLimit(),
                       [this, weakMailbox = std::weak_ptr<Mailbox>(mailbox_), wait] {
                           if (wait->answered || !weakMailbox.lock() || wait->queue != queue_.get()) {
                               if (!wait->answered && !weakMailbox.lock()) {
                                   wait->answered = true;
                                   wait->done(false);
                               }
                               return;
                           }
                           const std::uint64_t steps = queue_->steps();
                           const auto now = std::chrono::steady_clock::now();
                           if (steps != wait->steps) {
                               wait->steps = steps;
                               wait->moved = now;
                               watchSettle(wait);
                               return;
                           }
                           if (now - wait->moved < QRVNSupport::SerialQueue::teardownLimit()) {
                               watchSettle(wait);
                               return;
                           }
                           wait->answered = true;
                           giveUp();
                           wait->done(false);
                       });
}

void SlideDrawing::giveUp() {
    const auto mailbox = mailbox_;
    auto waiting = close(*mailbox);
    queue_->finish(QRVNSupport::Duration::zero());
    queue_ = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.slides");
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->executor = &executor_;
    // Answered later, as drawings are: the caller is in the middle of a close or a save.
    executor_.post([waiting = std::move(waiting)]() mutable {
        for (auto& [ticket, done] : waiting) {
            done(std::string(drawingUnfinishedSentence));
        }
    });
}

QRVNSupport::Duration SlideDrawing::overallLimit() { return 5 * QRVNSupport::SerialQueue::teardownLimit(); }

void SlideDrawing::drain() { queue_->drain(); }

void SlideDrawing::postOnWorker(std::function<void()> work) { queue_->post(std::move(work)); }

} // namespace QRVNLive
