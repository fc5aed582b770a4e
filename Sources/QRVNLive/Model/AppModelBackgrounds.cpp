/*
 * Adds built-in backdrops and NDI sources to the show as cues, and gives views their waveforms,
 * pictures and media paths with the file work done on a worker. A lookup answers from the picture
 * cache or comes back empty, having queued the work on thumbnailQueue_; the result returns through
 * the executor, lands in the cache and emits a signal, after which asking again finds it.
 * Waveforms build on the same path lookup and wait for it when it is under way. The cache object
 * itself marks which show an answer belongs to, so replacing it is enough to turn away late
 * answers.
 */
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/PictureCache.hpp"

#include "QRVNShowStage/PictureFile.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

namespace {

// Fills in what the cues added here have in common: a new random id, manual follow and none of the
// optional settings. Callers differ in name and kind alone.
Cue houseCue(std::string name, CueKind kind) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), QRVNLiveModel::Follow::manual, 0, true,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt);
}

// Uses the error_code overload, so a missing or unreachable path gives false instead of throwing
// on the worker. Symbolic links are followed.
bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

// Decodes a picture, shrunk so that its longer side is at most longerSide. Zero keeps the full
// size, and a smaller picture is not enlarged. A file that can't be opened or decoded gives a null
// image, which pictureFromWorker files under unreadable.
QImage PictureCache::read(const std::filesystem::path& file, int longerSide) {
    // Only plain files: a FIFO or device under a media name would block the reader.
    QRVNShowStage::PictureFile picture(file);
    if (!picture.isOpen()) {
        return {};
    }
    QImageReader& reader = picture.reader();
    // Orientation tags are left unapplied, so the pixels come back as stored, with the same width
    // and height as reader.size() reports below.
    reader.setAutoTransform(false);
    if (longerSide > 0) {
        // Asked before decoding. If the format can't tell its size, the picture is read at full
        // size.
        const QSize size = reader.size();
        if (size.isValid() && std::max(size.width(), size.height()) > longerSide) {
            // With longerSide 400, a 4000 × 3000 picture gets scale 0.1 and becomes 400 × 300.
            const double scale = double(longerSide) / std::max(size.width(), size.height());
            // Set before read(), so the reader returns the picture already scaled. The floor of 1
            // matters for very thin pictures: 10000 × 5 at 400 would round to a height of 0, an
            // empty size.
            reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                       std::max(1, int(std::lround(size.height() * scale)))));
        }
    }
    return reader.read();
}

