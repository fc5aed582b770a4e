#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include "QRVNLiveModel/Package/ContentHash.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <nlohmann/json.hpp>

#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Silence.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNLiveModel::KeptCopies {

namespace {


// A name read back from kept.json becomes a path in the slot: only a plain relative path, each
// part a real name, is taken.
bool plainRelative(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t begin = 0;
    while (begin <= name.size()) {
        const auto end = std::min(name.find('/', begin), name.size());
        const auto part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

// A slot's own file (`name`, a plain relative path in it), opened for reading: each folder on the
// way and the file itself taken without following a link, and the file opened without blocking
// and only when it is a regular file (openHeldRegularFile), since a FIFO would hold its reader for
// ever and a link would lead out of the slot. The descriptor, the caller's to close, or -errno
// (ENOTDIR or EINVAL for a link or anything but a regular file).
int openInSlot(const std::filesystem::path& place, const std::string& name) {
    if (!plainRelative(name)) {
        return -EINVAL;
    }
    int at = ::open(place.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
        return -errno;
    }
    for (std::size_t begin = 0;;) {
        const auto end = name.find('/', begin);
        const auto part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const int last = end == std::string::npos;
        const int next = ::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        const int error = errno;
        ::close(at);
        if (next < 0) {
            return -error;
        }
        if (last) {
            const int fd = QRVNSupport::openHeldRegularFile(next);
            ::close(next);
            return fd;
        }
        at = next;
        begin = end + 1;
    }
}

bool regularInSlot(const std::filesystem::path& place, const std::string& name) {
    const int fd = openInSlot(place, name);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// A slot's own file read whole, as openInSlot opens it.
std::optional<std::string> textInSlot(const std::filesystem::path& place, const std::string& name) {
    const int fd = openInSlot(place, name);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > ShowPackage::documentSizeLimit) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Makes the folder `relative` (a plain relative path) in the slot, each part a real folder: a
// link or a file on the way is refused with ENOTDIR, never followed out of the slot.
int makeFoldersInSlot(const std::filesystem::path& place, const std::string& relative) {
    if (relative.empty()) {
        return 0;
    }
    if (!plainRelative(relative)) {
        return EINVAL;
    }
    int at = ::open(place.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
        return errno;
    }
    for (std::size_t begin = 0;;) {
        const auto end = relative.find('/', begin);
        const auto part = relative.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (::mkdirat(at, part.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(at);
            return error;
        }
        const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(at);
        if (next < 0) {
            return error;
        }
        if (end == std::string::npos) {
            ::close(next);
            return 0;
        }
        at = next;
        begin = end + 1;
    }
}

// The show's document in a slot: "show.json", or "show.<token>.json" as a keep names it.
bool documentFileName(std::string_view name) {
    if (name == documentName) {
        return true;
    }
    if (!name.starts_with("show.") || !name.ends_with(".json") || name.size() <= 10 || name.size() > 50) {
        return false;
    }
    const auto token = name.substr(5, name.size() - 10);
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool hexDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// The show a slot's folder name begins with: "<show id>" or "<show id>.<token>".
std::optional<QRVNSupport::UUID> showOfSlot(const std::string& slot) {
    if (slot.size() < 36 || (slot.size() > 36 && slot[36] != '.')) {
        return std::nullopt;
    }
    return QRVNSupport::UUID::parse(slot.substr(0, 36));
}

struct About {
    KeptCopy copy;
    std::string document;
};

std::optional<About> about(const std::filesystem::path& place) {
    const auto text = textInSlot(place, aboutName);
    if (!text) {
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("show") || !json["show"].is_string() || !json.contains("from") ||
        !json["from"].is_string() || !json.contains("title") || !json["title"].is_string() ||
        !json.contains("kept") || !json["kept"].is_number_integer()) {
        return std::nullopt;
    }
    const auto slot = place.filename().string();
    const auto id = QRVNSupport::UUID::parse(json["show"].get<std::string>());
    if (!id || showOfSlot(slot) != id) {
        return std::nullopt;
    }
    std::string document = documentName;
    if (json.contains("document")) {
        if (!json["document"].is_string() || !documentFileName(json["document"].get<std::string>())) {
            return std::nullopt;
        }
        document = json["document"].get<std::string>();
    }
    if (!regularInSlot(place, document)) {
        return std::nullopt;
    }
    const bool held = json.contains("held") && json["held"].is_boolean() && json["held"].get<bool>();
    KeptCopy copy{.showID = *id,
                  .from = json["from"].get<std::string>(),
                  .title = json["title"].get<std::string>(),
                  .keptAt = json["kept"].get<std::int64_t>(),
                  .held = held,
                  .slot = slot};
    copy.deleted = json.contains("deleted") && json["deleted"].is_boolean() && json["deleted"].get<bool>();
    if (json.contains("base") && json["base"].is_string() && hexDigest(json["base"].get<std::string>())) {
        copy.base = json["base"].get<std::string>();
        if (json.contains("base_size") && json["base_size"].is_number_integer()) {
            copy.baseSize = json["base_size"].get<std::int64_t>();
        }
    }
    if (json.contains("landing") && json["landing"].is_array()) {
        for (const auto& digest : json["landing"]) {
            if (digest.is_string() && hexDigest(digest.get<std::string>())) {
                copy.landing.push_back(digest.get<std::string>());
            }
        }
    }
    if (json.contains("digest") && json["digest"].is_string() &&
        hexDigest(json["digest"].get<std::string>())) {
        copy.digest = json["digest"].get<std::string>();
    }
    // Names that would lead out of the slot are left out, as a show's media paths are.
    const auto names = [](const nlohmann::json& list, std::string_view under) {
        std::vector<std::string> texts;
        if (list.is_array()) {
            for (const auto& text : list) {
                if (text.is_string() && plainRelative(text.get<std::string>()) &&
                    text.get<std::string>().starts_with(under)) {
                    texts.push_back(text.get<std::string>());
                }
            }
        }
        return texts;
    };
    if (json.contains("media")) {
        copy.media = names(json["media"], "");
    }
    if (json.contains("sources") && json["sources"].is_object()) {
        for (const auto& [name, source] : json["sources"].items()) {
            if (plainRelative(name) && source.is_string() &&
                std::filesystem::path(source.get<std::string>()).is_absolute()) {
                copy.sources.emplace(name, source.get<std::string>());
            }
        }
    }
    if (json.contains("import") && json["import"].is_object()) {
        auto pending = importRequestFromJSON(json["import"]);
        std::erase_if(pending.files, [](const std::filesystem::path& file) {
            return !plainRelative(file.string()) || !file.string().starts_with("Import/");
        });
        copy.import = std::move(pending);
    }
    return About{std::move(copy), std::move(document)};
}

// Copies the regular file `source` to `destination` through a temporary beside it, flushed, then
// renamed; each call a step. 0, or the errno of the failure.
int copyRegularFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const int from = QRVNSupport::openRegularFile(source);
    if (from < 0) {
        return -from;
    }
    QRVNSupport::FileWork::advanced();
    struct stat sourceStat {};
    struct stat kept {};
    // A file of the source's size is taken as copied by an earlier keep of this slot, which renames
    // a file only once it is whole; its bytes aren't compared, so a source changed since to the
    // same size keeps the earlier copy.
    if (::fstat(from, &sourceStat) == 0 && ::lstat(destination.c_str(), &kept) == 0 && S_ISREG(kept.st_mode) &&
        kept.st_size == sourceStat.st_size) {
        ::close(from);
        return 0;
    }
    // Never through a link or into a FIFO standing at the temporary's name.
    const auto temporary = destination.string() + ".keeping";
    ::unlink(temporary.c_str());
    const int to = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    int error = QRVNSupport::copyContents(from, to).value();
    ::close(from);
    if (error == 0 && ::fsync(to) != 0) {
        error = errno;
    }
    if (::close(to) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

// The slots this process holds, with the process that took each (a child made by fork isn't it);
// a lock taken again on another descriptor would refuse its own.
std::mutex locksMutex;
std::map<std::string, pid_t>& lockedHere() {
    static std::map<std::string, pid_t> slots;
    return slots;
}

constexpr const char* lockName = "live.lock";

// The slot's lock file, opened for writing without blocking and without following a link; what
// stands at its name and isn't a regular file (a FIFO, a link) is no lock and is replaced by one.
// The descriptor, or -errno.
int openLock(const std::filesystem::path& file) {
    for (int tries = 0; tries < 2; ++tries) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0 && errno != ELOOP && errno != ENXIO) {
            return -errno;
        }
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags >= 0) {
                    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
                }
                return fd;
            }
            ::close(fd);
        }
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            return -errno;
        }
    }
    return -EINVAL;
}

std::vector<std::string> slotsOf(const QRVNSupport::UUID& showID) {
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (const auto& copy : list()) {
        if (copy.showID == showID) {
            found.emplace_back(copy.keptAt, copy.slot);
        }
    }
    std::vector<std::string> slots;
    for (const auto& [keptAt, slot] : found) {
        slots.push_back(slot);
    }
    return slots;
}

} // namespace

