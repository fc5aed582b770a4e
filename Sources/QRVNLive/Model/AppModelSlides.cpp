#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLiveModel/Songs/SlideTemplate.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <algorithm>

namespace QRVNLive {

using QRVNLiveModel::DeckInfo;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

std::optional<MediaItem> AppModel::drawSlides(const MediaItem& item, const std::string& failure) {
    try {
        const std::vector<MediaItem> library(show_->library.begin(), show_->library.end());
        return QRVNShowStage::SlideMaker::update(item, *package_, library);
    } catch (const std::exception& error) {
        setStatus(failure + error.what());
        return std::nullopt;
    }
}

void AppModel::newSlides() {
    if (!show_ || !package_ || history_.isLocked) {
        return;
    }
    MadeSlide slide(UUID::random(), MadeSlide::Layout::title, "", "", 0x0B0B0D, std::nullopt, "",
                    QRVNLiveModel::boxes(QRVNLiveModel::SlideTemplate::title, show_->title, ""), false, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt);
    DeckInfo deck({}, {}, {}, "Quorvane", std::vector<MadeSlide>{slide}, std::nullopt, std::nullopt);
    MediaItem item(UUID::random(), MediaKind::deck, "Slides", "made", std::nullopt, std::nullopt, std::nullopt,
                   std::move(deck), std::nullopt, std::nullopt);
    const auto drawn = drawSlides(item, "Couldn't make the slides: ");
    if (!drawn) {
        return;
    }
    edit(ShowEdit::addMedia(*drawn));
    add(makeCue(*drawn));
    openSlideEditor(drawn->id, 0);
}

std::optional<MediaItem> AppModel::addSong(const QRVNLiveModel::Song& song) {
    if (!show_ || !package_ || history_.isLocked) {
        return std::nullopt;
    }
    DeckInfo deck({}, {}, {}, "Lyrics", song.madeSlides(), std::nullopt, std::nullopt);
    MediaItem item(UUID::random(), MediaKind::deck, song.title.empty() ? "Song" : song.title, "made", std::nullopt,
                   std::nullopt, std::nullopt, std::move(deck), song, std::nullopt);
    const auto drawn = drawSlides(item, "Couldn't make the song's slides: ");
    if (!drawn || !edit(ShowEdit::addMedia(*drawn))) {
        return std::nullopt;
    }
    add(makeCue(*drawn));
    return drawn;
}

std::optional<MediaItem> AppModel::updateSong(const UUID& itemID, const QRVNLiveModel::Song& song) {
    if (!show_ || !package_ || history_.isLocked) {
        return std::nullopt;
    }
    const auto* found = show_->media(itemID);
    if (!found || !found->song) {
        return std::nullopt;
    }
    auto item = *found;
    // A name the operator chose stays; one that followed the song follows it on.
    if (item.name == item.song->title && !song.title.empty()) {
        item.name = song.title;
    }
    item = item.updatingSong(song);
    const auto drawn = drawSlides(item, "Couldn't redraw the song: ");
    if (!drawn || !edit(ShowEdit::updateMedia(*drawn))) {
        return std::nullopt;
    }
    return drawn;
}

void AppModel::updateSlides(const UUID& itemID, const std::function<void(std::vector<MadeSlide>&)>& change) {
    if (!show_ || !package_ || history_.isLocked) {
        return;
    }
    const auto* found = show_->media(itemID);
    if (!found) {
        return;
    }
    auto item = *found;
    item.prepareSongSlidesForEditing();
    if (item.deck) {
        item.deck->prepareForEditing();
    }
    // An empty list is still a list: the editor's insert menu fills an empty deck.
    if (!item.deck || !item.deck->made) {
        return;
    }
    auto slides = *item.deck->made;
    change(slides);
    if (slides == *item.deck->made) {
        return;
    }
    item.deck->made = std::move(slides);
    const auto drawn = drawSlides(item, "Couldn't redraw the slides: ");
    if (!drawn) {
        return;
    }
    edit(ShowEdit::updateMedia(*drawn));
}

void AppModel::renameMedia(const UUID& itemID, const std::string& name) {
    if (!show_) {
        return;
    }
    const auto* found = show_->media(itemID);
    if (!found || name.empty() || name == found->name) {
        return;
    }
    auto item = *found;
    item.name = name;
    edit(ShowEdit::updateMedia(item));
}

void AppModel::openSlideEditor(const UUID& itemID, std::int64_t slideIndex) {
    if (history_.isLocked) {
        return;
    }
    runPendingEdit();
    if (!show_) {
        return;
    }
    const auto* found = show_->media(itemID);
    if (!found || !found->deck) {
        return;
    }
    auto item = *found;
    if (item.prepareSongSlidesForEditing() && !edit(ShowEdit::updateMedia(item))) {
        return;
    }
    if (!item.deck->made || item.deck->made->empty()) {
        item.deck->prepareForEditing();
        if (!edit(ShowEdit::updateMedia(item))) {
            return;
        }
    }
    if (item.deck->made && !item.deck->made->empty()) {
        const auto& made = *item.deck->made;
        const auto last = static_cast<std::int64_t>(made.size()) - 1;
        setSlideEditorSelection(itemID, made[static_cast<std::size_t>(std::clamp<std::int64_t>(slideIndex, 0, last))].id);
    }
    const bool shown = slideEditors_.count(itemID) && services_.editors->isVisible(itemID);
    services_.editors->open(itemID);
    if (!shown) {
        const auto* current = show_ ? show_->media(itemID) : nullptr;
        services_.editors->setTitle(itemID, "Slides — " + (current ? current->name : std::string()));
    }
    slideEditors_.insert(itemID);
}

void AppModel::openInSlides(const UUID& cueID) {
    operatorViewFollow_.takeManualControl();
    setSlidesDeckCueID(cueID);
    if (center_ == CenterView::cues) {
        setCenter(CenterView::slides);
    }
}

} // namespace QRVNLive
