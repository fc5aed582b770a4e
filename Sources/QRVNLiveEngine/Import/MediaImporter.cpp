#include "QRVNLiveEngine/Import/MediaImporter.hpp"

#include "QRVNLiveEngine/Inspection/MediaReadability.hpp"
#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/RegularFile.hpp"

#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace QRVNLiveEngine {

namespace fs = std::filesystem;
using QRVNLiveModel::ImportFailure;
using QRVNLiveModel::ImportProgress;
using QRVNLiveModel::ImportResult;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ShowPackage;
using QRVNLiveModel::ShowPackageError;

MediaImporter::MediaImporter(QRVNSupport::Executor& executor, DeckImport decks)
    : executor_(executor), decks_(std::move(decks)),
      // An import stuck on a disk that stopped answering holds no import of another folder: past
      // the limit without a step, a fresh thread takes the work behind it. Each import holds
      // what it touches, and its owner drops an answer it no longer waits for.
      worker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.import", QRVNSupport::SerialQueue::StuckWork::givenUp)) {}

std::uint64_t MediaImporter::steps() const { return worker_->steps(); }

MediaImporter::~MediaImporter() {
    *alive_ = false;
    ending_.cancel();
    worker_.reset();
}

namespace {

// The newest progress the worker reported and whether a delivery of it waits on the executor:
// one waiting delivery at a time, which takes whatever is newest when it runs.
struct ImportProgressMailbox {
    std::mutex mutex;
    std::optional<ImportProgress> newest;
    bool waiting = false;
};

} // namespace

void MediaImporter::importFiles(std::vector<fs::path> files, ShowPackage package,
                                std::function<void(ImportResult)> done,
                                std::function<void(ImportProgress)> progress, QRVNSupport::CancellationToken cancel) {
    const auto lane = QRVNSupport::SerialQueue::laneOf(package.url.string());
    worker_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), decks = decks_, ending = ending_.token(),
                   files = std::move(files), package = std::move(package), done = std::move(done),
                   progress = std::move(progress), cancel = std::move(cancel)]() mutable {
        // Either the owner or the importer's end stops the import.
        QRVNSupport::CancellationSource stop;
        const auto ownerHook = cancel.onCancel([stop] { stop.cancel(); });
        const auto endingHook = ending.onCancel([stop] { stop.cancel(); });
        Watch watch;
        watch.cancel = stop.token();
        if (progress) {
            auto mailbox = std::make_shared<ImportProgressMailbox>();
            auto deliver = std::make_shared<std::function<void(ImportProgress)>>(std::move(progress));
            watch.progress = [&executor, alive, mailbox, deliver](const ImportProgress& now) {
                std::lock_guard lock(mailbox->mutex);
                mailbox->newest = now;
                if (mailbox->waiting) {
                    return;
                }
                mailbox->waiting = true;
                executor.post([alive, mailbox, deliver] {
                    std::optional<ImportProgress> newest;
                    {
                        std::lock_guard lock(mailbox->mutex);
                        newest = std::move(mailbox->newest);
                        mailbox->newest.reset();
                        mailbox->waiting = false;
                    }
                    if (const auto owner = alive.lock(); owner && *owner && newest) {
                        (*deliver)(std::move(*newest));
                    }
                });
            };
        }
        ImportResult result = importNow(files, package, decks, watch);
        cancel.removeHook(ownerHook);
        ending.removeHook(endingHook);
        if (const auto owner = alive.lock(); !owner || !*owner) {
            return;
        }
        executor.post([alive, result = std::move(result), done = std::move(done)]() mutable {
            if (const auto owner = alive.lock(); owner && *owner) {
                done(std::move(result));
            }
        });
    }, lane);
}

std::optional<double> MediaImporter::duration(const fs::path& file) {
    std::string error;
    const auto media = MediaFile::open(file, error);
    if (!media) {
        return std::nullopt;
    }
    const double seconds = media->inspection().durationSeconds;
    return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
}

namespace {

// The file system's words as a sentence, without the paths std::filesystem adds.
std::string sentence(const std::error_code& code) {
    std::string text = code.message();
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

std::string reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        return sentence(failure.code());
    } catch (const QRVNSupport::AtomicFileError& failure) {
        if (failure.errorNumber() != 0) {
            return sentence(std::error_code(failure.errorNumber(), std::generic_category()));
        }
        return failure.what();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "The file couldn't be imported.";
    }
}

// The system's error number a failure carries; 0 when it carries none.
int errorNumberOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        return failure.code().value();
    } catch (const QRVNSupport::AtomicFileError& failure) {
        return failure.errorNumber();
    } catch (...) {
        return 0;
    }
}