std::filesystem::path folder() {
    return QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "Kept";
}

std::filesystem::path placeOf(const std::string& slot) {
    return folder() / slot;
}

std::filesystem::path place(const QRVNSupport::UUID& showID) {
    const auto slots = slotsOf(showID);
    return slots.empty() ? placeOf(showID.string()) : placeOf(slots.front());
}

std::string newSlot(const QRVNSupport::UUID& showID) {
    auto token = QRVNSupport::UUID::random().string();
    std::erase(token, '-');
    std::transform(token.begin(), token.end(), token.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return showID.string() + "." + token.substr(0, 12);
}

std::string digestOf(std::string_view bytes) {
    return sha256Hex(bytes);
}

SlotLock::SlotLock(const std::string& slot) {
    std::error_code made;
    std::filesystem::create_directories(placeOf(slot), made);
    if (made) {
        error_ = made.message();
        return;
    }
    const int fd = openLock(placeOf(slot) / lockName);
    if (fd < 0) {
        error_ = std::strerror(-fd);
        return;
    }
    // Taken and named as this process's at once: another thread's look in between would take a
    // lock of this process for another application's.
    std::lock_guard lock(locksMutex);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
    lockedHere()[slot] = ::getpid();
    slot_ = slot;
}

SlotLock::~SlotLock() {
    if (fd_ >= 0) {
        // Let go and forgotten at once, as it was taken.
        std::lock_guard lock(locksMutex);
        ::close(fd_);
        lockedHere().erase(slot_);
    }
}

SlotLock::SlotLock(SlotLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)), slot_(std::move(other.slot_)) {}

