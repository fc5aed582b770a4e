#include "QRVNLiveEngine/Ready/ReadyMonitor.hpp"

#include "QRVNLiveEngine/Music/MusicApplications.hpp"
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/OutsideWork.hpp"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace QRVNLiveEngine {

using namespace QRVNLiveModel;

namespace {

namespace fs = std::filesystem;

enum Fact : unsigned {
    ndiFact = 1,
    installedFact = 2,
    runningFact = 4,
    mediaFact = 8,
    everyFact = 15,
};

void forget(ReadyFacts& facts, unsigned stale) {
    if (stale & ndiFact) {
        facts.ndi.reset();
    }
    if (stale & installedFact) {
        facts.installed.clear();
    }
    if (stale & runningFact) {
        facts.running.clear();
    }
    if (stale & mediaFact) {
        facts.mediaFiles.clear();
    }
}

// Forgets whether the paths in and below the changed folders exist.
void forgetBelow(ReadyFacts& facts, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (folder.empty()) {
            facts.mediaFiles.clear();
            return;
        }
        const std::string prefix = folder + "/";
        for (auto entry = facts.mediaFiles.lower_bound(prefix);
             entry != facts.mediaFiles.end() && entry->first.starts_with(prefix);) {
            entry = facts.mediaFiles.erase(entry);
        }
    }
}

// The looks at a show's files (and folders) that some check has in hand, for the process: a
// check never looks again at a path whose last look hasn't answered (stuck on a share that
// stopped answering, on a thread given up), so a dead share strands one thread per path, not
// one per check. Whoever passed a path by is told when its look answers.
class LooksInHand {
public:
    static LooksInHand& shared() {
        static auto* const looks = new LooksInHand; // never destroyed: given-up threads end late
        return *looks;
    }
    // Takes the look at `path`; false when one is in hand, and then `answered` is called (on the
    // looking thread) once it ends.
    bool take(const std::string& path, const std::function<void()>& answered) {
        std::lock_guard lock(mutex_);
        const auto [entry, taken] = inHand_.try_emplace(path);
        if (!taken && answered) {
            entry->second.push_back(answered);
        }
        return taken;
    }
    // Whether a look at `path` is in hand and a check has passed it by since: it hasn't answered
    // in time for that check. Looks at nothing.
    bool passedBy(const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto found = inHand_.find(path);
        return found != inHand_.end() && !found->second.empty();
    }
    void end(const std::string& path) {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(mutex_);
            const auto found = inHand_.find(path);
            if (found == inHand_.end()) {
                return;
            }
            waiting = std::move(found->second);
            inHand_.erase(found);
        }
        for (const auto& tell : waiting) {
            tell();
        }
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::function<void()>>> inHand_;
};

// One look at a path, when no other is in hand.
class Look {
public:
    Look(std::string path, const std::function<void()>& answered)
        : path_(std::move(path)), taken_(LooksInHand::shared().take(path_, answered)) {}
    ~Look() {
        if (taken_) {
            LooksInHand::shared().end(path_);
            QRVNSupport::SerialQueue::advanced(); // a check that moves from file to file is not stuck
        }
    }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;
    explicit operator bool() const { return taken_; }

private:
    std::string path_;
    bool taken_;
};

// Answers from the facts already read; reads a missing one from the computer and keeps it.
class FactsMachine final : public ReadyMachine {
public:
    // What a check on the worker needs besides the facts: whether it is still the latest (an
    // older one, given up while it hung, looks at no more files), and what to call when a look
    // it passed by answers.
    struct Looks {
        std::function<bool()> current;
        std::function<void()> answered;
    };

    // Off the worker, the show's files are never looked at (a share that stopped answering holds
    // any look): what is known of them stands, and a file not yet known is being checked.
    FactsMachine(ReadyFacts& facts, const ReadyMachine& source, const std::vector<DisplayInfo>& displays,
                 bool readsFiles = true, Looks looks = {})
        : facts_(facts), source_(source), displays_(displays), readsFiles_(readsFiles), looks_(std::move(looks)) {}

