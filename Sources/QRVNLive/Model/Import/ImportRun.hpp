#pragma once

// The running import: the one owner of that line of work. It holds the import flag (taken by an
// import of files or a built-in background being made), what the import was asked and who hears
// its answer, its progress, its cancel, how long its worker has made no step, and its wait for a
// Save As or for a show's disk that erred. The app model starts the work and asks the run.
//
// Everything here runs on the model's thread. One reset (`reset`) ends a run, whatever it held: a
// late answer of the run before finds the flag no longer its own.

#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNLiveModel/Live/ImportRequest.hpp"
#include "QRVNLiveModel/Live/ImportResult.hpp"
#include "QRVNSupport/Backoff.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/Silence.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLive {

class ImportRun : public std::enable_shared_from_this<ImportRun> {
public:
    // What the model is told.
    struct Listener {
        // importing() changed.
        std::function<void()> importingChanged;
        // progress(), canCancel() or isCanceling() changed.
        std::function<void()> progressChanged;
    };

    using Landed = std::function<void(QRVNLiveModel::ImportResult, const QRVNSupport::UUID&)>;

    // An import of files, kept across its attempts: a Save As going on past it while it waits on a
    // disk that stopped answering starts it again where the show went, and the changes kept on
    // this computer hold it.
    struct Request {
        QRVNLiveModel::ImportRequest asked;
        std::shared_ptr<Landed> landed;
        // Nothing may be added: the sentence saying why.
        std::function<void(std::string)> dropped;
        QRVNLiveAgent::AgentPlatform::ImportProgressHandler watch;
        // The running attempt's: once set, whatever that attempt answers lands nowhere.
        std::shared_ptr<bool> answered = std::make_shared<bool>(false);
        // Where the show's disk erred: what the earlier attempts made (in `made.package`), the
        // first file still to import, and the disk's error, until an attempt lands.
        QRVNLiveModel::ImportResult made = {};
        std::size_t next = 0;
        int diskError = 0;
    };

    // Silence is counted on the executor's clock and on `realClock` both, the shorter counting: time
    // that jumps on a test's virtual clock while the worker works is no silence.
    ImportRun(QRVNSupport::Executor& executor, Listener listener,
              const QRVNSupport::MonotonicClock& realClock = QRVNSupport::steadyClock());
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // MARK: the flag

    bool importing() const { return id_.has_value(); }
    const std::optional<QRVNSupport::UUID>& id() const { return id_; }
    // True while the work that took the flag under `id` still holds it.
    bool owns(const QRVNSupport::UUID& id) const { return id_ == id; }
    // Takes the flag for work of its own (a background being made): its id.
    QRVNSupport::UUID take();
    // Takes the flag for an import of files.
    QRVNSupport::UUID start(Request request);

    // MARK: the request

    Request* request() { return request_ ? &*request_ : nullptr; }
    const Request* request() const { return request_ ? &*request_ : nullptr; }

    // MARK: an attempt, its progress and its cancel

    // An attempt starts: a fresh cancel, and its silence counted from now.
    QRVNSupport::CancellationToken beginAttempt(std::optional<std::uint64_t> steps);
    // Between two attempts: a fresh cancel (a Cancel still ends it), no progress.
    void hold();
    const std::optional<QRVNLiveModel::ImportProgress>& progress() const { return progress_; }
    void setProgress(std::optional<QRVNLiveModel::ImportProgress> progress);
    // An import of files runs and has not been cancelled yet.
    bool canCancel() const { return cancel_ && !cancel_->isCancelled(); }
    // Canceled, and still removing what it wrote.
    bool isCanceling() const { return cancel_ && cancel_->isCancelled(); }
    // Stops the attempt at its next page or file.
    void cancel();

    // How long the importer's worker has made no step (`steps`, read by the caller) since the
    // attempt began. Without a count of its steps an import is never taken for a stuck one.
    QRVNSupport::Duration silence(std::optional<std::uint64_t> steps);

    // What its caller hears when the model lets the import go (canceled, with what it made): set
    // for each attempt, taken once.
    void answerOnLetGo(std::function<void()> answer) { letGoAnswer_ = std::move(answer); }
    std::function<void()> takeLetGoAnswer() { return std::exchange(letGoAnswer_, nullptr); }

    // MARK: waiting

    // Taken off a disk that stopped answering, the import waits for the Save As going on past it.
    bool waitsForSaveAs() const { return waitsForSaveAs_; }
    void setWaitsForSaveAs(bool waits) { waitsForSaveAs_ = waits; }
    // Waiting for the show's disk, which erred: `again` runs after the back-off's next wait (1 s,
    // doubling to 30 s), unless the run ends first. Answers that wait.
    QRVNSupport::Duration retry(std::function<void()> again);
    bool retrying() const { return retry_.has_value(); }
    void cancelRetry();

    // MARK: where imported files came from

    // The file each media item was imported from, by its name in the package, since the last save
    // that carried every edit: the kept copy takes it from there. Runs come and go; this stays
    // until such a save, or until the show goes (`forgetImported`).
    void imported(const std::string& name, const std::filesystem::path& from) { importedFrom_[name] = from; }
    const std::map<std::string, std::filesystem::path>& importedFrom() const { return importedFrom_; }
    void forgetImported() { importedFrom_.clear(); }

    // MARK: the end

    // How a run ends. `finished`: its work answered, or was let go. `abandoned`: the show it was
    // for goes (another opened, this one closed): the attempt is canceled, and a caller with no
    // worker left to answer it (held for a Save As, waiting for its disk) hears that the show
    // changed.
    enum class End { finished, abandoned };
    void reset(End end);

private:
    QRVNSupport::Executor& executor_;
    Listener listener_;
    const QRVNSupport::MonotonicClock& realClock_;
    std::optional<QRVNSupport::UUID> id_;
    std::optional<Request> request_;
    std::optional<QRVNLiveModel::ImportProgress> progress_;
    std::optional<QRVNSupport::CancellationSource> cancel_;
    std::optional<QRVNSupport::Silence> silence_;
    std::function<void()> letGoAnswer_;
    std::map<std::string, std::filesystem::path> importedFrom_;
    bool waitsForSaveAs_ = false;
    std::optional<QRVNSupport::Executor::TimerID> retry_;
    QRVNSupport::Backoff backoff_;
};

} // namespace QRVNLive
