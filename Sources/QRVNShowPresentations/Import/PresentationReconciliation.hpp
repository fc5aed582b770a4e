#pragma once

#include "QRVNShowCore/Media/ShowPresentation.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace QRVNShowPresentations {

// What a refresh changed that the operator should look at.
struct PresentationRefreshConflict {
    // A page of the new import that no old slide matched, by its source page index.
    struct AddedPage {
        std::int64_t index = 0;
        friend bool operator==(const AddedPage&, const AddedPage&) = default;
    };
    // An old slide that no page matched; it stays in the deck, skipped, at the end.
    struct RemovedSlide {
        QRVNSupport::UUID id;
        friend bool operator==(const RemovedSlide&, const RemovedSlide&) = default;
    };

    std::variant<AddedPage, RemovedSlide> value;

    static PresentationRefreshConflict addedPage(std::int64_t index) { return {AddedPage{index}}; }
    static PresentationRefreshConflict removedSlide(QRVNSupport::UUID id) { return {RemovedSlide{id}}; }

    friend bool operator==(const PresentationRefreshConflict&, const PresentationRefreshConflict&) = default;
};

struct PresentationReconciliation {
    QRVNShowCore::ShowPresentation presentation;
    // Additions in page order, then removals in the order they were appended.
    std::vector<PresentationRefreshConflict> conflicts;

    friend bool operator==(const PresentationReconciliation&, const PresentationReconciliation&) = default;
};

} // namespace QRVNShowPresentations
