#include "QRVNShowStage/PictureReads.hpp"

#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/OutOfFiles.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <cerrno>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace QRVNShowStage::PictureReads {

namespace {

struct PendingRead {
    std::vector<Done> waiting;
    // The workers waiting for this read, each of which sees its progress as its own steps.
    std::vector<std::function<void()>> steps;
};

// Never destroyed: a reading thread may outlive everything else, up to the process's exit.
struct ReadTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<PendingRead>> reads;
};

ReadTable& readTable() {
    static auto* table = new ReadTable;
    return *table;
}

// `failure` gets the errno of an open or read that failed.
Bytes readWholePicture(const std::filesystem::path& path, const std::function<void()>& step, int* failure = nullptr) {
    const auto failed = [failure](int error) {
        if (failure != nullptr) {
            *failure = error;
        }
    };
    const int fd = QRVNSupport::openRegularFile(path);
    if (fd < 0) {
        failed(-fd);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failed(errno);
        ::close(fd);
        return nullptr;
    }
    if (static_cast<std::uint64_t>(status.st_size) > sizeLimit) {
        ::close(fd);
        return nullptr;
    }
    auto bytes = std::make_shared<QByteArray>();
    bytes->reserve(static_cast<qsizetype>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || static_cast<std::uint64_t>(bytes->size()) + static_cast<std::uint64_t>(n) > sizeLimit) {
            if (n < 0) {
                failed(errno);
            }
            ::close(fd);
            return nullptr;
        }
        if (n == 0) {
            break;
        }
        bytes->append(buffer, static_cast<qsizetype>(n));
        // A slow share that still answers is no stuck read to the owner of any worker waiting.
        step();
    }
    ::close(fd);
    return bytes;
}

// Joins the read of `key` in flight, or opens one; true when the caller is to read.
bool joinOrOpen(const std::string& key, Done done) {
    auto step = QRVNSupport::SerialQueue::stepReporter();
    ReadTable& table = readTable();
    std::lock_guard lock(table.mutex);
    auto& pending = table.reads[key];
    const bool opened = pending == nullptr;
    if (opened) {
        pending = std::make_shared<PendingRead>();
    }
    pending->waiting.push_back(std::move(done));
    if (step) {
        pending->steps.push_back(std::move(step));
    }
    return opened;
}

// A step of the read of `key` for every worker waiting for it.
void stepped(const std::string& key) {
    ReadTable& table = readTable();
    std::lock_guard lock(table.mutex);
    if (const auto found = table.reads.find(key); found != table.reads.end()) {
        for (const auto& step : found->second->steps) {
            step();
        }
    }
}

void handOut(const std::string& key, const Read& read) {
    std::vector<Done> waiting;
    {
        ReadTable& table = readTable();
        std::lock_guard lock(table.mutex);
        if (const auto found = table.reads.find(key); found != table.reads.end()) {
            waiting = std::move(found->second->waiting);
            table.reads.erase(found);
        }
    }
    for (Done& done : waiting) {
        done(read);
    }
}

void readAndHandOut(const std::filesystem::path& path, const std::string& key) {
    int error = 0;
    Bytes bytes = readWholePicture(
        path,
        [&key] {
            stepped(key);
            QRVNSupport::FileWork::advanced(); // when read on the file's thread
        },
        &error);
    // Out of descriptors the file was never looked at: it may well be there.
    std::optional<QRVNSupport::FileRefusal> notLookedAt;
    if (!bytes && QRVNSupport::isOutOfFiles(error)) {
        notLookedAt = QRVNSupport::FileRefusal::noDescriptor();
    }
    handOut(key, {std::move(bytes), std::move(notLookedAt), error});
}

} // namespace

void read(const std::filesystem::path& path, Done done) {
    const std::string key = path.string();
    if (!joinOrOpen(key, std::move(done))) {
        return;
    }
    // On the file's own thread, which its lookups, opens and reads for sound and video share.
    QRVNSupport::FileWork::post(key, [path, key](bool onFileThread) {
        if (onFileThread) {
            readAndHandOut(path, key);
        } else {
            // No thread to be had: this read is answered now rather than leaving its entry, and
            // everyone who joins it, waiting for ever.
            handOut(key, {nullptr, QRVNSupport::FileWork::refusal()});
        }
    });
}

Bytes readNow(const std::filesystem::path& path) {
    const std::string key = path.string();
    auto promise = std::make_shared<std::promise<Read>>();
    std::future<Read> answer = promise->get_future();
    if (joinOrOpen(key, [promise](const Read& read) { promise->set_value(read); })) {
        readAndHandOut(path, key);
    }
    const Read read = answer.get();
    // A read in flight that no thread could be had for: this worker may wait, so it reads itself.
    return !read.notLookedAt ? read.bytes : readWholePicture(path, [] { QRVNSupport::SerialQueue::advanced(); });
}

std::size_t inFlight() {
    ReadTable& table = readTable();
    std::lock_guard lock(table.mutex);
    return table.reads.size();
}

} // namespace QRVNShowStage::PictureReads