SlotLock& SlotLock::operator=(SlotLock&& other) noexcept {
    if (this != &other) {
        SlotLock gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::move(other.error_);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

bool heldElsewhere(const std::string& slot) {
    {
        std::lock_guard lock(locksMutex);
        if (const auto found = lockedHere().find(slot);
            found != lockedHere().end() && found->second == ::getpid()) {
            return false;
        }
    }
    // Without blocking: a FIFO at the lock's name would hold an open for ever. Only a regular
    // file is a lock; anything else there holds nothing.
    const auto file = placeOf(slot) / lockName;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool held = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool holdsFile(const std::string& slot, const std::string& name) {
    return showOfSlot(slot) && regularInSlot(placeOf(slot), name);
}

void keep(const std::string& slot, const Keeping& keeping) {
    const auto at = placeOf(slot);
    std::filesystem::create_directories(at);
    auto token = QRVNSupport::UUID::random().string();
    std::erase(token, '-');
    std::transform(token.begin(), token.end(), token.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const std::string document = "show." + token.substr(0, 16) + ".json";
    const auto bytes = ShowJSON::encode(keeping.show);
    // The document under a name of its own first: what names it lands after, so the slot reads
    // as it was until then.
    QRVNSupport::writeFileAtomically(at / document, bytes);
    nlohmann::json named{{"show", keeping.show.id.string()},
                         {"from", keeping.from.string()},
                         {"title", std::string(keeping.show.title)},
                         {"kept", keeping.keptAt},
                         {"held", keeping.held},
                         {"deleted", keeping.deleted},
                         {"document", document},
                         {"digest", digestOf(bytes)}};
    if (keeping.base) {
        named["base"] = *keeping.base;
        named["base_size"] = keeping.baseSize;
    }
    if (!keeping.media.empty()) {
        named["media"] = keeping.media;
    }
    if (!keeping.writing.empty()) {
        auto landing = nlohmann::json::array();
        for (const auto& written : keeping.writing) {
            landing.push_back(digestOf(ShowJSON::encode(written)));
        }
        named["landing"] = std::move(landing);
    }
    if (!keeping.sources.empty()) {
        nlohmann::json sources = nlohmann::json::object();
        for (const auto& [name, source] : keeping.sources) {
            sources[name] = source.string();
        }
        named["sources"] = std::move(sources);
    }
    if (keeping.import) {
        named["import"] = toJSON(*keeping.import);
    }
    QRVNSupport::writeFileAtomically(at / aboutName,
                                     named.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    // The documents of earlier keeps of this slot go; the one named stays.
    std::error_code error;
    for (std::filesystem::directory_iterator it(at, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name != document && documentFileName(name)) {
            std::error_code removed;
            std::filesystem::remove(it->path(), removed);
        }
    }
}

void keep(const Show& show, const std::filesystem::path& from, std::int64_t keptAt, bool held,
          const std::vector<std::string>& media, const std::optional<ImportRequest>& import) {
    const auto slots = slotsOf(show.id);
    keep(slots.empty() ? newSlot(show.id) : slots.front(),
         Keeping{
             .show = show, .from = from, .keptAt = keptAt, .held = held, .media = media, .import = import});
}

std::vector<std::string> keepFiles(const std::string& slot, const std::vector<KeptFile>& files) {
    struct Copy {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        int error = 0;
        std::string refusal;
    };
    std::vector<std::string> failures;
    const auto at = placeOf(slot);
    for (const auto& file : files) {
        const auto named = file.source.filename().string();
        if (!plainRelative(file.name)) {
            failures.push_back(named + ": its name can't be kept.");
            continue;
        }
        const auto destination = at / file.name;
        std::error_code made;
        std::filesystem::create_directories(at, made);
        const int folder =
            made ? made.value() : makeFoldersInSlot(at, std::filesystem::path(file.name).parent_path().string());
        if (folder != 0) {
            failures.push_back(named + ": " + std::strerror(folder) + ".");
            continue;
        }
        auto copy = std::make_shared<Copy>();
        // On the source's own file thread: a source on a share that stopped answering holds only it.
        QRVNSupport::FileWork::post(file.source.string(),
                                    [copy, source = file.source, destination](bool onFileThread) {
                                        int error = 0;
                                        std::string refusal;
                                        if (onFileThread) {
                                            error = copyRegularFile(source, destination);
                                        } else {
                                            refusal = QRVNSupport::FileWork::refusal().reason() + ".";
                                        }
                                        std::lock_guard lock(copy->mutex);
                                        copy->done = true;
                                        copy->error = error;
                                        copy->refusal = std::move(refusal);
                                        copy->ended.notify_all();
                                    });
        // Waited for while it moves; silent for the file limit, it is named and left to end.
        std::unique_lock lock(copy->mutex);
        QRVNSupport::waitWhileMoving(
            lock, copy->ended, [&] { return copy->done; },
            [&] { return QRVNSupport::FileWork::steps(file.source.string()); },
            {QRVNSupport::steadyClock(), QRVNSupport::Limits::file});
        if (!copy->done) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(QRVNSupport::Limits::file).count();
            failures.push_back(named + ": its disk didn't answer for " + std::to_string(seconds) + " s.");
        } else if (!copy->refusal.empty()) {
            failures.push_back(named + ": " + copy->refusal);
        } else if (copy->error != 0) {
            failures.push_back(named + ": " + std::strerror(copy->error) + ".");
        }
    }
    return failures;
}

std::vector<std::string> keepFiles(const QRVNSupport::UUID& showID, const std::vector<KeptFile>& files) {
    const auto slots = slotsOf(showID);
    return keepFiles(slots.empty() ? newSlot(showID) : slots.front(), files);
}

std::vector<KeptCopy> list() {
    std::vector<KeptCopy> copies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) {
            continue;
        }
        if (auto found = about(it->path())) {
            found->copy.live = heldElsewhere(found->copy.slot);
            copies.push_back(std::move(found->copy));
        }
    }
    std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) {
        return a.keptAt != b.keptAt ? a.keptAt > b.keptAt : a.slot < b.slot;
    });
    return copies;
}