    std::vector<DisplayInfo> displays() const override { return displays_; }
    QList<AudioDevice> audioOutputs() const override { return source_.audioOutputs(); }
    bool isSoundOutOfThreads() const override { return source_.isSoundOutOfThreads(); }
    NDIRuntimeStatus ndiStatus() const override {
        if (!facts_.ndi) {
            facts_.ndi = source_.ndiStatus();
            read_ = true;
        }
        return *facts_.ndi;
    }
    bool isInstalled(StreamApp app) const override { return kept(facts_.installed, app, &ReadyMachine::isInstalled); }
    bool isRunning(StreamApp app) const override { return kept(facts_.running, app, &ReadyMachine::isRunning); }
    // A path not known is listed as being checked, never as missing.
    Presence mediaPresence(const ShowPackage& package, const std::string& path) const override {
        const auto found = facts_.mediaFiles.find(path);
        if (found != facts_.mediaFiles.end()) {
            return found->second.presence;
        }
        if (!readsFiles_ || !current()) {
            return LooksInHand::shared().passedBy(lookKey(package, path)) ? Presence::stillChecking
                                                                           : Presence::notCheckedYet;
        }
        const Look look(lookKey(package, path), looks_.answered);
        if (!look) {
            return Presence::stillChecking;
        }
        MediaLook seen = source_.lookAtMediaFile(package, path);
        const Presence presence = seen.presence;
        facts_.mediaFiles.emplace(path, std::move(seen));
        read_ = true;
        return presence;
    }
    std::string unreadableReason(const ShowPackage&, const std::string& path) const override {
        const auto found = facts_.mediaFiles.find(path);
        return found != facts_.mediaFiles.end() ? found->second.reason : std::string();
    }

    std::optional<std::filesystem::path> mediaFile(const ShowPackage& package, const std::string& path) const override {
        if (!readsFiles_ || !current()) {
            return package.namedMediaPath(path);
        }
        const Look look(lookKey(package, path), looks_.answered);
        return look ? source_.mediaFile(package, path) : package.namedMediaPath(path);
    }

    // Remembered by the check itself while the file's size and time stay the same. A file whose
    // look a check passed by stays so off the worker too, until that look answers.
    MediaFinding mediaFinding(const std::filesystem::path& file, MediaKind kind) const override {
        if (readsFiles_ && current()) {
            const Look look(file.string(), looks_.answered);
            return look ? MediaFinding::of(source_.mediaProblem(file, kind)) : MediaFinding::beingChecked(true);
        }
        // A look in hand since outweighs what an older one found: the share may have stopped
        // answering after the file was found fine.
        if (LooksInHand::shared().passedBy(file.string())) {
            return MediaFinding::beingChecked(true);
        }
        if (const auto known = source_.knownMediaProblem(file, kind)) {
            return MediaFinding::of(*known);
        }
        return MediaFinding::beingChecked(false);
    }

    // Whether the folder is one, unless a look at it is in hand: then nothing.
    std::optional<bool> isFolder(const std::string& folder) const {
        if (!current()) {
            return std::nullopt;
        }
        const Look look(folder, looks_.answered);
        if (!look) {
            return std::nullopt;
        }
        std::error_code error;
        return fs::is_directory(folder, error);
    }

    bool hasRead() const { return read_; }

private:
    bool kept(std::map<StreamApp, bool>& facts, StreamApp app, bool (ReadyMachine::*ask)(StreamApp) const) const {
        const auto found = facts.find(app);
        if (found != facts.end()) {
            return found->second;
        }
        const bool answer = (source_.*ask)(app);
        facts.emplace(app, answer);
        read_ = true;
        return answer;
    }

    static std::string lookKey(const ShowPackage& package, const std::string& path) {
        const auto named = package.namedMediaPath(path);
        return named ? named->string() : (package.mediaFolder() / path).string();
    }
    bool current() const { return !looks_.current || looks_.current(); }

