#pragma once

#include "QRVNLiveModel/Live/ImportResult.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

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
    // Makes the entry of one deck file (pages and notes), throwing the sentence that refuses it.
    using DeckImport = std::function<QRVNLiveModel::MediaItem(const std::filesystem::path& source,
                                                              const QRVNLiveModel::ShowPackage& package)>;

    explicit MediaImporter(QRVNSupport::Executor& executor, DeckImport decks = {});
    // Waits for the imports already handed to the worker; their answers are dropped.
    ~MediaImporter();
    MediaImporter(const MediaImporter&) = delete;
    MediaImporter& operator=(const MediaImporter&) = delete;

    // Executor thread. Imports run one after another on the importer's worker; `done` runs on
    // the executor.
    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                     std::function<void(QRVNLiveModel::ImportResult)> done);

    // Blocks; any thread but the main one. Never throws: each refused file becomes a failure and
    // the others go on.
    static QRVNLiveModel::ImportResult importNow(const std::vector<std::filesystem::path>& files,
                                                 const QRVNLiveModel::ShowPackage& package,
                                                 const DeckImport& decks = {});

    // The duration the container states, without decoding; nothing when it can't be read or
    // isn't finite.
    static std::optional<double> duration(const std::filesystem::path& file);

private:
    QRVNSupport::Executor& executor_;
    DeckImport decks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace QRVNLiveEngine
