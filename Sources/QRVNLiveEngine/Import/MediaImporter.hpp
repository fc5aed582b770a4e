#pragma once

#include "QRVNLiveModel/Live/ImportResult.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <cstdint>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace QRVNLiveEngine {

// Turns dropped or picked files into new library entries of the open show: each file is copied
// into the package's folder for its kind and named; videos and sounds get their duration. The
// show itself is not touched: the caller adds the entries through its edit path.
class MediaImporter {
public:
    // Where a running import reports how far it is and learns that it should stop; called on the
    // importing thread.
    struct Watch {
        std::function<void(const QRVNLiveModel::ImportProgress&)> progress;
        QRVNSupport::CancellationToken cancel;
    };
    // Makes the entry of one deck file (pages and notes), throwing the sentence that refuses it,
    // or CancellationError once `watch.cancel` is cancelled, having removed what it wrote.
    using DeckImport = std::function<QRVNLiveModel::MediaItem(const std::filesystem::path& source,
                                                              const QRVNLiveModel::ShowPackage& package,
                                                              const Watch& watch)>;

    explicit MediaImporter(QRVNSupport::Executor& executor, DeckImport decks = {});
    // Cancels the imports handed to the worker and waits for them; their answers are dropped.
    ~MediaImporter();
    MediaImporter(const MediaImporter&) = delete;
    MediaImporter& operator=(const MediaImporter&) = delete;

    // Executor thread. Imports run one after another on the importer's worker; `progress` and
    // `done` run on the executor, the progress in order and always before `done`. Progress
    // reports that pile up while the executor is busy are merged into the newest. Once `cancel`
    // is cancelled the import stops at the next page or file and answers a cancelled result.
    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                     std::function<void(QRVNLiveModel::ImportResult)> done,
                     std::function<void(QRVNLiveModel::ImportProgress)> progress = {},
                     QRVNSupport::CancellationToken cancel = {});

    // Blocks; any thread but the main one. Never throws: each refused file becomes a failure and
    // the others go on; a cancellation ends the result with `cancelled`.
    static QRVNLiveModel::ImportResult importNow(const std::vector<std::filesystem::path>& files,
                                                 const QRVNLiveModel::ShowPackage& package,
                                                 const DeckImport& decks = {}, const Watch& watch = {});

    // The worker's steps: each file-system call of the imports that returned, each page drawn, for
    // whoever counts an import's silence. Any thread.
    std::uint64_t steps() const;

    // The duration the container states, without decoding; nothing when it can't be read or
    // isn't finite.
    static std::optional<double> duration(const std::filesystem::path& file);

private:
    QRVNSupport::Executor& executor_;
    DeckImport decks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Cancelled by the destructor, so closing the application never waits for a long deck.
    QRVNSupport::CancellationSource ending_;
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace QRVNLiveEngine
