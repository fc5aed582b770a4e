#include "QRVNLiveModel/Songs/DrawnSlides.hpp"

#include "QRVNSupport/FileReason.hpp"

#include <utility>

namespace QRVNLiveModel {

DrawnSlides::Outcome DrawnSlides::judge(Result result, const Asked& asked, const Show* open) {
    // Nothing of a drawing lands in a show other than the one it was drawn for, nor is said there.
    if (!open || open->id != asked.showID) {
        return ShowChanged{};
    }
    if (auto* failure = std::get_if<std::string>(&result)) {
        return Fails{std::move(*failure)};
    }
    std::optional<std::string> unwritten;
    if (auto* refused = std::get_if<SlidesUnwritten>(&result)) {
        // A new item on a disk that refuses it for good (a full stick) is refused with the reason;
        // on one that errs for a while it lands as a change does, its pages drawn once it answers.
        if (!asked.keepsChange && !QRVNSupport::saysDiskErring(refused->error)) {
            return Fails{"The slides couldn't be written: " + refused->reason + "."};
        }
        unwritten = refused->sentence();
        result = MediaItem(std::move(refused->item));
    }
    auto item = std::get<MediaItem>(std::move(result));
    const MediaItem* now = open->media(item.id);
    if (now && *now == item) {
        return Lands{std::move(item), Held::asDrawn, std::move(unwritten)};
    }
    if (asked.base && (!now || *now != *asked.base)) {
        return ShowChanged{};
    }
    const auto held = now ? Held::otherwise : Held::none;
    return Lands{std::move(item), held, std::move(unwritten)};
}

} // namespace QRVNLiveModel
