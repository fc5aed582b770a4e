#include "QRVNSupport/RegularFile.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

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
        {"/dev/zero", EINVAL},      {"/dev/null", EINVAL},     {folder / "socket", ENXIO},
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