std::string AppModel::backdropName(QRVNLiveModel::BuiltInBackdrop backdrop) {
    switch (backdrop) {
    case QRVNLiveModel::BuiltInBackdrop::drift: return "Drift";
    case QRVNLiveModel::BuiltInBackdrop::ember: return "Ember";
    case QRVNLiveModel::BuiltInBackdrop::mono: return "Mono";
    case QRVNLiveModel::BuiltInBackdrop::dawn: return "Dawn";
    case QRVNLiveModel::BuiltInBackdrop::forest: return "Forest";
    case QRVNLiveModel::BuiltInBackdrop::ocean: return "Ocean";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so the compiler
    // can warn when a new backdrop lacks a name.
    return "Backdrop";
}

// A timer refers to the backdrop in its look, so its cue is added at once. A background needs a
// real movie file: it is made asynchronously, imported into the package, then added as a media
// item with a cue that plays it.
void AppModel::addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop backdrop, bool asTimer) {
    if (!show_ || !package_ || history_.isLocked || import_->importing()) {
        return;
    }
    const auto name = backdropName(backdrop);
    if (asTimer) {
        QRVNLiveModel::CountdownLook look(QRVNLiveModel::CountdownLayout::fullScreen,
                                          QRVNLiveModel::CountdownBackdrop::builtIn(backdrop), std::nullopt);
        // The 300 seconds are the five minutes named in the title; change them together.
        add(houseCue("5-minute countdown · " + name,
                     CueKind::timer(QRVNLiveModel::TimerCue(QRVNLiveModel::TimerMode::countdown(300), 120, true, true,
                                                            look, std::nullopt))));
        return;
    }
    const auto showID = show_->id;
    setStatus("Preparing " + name + "…");
    // From here the import is held under this id. Each way out of the callback that still has a
    // model must call finishImport with it, as the guard at the top turns new requests away while
    // an import runs.
    const auto requestID = import_->take();
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.backdrops->make(backdrop, [weak, showID, requestID, name](BackdropMovie made) {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        if (!made.movie) {
            model->setStatus("Couldn't prepare the background: " + made.failure);
            model->finishImport(requestID);
            return;
        }
        // Making the movie takes time, in which the show may have been replaced or locked, or the
        // import passed to another request. Checked before importFile, so nothing is copied into a
        // package that won't use it.
        if (!model->stillOpen(showID) || !model->ownsImport(requestID) || model->history_.isLocked ||
            !model->package_) {
            model->finishImport(requestID);
            return;
        }
        std::string fileName;
        try {
            fileName = model->package_->importFile(*made.movie, std::string(ShowPackage::folder(MediaKind::video)));
        } catch (const std::exception& error) {
            model->setStatus(std::string("Couldn't prepare the background: ") + error.what());
            model->finishImport(requestID);
            return;
        }
        MediaItem item(UUID::random(), MediaKind::video, name + " background", fileName,
                       double(BackdropMaking::seconds), std::nullopt, std::string("Built-in backgrounds"), std::nullopt,
                       std::nullopt, std::nullopt);
        // The media item goes in first because the cue refers to its id; if that edit is refused,
        // no cue is added that would point at nothing.
        if (model->edit(ShowEdit::addMedia(item))) {
            model->add(houseCue(item.name, CueKind::video(QRVNLiveModel::VideoCue(
                                               item.id, QRVNLiveModel::LayerKind::background, 0, std::nullopt, true,
                                               false, 1.0, 0, 0, std::nullopt))));
        }
        model->finishImport(requestID);
    });
}

// Needs neither package nor import, as a live source brings no file. The item is added before its
// cue, and a refused item ends it there.
void AppModel::addNDISource(const QRVNLiveModel::NDISourceReference& source) {
    if (!show_ || history_.isLocked) {
        return;
    }
    // "ndi" fills the file name's place; the source itself travels in the last argument, which is
    // also how findMissing knows to leave such items alone.
    MediaItem item(UUID::random(), MediaKind::video, source.name, "ndi", std::nullopt, std::nullopt,
                   std::string("NDI sources"), std::nullopt, std::nullopt, source);
    if (!edit(ShowEdit::addMedia(item))) {
        return;
    }
    add(houseCue(source.name, CueKind::video(QRVNLiveModel::VideoCue(item.id, QRVNLiveModel::LayerKind::media, 0,
                                                                      std::nullopt, false, false, 0.3, 0, 1.0,
                                                                      QRVNLiveModel::VideoMusicRule::leave))));
}

