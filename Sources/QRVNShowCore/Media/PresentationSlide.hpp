#pragma once

#include "QRVNShowCore/Media/NativeSlideDocument.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace QRVNShowCore {

// One slide of a deck: an imported page (pageAssetID) or native content (document).
struct PresentationSlide {
    QRVNSupport::UUID id;
    QRVNSupport::UUID presentationID;
    // The source page, counted from 0.
    std::optional<std::int64_t> sourcePageIndex;
    // Recognises the slide again when its source is imported anew (a page image's content hash).
    std::string fingerprint;
    SortRank order;
    bool isSkipped = false;
    std::string notes;
    std::optional<std::string> group;
    // A derived asset holding the rendered page.
    std::optional<QRVNSupport::UUID> pageAssetID;
    std::optional<NativeSlideDocument> document;
    std::optional<QRVNSupport::UUID> transitionID;

    // The rank of an imported page: its index as eight digits ("00000000" for the first page).
    static SortRank pageRank(std::int64_t pageIndex);
    // The rank of a slide that a refresh removed: "zz-removed-" and its lower-case identifier,
    // which sorts after every page rank.
    static SortRank removedRank(const QRVNSupport::UUID& slideID);

    // The stored-document rule: exactly one of pageAssetID and document.
    bool hasSingleRenderSource() const { return pageAssetID.has_value() != document.has_value(); }

    friend bool operator==(const PresentationSlide&, const PresentationSlide&) = default;

    void encode(Encoder& encoder) const;
    static PresentationSlide decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