    ReadyFacts& facts_;
    const ReadyMachine& source_;
    const std::vector<DisplayInfo>& displays_;
    mutable bool read_ = false;
    bool readsFiles_ = true;
    Looks looks_;
};

// The folders whose entries decide whether the show's media paths exist: each path's folder and
// those above it, up to Media.
std::vector<std::string> mediaFolders(const ShowPackage& package, const std::map<std::string, ReadyMachine::MediaLook>& files) {
    const fs::path media = package.mediaFolder();
    std::set<std::string> folders{media.string()};
    for (const auto& [path, there] : files) {
        fs::path folder = fs::path(path).parent_path();
        while (!folder.empty() && folder != folder.root_path()) {
            if (!folders.insert((media / folder).string()).second) {
                break;
            }
            folder = folder.parent_path();
        }
    }
    return {folders.begin(), folders.end()};
}

// Takes into `into` the facts `from` read that `into` lacks.
void merge(ReadyFacts& into, const ReadyFacts& from) {
    if (!into.ndi) {
        into.ndi = from.ndi;
    }
    into.installed.insert(from.installed.begin(), from.installed.end());
    into.running.insert(from.running.begin(), from.running.end());
    into.mediaFiles.insert(from.mediaFiles.begin(), from.mediaFiles.end());
}

} // namespace

// Between the monitor and its worker's jobs. A job stuck in a look at a share that stopped
// answering may be given up while a later one of the same monitor runs on a fresh thread: each
// job reads into a copy of the facts, and what they share is locked, never across a look.
struct ReadyMonitor::Shared {
    std::atomic<std::uint64_t> latest{0};
    std::atomic<std::uint64_t> evaluations{0};
    std::atomic<bool> lookAgainAsked{false}; // a check after a look passed by answered
    std::mutex mutex;
    QRVNSupport::Executor* executor = nullptr; // null once the monitor is gone; under `mutex`
    // The facts the jobs read, under `factsMutex`.
    std::mutex factsMutex;
    ReadyFacts facts;
    std::shared_ptr<const ReadyFacts> published = std::make_shared<const ReadyFacts>();
    std::optional<ShowPackage> factsPackage;
    std::uint64_t forgets = 0; // how often facts were forgotten: a job's older reading isn't kept
    // The media folders' notices. Watches are added on the worker, where the folders were found:
    // adding one looks its path up, which never returns on a share that stopped answering.
    // The descriptor is closed when the monitor goes and no job is adding a watch (under `mutex`).
    int notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int noticesInUse = 0;
    bool monitorGone = false;
    std::mutex watching;                      // a job's own while it watches; none waits for it
    std::uint64_t watchedGeneration = 0;      // under `watching`
    std::map<std::string, int> watches;       // under `watching`
    std::map<int, std::string> watchedFolder; // under `mutex`: read on the main thread
    ~Shared() {
        if (notices >= 0) {
            ::close(notices);
        }
    }
    // Under `mutex`.
    void closeNoticesWhenUnused() {
        if (monitorGone && noticesInUse == 0 && notices >= 0) {
            ::close(notices);
            notices = -1;
        }
    }
    void watch(const std::vector<std::string>& folders, std::uint64_t generation) {
        // A job of this monitor stuck in a watch holds its folders' lookups; a later job's folders
        // lie there too. An older job's folders never replace a newer one's.
        std::unique_lock mine(watching, std::try_to_lock);
        if (!mine.owns_lock() || generation < watchedGeneration) {
            return;
        }
        int fd = -1;
        {
            std::lock_guard lock(mutex);
            if (notices < 0 || monitorGone) {
                return;
            }
            fd = notices;
            ++noticesInUse;
        }
        watchedGeneration = generation;
        watchWith(fd, folders);
        std::lock_guard lock(mutex);
        --noticesInUse;
        closeNoticesWhenUnused();
    }

private:
    void watchWith(int fd, const std::vector<std::string>& folders) {
        const std::set<std::string> wanted(folders.begin(), folders.end());
        bool same = wanted.size() == watches.size();
        {
            std::lock_guard lock(mutex);
            for (const auto& [folder, id] : watches) {
                same = same && wanted.contains(folder) && watchedFolder.contains(id);
            }
        }
        if (same) {
            return;
        }
        // Watched anew, as the folders were just read: notices still queued from before are stale.
        for (const auto& [folder, id] : watches) {
            ::inotify_rm_watch(fd, id);
        }
        watches.clear();
        {
            std::lock_guard lock(mutex);
            watchedFolder.clear();
        }
        for (const std::string& folder : wanted) {
            if (watches.contains(folder)) {
                continue;
            }
            const int id = ::inotify_add_watch(fd, folder.c_str(),
                                               IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR);
            if (id < 0) {
                continue;
            }
            watches[folder] = id;
            std::lock_guard lock(mutex);
            watchedFolder[id] = folder;
        }
    }
};

