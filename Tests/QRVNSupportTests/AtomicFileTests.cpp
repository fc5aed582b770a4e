#include "QRVNSupport/AtomicFile.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndKeepsItsMode) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto file = folder / "show.json";
    QRVNSupport::writeFileAtomically(file, "first");
    ::chmod(file.c_str(), 0600);
    QRVNSupport::writeFileAtomically(file, "second");
    EXPECT_EQ(contents(file), "second");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(AtomicFile, AFailedWriteLeavesNoTemporaryFileAndSaysWhy) {
    QRVNTestSupport::TemporaryFolder folder;
    try {
        QRVNSupport::writeFileAtomically(folder / "missing" / "show.json", "x");
        FAIL() << "expected an error";
    } catch (const QRVNSupport::AtomicFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Couldn't write \"show.json\": No such file or directory.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
