#pragma once

#include "QRVNShowPresentations/Import/PresentationImporter.hpp"
#include "QRVNShowPresentations/Import/PresentationServiceError.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <variant>

namespace QRVNShowPresentations {

// The deck service: runs the importer's operations one at a time on its own worker, so imports
// and reconciliations never overlap, and hands each result to `done` on the caller's executor.
// Made and called on the executor's thread. Going away cancels a running export and drops the
// answers not yet given.
class PresentationService {
public:
    using ImportOutcome = std::variant<PreparedPresentationImport, PresentationServiceError, QRVNSupport::CancellationError>;

    PresentationService(PresentationImporter importer, QRVNSupport::Executor& replies);
    ~PresentationService();
    PresentationService(const PresentationService&) = delete;
    PresentationService& operator=(const PresentationService&) = delete;

    void capabilities(std::function<void(PresentationCapabilities)> done);
    void prepareImport(QRVNShowCore::ShowURL source, QRVNSupport::CancellationToken cancellation,
                       std::function<void(ImportOutcome)> done);
    void reconcile(QRVNShowCore::ShowPresentation existing, PreparedPresentationImport prepared,
                   std::function<void(PresentationReconciliation)> done);

    // Waits until every operation asked for so far has run; their answers are then posted.
    void waitUntilIdle() { queue_.drain(); }

private:
    // What the work uses: its own, since an operation still running after the teardown limit is
    // left to end on its own and may outlive the service.
    struct Shared {
        Shared(PresentationImporter importer, QRVNSupport::Executor& replies)
            : importer(std::move(importer)), replies(replies) {}
        const PresentationImporter importer;
        QRVNSupport::Executor& replies; // the application's, which outlives every worker
        QRVNSupport::CancellationSource closing;
        std::atomic<bool> alive{true}; // the answers are dropped once false
    };
    template <class Result>
    static void answer(const std::shared_ptr<Shared>& shared, std::function<void(Result)> done, Result result);

    std::shared_ptr<Shared> shared_;
    QRVNSupport::SerialQueue queue_;
};

} // namespace QRVNShowPresentations