std::optional<KeptCopy> findSlot(const std::string& slot) {
    if (!showOfSlot(slot)) {
        return std::nullopt;
    }
    auto found = about(placeOf(slot));
    return found ? std::optional(std::move(found->copy)) : std::nullopt;
}

std::optional<KeptCopy> find(const QRVNSupport::UUID& showID) {
    const auto slots = slotsOf(showID);
    return slots.empty() ? std::nullopt : findSlot(slots.front());
}

Show readSlot(const std::string& slot) {
    const auto found = showOfSlot(slot) ? about(placeOf(slot)) : std::nullopt;
    if (!found) {
        throw ShowPackageError::unreadable("The kept copy isn't there any more.");
    }
    const auto bytes = textInSlot(placeOf(slot), found->document);
    if (!bytes) {
        throw ShowPackageError::unreadable("The kept copy's show couldn't be read.");
    }
    if (!found->copy.digest.empty() && digestOf(*bytes) != found->copy.digest) {
        throw ShowPackageError::unreadable("The kept copy's show isn't the one it names.");
    }
    try {
        const auto json = ShowJSON::parse(*bytes);
        try {
            const std::int64_t version = ShowJSONReader(json).required<std::int64_t>("formatVersion");
            if (version > Show::currentFormatVersion) {
                throw ShowPackageError::newerFormat(version);
            }
        } catch (const ShowJSONError&) {
            // A document without a readable version is judged by the full reading below.
        }
        return ShowJSON::fromJSON<Show>(json);
    } catch (const ShowJSONError& failure) {
        throw ShowPackageError::unreadable(failure.what());
    }
}

