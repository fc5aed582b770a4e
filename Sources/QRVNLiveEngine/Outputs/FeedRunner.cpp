#include "QRVNLiveEngine/Outputs/FeedRunner.hpp"

#include <algorithm>

namespace QRVNLiveEngine {

FeedRunner::FeedRunner(QRVNLiveModel::NetworkFeed feed, std::shared_ptr<FeedSender> sender,
                       QRVNSupport::Executor& executor, FramePacing pacing)
    : feed_(std::move(feed)), sender_(std::move(sender)), executor_(executor), clock_(executor.clock()),
      pacing_(pacing),
      compositor_(static_cast<int>(feed_.width), static_cast<int>(feed_.height), feed_.isTransparent()) {}

FeedRunner::~FeedRunner() {
    pacer_.reset();
}

QRVNSupport::Duration FeedRunner::frameInterval(const QRVNLiveModel::VideoFrameRate& rate) {
    double framesPerSecond = 1.0;
    if (rate.denominator >= 1)
        framesPerSecond = std::max(static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator), 1.0);
    return QRVNSupport::Duration(static_cast<std::int64_t>(1'000'000'000.0 / framesPerSecond));
}

void FeedRunner::start() {
    // The pacer is joined before this runner goes, so its ticks may hold it plainly.
    pacer_ = std::make_unique<FramePacer>(pacing_, executor_, "qrvn.feed", QRVNSupport::Duration(0),
                                          frameInterval(feed_.frameRate), [this] { tick(); });
}

void FeedRunner::tick() {
    // On the executor the players without a surface can be read as each picture is made.
    if (pacing_ == FramePacing::executor)
        compositor_.sample();
    if (auto picture = compositor_.frame(QRVNSupport::seconds(clock_.now().time_since_epoch())))
        sender_->send(std::move(picture));
}

void FeedRunner::stop(std::function<void()> completion) {
    pacer_.reset();
    compositor_.stop();
    sender_->close(std::move(completion));
}

} // namespace QRVNLiveEngine
