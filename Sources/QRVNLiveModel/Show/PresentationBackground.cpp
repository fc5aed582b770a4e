// A backdrop behind a whole deck or song.
#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <algorithm>

namespace QRVNLiveModel {

MediaItem
MediaItem::applyingPresentationBackground(const std::optional<CountdownLook::Backdrop>& background) const {
    if (!deck)
        return *this;
    // All changes go to a copy; the item itself stays as it was.
    MediaItem copy = *this;
    if (!background) {
        // Slides an earlier background made clear stay clear.
        copy.deck->background.reset();
        return copy;
    }
    // Runs before updatingSong() below, so that an older song deck already has its lyric sources
    // when its slides are regenerated.
    copy.prepareSongSlidesForEditing();
    if (copy.song && copy.song->look == LyricLook::onBlack) {
        Song song = *copy.song;
        song.look = LyricLook::overBackground;
        copy = copy.updatingSong(song);
    }
    // Slides are marked only after the song step, because that step replaces the whole item.
    if (copy.deck->made) {
        for (MadeSlide& slide : *copy.deck->made) {
            if (slide.importedPage)
                continue;
            const std::vector<TextBox> shown = slide.boxes ? *slide.boxes : slide.effectiveBoxes();
            // A slide without any text keeps its isClear value.
            if (std::any_of(shown.begin(), shown.end(), [](const TextBox& box) { return !box.text.empty(); }))
                slide.isClear = true;
        }
    }
    copy.deck->background = background;
    return copy;
}

} // namespace QRVNLiveModel