// Whether `source` reads whole now; false once a read errs or the import stops.
bool readsWhole(const fs::path& source, const QRVNSupport::CancellationToken& cancel) {
    const int fd = QRVNSupport::openRegularFile(source);
    if (fd < 0) {
        return false;
    }
    std::vector<char> piece(std::size_t{1} << 16);
    ssize_t n = 0;
    while (!cancel.isCancelled() &&
           (n = QRVNSupport::stepped([&] { return ::read(fd, piece.data(), piece.size()); })) != 0) {
        if (n < 0 && errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return n == 0 && !cancel.isCancelled();
}

// The error of the show's disk, where a copy failed with `error`, a disk's error for a while
// (whichever side of the copy met it); 0 where it was the file's own. A look at the show's folder
// that errs tells the show's disk; so does the file reading whole from its own disk, as a share
// may answer looks while its opens, reads and writes err.
int showDiskError(const ShowPackage& package, const fs::path& source, int error,
                  const QRVNSupport::CancellationToken& cancel) {
    struct stat status {};
    const fs::path folder = package.mediaFolder().parent_path();
    if (QRVNSupport::stepped([&] { return ::stat(folder.c_str(), &status); }) != 0) {
        return QRVNSupport::saysDiskErring(errno) ? errno : 0;
    }
    return readsWhole(source, cancel) ? error : 0;
}

// Only regular files are read: a FIFO or a device would block the import queue, and a
// folder cannot be copied as one file.
void requireRegularFile(const fs::path& source) {
    std::error_code code;
    const fs::file_status status = fs::status(source, code);
    if (code) {
        throw fs::filesystem_error("import", source, code);
    }
    if (!fs::is_regular_file(status)) {
        throw ShowPackageError::unsupportedFile(source.filename().string());
    }
}

// `problem` gets the reason a copied file can't be shown or played.
MediaItem importOne(const fs::path& source, const ShowPackage& package, const MediaImporter::DeckImport& decks,
                    const MediaImporter::Watch& watch, std::optional<std::string>& problem) {
    const std::optional<MediaKind> kind = ShowPackage::mediaKind(source);
    if (!kind) {
        throw ShowPackageError::unsupportedFile(source.filename().string());
    }
    requireRegularFile(source);
    if (*kind == MediaKind::deck) {
        if (!decks) {
            throw std::runtime_error("Decks can't be imported on this computer.");
        }
        return decks(source, package, watch);
    }
    if (*kind == MediaKind::video) {
        // Refused before the copy: no output could show its pictures, and each would hold a
        // decoder for seconds.
        std::string error;
        if (const auto media = MediaFile::open(source, error)) {
            if (auto tooLarge = MediaFile::pictureSizeProblem(media->inspection())) {
                throw std::runtime_error(*tooLarge);
            }
        }
    }
    if (*kind == MediaKind::image) {
        // Refused before the copy, as a video is: no output could show it.
        if (auto tooLarge = MediaReadability::pictureTooLarge(source)) {
            throw std::runtime_error(*tooLarge);
        }
    }
    const std::string name = MediaItem::readableName(source.stem().string(), *kind);
    const std::string fileName = package.importFile(source, std::string(ShowPackage::folder(*kind)));
    std::optional<double> seconds;
    if (const auto copy = package.resolvedMediaPath(fileName)) {
        problem = MediaReadability::rememberedProblem(*copy, *kind);
        if (*kind != MediaKind::image && !problem) {
            seconds = MediaImporter::duration(*copy);
        }
    }
    return MediaItem(QRVNSupport::UUID::random(), *kind, name, fileName, seconds, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

ImportResult MediaImporter::importNow(const std::vector<fs::path>& files, const ShowPackage& package,
                                      const DeckImport& decks, const Watch& watch) {
    ImportResult result;
    for (const fs::path& source : files) {
        if (watch.cancel.isCancelled()) {
            result.cancelled = true;
            break;
        }
        if (watch.progress) {
            watch.progress(ImportProgress{source.filename().string(), 0, 0});
        }
        try {
            std::optional<std::string> problem;
            result.items.push_back(importOne(source, package, decks, watch, problem));
            result.sources.push_back(source);
            if (problem) {
                result.warnings.push_back(ImportFailure{source.filename().string(), *problem});
            }
        } catch (const QRVNSupport::CancellationError&) {
            result.cancelled = true;
            break;
        } catch (...) {
            const auto failure = std::current_exception();
            if (const int met = errorNumberOf(failure); QRVNSupport::saysDiskErring(met)) {
                // The show's disk erring: this file and the later ones wait for it to answer.
                if (const int error = showDiskError(package, source, met, watch.cancel)) {
                    result.showDiskError = error;
                    break;
                }
            }
            result.failures.push_back(ImportFailure{source.filename().string(), reasonOf(failure)});
        }
    }
    return result;
}

} // namespace QRVNLiveEngine
