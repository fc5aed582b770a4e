/*
 * Stores and restores a whole deck, passing each slide on to PresentationSlide and, through it, to
 * any native document the slide holds.
 */
#include "QRVNShowCore/Media/ShowPresentation.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ShowPresentation::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encodeIfPresent("sourceAssetID", sourceAssetID);
    object.encode("title", title);
    object.encode("importKind", importKind);
    object.encode("refreshState", refreshState);
    object.encodeIfPresent("themeID", themeID);
    object.encodeIfPresent("transitionID", transitionID);
    object.encode("slides", slides);
}

ShowPresentation ShowPresentation::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowPresentation deck;
    deck.id = object.decode<QRVNSupport::UUID>("id");
    deck.sourceAssetID = object.decodeIfPresent<QRVNSupport::UUID>("sourceAssetID");
    deck.title = object.decode<std::string>("title");
    deck.importKind = object.decode<PresentationImportKind>("importKind");
    deck.refreshState = object.decode<PresentationRefreshState>("refreshState");
    deck.themeID = object.decodeIfPresent<QRVNSupport::UUID>("themeID");
    deck.transitionID = object.decodeIfPresent<QRVNSupport::UUID>("transitionID");
    // Slides keep the sequence in which they were stored; nothing here sorts them by their rank or
    // compares their presentationID with the deck's id. Code that changes either must keep list,
    // ranks and identifiers in step itself.
    deck.slides = object.decode<std::vector<PresentationSlide>>("slides");
    return deck;
}

} // namespace QRVNShowCore
