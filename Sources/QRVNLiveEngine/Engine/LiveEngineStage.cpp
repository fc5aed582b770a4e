/*
 * Marks or tests a chosen screen, and fetches a still picture for a cue. Screen requests are
 * checked against the show's effective screens, and new ones are turned down with a warning while
 * holding or panic is on. A cue's picture comes by one of three ways: a picture lookup, a frame
 * grabbed from a video, or a card drawn on the decode worker. Each hands its result to the
 * caller's done function, with no image where the cue has none to give.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNShowStage/TextCards.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;

namespace {
constexpr double longestIdentification = 30;
// Handed to the frame grabber only; pictures and cards are answered in the size they are loaded or
// drawn in.
const QSize standbyBounds(960, 540);

// Without a default case, a compiler that warns about unhandled enum values can point here when a
// pattern is added.
std::string patternName(QRVNLiveModel::OutputTestPattern pattern) {
    switch (pattern) {
    case QRVNLiveModel::OutputTestPattern::colorBars:
        return "Color bars";
    case QRVNLiveModel::OutputTestPattern::grid:
        return "Alignment grid";
    case QRVNLiveModel::OutputTestPattern::white:
        return "White";
    case QRVNLiveModel::OutputTestPattern::black:
        return "Black";
    }
    return "";
}
} // namespace

// An unknown screen, or a time that is zero, negative or not finite, is ignored without a log
// entry; a refusal for Safe Slide or Panic is logged.
void LiveEngine::identifyOutput(const std::string& screenID, double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return;
    }
    const auto screens = show_.outputs.effectiveScreens();
    const auto screen = std::ranges::find_if(screens, [&](const auto& each) { return each.id == screenID; });
    if (screen == screens.end()) {
        return;
    }
    if (state_.holdingOn || !state_.panic.isIdle()) {
        log(HistoryEntry::Kind::warning, "Screen identification is unavailable while Safe Slide or Panic is active.");
        refresh();
        return;
    }
    // 45 seconds become 30. The log drops the fraction: 2.7 is passed on as it is and logged as 2.
    const double shown = std::min(seconds, longestIdentification);
    outputs_->identify(screenID, shown);
    log(HistoryEntry::Kind::mode, "Operator · Identify " + screen->name + " for " +
                                      std::to_string(static_cast<std::int64_t>(shown)) + " seconds");
    refresh();
}

void LiveEngine::setOutputTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern, const std::string& screenID) {
    const auto screens = show_.outputs.effectiveScreens();
    const auto screen = std::ranges::find_if(screens, [&](const auto& each) { return each.id == screenID; });
    if (screen == screens.end()) {
        return;
    }
    // Tested ahead of holding and panic, so a pattern can be taken off while either is active;
    // only putting one up is refused.
    if (!pattern) {
        outputs_->setTestPattern(std::nullopt, screenID);
        log(HistoryEntry::Kind::mode, "Operator · Return " + screen->name + " to live content");
    } else if (state_.holdingOn || !state_.panic.isIdle()) {
        log(HistoryEntry::Kind::warning, "Screen tests are unavailable while Safe Slide or Panic is active.");
    } else {
        outputs_->setTestPattern(pattern, screenID);
        log(HistoryEntry::Kind::mode, "Operator · " + patternName(*pattern) + " test on " + screen->name);
    }
    refresh();
}

// The done function may run before this returns, when the answer is at hand or there is no
// picture, or later from the event loop. If the engine goes first it may not run at all, so a
// caller must not count on it for cleanup.
void LiveEngine::standbyImage(const UUID& cueID, std::function<void(std::optional<QImage>)> done) {
    // Pictures are decoded and cards drawn on the decode worker: asking costs the main thread
    // nothing but the answer.
    const QRVNLiveModel::Cue* cue = show_.cue(cueID);
    if (!cue) {
        done(std::nullopt);
        return;
    }
    const CueKind& kind = cue->kind;
    switch (kind.kind()) {
    case CueKind::Case::slides: {
        const auto* slides = kind.get<CueKind::Case::slides>();
        const auto* item = show_.media(slides->deckID);
        // The start slide is tested here, not clamped as in showSlide: with 5 pages, a start slide
        // of 5 gives no picture. A negative one must not reach the cast below, where it would turn
        // into a huge index.
        if (!item || !item->deck || slides->startSlide < 0 ||
            slides->startSlide >= static_cast<std::int64_t>(item->deck->pages.size())) {
            done(std::nullopt);
            return;
        }
        answerPicture(item->deck->pages[static_cast<std::size_t>(slides->startSlide)], std::move(done));
        return;
    }
    case CueKind::Case::image: {
        const auto* item = show_.media(kind.get<CueKind::Case::image>()->mediaID);
        if (!item) {
            done(std::nullopt);
            return;
        }
        answerPicture(item->fileName, std::move(done));
        return;
    }
    case CueKind::Case::video: {
        const auto* video = kind.get<CueKind::Case::video>();
        const auto* item = show_.media(video->mediaID);
        if (!item || !media_) {
            done(std::nullopt);
            return;
        }
        // Looked up on the file's own thread, then grabbed on the grabber's.
        lookUpMedia(item->fileName, [self = QPointer<LiveEngine>(this), seconds = std::max(video->inPoint, 0.1),
                                     done = std::move(done)](const FoundMedia& found) {
            if (!found.path || !self->media_) {
                done(std::nullopt);
                return;
            }
            // The time is the in point but at least 0.1: an in point of 0 grabs at 0.1 seconds,
            // one of 12 at 12.
            self->media_->grabFrame(*found.path, seconds, standbyBounds, done);
        });
        return;
    }
    case CueKind::Case::message: {
        const auto* message = kind.get<CueKind::Case::message>();
        const std::string text = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(message->text);
        // A text of nothing but whitespace counts as empty after trimming.
        if (message->target != QRVNLiveModel::MessageTarget::audience || text.empty()) {
            done(std::nullopt);
            return;
        }
        // The text is copied into the closure because drawing happens on the decode worker, after
        // this call has let go of the cue.
        answerDrawing([text = QString::fromStdString(text)] { return QRVNShowStage::TextCards::banner(text); },
                      std::move(done));
        return;
    }
    case CueKind::Case::graphic: {
        const auto* graphic = kind.get<CueKind::Case::graphic>();
        answerDrawing([title = QString::fromStdString(graphic->title), subtitle = QString::fromStdString(graphic->subtitle)] {
            return QRVNShowStage::TextCards::lowerThird(title, subtitle);
        }, std::move(done));
        return;
    }
    default:
        done(std::nullopt);
        return;
    }
}

void LiveEngine::answerPicture(const std::string& name, std::function<void(std::optional<QImage>)> done) {
    // Both the callback and the direct answer below need the function, so they share one; moving
    // it into the callback would leave nothing to call here.
    auto answer = std::make_shared<std::function<void(std::optional<QImage>)>>(std::move(done));
    const PictureLookup looked = lookUpPicture(name, [self = QPointer<LiveEngine>(this), name, answer] {
        if (self) {
            (*answer)(self->loadImage(name));
        }
    });
    // While the read is pending the callback answers, loading the picture once more by name.
    // Otherwise the result is handed over now, and it is empty if the lookup failed.
    if (!looked.pending) {
        (*answer)(looked.image);
    }
}

// Two hops: draw runs on the decode worker, then its picture is posted to the executor, where done
// is called.
void LiveEngine::answerDrawing(std::function<std::optional<QImage>()> draw, std::function<void(std::optional<QImage>)> done) {
    decoder_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), self = QPointer<LiveEngine>(this),
                    draw = std::move(draw), done = std::move(done)]() mutable {
        std::optional<QImage> picture = draw();
        // The engine went away while the card was drawn: the picture is dropped and done is not
        // called.
        if (alive.expired()) {
            return;
        }
        // The picture and done are moved on into the posted call, so the outer closure can serve
        // only once.
        executor.post([self, picture = std::move(picture), done = std::move(done)] {
            if (self) {
                done(picture);
            }
        });
    });
}

} // namespace QRVNLiveEngine
