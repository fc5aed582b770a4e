#pragma once

// The one way the library's views run an asynchronous load (poster, preview, device check,
// thumbnail, waveform, scan, music check): each run has a key and a generation; its result is
// posted to the receiver, held through a QPointer, and dropped when the receiver is gone or a
// newer run (or a cancel) came after it.

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace QRVNLive::Library {

class KeyedTask {
public:
    // True when `key` differs from the running key: the earlier run is then stale and a new one
    // may start. The same key again keeps the earlier run.
    bool restart(const QString& key) {
        if (started_ && key == key_) {
            return false;
        }
        started_ = true;
        key_ = key;
        ++*generation_;
        return true;
    }
    // Forgets the key and makes every earlier run stale.
    void cancel() {
        started_ = false;
        key_.clear();
        ++*generation_;
    }
    const QString& key() const { return key_; }

    // A completion for the current run: it posts `apply` to the receiver's thread and runs it only
    // while the receiver lives and the run is still current.
    template <class T>
    std::function<void(T)> deliver(QObject* receiver, std::function<void(T)> apply) const {
        const auto generation = generation_;
        const std::uint64_t mine = *generation_;
        QPointer<QObject> target(receiver);
        return [generation, mine, target, apply = std::move(apply)](T value) mutable {
            if (!target) {
                return;
            }
            QMetaObject::invokeMethod(
                target.data(),
                [generation, mine, target, apply, value = std::move(value)]() mutable {
                    if (target && *generation == mine) {
                        apply(std::move(value));
                    }
                },
                Qt::QueuedConnection);
        };
    }

private:
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
    QString key_;
    bool started_ = false;
};

} // namespace QRVNLive::Library
