#pragma once

#include <functional>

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

} // namespace QRVNShowStage
