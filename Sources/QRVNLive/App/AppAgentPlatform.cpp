#include "QRVNLive/App/AppAgentPlatform.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/NDI/NDIDiscovery.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/Silence.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace QRVNLive {

AppAgentPlatform::AppAgentPlatform(QRVNSupport::Executor& executor, std::weak_ptr<AppModel> model,
                                   std::shared_ptr<SlideDrawing> slides)
    : executor_(executor), model_(std::move(model)), slides_(std::move(slides)) {}

AppAgentPlatform::~AppAgentPlatform() {
    // A build still running finds the platform gone and hands nothing over; the queue's end
    // waits no longer than its teardown limit.
    alive_.reset();
    builder_.reset();
}

std::vector<QRVNLiveAgent::AudioOutputInfo> AppAgentPlatform::audioOutputs() {
    std::vector<QRVNLiveAgent::AudioOutputInfo> outputs;
    for (const auto& device : QRVNLiveEngine::AudioDevices::outputs()) {
        outputs.push_back({device.id.toStdString(), device.name.toStdString(), device.isDefault});
    }
    return outputs;
}

void AppAgentPlatform::findNDISources(double waitSeconds, SourcesHandler done) {
    // Throws the runtime's sentence before anything waits.
    auto discovery = std::make_unique<QRVNLiveEngine::NDIDiscovery>(executor_);
    const auto key = nextDiscovery_++;
    auto& started = *discovery;
    discoveries_.emplace(key, std::move(discovery));
    started.sources(waitSeconds, [this, alive = std::weak_ptr<bool>(alive_), key,
                                  done = std::move(done)](std::vector<QRVNLiveEngine::NDISource> sources) {
        std::vector<QRVNLiveAgent::NDISourceInfo> found;
        for (const auto& source : sources) {
            std::optional<std::string> url;
            if (source.url) {
                url = source.url->toStdString();
            }
            found.push_back({source.name.toStdString(), std::move(url)});
        }
        if (!alive.expired()) {
            executor_.post([this, alive, key] {
                if (!alive.expired()) {
                    discoveries_.erase(key);
                }
            });
        }
        done(std::move(found));
    });
}

// The model's own import, so the operator sees it, can cancel it, and no other import overlaps it.
// It copies into the model's open package, the one the service read.
std::function<void()> AppAgentPlatform::importFiles(QRVNLiveModel::ImportRequest request,
                                                    QRVNLiveModel::ShowPackage, ImportHandler done,
                                                    ImportProgressHandler progress) {
    std::optional<std::string> refusal = std::string("Quorvane isn't ready.");
    std::optional<QRVNSupport::UUID> requestID;
    if (auto model = model_.lock()) {
        refusal = model->importFilesForAgent(std::move(request), done, std::move(progress));
        requestID = model->importRequestID();
    }
    if (refusal) {
        // Always later, on the executor, as the service expects.
        executor_.post([done, sentence = *refusal] { done(sentence); });
        return {};
    }
    return [model = model_, requestID] {
        if (auto alive = model.lock(); alive && alive->importRequestID() == requestID) {
            alive->cancelImport();
        }
    };
}

std::optional<std::uint64_t> AppAgentPlatform::importSteps() {
    const auto model = model_.lock();
    return model ? model->importSteps() : std::nullopt;
}

// One watched drawing, on the executor: how far it came, and when the slide worker last moved.
struct AppAgentPlatform::DrawingWatch {
    SlidesMovedHandler moved;
    std::shared_ptr<std::atomic<std::size_t>> drawn = std::make_shared<std::atomic<std::size_t>>(0);
    std::size_t slides = 0;
    std::string folder;
    bool ended = false;
    // The worker's steps are counted in real time too, as its queue's own watch counts them: time
    // that jumps on a test's virtual clock while the worker works is no silence.
    std::optional<QRVNSupport::Silence> silence;
};

