/*
 * Puts the app's import, waveform and backdrop interfaces on top of the engine. Imports and peak
 * readings are handed straight to an engine object built on the caller's executor. Backdrops take
 * a longer path: `make` queues a render on a private worker, and the result is posted back to the
 * executor, where a shared flag decides whether the callback still runs. The backdrop maker keeps
 * the executor by reference, so the executor has to outlive it and its queued renders.
 */
#include "QRVNLive/App/ImportServices.hpp"

#include "QRVNLiveEngine/Import/DeckImporter.hpp"
#include "QRVNLiveEngine/Import/MediaImporter.hpp"
#include "QRVNLiveEngine/Waveform/Waveform.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <utility>

namespace QRVNLive {

namespace {

class EngineMediaImporter final : public MediaImporting {
public:
    explicit EngineMediaImporter(QRVNSupport::Executor& executor)
        : importer_(executor, QRVNLiveEngine::DeckImporter::system().function()) {}

    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                     std::function<void(QRVNLiveModel::ImportResult)> done) override {
        importer_.importFiles(std::move(files), std::move(package), std::move(done));
    }
    void importFilesWatched(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                            std::function<void(QRVNLiveModel::ImportResult)> done,
                            std::function<void(QRVNLiveModel::ImportProgress)> progress,
                            QRVNSupport::CancellationToken cancel) override {
        importer_.importFiles(std::move(files), std::move(package), std::move(done), std::move(progress),
                              std::move(cancel));
    }
    std::optional<std::uint64_t> steps() const override { return importer_.steps(); }

private:
    QRVNLiveEngine::MediaImporter importer_;
};

class EngineWaveforms final : public WaveformReading {
public:
    explicit EngineWaveforms(QRVNSupport::Executor& executor) : reader_(executor) {}

    void peaks(std::filesystem::path file, int count,
               std::function<void(std::optional<std::vector<float>>)> done) override {
        // An error wins over any levels that came with it. The caller sees nullopt for a failed
        // reading, which keeps it apart from a reading that gave an empty list.
        reader_.read(file, count, [done = std::move(done)](std::vector<float> levels, std::exception_ptr error) {
            if (error) {
                done(std::nullopt);
                return;
            }
            done(std::move(levels));
        });
    }

private:
    QRVNLiveEngine::WaveformReader reader_;
};

// One render at a time on its own worker; a loop made earlier comes back at once.
class StageBackdrops final : public BackdropMaking, public std::enable_shared_from_this<StageBackdrops> {
public:
    StageBackdrops(QRVNSupport::Executor& executor, std::filesystem::path folder)
        : executor_(executor), folder_(std::move(folder)),
          worker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.backdrops")) {}
    // The order matters: clearing the flag first drops answers already waiting on the executor,
    // and cancelling before the queue goes lets a running render end early. The flag is a plain
    // bool, so destroy the maker on the thread where the executor runs its tasks.
    ~StageBackdrops() override {
        *alive_ = false;
        // A render stops within a frame; one stuck in a write is left to end on its own after the
        // teardown limit, holding only its own copies.
        ending_.cancel();
        worker_.reset();
    }

    void make(QRVNLiveModel::BuiltInBackdrop backdrop, std::function<void(BackdropMovie)> done) override {
        // The folder is settled here, before posting, so the job needs no member of this object.
        auto folder = folder_.empty() ? QRVNShowStage::BackdropLoops::folder() : folder_;
        auto& executor = executor_;
        // The job captures copies and the executor's address but not `this`, because it may still
        // be running after the maker is gone.
        worker_->post([backdrop, folder = std::move(folder), done = std::move(done), &executor, alive = alive_,
                       ending = ending_.token()] {
            BackdropMovie made;
            try {
                made.movie =
                    QRVNShowStage::BackdropLoops::make(backdrop, folder, width, height, seconds, framesPerSecond, ending);
            } catch (const std::exception& error) {
                // A failed render still gets an answer: `movie` stays as default-constructed and
                // `failure` carries the text.
                made.failure = error.what();
            }
            // The flag is tested inside the posted task, not on the worker, so a maker destroyed
            // between the render's end and this task still silences the callback.
            executor.post([done, made = std::move(made), alive] {
                if (*alive) {
                    done(made);
                }
            });
        });
    }

private:
    QRVNSupport::Executor& executor_;
    std::filesystem::path folder_;
    // Read on the executor only; the worker's answers are dropped once the maker is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QRVNSupport::CancellationSource ending_;
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace

std::shared_ptr<MediaImporting> makeMediaImporter(QRVNSupport::Executor& executor) {
    return std::make_shared<EngineMediaImporter>(executor);
}

std::shared_ptr<WaveformReading> makeWaveformReader(QRVNSupport::Executor& executor) {
    return std::make_shared<EngineWaveforms>(executor);
}

std::shared_ptr<BackdropMaking> makeBackdropMaker(QRVNSupport::Executor& executor, std::filesystem::path folder) {
    return std::make_shared<StageBackdrops>(executor, std::move(folder));
}

} // namespace QRVNLive