struct ReadyMonitor::Request {
    std::uint64_t generation = 0;
    Show show;
    ShowPackage package;
    std::vector<OutputHealth> outputs;
    std::vector<DisplayInfo> displays;
    unsigned stale = 0;
    std::vector<std::string> changedFolders; // below Media, "" for Media itself
    std::vector<std::string> lookAgain;      // media paths
};

ReadyMonitor::ReadyMonitor(QRVNSupport::Executor& executor, std::shared_ptr<const ReadyMachine> machine,
                           std::shared_ptr<QRVNSupport::SerialQueue> queue)
    : executor_(executor), machine_(std::move(machine)),
      queue_(queue ? std::move(queue)
                   : std::make_shared<QRVNSupport::SerialQueue>("qrvn.live.ready",
                                                                QRVNSupport::SerialQueue::StuckWork::givenUp)),
      shared_(std::make_shared<Shared>()), alive_(std::make_shared<bool>(true)), facts_(shared_->published) {
    shared_->executor = &executor_;
    if (shared_->notices >= 0) {
        noticesNotifier_ = new QSocketNotifier(shared_->notices, QSocketNotifier::Read, this);
        connect(noticesNotifier_, &QSocketNotifier::activated, this, &ReadyMonitor::readMediaNotices);
    }
    // Desktop entries come and go with installs.
    auto* applications = new QFileSystemWatcher(this);
    for (const fs::path& folder : MusicApplications::applicationFolders()) {
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            applications->addPath(QString::fromStdString(folder.string()));
        }
    }
    connect(applications, &QFileSystemWatcher::directoryChanged, this, [this] { invalidate(installedFact); });
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* players = new QDBusServiceWatcher(QStringLiteral("org.mpris.MediaPlayer2.spotify"), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(players, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { invalidate(runningFact); });
    }
    soundOutputs_ = SoundServerConnection::shared()->watchOutputs([this] { invalidate(0); });
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto screens = [this] {
            displaysRead_ = false;
            invalidate(0);
        };
        connect(qGuiApp, &QGuiApplication::screenAdded, this, screens);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, screens);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, screens);
    }
}

ReadyMonitor::~ReadyMonitor() {
    // Its descriptor goes with the monitor, not with the last job still queued or stuck.
    delete noticesNotifier_;
    std::lock_guard lock(shared_->mutex);
    shared_->executor = nullptr;
    shared_->monitorGone = true;
    shared_->closeNoticesWhenUnused();
}

void ReadyMonitor::follow(const Show& show, const ShowPackage& package, const std::vector<OutputHealth>& outputs) {
    // Shared storage makes an unchanged show compare at once.
    const bool sameShow = show_ && *show_ == show;
    const bool samePackage = package_ && *package_ == package;
    if (sameShow && samePackage && outputs_ == outputs) {
        return;
    }
    if (!samePackage) {
        stale_ |= mediaFact;
    }
    if (!sameShow) {
        show_ = show;
    }
    if (!samePackage) {
        package_ = package;
    }
    outputs_ = outputs;
    request();
}

void ReadyMonitor::recheck() {
    displaysRead_ = false;
    lookingAgain_ = true;
    invalidate(everyFact);
}

