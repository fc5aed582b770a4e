#pragma once

#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNSupport {

// Taken by work handed to another thread that will post its answer to `executor`, and kept until
// that post is made (or given up). Tests' virtual time waits for the answer as for work due now;
// the application's executors ignore it (null).
std::shared_ptr<void> expectPost(Executor& executor);

} // namespace QRVNSupport