// Returns nothing: the levels land in waveforms_. With the path known, the peaks are read at once.
// With the path still being looked up, the name is parked and mediaFile's answer calls this again.
// Otherwise an empty waveform is stored.
void AppModel::loadWaveform(const std::string& fileName) {
    if (waveforms_.count(fileName) || !package_) {
        return;
    }
    const auto packageURL = package_->url;
    const auto showID = show_ ? std::optional(show_->id) : std::nullopt;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto store = [weak, fileName, packageURL, showID](std::optional<std::vector<float>> levels) {
        auto model = weak.lock();
        // Another show's file of the same name must not lend it its waveform.
        if (!model || !model->package_ || model->package_->url != packageURL ||
            (model->show_ ? std::optional(model->show_->id) : std::nullopt) != showID) {
            return;
        }
        // No levels still leave an empty entry, so the count() check above stops the file from
        // being asked for again.
        std::vector<float> kept;
        if (levels) {
            kept.reserve(levels->size());
            for (const float level : *levels) {
                // 1.3 becomes 1 and -0.2 becomes 0. NaN has to be caught before the clamp, which
                // would let it through; infinity becomes 0 as well, not 1.
                kept.push_back(std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f);
            }
        }
        auto waveforms = model->waveforms_;
        waveforms[fileName] = std::move(kept);
        model->assign(model->waveforms_, std::move(waveforms), &AppModel::waveformsChanged);
    };
    // Looked up on the picture worker: the file may be on a share that stopped answering.
    const auto file = mediaFile(fileName);
    if (!file) {
        // Tested after mediaFile, whose empty answer can mean that it has just queued the lookup.
        if (isMediaFilePending(fileName)) {
            pictures_->waveformsAwaitingFile.insert(fileName);
            return;
        }
        store(std::nullopt);
        return;
    }
    services_.waveforms->peaks(*file, waveformLevels, std::move(store));
}

// Answers from the shelf or queues one read and returns a null image. The key waits in pending,
// then moves to pictures, unreadable or missing. Unreadable keys aren't tried again and missing
// ones are, after missingLookAgain. inPlace is an optional further test, run on the worker, and
// changed is the signal emitted on landing.
template <class Key>
QImage AppModel::pictureFromWorker(PictureShelf<Key> PictureCache::*shelf, const Key& key,
                                   const std::filesystem::path& file, int longerSide, void (AppModel::*changed)(),
                                   std::function<bool()> inPlace) {
    auto& mine = (*pictures_).*shelf;
    if (const auto found = mine.pictures.find(key); found != mine.pictures.end()) {
        return found->second;
    }
    if (mine.pending.contains(key) || mine.unreadable.contains(key)) {
        return {};
    }
    // A missing file may yet come (a page drawn on a worker, a file copied in): looked for again
    // after a moment, so a view that asks again on every signal never keeps the worker looking.
    if (const auto missing = mine.missing.find(key); missing != mine.missing.end()) {
        if (services_.executor.clock().now() - missing->second < missingLookAgain) {
            return {};
        }
        mine.missing.erase(missing);
    }
    // Even a small picture costs a paint milliseconds, and a 30,000-pixel PNG seconds: never here.
    mine.pending.insert(key);
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Held weakly, so waiting jobs don't keep a replaced show's cache alive and can tell from
    // expired() that their answer is no longer wanted.
    const std::weak_ptr<PictureCache> cache = pictures_;
    auto& executor = services_.executor;
    // A show whose files hang holds only its own lane of the worker.
    const auto lane = package_ ? QRVNSupport::SerialQueue::laneOf(package_->url.string()) : 0;
    thumbnailQueue_->post([weak, cache, shelf, key, file, longerSide, changed, wanted = thumbnailsWanted_, &executor,
                           inPlace = std::move(inPlace), asked = pictures_->showChanges] {
        // Another show was loaded meanwhile (its cache is gone), or the model is.
        if (!wanted->load() || cache.expired()) {
            return;
        }
        // Looked for here, never on the main thread: the file may be on a share that stopped
        // answering. A FIFO or device would hold the reader.
        const bool there = isRegularFile(file) && (!inPlace || inPlace());
        // A null picture can mean no file or a file that won't decode; the flag travels along to
        // tell them apart.
        QImage picture = there ? PictureCache::read(file, longerSide) : QImage();
        // Asked again because the read may have taken long.
        if (!wanted->load()) {
            return;
        }
        // The shelves are changed in this posted step and not on the worker, which does no more
        // than test whether the cache still exists.
        executor.post([weak, cache, shelf, key, changed, there, asked, picture = std::move(picture)] {
            auto model = weak.lock();
            // Caches are emptied when another show opens: an answer for the old one finds none.
            if (!model || model->pictures_ != cache.lock()) {
                return;
            }
            auto& landed = (*model->pictures_).*shelf;
            // A key no longer pending has nobody waiting, so its answer is dropped without a
            // signal.
            if (!landed.pending.erase(key)) {
                return;
            }
            if (!there) {
                // Looked for before the show changed: asked again, as the views will.
                if (model->pictures_->showChanges == asked) {
                    // Asked at count 3 and landing at count 4, the key gets no mark, so the next
                    // call queues a new look at once instead of waiting out missingLookAgain.
                    landed.missing[key] = model->services_.executor.clock().now();
                }
            } else if (picture.isNull()) {
                landed.unreadable.insert(key);
            } else {
                landed.pictures[key] = picture;
            }
            // Emitted for missing and unreadable files too, since the key has stopped being
            // pending either way.
            emit (model.get()->*changed)();
        });
    }, lane);
    return {};
}

