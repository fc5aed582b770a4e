#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace QRVNTestSupport {

// While it lives, this process has no file descriptor to spare but `free` (so the next open,
// socket or accept past them fails with EMFILE): the soft limit is lowered to just above the
// descriptors in use and every number below it is taken. Its end gives them back and the limit
// as it was. Another thread that opens a file meanwhile finds none either: take them only around
// the step that must meet the want.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int free = 0) {
        if (::getrlimit(RLIMIT_NOFILE, &before_) != 0)
            throw std::system_error(errno, std::generic_category(), "getrlimit");
        int highest = 2;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        const rlimit lowered{static_cast<rlim_t>(highest + 1 + free), before_.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            throw std::system_error(errno, std::generic_category(), "setrlimit");
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            taken_.push_back(fd);
        }
        for (int i = 0; i < free && !taken_.empty(); ++i) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorsTaken() { giveBack(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    void giveBack() {
        for (const int fd : taken_)
            ::close(fd);
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &before_);
    }

private:
    rlimit before_{};
    std::vector<int> taken_;
};

} // namespace QRVNTestSupport
