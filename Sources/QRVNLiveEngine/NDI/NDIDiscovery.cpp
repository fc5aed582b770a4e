#include "QRVNLiveEngine/NDI/NDIDiscovery.hpp"

#include "CNDIBridge/NDIBridge.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

// Shared with the work on its queue, so that a lookup still waiting in the runtime when the
// discovery goes (its queue left to end on its own) uses nothing that went with it.
struct NDIDiscovery::Worker {
    Worker(QRVNSupport::Executor& results, qrvn_ndi_finder* finder)
        : results(results), finder(finder), queue(std::make_unique<QRVNSupport::SerialQueue>("com.quorvane.ndi.discovery")) {}

    QRVNSupport::Executor& results;
    qrvn_ndi_finder* finder; // queue only
    std::unique_ptr<QRVNSupport::SerialQueue> queue;

    std::vector<NDISource> lookUp(uint32_t waitMs)
    {
        std::vector<NDISource> list;
        if (finder == nullptr) {
            return list;
        }
        const uint32_t count = qrvn_ndi_find_sources(finder, waitMs);
        for (uint32_t index = 0; index < count; ++index) {
            const char* name = qrvn_ndi_find_name(finder, index);
            if (name == nullptr) {
                continue;
            }
            const char* url = qrvn_ndi_find_url(finder, index);
            list.emplace_back(QString::fromUtf8(name),
                              url != nullptr ? std::optional<QString>(QString::fromUtf8(url)) : std::nullopt);
        }
        NDIDiscovery::sortByName(list);
        return list;
    }
};

NDIDiscovery::NDIDiscovery(QRVNSupport::Executor& results)
{
    NDILibrary::requireAvailable();
    qrvn_ndi_finder* finder = qrvn_ndi_find_create();
    if (finder == nullptr) {
        throw NDIError::creationFailed(QStringLiteral("NDI source discovery could not start."));
    }
    worker_ = std::make_shared<Worker>(results, finder);
}

NDIDiscovery::~NDIDiscovery()
{
    close();
    // The last work on the queue lets go of the worker, and with it the queue, from the queue's own
    // thread; this waits only when nothing was queued.
    worker_.reset();
}

void NDIDiscovery::sources(double waitForChanges, SourcesHandler done)
{
    const uint32_t waitMs = waitMilliseconds(waitForChanges);
    worker_->queue->post([worker = worker_, waitMs, done = std::move(done)]() mutable {
        std::vector<NDISource> list = worker->lookUp(waitMs);
        worker->results.post([done = std::move(done), list = std::move(list)]() mutable { done(std::move(list)); });
    });
}

void NDIDiscovery::close()
{
    worker_->queue->post([worker = worker_] {
        qrvn_ndi_find_destroy(worker->finder);
        worker->finder = nullptr;
    });
}

uint32_t NDIDiscovery::waitMilliseconds(double seconds)
{
    if (!std::isfinite(seconds)) {
        return 0;
    }
    return uint32_t(std::floor(std::min(std::max(seconds, 0.0), 5.0) * 1000.0));
}

namespace {

// File-manager order without depending on the process locale: letters compare without case,
// and runs of digits compare by their numeric value ("Cam 2" before "Cam 10").
int standardCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b[endB].isDigit()) {
                ++endB;
            }
            qsizetype startA = i;
            qsizetype startB = j;
            while (startA + 1 < endA && a[startA].digitValue() == 0) {
                ++startA;
            }
            while (startB + 1 < endB && b[startB].digitValue() == 0) {
                ++startB;
            }
            if (endA - startA != endB - startB) {
                return endA - startA < endB - startB ? -1 : 1;
            }
            for (qsizetype k = 0; k < endA - startA; ++k) {
                const int da = a[startA + k].digitValue();
                const int db = b[startB + k].digitValue();
                if (da != db) {
                    return da < db ? -1 : 1;
                }
            }
            i = endA;
            j = endB;
            continue;
        }
        const char16_t ca = a[i].toCaseFolded().unicode();
        const char16_t cb = b[j].toCaseFolded().unicode();
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

} // namespace

void NDIDiscovery::sortByName(std::vector<NDISource>& sources)
{
    std::stable_sort(sources.begin(), sources.end(),
                     [](const NDISource& a, const NDISource& b) { return standardCompare(a.name, b.name) < 0; });
}

} // namespace QRVNLiveEngine