Show read(const QRVNSupport::UUID& showID) {
    const auto slots = slotsOf(showID);
    if (slots.empty()) {
        throw ShowPackageError::unreadable("There are no changes kept on this computer for that show.");
    }
    return readSlot(slots.front());
}

bool holdsSame(const std::string& slot, const std::string& document) {
    const auto found = showOfSlot(slot) ? about(placeOf(slot)) : std::nullopt;
    if (!found) {
        return false;
    }
    if (!found->copy.digest.empty()) {
        return digestOf(document) == found->copy.digest;
    }
    const auto text = textInSlot(placeOf(slot), found->document);
    return text && *text == document;
}

bool holdsSame(const QRVNSupport::UUID& showID, const std::string& document) {
    const auto slots = slotsOf(showID);
    return !slots.empty() && holdsSame(slots.front(), document);
}

void discardSlot(const std::string& slot) noexcept {
    if (!showOfSlot(slot) || heldElsewhere(slot)) {
        return;
    }
    std::error_code error;
    // The folder is ours and holds no link: removed whole, temporaries a write left included.
    std::filesystem::remove_all(placeOf(slot), error);
}

void sweep() noexcept {
    std::error_code error;
    std::vector<std::string> leftovers;
    for (std::filesystem::directory_iterator it(folder(), error), end; !error && it != end;
         it.increment(error)) {
        const auto slot = it->path().filename().string();
        std::error_code kind;
        if (!showOfSlot(slot) || !it->is_directory(kind) || it->is_symlink(kind)) {
            continue;
        }
        // Only a slot that holds files and nothing of a show: neither what names it nor a document.
        // One that holds no more than its lock (and a write's temporary) may be a slot being made.
        bool holdsShow = false;
        bool holdsFiles = false;
        std::error_code listed;
        for (std::filesystem::directory_iterator entry(it->path(), listed), last; !listed && entry != last;
             entry.increment(listed)) {
            const auto name = entry->path().filename().string();
            if (name == aboutName || documentFileName(name)) {
                holdsShow = true;
                break;
            }
            // A write's temporary alone may be a document landing now.
            holdsFiles = holdsFiles || (name != lockName && !QRVNSupport::isTemporaryName(name));
        }
        if (!listed && !holdsShow && holdsFiles) {
            leftovers.push_back(slot);
        }
    }
    for (const auto& slot : leftovers) {
        // A slot being written holds its lock, this process's or another's, from before its first
        // file: it is never taken for a leftover.
        {
            std::lock_guard lock(locksMutex);
            if (lockedHere().contains(slot)) {
                continue;
            }
        }
        if (!heldElsewhere(slot)) {
            std::error_code removed;
            std::filesystem::remove_all(placeOf(slot), removed);
        }
    }
}

