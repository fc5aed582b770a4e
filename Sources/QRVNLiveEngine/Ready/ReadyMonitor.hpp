#pragma once

#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"
#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"
#include "QRVNLiveModel/Outputs/OutputHealth.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;

namespace QRVNLiveEngine {

// What the ready check last read of the computer, beyond the displays and sound outputs it asks
// at each evaluation (both are lists the toolkit keeps): a plain value, handed from the worker to
// the main thread whole. Facts not yet read are absent and read when the check first needs them.
struct ReadyFacts {
    std::optional<NDIRuntimeStatus> ndi;
    std::map<QRVNLiveModel::StreamApp, bool> installed;
    std::map<QRVNLiveModel::StreamApp, bool> running;
    std::map<std::string, ReadyMachine::MediaLook> mediaFiles; // media path as the show names it → what a look found
};

// The ready list of the show an engine plays, kept without work on the main thread: the list is
// worked out again only when something it reads changes (the show, the package and its media
// folders, the outputs' health, displays, sound outputs, music applications' desktop entries and
// bus names), on a worker, and each fact of the computer is read once and then kept until a
// notice says it changed. Main thread.
class ReadyMonitor final : public QObject {
    Q_OBJECT
public:
    // `queue` is the worker that reads and evaluates (one of its own when none is given).
    ReadyMonitor(QRVNSupport::Executor& executor, std::shared_ptr<const ReadyMachine> machine,
                 std::shared_ptr<QRVNSupport::SerialQueue> queue = {});
    ~ReadyMonitor() override;

    // What the check reads of the engine; nothing happens when none of it changed.
    void follow(const QRVNLiveModel::Show& show, const QRVNLiveModel::ShowPackage& package,
                const std::vector<QRVNLiveModel::OutputHealth>& outputs);
    // Reads everything on the computer again, as when the operator asks for the check.
    void recheck();
    // Looks at one media path of the show again (as the show names it): a cue found it unreadable.
    void lookAgain(const std::string& path);

    // The list for what was followed last. While the worker's answer to the latest change is still
    // out, it is worked out here from the facts already read (only facts never read are read), so
    // a caller never sees an answer older than its own change.
    std::vector<QRVNLiveModel::ReadyItem> items();
    // The worker's last answer, without working anything out.
    const std::vector<QRVNLiveModel::ReadyItem>& lastItems() const { return items_; }
    bool isCurrent() const { return answered_ == requested_; }
    // The list names files still being checked (not read yet, or whose look hasn't answered), or
    // files are being looked at again, and the worker's answer to the latest change is still out:
    // an answer that waits a moment learns whether they are fine.
    bool isChecking();
    // How many times the list was worked out, here or on the worker.
    std::uint64_t evaluations() const;
    // How long a media folder's notices are gathered before its files are looked at again.
    static constexpr double folderSettleSeconds = 0.25;

signals:
    // The list changed (told once the worker's answer arrives).
    void changed();

private:
    struct Shared;
    struct Request;

    void invalidate(unsigned facts);
    void request();
    void deliver(std::uint64_t generation, std::vector<QRVNLiveModel::ReadyItem> items,
                 std::shared_ptr<const ReadyFacts> facts, QRVNLiveModel::ShowPackage package);
    void readMediaNotices();
    void mediaFolderChanged(const QString& folder);
    void readDisplays();

    QRVNSupport::Executor& executor_;
    std::shared_ptr<const ReadyMachine> machine_;
    std::shared_ptr<QRVNSupport::SerialQueue> queue_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<bool> alive_;

    std::optional<QRVNLiveModel::Show> show_;
    std::optional<QRVNLiveModel::ShowPackage> package_;
    std::vector<QRVNLiveModel::OutputHealth> outputs_;
    std::vector<QRVNLiveModel::DisplayInfo> displays_;
    bool displaysRead_ = false;
    unsigned stale_ = 0;
    std::set<std::string> changedFolders_; // below Media, since the last request
    std::set<std::string> lookAgain_;      // media paths to look at again, since the last request
    bool lookingAgain_ = false;            // files are looked at again by the next request
    std::uint64_t lookedAgainBy_ = 0;      // the request that looks at them again
    bool folderLookScheduled_ = false;
    std::uint64_t requested_ = 0;
    std::uint64_t answered_ = 0;
    std::vector<QRVNLiveModel::ReadyItem> items_;
    std::optional<std::vector<QRVNLiveModel::ReadyItem>> local_; // worked out here for `requested_`
    std::shared_ptr<const ReadyFacts> facts_;
    std::optional<QRVNLiveModel::ShowPackage> factsPackage_; // the package `facts_` were read in
    std::unique_ptr<SoundServerConnection::Watch> soundOutputs_;
    QSocketNotifier* noticesNotifier_ = nullptr;
};

} // namespace QRVNLiveEngine