QImage AppModel::thumbnail(const std::string& fileName) {
    // pictureFromWorker would find it as well, but looking here first saves working out the path
    // and copying the package for a picture already held.
    if (const auto found = pictures_->thumbnails.pictures.find(fileName); found != pictures_->thumbnails.pictures.end()) {
        return found->second;
    }
    const auto file = package_ ? package_->namedMediaPath(fileName) : std::nullopt;
    if (!file) {
        return {};
    }
    // The worker gets its own copy of the package and checks that the name still resolves to the
    // path named here. If it resolves elsewhere or nowhere, the file counts as missing.
    return pictureFromWorker(&PictureCache::thumbnails, fileName, *file, thumbnailSide, &AppModel::thumbnailsChanged,
                             [package = *package_, fileName, file = *file] {
                                 return package.resolvedMediaPath(fileName) == file;
                             });
}

// False says just that no read is under way: the picture may have landed, be missing or never have
// been asked for.
bool AppModel::isThumbnailPending(const std::string& fileName) const {
    return pictures_->thumbnails.pending.contains(fileName);
}

// The queue is shared, so this covers slide pictures and media path lookups too. Their results
// still have to land through the executor.
void AppModel::drainThumbnails() { thumbnailQueue_->drain(); }

// Read at full size and kept under its path, with no check against the package.
QImage AppModel::slideImage(const std::filesystem::path& path) {
    return pictureFromWorker(&PictureCache::slideImages, path, path, 0, &AppModel::slideImagesChanged);
}

bool AppModel::isSlideImagePending(const std::filesystem::path& path) const {
    return pictures_->slideImages.pending.contains(path);
}

// Shares the slideImages shelf with slideImage, keyed by path, so a page asked for through both is
// read once. Unlike slideImage, it has the worker check that the name still resolves to that path.
QImage AppModel::slidePage(const std::string& fileName) {
    const auto file = package_ ? package_->namedMediaPath(fileName) : std::nullopt;
    if (!file) {
        return {};
    }
    return pictureFromWorker(&PictureCache::slideImages, *file, *file, 0, &AppModel::slideImagesChanged,
                             [package = *package_, fileName, file = *file] {
                                 return package.resolvedMediaPath(fileName) == file;
                             });
}

bool AppModel::isSlidePagePending(const std::string& fileName) const {
    const auto file = package_ ? package_->namedMediaPath(fileName) : std::nullopt;
    return file && isSlideImagePending(*file);
}