void ReadyMonitor::lookAgain(const std::string& path) {
    lookAgain_.insert(path);
    lookingAgain_ = true;
    invalidate(0);
}

void ReadyMonitor::invalidate(unsigned facts) {
    stale_ |= facts;
    if (show_) {
        request();
    }
}

void ReadyMonitor::mediaFolderChanged(const QString& folder) {
    if (!package_) {
        return;
    }
    const fs::path changed(folder.toStdString());
    const fs::path relative = changed.lexically_relative(package_->mediaFolder());
    changedFolders_.insert(relative == "." ? std::string() : relative.generic_string());
    // A folder being filled (pages drawn, media copied in) sends a notice per file: one look after
    // they settle.
    if (!folderLookScheduled_) {
        folderLookScheduled_ = true;
        executor_.schedule(QRVNSupport::duration(folderSettleSeconds), [alive = std::weak_ptr<bool>(alive_), this] {
            if (alive.lock()) {
                folderLookScheduled_ = false;
                invalidate(0);
            }
        });
    }
}

void ReadyMonitor::readDisplays() {
    if (!displaysRead_) {
        displays_ = machine_->displays();
        displaysRead_ = true;
    }
}

void ReadyMonitor::request() {
    if (!show_ || !package_) {
        return;
    }
    readDisplays();
    local_.reset();
    Request job{++requested_, *show_, *package_, outputs_, displays_, stale_,
                {changedFolders_.begin(), changedFolders_.end()}, {lookAgain_.begin(), lookAgain_.end()}};
    stale_ = 0;
    changedFolders_.clear();
    lookAgain_.clear();
    if (lookingAgain_) {
        lookingAgain_ = false;
        lookedAgainBy_ = requested_;
    }
    shared_->latest.store(job.generation);
    // A check that hasn't answered in this long waits on a file that doesn't: checked again, it
    // passes that file by as not answering and goes on to the files after it.
    executor_.schedule(QRVNSupport::Limits::file,
                       [alive = std::weak_ptr<bool>(alive_), this, generation = job.generation] {
                           if (alive.lock() && requested_ == generation && answered_ < generation) {
                               invalidate(0);
                           }
                       });
    const auto lane = QRVNSupport::SerialQueue::laneOf(package_->url.string());
    queue_->post([self = this, shared = shared_, machine = machine_, alive = std::weak_ptr<bool>(alive_),
                  job = std::move(job), answering = QRVNSupport::expectPost(executor_)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->executor == nullptr) {
                return;
            }
        }
        // What is known goes here, at once; the job reads into a copy of its own.
        ReadyFacts known;
        bool read = job.stale != 0 || !job.changedFolders.empty() || !job.lookAgain.empty();
        std::uint64_t forgets = 0;
        {
            std::lock_guard lock(shared->factsMutex);
            forget(shared->facts, job.stale);
            forgetBelow(shared->facts, job.changedFolders);
            for (const std::string& path : job.lookAgain) {
                shared->facts.mediaFiles.erase(path);
            }
            if (shared->factsPackage != job.package) {
                // Paths are read against their package.
                read = read || !shared->facts.mediaFiles.empty();
                shared->facts.mediaFiles.clear();
                shared->factsPackage = job.package;
            }
            if (read) {
                ++shared->forgets;
            }
            if (job.generation != shared->latest.load()) {
                if (read) {
                    shared->published = std::make_shared<const ReadyFacts>(shared->facts);
                }
                return; // a later change is on its way
            }
            known = shared->facts;
            forgets = shared->forgets;
        }
        // A look this check passes by, in hand elsewhere, asks for a check again once it answers.
        FactsMachine::Looks looks{[shared, generation = job.generation] { return shared->latest.load() == generation; },
                                  [shared, self, alive] {
                                      std::lock_guard lock(shared->mutex);
                                      // Many checks may have passed the look by: one check again.
                                      if (shared->executor != nullptr && !shared->lookAgainAsked.exchange(true)) {
                                          shared->executor->post([self, alive, shared] {
                                              shared->lookAgainAsked = false;
                                              if (alive.lock()) {
                                                  self->invalidate(0);
                                              }
                                          });
                                      }
                                  }};
        const FactsMachine facts(known, *machine, job.displays, true, std::move(looks));
        auto items = ReadyCheck::evaluate(job.show, job.package, job.outputs, facts);
        shared->evaluations.fetch_add(1);
        std::shared_ptr<const ReadyFacts> published;
        {
            std::lock_guard lock(shared->factsMutex);
            // What a job read before facts were forgotten since may be out of date.
            if (facts.hasRead() && forgets == shared->forgets) {
                merge(shared->facts, known);
            }
            if (read || facts.hasRead()) {
                shared->published = std::make_shared<const ReadyFacts>(shared->facts);
            }
            published = shared->published;
        }
        std::vector<std::string> folders;
        bool allLooked = true;
        // Looked at and watched here: the main thread never looks up the show's folders. A folder
        // whose look is in hand leaves the watches as they are.
        for (const std::string& folder : mediaFolders(job.package, known.mediaFiles)) {
            const auto isFolder = facts.isFolder(folder);
            allLooked = allLooked && isFolder.has_value();
            if (isFolder.value_or(false)) {
                folders.push_back(folder);
            }
        }
        if (allLooked) {
            shared->watch(folders, job.generation);
        }
        std::lock_guard lock(shared->mutex);
        if (shared->executor == nullptr) {
            return;
        }
        shared->executor->post([self, alive, generation = job.generation, package = job.package,
                                items = std::move(items), published = std::move(published)]() mutable {
            if (alive.lock()) {
                self->deliver(generation, std::move(items), std::move(published), std::move(package));
            }
        });
    }, lane);
}

