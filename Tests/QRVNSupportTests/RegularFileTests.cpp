#include "QRVNSupport/RegularFile.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Each answer comes at once: none of these may block the reader or run without end.
TEST(RegularFile, OnlyARegularFileOrALinkToOneIsRead) {
    QRVNTestSupport::TemporaryFolder folder;
    std::ofstream(folder / "show.json", std::ios::binary) << "{}";
    fs::create_symlink("show.json", folder / "link.json");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        fs::path path;
        int error; // 0: read
    };
    const std::vector<Case> cases{
        {folder / "show.json", 0},  {folder / "link.json", 0}, {folder / "pipe", EINVAL},
        {"/dev/zero", EINVAL},      {"/dev/null", EINVAL},     {folder / "socket", EINVAL},
        {folder / "folder", EISDIR}, {folder / "missing", ENOENT},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(QRVNSupport::readRegularFile(c.path, 1024, bytes), c.error) << c.path;
        EXPECT_EQ(bytes, c.error == 0 ? "{}" : "") << c.path;
        EXPECT_EQ(QRVNSupport::isRegularFile(c.path), c.error == 0) << c.path;
        const int fd = QRVNSupport::openRegularFile(c.path);
        EXPECT_EQ(fd < 0 ? -fd : 0, c.error) << c.path;
        if (fd >= 0)
            ::close(fd);
    }
    ::close(listener);
}

TEST(RegularFile, AFilePastTheLimitIsRefusedAndOneAtItIsRead) {
    QRVNTestSupport::TemporaryFolder folder;
    std::ofstream(folder / "ten", std::ios::binary) << "0123456789";
    std::string bytes = "kept ";
    EXPECT_EQ(QRVNSupport::readRegularFile(folder / "ten", 10, bytes), 0);
    EXPECT_EQ(bytes, "kept 0123456789") << "appended";
    std::string refused;
    EXPECT_EQ(QRVNSupport::readRegularFile(folder / "ten", 9, refused), EFBIG);
    EXPECT_EQ(refused, "");
}

// A link may lead to a device node or a FIFO, whose mere opening acts (a tape rewinds, a modem
// dials, a FIFO's writer is let through): a link to anything but a regular file is never opened.
TEST(RegularFile, ALinkToANodeThatIsNotARegularFileIsNeverOpened) {
    QRVNTestSupport::TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder / "pipe", folder / "picture.png");
    fs::create_symlink("/dev/null", folder / "device.png");
    std::ofstream(folder / "real", std::ios::binary) << "{}";
    fs::create_symlink(folder / "real", folder / "real.png");

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (folder / "pipe").c_str(), IN_OPEN), 0);
    ASSERT_GE(::inotify_add_watch(watch, (folder / "real").c_str(), IN_OPEN), 0);
    // Opened through its link or not, an IN_OPEN event is queued before open returns.
    const auto opened = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                count += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
        }
        return count;
    };

    EXPECT_EQ(QRVNSupport::openRegularFile(folder / "picture.png"), -EINVAL);
    std::string bytes;
    EXPECT_EQ(QRVNSupport::readRegularFile(folder / "picture.png", 1024, bytes), EINVAL);
    EXPECT_EQ(opened(), 0) << "the FIFO behind the link was opened";
    EXPECT_EQ(QRVNSupport::openRegularFile(folder / "device.png"), -EINVAL);

    // The watch sees opens at all: the regular file behind its link is opened once.
    const int fd = QRVNSupport::openRegularFile(folder / "real.png");
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(opened(), 1);
    ::close(watch);
}