// Works like pictureFromWorker, but what lands is a path. An empty answer means no package, still
// looking or missing; isMediaFilePending and missingMediaFile tell which.
std::optional<std::filesystem::path> AppModel::mediaFile(const std::string& fileName) {
    auto& cache = *pictures_;
    if (const auto found = cache.mediaFiles.find(fileName); found != cache.mediaFiles.end()) {
        return found->second;
    }
    if (!package_ || cache.mediaFilesPending.contains(fileName)) {
        return std::nullopt;
    }
    // A missing file may be copied in: looked for again after a moment, as a missing picture is.
    if (const auto missing = cache.mediaFilesMissing.find(fileName); missing != cache.mediaFilesMissing.end()) {
        if (services_.executor.clock().now() - missing->second.since < missingLookAgain) {
            return std::nullopt;
        }
        cache.mediaFilesMissing.erase(missing);
    }
    if (!package_->namedMediaPath(fileName)) {
        // A name the package gives no path for is marked missing without troubling the worker, and
        // with no place to report.
        cache.mediaFilesMissing[fileName] = {services_.executor.clock().now(), std::nullopt};
        return std::nullopt;
    }
    cache.mediaFilesPending.insert(fileName);
    std::weak_ptr<AppModel> weak = weak_from_this();
    const std::weak_ptr<PictureCache> weakCache = pictures_;
    auto& executor = services_.executor;
    const auto lane = QRVNSupport::SerialQueue::laneOf(package_->url.string());
    thumbnailQueue_->post([weak, weakCache, fileName, package = *package_, wanted = thumbnailsWanted_, &executor,
                           asked = pictures_->showChanges] {
        if (!wanted->load() || weakCache.expired()) {
            return;
        }
        auto file = package.resolvedMediaPath(fileName);
        std::error_code error;
        // A name can resolve to a path where nothing lies, so both are needed. The error_code
        // overload turns a failed look into false.
        const bool there = file && std::filesystem::exists(*file, error);
        if (!wanted->load()) {
            return;
        }
        executor.post([weak, weakCache, fileName, asked, packageURL = package.url, file = std::move(file), there] {
            auto model = weak.lock();
            // An answer for a show loaded over meanwhile finds another cache.
            if (!model || model->pictures_ != weakCache.lock() || !model->pictures_->mediaFilesPending.erase(fileName)) {
                return;
            }
            auto& cache = *model->pictures_;
            // Saved elsewhere meanwhile: looked up again by whoever asks.
            const bool samePackage = model->package_ && model->package_->url == packageURL;
            if (samePackage && there) {
                cache.mediaFiles[fileName] = *file;
            } else if (samePackage && cache.showChanges == asked) {
                // The path is kept even though nothing was found there, so that missingMediaFile
                // can say where the file was expected.
                cache.mediaFilesMissing[fileName] = {model->services_.executor.clock().now(), file};
            }
            // Comes after the path is stored, so loadWaveform finds it. The name is erased first
            // because loadWaveform may park it again, as it does when the answer above was not
            // recorded.
            if (cache.waveformsAwaitingFile.erase(fileName)) {
                model->loadWaveform(fileName);
            }
            // Paths have no signal of their own here; they share the thumbnails' one.
            emit model->thumbnailsChanged();
        });
    }, lane);
    return std::nullopt;
}

bool AppModel::isMediaFilePending(const std::string& fileName) const {
    return pictures_->mediaFilesPending.contains(fileName);
}

// Empty both for a file not known to be missing and for one missing with no expected place.
std::optional<std::filesystem::path> AppModel::missingMediaFile(const std::string& fileName) const {
    const auto missing = pictures_->mediaFilesMissing.find(fileName);
    return missing != pictures_->mediaFilesMissing.end() ? missing->second.where : std::nullopt;
}

// Forgets what was missing, so the next request looks at once. Raising the count keeps lookups
// already under way from marking a file missing on an outdated look. Pictures held, pending or
// unreadable stay as they are.
void AppModel::lookForMissingPicturesAgain() {
    ++pictures_->showChanges;
    pictures_->thumbnails.missing.clear();
    pictures_->slideImages.missing.clear();
    pictures_->mediaFilesMissing.clear();
}

void AppModel::clearPictureCaches() {
    // A fresh cache, so a thumbnail still being read for the old show finds no place here.
    pictures_ = std::make_shared<PictureCache>();
    emit thumbnailsChanged();
    emit slideImagesChanged();
}

} // namespace QRVNLive
