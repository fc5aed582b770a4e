/*
 * Turns what the media and slides editors are given into values fit to store or show. The media
 * functions look up an item's duration and pass it with the typed in and out points to MediaTrim,
 * which does the limiting. The slides functions derive a range and texts from the deck's page
 * count and the show's dissolve. None of them keeps state or writes to the show.
 */
#include "QRVNLive/Inspector/MediaRules.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Show/MediaTrim.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive {

namespace MediaRules {

std::optional<double> duration(const AppModel& model, const QRVNSupport::UUID& mediaID) {
    const auto& show = model.currentShow();
    const QRVNLiveModel::MediaItem* item = show ? show->media(mediaID) : nullptr;
    return item != nullptr ? item->duration : std::nullopt;
}

double inPoint(std::optional<double> entry, std::optional<double> outPoint, std::optional<double> duration) {
    return QRVNLiveModel::MediaTrim::inPoint(entry.value_or(0), outPoint, duration);
}

std::optional<double> outPoint(std::optional<double> entry, double inPoint, std::optional<double> duration) {
    return QRVNLiveModel::MediaTrim::outPoint(entry, inPoint, duration);
}

} // namespace MediaRules

namespace SlidesRules {

namespace {
// A cue whose media item is not found, or whose item has no deck, counts as 0 slides.
std::int64_t slideCount(const QRVNLiveModel::Show& show, const QRVNLiveModel::SlidesCue& slides) {
    const QRVNLiveModel::MediaItem* item = show.media(slides.deckID);
    return item != nullptr && item->deck ? static_cast<std::int64_t>(item->deck->pages.size()) : 0;
}
} // namespace

WholeRange slideRange(const QRVNLiveModel::Show& show, const QRVNLiveModel::SlidesCue& slides) {
    // The upper end is held to at least 1 so that the range never ends below its start, even with
    // 0 slides.
    return {1, std::max<std::int64_t>(1, slideCount(show, slides))};
}

QString positionText(const QRVNLiveModel::Show& show, const QRVNLiveModel::SlidesCue& slides) {
    const WholeRange range = slideRange(show, slides);
    // startSlide counts from 0 and the text from 1. The test keeps the + 1 from overflowing. With
    // 12 pages, a startSlide of 4 gives "5 of 12", and 20 is clamped to "12 of 12".
    const std::int64_t shown = range.clamp(slides.startSlide < INT64_MAX ? slides.startSlide + 1 : INT64_MAX);
    return QStringLiteral("%1 of %2").arg(shown).arg(slideCount(show, slides));
}

QString dissolvePlaceholder(const QRVNLiveModel::Show* show) {
    const double seconds = show != nullptr ? show->effectiveSlideDissolve() : QRVNLiveModel::Show::defaultSlideDissolveSeconds;
    std::string text = QRVNSupport::NumberText::shortest(seconds);
    // A whole number such as 2 becomes 2.0. Text with an exponent is left alone, because adding .0
    // after it would spoil the number.
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return QStringLiteral("Show: ") + QString::fromStdString(text) + QStringLiteral("s");
}

std::optional<double> dissolve(std::optional<double> entry) {
    if (!entry) {
        return std::nullopt;
    }
    // NaN would pass through std::clamp unchanged, so it is caught first. Infinity therefore gives
    // 0, not 10, while 12.5 gives 10.
    return std::isfinite(*entry) ? std::clamp(*entry, 0.0, 10.0) : 0.0;
}

} // namespace SlidesRules

} // namespace QRVNLive
