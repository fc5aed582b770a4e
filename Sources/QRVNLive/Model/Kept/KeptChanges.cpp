#include "QRVNLive/Model/Kept/KeptChanges.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <algorithm>
#include <utility>

namespace QRVNLive {

namespace KeptCopies = QRVNLiveModel::KeptCopies;

KeptChanges::KeptChanges(QRVNSupport::Executor& executor, Listener listener)
    : executor_(executor), listener_(std::move(listener)),
      queue_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.kept")),
      filesQueue_(std::make_shared<QRVNSupport::SerialQueue>("qrvn.live.kept.files")),
      lock_(std::make_shared<KeptCopies::SlotLock>()) {}

KeptChanges::~KeptChanges() {
    payOwed();
    // The slot stays for the next start; its lock goes with the process or here, behind the writes.
    queue_->post([lock = std::move(lock_)]() mutable { lock.reset(); });
}

bool KeptChanges::wants(std::uint64_t generation, const std::vector<QRVNLiveModel::MediaItem>& drawn,
                        const std::optional<QRVNSupport::UUID>& importID) {
    active_ = true;
    return !posted_ || posted_->generation != generation || posted_->drawn != drawn ||
           posted_->importID != importID;
}

void KeptChanges::keep(Asked asked) {
    active_ = true;
    Posted posted{asked.generation, std::move(asked.drawn), asked.importID};
    if (posted_ == posted) {
        return;
    }
    posted_ = std::move(posted);
    payOwed();
    if (!slot_) {
        slot_ = KeptCopies::newSlot(asked.keeping.show.id);
    }
    const auto number = ++asked_;
    auto& executor = executor_;
    // Counted as a save in flight, so a process ending without its main thread waits for it. The
    // files beside it follow once it landed, on a worker of their own: the next copy never waits
    // behind a slow source.
    queue_->post([weak = weak_from_this(), &executor, line = line_, number, slot = *slot_, lock = lock_,
                  written = written_, keeping = std::move(asked.keeping), files = std::move(asked.files),
                  filesQueue = filesQueue_, inFlight = std::make_shared<QRVNSupport::SaveInFlight>(),
                  hold = QRVNSupport::expectPost(executor)]() mutable {
        std::optional<std::string> failure;
        if (!lock->held()) {
            *lock = KeptCopies::SlotLock(slot);
        }
        if (!lock->held()) {
            failure = "Its folder couldn't be made: " + lock->error() + ".";
        } else {
            try {
                KeptCopies::keep(slot, keeping);
                written->store(number);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        inFlight.reset();
        executor.post([weak, line, number, failure] {
            if (const auto owner = weak.lock()) {
                owner->landedCopy(line, number, failure);
            }
        });
        if (!failure && !files.empty()) {
            filesQueue->post([weak, &executor, line, slot, files = std::move(files),
                              hold = QRVNSupport::expectPost(executor)]() mutable {
                const auto notKept = KeptCopies::keepFiles(slot, files);
                if (!notKept.empty()) {
                    executor.post([weak, line, notKept] {
                        const auto owner = weak.lock();
                        if (!owner || owner->line_ != line || !owner->listener_.warn) {
                            return;
                        }
                        std::string named;
                        for (const auto& sentence : notKept) {
                            named += (named.empty() ? "" : " ") + sentence;
                        }
                        owner->listener_.warn(
                            "Some files couldn't be kept on this computer with the changes: " + named);
                    });
                }
                hold.reset();
            });
        }
        hold.reset();
    });
}

void KeptChanges::owe(std::function<void()> keepNow) {
    if (!active_ || owed_) {
        return;
    }
    owed_ = executor_.schedule(QRVNSupport::Limits::keptWithin,
                               [weak = weak_from_this(), keepNow = std::move(keepNow)] {
                                   const auto owner = weak.lock();
                                   if (!owner) {
                                       return;
                                   }
                                   owner->owed_.reset();
                                   keepNow();
                               });
}

void KeptChanges::payOwed() {
    if (const auto owed = std::exchange(owed_, std::nullopt)) {
        executor_.cancel(*owed);
    }
}

void KeptChanges::landedCopy(std::uint64_t line, std::uint64_t number, std::optional<std::string> failure) {
    if (line != line_) {
        return;
    }
    answered_ = std::max(answered_, number);
    // A later copy is on its way: only the newest says what is kept.
    if (number != asked_) {
        return;
    }
    if (failure) {
        failure_ = *failure;
        setLanded(false);
        if (listener_.warn) {
            listener_.warn("The changes couldn't be kept on this computer either: " + *failure);
        }
        if (listener_.failed) {
            listener_.failed(*failure);
        }
        tellAnswered();
        return;
    }
    failure_.reset();
    landedPosted_ = posted_;
    setLanded(true);
    tellAnswered();
}

void KeptChanges::lookForCopies(LookAt lookAt) {
    auto& executor = executor_;
    auto handle = std::make_shared<
        std::function<void(std::vector<QRVNLiveModel::KeptCopy>, std::optional<std::string>)>>();
    *handle = [weakSelf = weak_from_this(), &executor, lookAt = std::move(lookAt),
               land = std::weak_ptr(handle)](std::vector<QRVNLiveModel::KeptCopy> copies,
                                             std::optional<std::string> gone) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        if (gone) {
            self->discard(*gone);
            return;
        }
        self->setOffered(copies);
        for (const auto& copy : copies) {
            // The open line's own slot holds changes the folder lacks by its nature.
            if (copy.import || copy.slot == self->slot()) {
                continue;
            }
            lookAt(copy.from, [copy, land, &executor, hold = QRVNSupport::expectPost(executor)]() mutable {
                std::string bytes;
                const int failed = QRVNSupport::readRegularFile(
                    copy.from / std::string(QRVNLiveModel::ShowPackage::documentName),
                    QRVNLiveModel::ShowPackage::documentSizeLimit, bytes);
                if (failed == 0 && !bytes.empty() && KeptCopies::holdsSame(copy.slot, bytes)) {
                    executor.post([land, slot = copy.slot] {
                        if (const auto looked = land.lock()) {
                            (*looked)({}, slot);
                        }
                    });
                }
                hold.reset();
            });
        }
    };
    looked_ = handle;
    // Listed behind the copies being written, on their worker: this computer's own disk.
    queue_->post(
        [land = std::weak_ptr(handle), &executor, hold = QRVNSupport::expectPost(executor)]() mutable {
            // What a process killed while it removed a slot, or put one back, left of it goes.
            KeptCopies::sweep();
            auto copies = KeptCopies::list();
            executor.post([land, copies = std::move(copies)] {
                if (const auto looked = land.lock()) {
                    (*looked)(copies, std::nullopt);
                }
            });
            hold.reset();
        });
}

void KeptChanges::whenAnswered(std::function<void()> then) {
    if (writing()) {
        answerWaiters_.push_back(std::move(then));
    }
}

void KeptChanges::tellAnswered() {
    // Taken first: a waiter may keep again, and wait again.
    for (auto& then : std::exchange(answerWaiters_, {})) {
        then();
    }
}

bool KeptChanges::holds(std::uint64_t generation, const std::vector<QRVNLiveModel::MediaItem>& drawn,
                        const std::optional<QRVNSupport::UUID>& importID) const {
    return landed_ && landedPosted_ == Posted{generation, drawn, importID};
}

void KeptChanges::setLanded(bool landed) {
    // Each landing is told: a newer copy may now hold the edits an older one lacked.
    if (landed == landed_ && !landed) {
        return;
    }
    landed_ = landed;
    if (listener_.keptChanged) {
        listener_.keptChanged(landed);
    }
}

void KeptChanges::adoptHolding(const std::string& slot, std::uint64_t generation,
                               const std::vector<QRVNLiveModel::MediaItem>& drawn,
                               const std::optional<QRVNSupport::UUID>& importID) {
    adopt(slot);
    active_ = true;
    failure_.reset();
    posted_ = Posted{generation, drawn, importID};
    landedPosted_ = posted_;
    // Nothing posted before it says otherwise.
    answered_ = asked_;
    setLanded(true);
}

void KeptChanges::adopt(const std::string& slot) {
    if (slot_ == slot) {
        return;
    }
    slot_ = slot;
    queue_->post([lock = lock_, slot] {
        if (!lock->held()) {
            *lock = KeptCopies::SlotLock(slot);
        }
    });
}

void KeptChanges::reset(End end) {
    ++line_;
    // Whoever waits for the line's copy looks again, once the reset is done, at what it left.
    for (auto& then : std::exchange(answerWaiters_, {})) {
        executor_.post(std::move(then));
    }
    payOwed();
    // What the line before posted says nothing of this one.
    answered_ = asked_;
    active_ = false;
    posted_.reset();
    landedPosted_.reset();
    filesTried_.clear();
    failure_.reset();
    setLanded(false);
    auto lock = std::exchange(lock_, std::make_shared<KeptCopies::SlotLock>());
    const auto slot = std::exchange(slot_, std::nullopt);
    if (!slot) {
        queue_->post([lock = std::move(lock)]() mutable { lock.reset(); });
        return;
    }
    if (end == End::leftForLater) {
        // Let go behind its writes: from then on the slot is offered like any other.
        queue_->post([lock = std::move(lock)]() mutable { lock.reset(); });
        return;
    }
    queue_->post([lock = std::move(lock)]() mutable { lock.reset(); });
    discard(*slot);
}

bool KeptChanges::finish(QRVNSupport::Duration limit) {
    // Drained says only that the worker is done: the copy landed when its own write says so.
    queue_->drainFor(limit);
    return written_->load() == asked_;
}

void KeptChanges::restored() {
    const auto slot = std::exchange(restoring_, std::nullopt);
    restoringImport_.reset();
    if (slot && std::exchange(goWhenRestored_, false)) {
        discard(*slot);
    }
}

void KeptChanges::setOffered(std::vector<QRVNLiveModel::KeptCopy> copies) {
    if (copies == offered_) {
        return;
    }
    offered_ = std::move(copies);
    if (listener_.offeredChanged) {
        listener_.offeredChanged();
    }
}

void KeptChanges::withdraw(const std::string& slot) {
    const auto named = [&](const QRVNLiveModel::KeptCopy& copy) { return copy.slot == slot; };
    if (std::erase_if(offered_, named) != 0 && listener_.offeredChanged) {
        listener_.offeredChanged();
    }
}

void KeptChanges::discard(const std::string& slot) {
    withdraw(slot);
    if (restoring_ == slot) {
        goWhenRestored_ = !staysWhenRestored_;
        return;
    }
    // Removed once, behind the copies being written and then behind the files copied into it. A
    // removal on each worker ran both at once: the one behind the copies stopped at the first file
    // the other had taken already and ended while the other was still part-way, so the slot still
    // read whole after everything before it had run. The executor's hold lets whoever settles on
    // virtual time wait for the removal as for an answer.
    queue_->post([slot, filesQueue = filesQueue_, hold = QRVNSupport::expectPost(executor_)]() mutable {
        filesQueue->post([slot, hold = std::move(hold)]() mutable {
            KeptCopies::discardSlot(slot);
            hold.reset();
        });
    });
}

} // namespace QRVNLive