void discard(const QRVNSupport::UUID& showID) noexcept {
    std::error_code error;
    std::vector<std::string> slots;
    for (std::filesystem::directory_iterator it(folder(), error), end; !error && it != end;
         it.increment(error)) {
        const auto slot = it->path().filename().string();
        if (showOfSlot(slot) == showID) {
            slots.push_back(slot);
        }
    }
    for (const auto& slot : slots) {
        discardSlot(slot);
    }
}

ShowPackage placeAsOwnShow(const Show& show, const std::filesystem::path& mediaOrigin) {
    const auto slot = newSlot(show.id);
    const auto at =
        ShowPackage::unsavedShowsFolder() / (slot + "." + std::string(ShowPackage::fileExtension));
    std::filesystem::create_directories(at);
    // The origin first: a show listed as not saved yet always knows where its media are.
    const nlohmann::json origin{{"from", mediaOrigin.string()}};
    QRVNSupport::writeFileAtomically(at / originName,
                                     origin.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    return ShowPackage::create(at, show);
}

std::optional<std::filesystem::path> mediaOriginOf(const std::filesystem::path& package) {
    // Told by its spelling first: a show anywhere else, perhaps on a share that stopped
    // answering, is never looked at.
    std::error_code error;
    auto folder = std::filesystem::absolute(package, error).lexically_normal();
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    auto unsaved = std::filesystem::absolute(ShowPackage::unsavedShowsFolder(), error).lexically_normal();
    if (!unsaved.has_filename()) {
        unsaved = unsaved.parent_path();
    }
    if (folder.parent_path() != unsaved) {
        return std::nullopt;
    }
    std::string text;
    if (QRVNSupport::readRegularFile(package / originName, 64 * 1024, text) != 0) {
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("from") || !json["from"].is_string()) {
        return std::nullopt;
    }
    std::filesystem::path from = json["from"].get<std::string>();
    return from.is_absolute() ? std::optional(std::move(from)) : std::nullopt;
}

} // namespace QRVNLiveModel::KeptCopies
