#include "QRVNSupport/AtomicFile.hpp"

#include "QRVNSupport/DiskNames.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace QRVNSupport {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view marker = ".quorvane-temp-";
constexpr std::size_t longestFileName = 255;

[[noreturn]] void fail(const fs::path& destination, int error) {
    throw AtomicFileError(
        "Couldn't write \"" + destination.filename().string() + "\": " + std::strerror(error) + ".", error);
}

// The first 8 hex digits of the machine id: tells this computer's temporaries from those of
// another computer writing into the same shared folder.
const std::string& computerTag() {
    static const std::string tag = [] {
        for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            std::ifstream in(file);
            std::string id;
            if (in >> id && id.size() >= 8 && std::all_of(id.begin(), id.begin() + 8, [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c));
                })) {
                id.resize(8);
                std::transform(id.begin(), id.end(), id.begin(), [](char c) {
                    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                });
                return id;
            }
        }
        return std::string("00000000");
    }();
    return tag;
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot.
std::optional<std::uint64_t> startTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses of its own.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::size_t position = close + 1;
    for (int field = 2; field < 22; ++field) {
        position = stat.find_first_not_of(' ', position);
        if (position == std::string::npos)
            return std::nullopt;
        if (field < 21)
            position = stat.find(' ', position);
    }
    std::uint64_t value = 0;
    bool any = false;
    for (; position < stat.size() && stat[position] >= '0' && stat[position] <= '9'; ++position) {
        value = value * 10 + static_cast<std::uint64_t>(stat[position] - '0');
        any = true;
    }
    return any ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// This process's start time, read again after a fork.
std::uint64_t ownStartTime() {
    static thread_local pid_t cachedPid = 0;
    static thread_local std::uint64_t cachedStart = 0;
    const pid_t pid = ::getpid();
    if (pid != cachedPid) {
        cachedStart = startTime(pid).value_or(0);
        cachedPid = pid;
    }
    return cachedStart;
}

struct TemporaryName {
    std::string_view destinationName;
    std::string_view computer;
    std::uint64_t pid = 0;
    std::uint64_t start = 0;
};

std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<TemporaryName> parse(std::string_view name) {
    const auto at = name.rfind(marker);
    if (name.empty() || name.front() != '.' || at == std::string_view::npos || at < 1)
        return std::nullopt;
    std::string_view rest = name.substr(at + marker.size());
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const auto dash = rest.find('-');
        if ((dash == std::string_view::npos) != (i == 3))
            return std::nullopt;
        parts[i] = rest.substr(0, dash);
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    }
    const auto pid = decimal(parts[1]);
    const auto start = decimal(parts[2]);
    if (parts[0].size() != 8 || !pid || !start || *pid == 0 || parts[3].size() != 6)
        return std::nullopt;
    return TemporaryName{name.substr(1, at - 1), parts[0], *pid, *start};
}

} // namespace

void ignoreFileSizeLimitSignal() noexcept {
    static const bool ignored = [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            return false;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        return ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    }();
    (void)ignored;
}

std::string temporaryPattern(const fs::path& destination) {
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    std::string writer(marker);
    writer += computerTag();
    writer += '-';
    writer += std::to_string(::getpid());
    writer += '-';
    writer += std::to_string(ownStartTime());
    writer += "-XXXXXX";
    // In a form every disk takes: a temporary for a name the disk refuses must still be made.
    std::string name = portableName(destination.filename().string());
    const std::size_t room = longestFileName - 1 - writer.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // never half a UTF-8 character
        name.resize(cut);
    }
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "." + name at -O3.
    std::string file = ".";
    file += name;
    file += writer;
    return (folder / file).string();
}

std::string turnName(std::string_view destinationName) {
    std::string name = ".";
    name += portableName(std::string(destinationName));
    name += marker;
    name += "turn";
    return name;
}

bool isTemporaryName(std::string_view fileName) {
    if (parse(fileName))
        return true;
    const auto at = fileName.rfind(marker);
    return at != std::string_view::npos && fileName.front() == '.' &&
           fileName.substr(at + marker.size()) == "turn";
}

namespace {

// The writer of one of our names, as this computer can tell it: ended, still running, or not to be
// judged (another computer's, a process we may not look at, not one of our names).
enum class Writer { unknown, ended, live };

Writer writerOf(std::string_view fileName) {
    const auto name = parse(fileName);
    if (!name || name->computer != computerTag())
        return Writer::unknown;
    const auto pid = static_cast<pid_t>(name->pid);
    if (static_cast<std::uint64_t>(pid) != name->pid || pid <= 0)
        return Writer::unknown;
    if (pid == ::getpid())
        return name->start == ownStartTime() ? Writer::live : Writer::ended;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return Writer::ended;
    // Alive under that pid: the writer only when it started at the recorded time.
    const auto start = startTime(pid);
    if (!start)
        return Writer::unknown;
    return *start == name->start ? Writer::live : Writer::ended;
}

} // namespace

bool isStaleTemporary(std::string_view fileName) {
    return writerOf(fileName) == Writer::ended;
}

bool isLiveTemporaryHere(std::string_view fileName) {
    return writerOf(fileName) == Writer::live;
}

