#include "QRVNLiveEngine/NDI/NDIDiscovery.hpp"

#include "CNDIBridge/NDIBridge.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

namespace {

// What a lookup uses, kept alive by the lookup itself: one still waiting after the teardown limit
// is left to end on its own, and the discovery is gone by then.
struct DiscoveryFinder {
    DiscoveryFinder(QRVNSupport::Executor& results, qrvn_ndi_finder* finder) : results(results), finder(finder) {}
    // The last holder: the discovery's close was dropped with its worker.
    ~DiscoveryFinder()
    {
        if (finder != nullptr) {
            qrvn_ndi_find_destroy(finder);
        }
    }
    DiscoveryFinder(const DiscoveryFinder&) = delete;
    DiscoveryFinder& operator=(const DiscoveryFinder&) = delete;

    QRVNSupport::Executor& results; // the application's, which outlives every worker
    qrvn_ndi_finder* finder;        // queue only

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

} // namespace

struct NDIDiscovery::Worker {
    Worker(QRVNSupport::Executor& results, qrvn_ndi_finder* finder)
        : finder(std::make_shared<DiscoveryFinder>(results, finder)), queue("com.quorvane.ndi.discovery") {}

    std::shared_ptr<DiscoveryFinder> finder;
    // Last member: it is destroyed first, running what is still posted while the rest exists.
    QRVNSupport::SerialQueue queue;
};

NDIDiscovery::NDIDiscovery(QRVNSupport::Executor& results)
{
    NDILibrary::requireAvailable();
    qrvn_ndi_finder* finder = qrvn_ndi_find_create();
    if (finder == nullptr) {
        throw NDIError::creationFailed(QStringLiteral("NDI source discovery could not start."));
    }
    worker_ = std::make_unique<Worker>(results, finder);
}

NDIDiscovery::~NDIDiscovery()
{
    close();
}

void NDIDiscovery::sources(double waitForChanges, SourcesHandler done)
{
    const uint32_t waitMs = waitMilliseconds(waitForChanges);
    worker_->queue.post([finder = worker_->finder, waitMs, done = std::move(done)]() mutable {
        std::vector<NDISource> list = finder->lookUp(waitMs);
        finder->results.post([done = std::move(done), list = std::move(list)]() mutable { done(std::move(list)); });
    });
}

void NDIDiscovery::close()
{
    worker_->queue.post([finder = worker_->finder] {
        if (finder->finder != nullptr) {
            qrvn_ndi_find_destroy(finder->finder);
            finder->finder = nullptr;
        }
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
