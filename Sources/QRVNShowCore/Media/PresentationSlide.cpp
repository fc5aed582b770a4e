/*
 * Builds the sort ranks of deck slides and stores and restores each slide. Imported pages get a
 * rank from their page index, and removed slides one from their identifier. Reading accepts any
 * mix of page asset and native document; hasSingleRenderSource is the separate test for that.
 */
#include "QRVNShowCore/Media/PresentationSlide.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <cstdio>

namespace QRVNShowCore {

SortRank PresentationSlide::pageRank(std::int64_t pageIndex) {
    char text[32];
    // Zero padding makes text order agree with number order: page 2 gives "00000002" and page 10
    // "00000010", whereas plain "10" would come before "2". Eight is a minimum width, so the
    // agreement holds up to index 99999999. The buffer has room for the longest 64-bit number.
    std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(pageIndex));
    return SortRank(std::string(text));
}

SortRank PresentationSlide::removedRank(const QRVNSupport::UUID& slideID) {
    // The identifier keeps the ranks of different removed slides apart, and lower-casing gives one
    // slide the same text each time.
    return SortRank("zz-removed-" + QRVNSupport::Unicode::lowercased(slideID.string()));
}

void PresentationSlide::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("presentationID", presentationID);
    object.encodeIfPresent("sourcePageIndex", sourcePageIndex);
    object.encode("fingerprint", fingerprint);
    object.encode("order", order);
    object.encode("isSkipped", isSkipped);
    object.encode("notes", notes);
    object.encodeIfPresent("group", group);
    object.encodeIfPresent("pageAssetID", pageAssetID);
    object.encodeIfPresent("document", document);
    object.encodeIfPresent("transitionID", transitionID);
}

PresentationSlide PresentationSlide::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    PresentationSlide slide;
    slide.id = object.decode<QRVNSupport::UUID>("id");
    slide.presentationID = object.decode<QRVNSupport::UUID>("presentationID");
    slide.sourcePageIndex = object.decodeIfPresent<std::int64_t>("sourcePageIndex");
    slide.fingerprint = object.decode<std::string>("fingerprint");
    slide.order = object.decode<SortRank>("order");
    slide.isSkipped = object.decode<bool>("isSkipped");
    slide.notes = object.decode<std::string>("notes");
    slide.group = object.decodeIfPresent<std::string>("group");
    slide.pageAssetID = object.decodeIfPresent<QRVNSupport::UUID>("pageAssetID");
    slide.document = object.decodeIfPresent<NativeSlideDocument>("document");
    slide.transitionID = object.decodeIfPresent<QRVNSupport::UUID>("transitionID");
    return slide;
}

} // namespace QRVNShowCore
