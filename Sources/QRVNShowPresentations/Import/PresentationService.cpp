#include "QRVNShowPresentations/Import/PresentationService.hpp"

#include <utility>

namespace QRVNShowPresentations {

PresentationService::PresentationService(PresentationImporter importer, QRVNSupport::Executor& replies)
    : importer_(std::make_shared<const PresentationImporter>(std::move(importer))), replies_(replies),
      alive_(std::make_shared<std::atomic<bool>>(true)), queue_("qrvn.presentations") {}

PresentationService::~PresentationService() {
    alive_->store(false);
    closing_.cancel();
}

template <class Result> void PresentationService::answer(std::function<void(Result)> done, Result result) {
    replies_.post([alive = alive_, done = std::move(done), result = std::move(result)]() mutable {
        if (alive->load()) {
            done(std::move(result));
        }
    });
}

void PresentationService::capabilities(std::function<void(PresentationCapabilities)> done) {
    queue_.post([this, done = std::move(done)]() mutable {
        if (alive_->load()) {
            answer(std::move(done), importer_->capabilities());
        }
    });
}

void PresentationService::prepareImport(QRVNShowCore::ShowURL source, QRVNSupport::CancellationToken cancellation,
                                        std::function<void(ImportOutcome)> done) {
    queue_.post([this, source = std::move(source), cancellation = std::move(cancellation),
                 done = std::move(done)]() mutable {
        if (!alive_->load()) {
            return; // the service is going: nobody waits for this import
        }
        // Either the caller or the service's end stops an export.
        QRVNSupport::CancellationSource either;
        const auto callerHook = cancellation.onCancel([either] { either.cancel(); });
        const auto closingHook = closing_.token().onCancel([either] { either.cancel(); });
        ImportOutcome outcome = QRVNSupport::CancellationError();
        try {
            outcome = importer_->prepareImport(source, either.token());
        } catch (const PresentationServiceError& error) {
            outcome = error;
        } catch (const QRVNSupport::CancellationError& error) {
            outcome = error;
        } catch (const std::exception& error) {
            // Memory running out while a deck is read: the worker must live on.
            outcome = PresentationServiceError::sourceUnreadable(error.what());
        }
        cancellation.removeHook(callerHook);
        closing_.token().removeHook(closingHook);
        answer(std::move(done), std::move(outcome));
    });
}

void PresentationService::reconcile(QRVNShowCore::ShowPresentation existing, PreparedPresentationImport prepared,
                                    std::function<void(PresentationReconciliation)> done) {
    queue_.post([this, existing = std::move(existing), prepared = std::move(prepared), done = std::move(done)]() mutable {
        if (!alive_->load()) {
            return;
        }
        answer(std::move(done), PresentationImporter::reconcile(existing, prepared));
    });
}

} // namespace QRVNShowPresentations