int removeStaleTemporaries(const fs::path& folder, TemporarySearch search, std::string_view forName,
                           const std::function<bool()>& stop) noexcept {
    try {
        std::vector<fs::path> stale;
        auto isOurs = [&](const fs::path& path) {
            const std::string name = path.filename().string();
            if (!isStaleTemporary(name))
                return false;
            if (forName.empty())
                return true;
            const std::string_view destination = parse(name)->destinationName;
            return destination == forName || destination == portableName(forName);
        };
        const auto stopped = [&] { return stop && stop(); };
        std::error_code error;
        // Each entry listed is a step: a large folder on a slow share is swept while it answers.
        if (search == TemporarySearch::folderOnly) {
            fs::directory_iterator it = stepped([&] { return fs::directory_iterator(folder, error); });
            for (const fs::directory_iterator end; !error && it != end;
                 stepped([&] { it.increment(error); })) {
                if (stopped())
                    return 0;
                if (isOurs(it->path()))
                    stale.push_back(it->path());
            }
        } else {
            // The iterator enters no linked folder, and no other disk mounted inside (a media
            // folder on a share that stopped answering would hold the search for good).
            const std::vector<fs::path> mounted = mountPointsWithin(folder);
            fs::recursive_directory_iterator it =
                stepped([&] { return fs::recursive_directory_iterator(folder, error); });
            for (const fs::recursive_directory_iterator end; !error && it != end;
                 stepped([&] { it.increment(error); })) {
                if (stopped())
                    return 0;
                if (std::ranges::find(mounted, it->path()) != mounted.end()) {
                    it.disable_recursion_pending();
                } else if (isOurs(it->path())) {
                    stale.push_back(it->path());
                    it.disable_recursion_pending();
                }
            }
        }
        if (stopped())
            return 0;
        int removed = 0;
        for (const fs::path& path : stale) {
            std::error_code removeError;
            // Deletes a link itself, never what it points at.
            if (removeAll(path, removeError) > 0 && !removeError)
                ++removed;
        }
        return removed;
    } catch (...) {
        return 0;
    }
}

namespace {

// Creates a new file in the open folder `folder` under `pattern` (a file name ending in XXXXXX,
// filled in here) as mkostemp does, the call relative to the folder.
int createTemporaryIn(int folder, std::string& pattern) {
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 draw{std::random_device{}()};
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = at; i < pattern.size(); ++i)
            pattern[i] = letters[draw() % letters.size()];
        const int fd = stepped(
            [&] { return ::openat(folder, pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void writeFileAtomically(const fs::path& destination, std::string_view bytes, Durability durability) {
    writeFileAtomically(destination, bytes, durability, AtomicWrite{});
}

void writeFileAtomically(const fs::path& destination, std::string_view bytes, Durability durability,
                         const AtomicWrite& asked) {
    ignoreFileSizeLimitSignal();
    const fs::path folderPath = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // Each call on a slow share may take a while: each one that returns is a step, and each is
    // made relative to the open folder, so none walks the whole path again.
    const int folder =
        stepped([&] { return ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder < 0)
        fail(destination, errno);
    const std::string name = destination.filename().string();
    std::string temporary = fs::path(temporaryPattern(destination)).filename().string();
    auto failWith = [&](int error) {
        stepped([&] { return ::close(folder); });
        fail(destination, error);
    };
    const int fd = createTemporaryIn(folder, temporary);
    if (fd < 0)
        failWith(errno);
    auto abandon = [&](int error) {
        stepped([&] { return ::close(fd); });
        stepped([&] { return ::unlinkat(folder, temporary.c_str(), 0); });
        failWith(error);
    };

    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat existing {};
    if (stepped([&] { return ::fstatat(folder, name.c_str(), &existing, 0); }) == 0)
        mode = existing.st_mode & 07777;
    if (stepped([&] { return ::fchmod(fd, mode); }) != 0)
        abandon(errno);

    // In pieces: on a slow share a large show takes many writes.
    constexpr std::size_t piece = std::size_t{1} << 16;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = stepped(
            [&] { return ::write(fd, bytes.data() + written, std::min(piece, bytes.size() - written)); });
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    const bool flushed = durability == Durability::flushed;
    if (flushed && stepped([&] { return ::fsync(fd); }) != 0)
        abandon(errno);
    // The status is taken again once the file is in place, through a second descriptor: a rename
    // moves the change time on most disks. The one taken now stands where that look fails. That
    // descriptor only names the file (a share is told of no open, so no close of it is pending
    // when the file is removed).
    int placedFile = -1;
    if (asked.written) {
        if (stepped([&] { return ::fstat(fd, asked.written); }) != 0)
            abandon(errno);
        placedFile = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_PATH | O_CLOEXEC);
    }
    const auto letGoOfPlaced = [&] {
        if (placedFile >= 0)
            stepped([&] { return ::close(std::exchange(placedFile, -1)); });
    };
    if (stepped([&] { return ::close(fd); }) != 0) {
        const int error = errno;
        letGoOfPlaced();
        stepped([&] { return ::unlinkat(folder, temporary.c_str(), 0); });
        failWith(error);
    }
    if (const int placed = asked.place ? asked.place(folder, temporary, name)
                                       : stepped([&] { return ::renameat(folder, temporary.c_str(), folder, name.c_str()); }) == 0
                                           ? 0
                                           : errno;
        placed != 0) {
        const int error = placed;
        letGoOfPlaced();
        stepped([&] { return ::unlinkat(folder, temporary.c_str(), 0); });
        failWith(error);
    }
    // Make the rename itself durable.
    if (flushed)
        stepped([&] { return ::fsync(folder); });
    if (placedFile >= 0) {
        struct stat placed {};
        if (stepped([&] { return ::fstat(placedFile, &placed); }) == 0)
            *asked.written = placed;
        letGoOfPlaced();
    }
    stepped([&] { return ::close(folder); });
}

} // namespace QRVNSupport
