/*
 * Puts pictures on the stage for a run: its backdrop on the background layer, and lyric slides
 * split into parts by line limit. Slow work, such as finding a file, reading a picture, making a
 * loop or drawing a lyric, finishes in callbacks that hold the run or engine weakly. Backdrop
 * callbacks compare their token with the one in the run before they show anything, so a late
 * answer cannot replace a newer backdrop. Lyric pictures share one cache: drawLyricsAhead fills it
 * in advance, and lyricPartPictures reads it and draws on the spot what is absent.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineLimits.hpp"

#include "QRVNShowStage/BackdropLoops.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <QPointer>

#include <algorithm>

namespace QRVNLiveEngine {

using QRVNLiveModel::CountdownBackdrop;
using QRVNLiveModel::CueKind;
using QRVNShowStage::SceneColor;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;

namespace {
constexpr double backdropDissolve = 0.6;

// Splits a packed value into opaque red, green and blue between 0 and 1; bits above the lowest 24
// are ignored. For example, 0xFF8000 gives 1, 128/255 (about 0.5) and 0.
SceneColor colour(std::int64_t rgb) {
    return SceneColor(static_cast<double>((rgb >> 16) & 255) / 255, static_cast<double>((rgb >> 8) & 255) / 255,
                      static_cast<double>(rgb & 255) / 255, 1);
}

} // namespace

void LiveEngine::showBackdrop(const CountdownBackdrop& backdrop, const RunPtr& run) {
    const UUID token = UUID::random();
    // Set before the kind is looked at, so even a backdrop of none turns away a video, picture or
    // loop still on its way for an earlier one. What is already on the layer stays there.
    run->backdropToken = token;
    switch (backdrop.kind()) {
    case CountdownBackdrop::Case::none:
        return;
    case CountdownBackdrop::Case::color:
        stack_.show(SceneContent::color(colour(std::get<CountdownBackdrop::Color>(backdrop.value).rgb)),
                    LayerKind::background, run->id, backdropDissolve, SceneScaling::fit, std::nullopt);
        return;
    case CountdownBackdrop::Case::media: {
        const QRVNLiveModel::MediaItem* item = show_.media(std::get<CountdownBackdrop::Media>(backdrop.value).mediaID);
        // With the media item gone from the show, the layer keeps what it had, but the new token
        // has already retired earlier requests.
        if (!item) {
            return;
        }
        if (item->kind == QRVNLiveModel::MediaKind::video) {
            // Looked up on the file's own thread; it loops once found, if the run still wants it.
            lookUpMedia(item->fileName, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run),
                                         token](const FoundMedia& found) {
                const RunPtr waiting = weakRun.lock();
                if (self && waiting && found.path && self->isRegistered(*waiting) && waiting->backdropToken == token &&
                    !self->shutDown_) {
                    self->loopBackdrop(*found.path, waiting, token);
                    self->publish();
                }
            });
            return;
        }
        // A picture still being read goes up when it lands, if the run still wants this backdrop.
        const auto picture = loadImage(item->fileName, [self = QPointer<LiveEngine>(this),
                                                        weakRun = std::weak_ptr<Run>(run), token, backdrop] {
            const RunPtr waiting = weakRun.lock();
            if (self && waiting && self->isRegistered(*waiting) && waiting->backdropToken == token) {
                self->showBackdrop(backdrop, waiting);
            }
        });
        if (picture) {
            stack_.show(SceneContent::still(StillImage::make(UUID::random(), *picture)), LayerKind::background, run->id,
                        backdropDissolve, SceneScaling::fill, std::nullopt);
        }
        return;
    }
    case CountdownBackdrop::Case::builtIn: {
        const auto builtIn = std::get<QRVNLiveModel::BuiltInBackdrop>(backdrop.value);
        // The hook is optional: without it, or when it has no file, the still colour goes up first
        // and the loop is requested below.
        if (const auto ready = backdropReadyURL ? backdropReadyURL(builtIn) : std::nullopt) {
            loopBackdrop(*ready, run, token);
            return;
        }
        // The audience sees the backdrop's own still colour until its loop is ready.
        stack_.show(SceneContent::color(colour(QRVNLiveModel::stillColor(builtIn))), LayerKind::background, run->id,
                    backdropDissolve, SceneScaling::fit, std::nullopt);
        if (!prepareBackdropLoop) {
            return;
        }
        // Held in the run's tasks and also by the callback, which drops the finished loop if the
        // task was cancelled in the meantime.
        EngineTask waiting = EngineTask::pending();
        run->tasks.push_back(waiting);
        prepareBackdropLoop(builtIn, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), token,
                                      waiting](std::optional<std::filesystem::path> made) {
            const RunPtr run = weakRun.lock();
            // Besides the usual checks, the background layer must still hold this run's entry. If
            // the still colour has been taken down, the loop does not bring a background back.
            if (!made || !self || !run || waiting.isCancelled() || !self->isRegistered(*run) ||
                run->backdropToken != token || !self->stack_.entry(run->id, LayerKind::background)) {
                return;
            }
            self->loopBackdrop(*made, run, token);
            self->publish();
        });
        return;
    }
    }
}

// Registers a looping video surface at once but shows it only when its first picture is ready, so
// whatever is on the layer stays visible while it loads. The token is captured by value, so the
// caller's reference need not outlive this call.
void LiveEngine::loopBackdrop(const std::filesystem::path& file, const RunPtr& run, const UUID& token) {
    // Without a media back end there is nothing to play; for a built-in backdrop that leaves the
    // still colour up.
    if (!media_) {
        return;
    }
    std::shared_ptr<VideoPlayer> surface = media_->makeVideo(UUID::random(), file);
    surface->setLoops(true);
    // From here the run points at the new surface, before it is known to work; the failure branch
    // below has to undo this.
    run->video = surface;
    VideoPlayerMap surfaces = surfaces_;
    surfaces[surface->id()] = surface;
    // The map is copied, extended and handed to setSurfaces as a whole, not edited in place, so
    // the change passes through that one method.
    setSurfaces(std::move(surfaces));
    EngineTask waiting = EngineTask::pending();
    run->tasks.push_back(waiting);
    surface->prepare(EngineLimits::videoFirstPicture, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), token,
                                          waiting, surface](const VideoPlayer::PrepareResult& result) {
        if (!self) {
            return;
        }
        const RunPtr run = weakRun.lock();
        if (std::holds_alternative<VideoSurfaceError>(result) || !run || waiting.isCancelled() ||
            !self->isRegistered(*run) || run->backdropToken != token) {
            // A request that failed or lost its turn releases its surface as soon as it ends.
            surface->pause();
            // A newer backdrop may have put its own surface in run->video by now. Only a pointer
            // to this very surface is cleared, or the newer video would lose its run.
            if (run && run->video == surface) {
                run->video.reset();
            }
            self->removeSurface(surface->id());
            self->publish();
            return;
        }
        // Silenced before play is called, so a sound track in the file is not heard under the
        // countdown.
        surface->setVolume(0, true);
        self->stack_.show(SceneContent::video(surface->id()), LayerKind::background, run->id, backdropDissolve,
                          SceneScaling::fill, std::nullopt);
        // A run paused while the file was loading gets its picture on the layer, but the player is
        // not started.
        if (!run->isPaused()) {
            surface->play();
        }
        self->publish();
    });
}

std::optional<LiveEngine::LiveLyric> LiveEngine::liveLyric(const Run& run) const {
    return liveLyric(run.cue, run.slideIndex);
}

// Answers only for a cue whose deck is a song with slides already made, and only for an index
// within them: with 5 made slides, 0 to 4 are valid, while -1 and 5 give nothing.
std::optional<LiveEngine::LiveLyric> LiveEngine::liveLyric(const QRVNLiveModel::Cue& cue, std::int64_t slideIndex) const {
    const auto* slides = cue.kind.get<CueKind::Case::slides>();
    const QRVNLiveModel::MediaItem* item = slides ? show_.media(slides->deckID) : nullptr;
    if (!item || !item->song || !item->deck || !item->deck->made) {
        return std::nullopt;
    }
    const auto& made = *item->deck->made;
    if (slideIndex < 0 || slideIndex >= static_cast<std::int64_t>(made.size())) {
        return std::nullopt;
    }
    const QRVNLiveModel::MadeSlide& slide = made[static_cast<std::size_t>(slideIndex)];
    return LiveLyric{slide, QRVNLiveModel::Song::lyricLines(slide)};
}

// The steps needed to go through the slide on the output that splits it most: if one limit gives 2
// parts and another 3, the answer is 3. It is never below 1, so lyricPartPictures can divide by
// it.
std::int64_t LiveEngine::lyricPartCount(const Run& run) const {
    const auto lyric = liveLyric(run);
    if (!lyric) {
        return 1;
    }
    std::int64_t most = 1;
    for (const std::int64_t limit : show_.outputs.lyricLineLimits()) {
        most = std::max<std::int64_t>(most, static_cast<std::int64_t>(QRVNLiveModel::Song::parts(lyric->lines, limit).size()));
    }
    return most;
}

std::vector<LiveEngine::LyricPart> LiveEngine::lyricParts(const UUID& cueID, const LiveLyric& lyric,
                                                          std::int64_t limit) const {
    std::vector<LyricPart> made;
    // An empty result means the slide needs no splitting at this limit. With 4 lines, a limit of 4
    // or more returns nothing and a limit of 3 goes on to split.
    if (limit >= static_cast<std::int64_t>(lyric.lines.size())) {
        return made;
    }
    for (const auto& lines : QRVNLiveModel::Song::parts(lyric.lines, limit)) {
        std::string text;
        for (const std::string& line : lines) {
            // The newline goes in front of a line only once there is text, so a part does not
            // begin with a line break.
            text += text.empty() ? line : "\n" + line;
        }
        LyricPart part{{}, lyric.slide.showingLyricPart(text), std::nullopt};
        if (part.slide.imageID) {
            if (const auto* image = show_.media(*part.slide.imageID)) {
                part.backgroundFile = image->fileName;
            }
        }
        // Built last, because it depends on the slide with its part text already in place. The
        // file name is added so that the same page over another background file gets its own cache
        // entry.
        part.key = QRVNShowStage::SlideMaker::pageName(cueID, part.slide) + part.backgroundFile.value_or("");
        made.push_back(std::move(part));
    }
    return made;
}

// Callers look the key up first, since emplace leaves an existing entry as it is. Making room can
// erase entries, so an iterator taken before this call must be looked up again, as
// lyricPartPictures does.
void LiveEngine::storeLyricPicture(const std::string& key, const QImage& picture) {
    if (lyricPictures_.size() >= lyricPictureLimit) {
        // Room is made from what no preparation asks for; all goes only when that is not enough.
        std::erase_if(lyricPictures_, [&](const auto& entry) { return !wantedLyrics_.contains(entry.first); });
        if (lyricPictures_.size() >= lyricPictureLimit) {
            lyricPictures_.clear();
        }
    }
    lyricPictures_.emplace(key, StillImage::make(UUID::random(), picture));
}

// Returns the slides layer's ID with one picture per line limit that splits the live slide. Both
// are empty when the active deck run does not own that layer or its slide is not a lyric. A limit
// absent from the map had nothing to split or no picture yet.
std::pair<std::optional<QRVNSupport::UUID>, LyricPartPictures> LiveEngine::lyricPartPictures() {
    const RunPtr deckRun = activeDeckRun();
    if (!deckRun || stack_.runID(LayerKind::slides) != deckRun->id) {
        return {};
    }
    const auto lyric = liveLyric(*deckRun);
    if (!lyric) {
        return {};
    }
    const std::int64_t partCount = lyricPartCount(*deckRun);
    LyricPartPictures pictures;
    for (const std::int64_t limit : show_.outputs.lyricLineLimits()) {
        const auto parts = lyricParts(deckRun->cue.id, *lyric, limit);
        if (parts.empty()) {
            continue;
        }
        const auto count = static_cast<std::int64_t>(parts.size());
        // Scales the position from the finest split to this one. With 4 steps overall and 2 parts
        // here, steps 0 and 1 show part 0, and steps 2 and 3 show part 1. The cap keeps the index
        // inside parts if slidePart runs past the end.
        const std::int64_t shown = std::min(deckRun->slidePart * count / partCount, count - 1);
        const LyricPart& part = parts[static_cast<std::size_t>(shown)];
        auto cached = lyricPictures_.find(part.key);
        if (cached == lyricPictures_.end()) {
            // Not prepared in time: drawn here, as the picture must go up with this publish, unless
            // its background is still being read (the landing publishes again).
            const PictureLookup background = part.backgroundFile ? lookUpPicture(*part.backgroundFile,
                                                                               decoding_.contains(*part.backgroundFile)
                                                                                   ? std::function<void()>()
                                                                                   : [] {})
                                                                 : PictureLookup();
            // Only this limit is left out for now; the others still get their pictures.
            if (background.pending) {
                continue;
            }
            if (const auto rendered = QRVNShowStage::SlideMaker::render(part.slide, background.image)) {
                storeLyricPicture(part.key, *rendered);
                cached = lyricPictures_.find(part.key);
            }
        }
        if (cached != lyricPictures_.end()) {
            pictures[limit] = cached->second;
        }
    }
    return {stack_.layerID(LayerKind::slides), pictures};
}

void LiveEngine::drawLyricsAhead(const QRVNLiveModel::Cue& cue, std::int64_t slideIndex) {
    const auto lyric = liveLyric(cue, slideIndex);
    if (!lyric) {
        return;
    }
    for (const std::int64_t limit : show_.outputs.lyricLineLimits()) {
        for (LyricPart& part : lyricParts(cue.id, *lyric, limit)) {
            // Marked even when the picture is already cached, because storeLyricPicture spares
            // wanted keys when it first makes room.
            wantedLyrics_.insert(part.key);
            if (lyricPictures_.contains(part.key) || drawingLyrics_.contains(part.key)) {
                continue;
            }
            // Drawn once the background is decoded: its file is read off the decode worker, so
            // a read that hangs holds no drawing behind it.
            std::optional<QImage> background;
            if (part.backgroundFile) {
                std::function<void()> drawAgain;
                // A file already being decoded gets no further callback from here. The one retry
                // runs this whole method again for the slide, which picks up the parts that were
                // skipped while waiting.
                if (!decoding_.contains(*part.backgroundFile)) {
                    drawAgain = [self = QPointer<LiveEngine>(this), cue, slideIndex] {
                        if (self) {
                            self->drawLyricsAhead(cue, slideIndex);
                        }
                    };
                }
                const PictureLookup looked = lookUpPicture(*part.backgroundFile, std::move(drawAgain));
                if (looked.pending) {
                    continue;
                }
                background = looked.image;
            }
            // Marked before the work is posted, so another call for the same slide does not queue
            // the same drawing twice.
            drawingLyrics_.insert(part.key);
            decoder_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), self = QPointer<LiveEngine>(this),
                            key = part.key, slide = std::move(part.slide), background = std::move(background)]() mutable {
                std::optional<QImage> rendered = QRVNShowStage::SlideMaker::render(slide, background);
                // The engine may have gone while the picture was being drawn, and executor is a
                // reference into it, so this is checked before that reference is used.
                if (alive.expired()) {
                    return;
                }
                executor.post([self, key = std::move(key), rendered = std::move(rendered)] {
                    if (!self) {
                        return;
                    }
                    // Erased even when drawing failed, so that a later call can try the part
                    // again.
                    self->drawingLyrics_.erase(key);
                    // lyricPartPictures may have drawn and stored the same part in the meantime;
                    // its picture is then kept.
                    if (rendered && !self->lyricPictures_.contains(key)) {
                        self->storeLyricPicture(key, *rendered);
                    }
                });
            });
        }
    }
}

} // namespace QRVNLiveEngine