void ReadyMonitor::deliver(std::uint64_t generation, std::vector<ReadyItem> items, std::shared_ptr<const ReadyFacts> facts,
                           ShowPackage package) {
    if (generation < answered_) {
        return;
    }
    answered_ = generation;
    facts_ = std::move(facts);
    factsPackage_ = std::move(package);
    if (generation == requested_) {
        local_.reset();
    }
    if (items == items_) {
        return;
    }
    items_ = std::move(items);
    emit changed();
}

void ReadyMonitor::readMediaNotices() {
    // Reading notices touches no file system.
    alignas(inotify_event) char buffer[16384];
    std::set<std::string> changed;
    for (;;) {
        const ssize_t count = ::read(shared_->notices, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        std::lock_guard lock(shared_->mutex);
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (const auto found = shared_->watchedFolder.find(event->wd); found != shared_->watchedFolder.end()) {
                changed.insert(found->second);
                if (event->mask & IN_IGNORED) {
                    shared_->watchedFolder.erase(found);
                }
            }
        }
    }
    for (const std::string& folder : changed) {
        mediaFolderChanged(QString::fromStdString(folder));
    }
}

std::vector<ReadyItem> ReadyMonitor::items() {
    if (isCurrent() || !show_ || !package_) {
        return items_;
    }
    if (!local_) {
        // Known facts as the worker last read them; only facts never read are read here.
        ReadyFacts facts = facts_ ? *facts_ : ReadyFacts();
        if (factsPackage_ != package_) {
            facts.mediaFiles.clear();
        }
        readDisplays();
        const FactsMachine machine(facts, *machine_, displays_, false);
        local_ = ReadyCheck::evaluate(*show_, *package_, outputs_, machine);
        shared_->evaluations.fetch_add(1);
    }
    return *local_;
}

bool ReadyMonitor::isChecking() {
    if (isCurrent()) {
        return false;
    }
    if (lookingAgain_ || answered_ < lookedAgainBy_) {
        return true; // what was known of the files may no longer hold
    }
    const auto listed = items();
    return std::any_of(listed.begin(), listed.end(),
                       [](const ReadyItem& item) { return item.status == ReadyStatus::checking; });
}

std::uint64_t ReadyMonitor::evaluations() const { return shared_->evaluations.load(); }

} // namespace QRVNLiveEngine
