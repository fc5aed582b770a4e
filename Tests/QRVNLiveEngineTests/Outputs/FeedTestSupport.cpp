/*
 * Builds feed descriptions with the default layers and gives the manager a factory that records
 * each sender it makes, unless a test has set `failure`.
 */
#include "FeedTestSupport.hpp"

namespace QRVNLiveEngine::Testing {

NetworkFeed feedOf(const UUID& id, const std::string& name, NetworkFeedSource source, VideoFrameRate rate, int width,
                   int height) {
    NetworkFeed feed;
    feed.id = id;
    feed.name = name;
    feed.layers = QRVNLiveModel::defaultLayers();
    feed.source = std::move(source);
    feed.frameRate = rate;
    feed.width = width;
    feed.height = height;
    return feed;
}

void FeedOutputTest::SetUp() {
    OutputManagerTest::SetUp();
    installRecordingFactory();
}

void FeedOutputTest::installRecordingFactory() {
    manager->setMakeFeedSender([this](const NetworkFeed& feed) -> std::shared_ptr<FeedSender> {
        // Looked up on each call, so a test can set it after set-up; what it returns is not added
        // to `senders`.
        if (failure)
            return failure(feed);
        auto sender = std::make_shared<RecordingSender>(time, feed);
        senders.push_back(sender);
        return sender;
    });
}

} // namespace QRVNLiveEngine::Testing
