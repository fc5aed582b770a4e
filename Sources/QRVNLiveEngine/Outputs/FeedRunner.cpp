#include "QRVNLiveEngine/Outputs/FeedRunner.hpp"

#include <algorithm>

namespace QRVNLiveEngine {

namespace {

double hostSeconds(const QRVNSupport::MonotonicClock& clock) {
    return QRVNSupport::seconds(clock.now().time_since_epoch());
}

} // namespace

FeedRunner::FeedRunner(QRVNLiveModel::NetworkFeed feed, std::shared_ptr<FeedSender> sender,
                       QRVNSupport::Executor& executor)
    : feed_(std::move(feed)), sender_(std::move(sender)), executor_(executor),
      compositor_(static_cast<int>(feed_.width), static_cast<int>(feed_.height), feed_.isTransparent()) {}

FeedRunner::~FeedRunner() = default;

QRVNSupport::Duration FeedRunner::frameInterval(const QRVNLiveModel::VideoFrameRate& rate) {
    double framesPerSecond = 1.0;
    if (rate.denominator >= 1)
        framesPerSecond = std::max(static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator), 1.0);
    return QRVNSupport::Duration(static_cast<std::int64_t>(1'000'000'000.0 / framesPerSecond));
}

void FeedRunner::start() {
    std::weak_ptr<FeedRunner> weak = weak_from_this();
    timer_ = std::make_unique<RepeatingTimer>(executor_, QRVNSupport::Duration(0), frameInterval(feed_.frameRate), [weak] {
        if (auto runner = weak.lock())
            runner->tick();
    });
}

void FeedRunner::tick() {
    if (auto picture = compositor_.frame(hostSeconds(executor_.clock())))
        sender_->send(std::move(picture));
}

void FeedRunner::stop(std::function<void()> completion) {
    timer_.reset();
    compositor_.stop();
    sender_->close(std::move(completion));
}

} // namespace QRVNLiveEngine
