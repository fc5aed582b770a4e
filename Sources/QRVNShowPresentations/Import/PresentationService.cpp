/*
 * Queues each request as a closure on one serial worker and posts its result back through the
 * reply executor. The closures hold the shared state by shared_ptr and never touch the service
 * itself, so work that is still running may outlive it. `alive` is tested before the work and
 * again before the callback, which is how requests and answers are dropped after teardown.
 */
#include "QRVNShowPresentations/Import/PresentationService.hpp"

#include <utility>

namespace QRVNShowPresentations {

PresentationService::PresentationService(PresentationImporter importer, QRVNSupport::Executor& replies)
    : shared_(std::make_shared<Shared>(std::move(importer), replies)), queue_("qrvn.presentations") {}

// `alive` goes false first, so an import ended by the cancel already finds its answer unwanted.
PresentationService::~PresentationService() {
    shared_->alive.store(false);
    shared_->closing.cancel();
}

template <class Result>
void PresentationService::answer(const std::shared_ptr<Shared>& shared, std::function<void(Result)> done, Result result) {
    // The test runs on the replies' thread, where the service is also destroyed, so `done` cannot
    // start once the destructor has run.
    shared->replies.post([shared, done = std::move(done), result = std::move(result)]() mutable {
        if (shared->alive.load()) {
            done(std::move(result));
        }
    });
}

void PresentationService::capabilities(std::function<void(PresentationCapabilities)> done) {
    queue_.post([shared = shared_, done = std::move(done)]() mutable {
        if (shared->alive.load()) {
            answer(shared, std::move(done), shared->importer.capabilities());
        }
    });
}

void PresentationService::prepareImport(QRVNShowCore::ShowURL source, QRVNSupport::CancellationToken cancellation,
                                        std::function<void(ImportOutcome)> done) {
    queue_.post([shared = shared_, source = std::move(source), cancellation = std::move(cancellation),
                 done = std::move(done)]() mutable {
        if (!shared->alive.load()) {
            return; // the service is going: nobody waits for this import
        }
        // Either the caller or the service's end stops an export.
        QRVNSupport::CancellationSource either;
        const auto callerHook = cancellation.onCancel([either] { either.cancel(); });
        const auto closing = shared->closing.token();
        const auto closingHook = closing.onCancel([either] { either.cancel(); });
        ImportOutcome outcome = QRVNSupport::CancellationError();
        // PresentationServiceError derives from std::exception, so its handler must come before
        // the general one to keep its kind and details.
        try {
            outcome = shared->importer.prepareImport(source, either.token());
        } catch (const PresentationServiceError& error) {
            outcome = error;
        } catch (const QRVNSupport::CancellationError& error) {
            outcome = error;
        } catch (const std::exception& error) {
            // Memory running out while a deck is read: the worker must live on.
            outcome = PresentationServiceError::sourceUnreadable(error.what());
        }
        // The closing source lives as long as the shared state, so a hook left behind would pile
        // up with each import.
        cancellation.removeHook(callerHook);
        closing.removeHook(closingHook);
        answer(shared, std::move(done), std::move(outcome));
    });
}

void PresentationService::reconcile(QRVNShowCore::ShowPresentation existing, PreparedPresentationImport prepared,
                                    std::function<void(PresentationReconciliation)> done) {
    queue_.post([shared = shared_, existing = std::move(existing), prepared = std::move(prepared),
                 done = std::move(done)]() mutable {
        if (!shared->alive.load()) {
            return;
        }
        answer(shared, std::move(done), PresentationImporter::reconcile(existing, prepared));
    });
}

} // namespace QRVNShowPresentations