void AppAgentPlatform::lookAtDrawing(const std::shared_ptr<DrawingWatch>& watch,
                                     QRVNSupport::Duration after) {
    executor_.schedule(after, [this, alive = std::weak_ptr<bool>(alive_), watch] {
        if (alive.expired() || watch->ended) {
            return;
        }
        const auto silence = watch->silence->after(slides_->steps());
        watch->moved(SlidesMoved{std::min(watch->drawn->load(), watch->slides), watch->slides, silence,
                                 watch->folder});
        if (!watch->ended) {
            lookAtDrawing(watch, QRVNSupport::Limits::openStepLook);
        }
    });
}

void AppAgentPlatform::drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                                      std::vector<QRVNLiveModel::MediaItem> library, SlidesHandler done,
                                      SlidesMovedHandler moved) {
    const auto model = model_.lock();
    if (!model) {
        // Always later, on the executor, as the service expects.
        executor_.post([done = std::move(done)] { done(std::string("Quorvane isn't ready.")); });
        return;
    }
    auto watch = std::make_shared<DrawingWatch>();
    watch->moved = std::move(moved);
    watch->slides = SlideDrawing::slidesOf(item);
    watch->folder = package.url.string();
    watch->silence.emplace(executor_.clock(), QRVNSupport::steadyClock(), slides_->steps());
    // The model draws it and lands it as it lands its own drawings.
    model->drawForShow(
        std::move(item), std::move(package), std::move(library),
        [watch, done = std::move(done)](SlidesResult result) {
            watch->ended = true;
            done(std::move(result));
        },
        watch->drawn);
    // The first look at once: whoever waits hears the slides to draw before the first is drawn.
    if (watch->moved) {
        lookAtDrawing(watch, QRVNSupport::Duration::zero());
    }
}

void AppAgentPlatform::newSongAsked(const QRVNSupport::UUID& itemID, SongPlacing placing) {
    if (const auto model = model_.lock()) {
        model->newSongAsked(itemID, std::move(placing));
    }
}

QRVNSupport::SerialQueue& AppAgentPlatform::builder() {
    if (!builder_) {
        builder_ = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.agent");
    }
    return *builder_;
}

void AppAgentPlatform::drainBuilds() { builder().drain(); }

void AppAgentPlatform::postOnBuilder(std::function<void()> work) { builder().post(std::move(work)); }

void AppAgentPlatform::buildAside(std::function<QRVNLiveAgentKit::JSONValue()> build,
                                  std::function<void(QRVNLiveAgentKit::JSONValue)> done) {
    const auto ticket = nextBuild_++;
    building_.emplace(ticket, std::move(done));
    const auto hand = [this, alive = std::weak_ptr<bool>(alive_), ticket](QRVNLiveAgentKit::JSONValue built) {
        if (alive.expired()) {
            return;
        }
        const auto found = building_.find(ticket);
        if (found == building_.end()) {
            return;
        }
        auto done = std::move(found->second);
        building_.erase(found);
        done(std::move(built));
    };
    std::function<void()> job = [&executor = executor_, alive = std::weak_ptr<bool>(alive_), hand, build = std::move(build)] {
        QRVNLiveAgentKit::JSONValue built;
        try {
            built = build();
        } catch (...) {
            // Out of memory: the answer goes without what couldn't be built rather than never.
        }
        if (alive.expired()) {
            return;
        }
        executor.post([hand, built = std::move(built)]() mutable { hand(std::move(built)); });
    };
    if (!builder().postIfRunning(job)) {
        // No thread to build on: answered all the same (later, as always), without the contents
        // and saying why, rather than left waiting for a thread that may never come.
        executor_.post([hand] {
            hand(QRVNLiveAgentKit::JSONValue::object(
                {{"contents_listed", false}, {"note", std::string(QRVNSupport::outOfThreadsSentence)}}));
        });
    }
}

} // namespace QRVNLive
