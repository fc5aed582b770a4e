/*
 * Tests writing a file whole or not at all, and clearing up the temporaries that an interrupted
 * writer leaves behind. A temporary's name carries its writer's pid and start time, and from these
 * the code decides whether the writer still runs. The tests make such names in this process and in
 * forked children, one ended and one still running, then check which are taken for stale and
 * removed. Children report their names through pipes, because memory isn't shared after a fork.
 */
#include "QRVNSupport/AtomicFile.hpp"

#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using QRVNTestSupport::readText;

namespace {

// A temporary file beside `destination`, made under this process's name; its file name.
std::string makeTemporary(const std::filesystem::path& destination) {
    // mkostemp fills in the random characters in place, so the pattern must be a writable string
    // and holds the real name afterwards. An empty result means the file couldn't be made.
    std::string pattern = QRVNSupport::temporaryPattern(destination);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::close(fd);
    return std::filesystem::path(pattern).filename().string();
}

// The file name with its writer's start time replaced: the same pid, another process.
std::string withOtherStart(const std::string& name) {
    // The name ends in pid, start time and random characters, joined by hyphens, so it is taken
    // apart from the right; the destination's own name may hold hyphens too. A 1 is put before the
    // start time: -41-22-Ab12Cd becomes -41-122-Ab12Cd.
    const auto random = name.rfind('-');
    const auto start = name.rfind('-', random - 1);
    return name.substr(0, start + 1) + "1" + name.substr(start + 1, random - start - 1) + name.substr(random);
}

// A set, because directories are listed in no particular order. Folders and links count, but
// nothing below the top level does.
std::set<std::string> names(const std::filesystem::path& folder) {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        result.insert(entry.path().filename().string());
    return result;
}

} // namespace

TEST(AtomicFile, ReplacesTheWholeFileAndKeepsItsMode) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto file = folder / "show.json";
    QRVNSupport::writeFileAtomically(file, "first");
    ::chmod(file.c_str(), 0600);
    // The content goes into a new file that takes the old one's place, so the mode has to be
    // carried over on purpose.
    QRVNSupport::writeFileAtomically(file, "second");
    EXPECT_EQ(readText(file), "second");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves only the permission bits, without the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // One entry in the folder means no temporary was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(AtomicFile, AFailedWriteLeavesNoTemporaryFileAndSaysWhy) {
    QRVNTestSupport::TemporaryFolder folder;
    try {
        // The parent folder doesn't exist, so no temporary can be made beside the target. The
        // message names the file alone, without its path.
        QRVNSupport::writeFileAtomically(folder / "missing" / "show.json", "x");
        FAIL() << "expected an error";
    } catch (const QRVNSupport::AtomicFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Couldn't write \"show.json\": No such file or directory.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(AtomicFile, TemporaryNamesAreRecognisedAndTellTheirWriter) {
    QRVNTestSupport::TemporaryFolder folder;
    const std::string own = makeTemporary(folder / "show.json");
    ASSERT_FALSE(own.empty());
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(own.rfind(".show.json.quorvane-temp-", 0), 0u) << own;
    EXPECT_TRUE(QRVNSupport::isTemporaryName(own));
    EXPECT_FALSE(QRVNSupport::isStaleTemporary(own)) << "this process is still writing it";
    EXPECT_TRUE(QRVNSupport::isStaleTemporary(withOtherStart(own))) << "a reused pid is not the writer";

    // Near misses of the form: no marker, no leading dot, seven digits instead of eight, a letter
    // or 0 for the pid, five random characters, or text after them. Cleanup must leave such files
    // alone, so none may count as stale either.
    const std::string notOurs[] = {
        "show.json", ".show.json.Ab12Cd", ".show.json.quorvane-temp-", "show.json.quorvane-temp-00000000-1-2-Ab12Cd",
        ".show.json.quorvane-temp-0000000-1-2-Ab12Cd", ".show.json.quorvane-temp-00000000-x-2-Ab12Cd",
        ".show.json.quorvane-temp-00000000-1-2-Ab12C", ".show.json.quorvane-temp-00000000-1-2-Ab12Cd-more",
        ".show.json.quorvane-temp-00000000-0-2-Ab12Cd"};
    for (const std::string& name : notOurs) {
        EXPECT_FALSE(QRVNSupport::isTemporaryName(name)) << name;
        EXPECT_FALSE(QRVNSupport::isStaleTemporary(name)) << name;
    }

    // A long destination name is cut; the writer part stays whole and the name stays legal.
    const std::string longName(250, 'a');
    const std::string cut = makeTemporary(folder / longName);
    ASSERT_FALSE(cut.empty()) << "the name fits in 255 bytes";
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(QRVNSupport::isTemporaryName(cut));
    QRVNSupport::writeFileAtomically(folder / longName, "long");
    EXPECT_EQ(readText(folder / longName), "long");
}

TEST(AtomicFile, StaleTemporariesAreRemovedAndALiveWritersAreKept) {
    QRVNTestSupport::TemporaryFolder folder;
    const std::filesystem::path destination = folder / "show.json";
    QRVNSupport::writeFileAtomically(destination, "show");
    std::filesystem::create_directories(folder / "Media/Video");
    std::filesystem::create_directories(folder / "outside");
    std::ofstream(folder / "outside/keep.txt") << "keep";

    // A writer that ended: a file beside show.json, a half-made folder, one deeper down, and a
    // link named like a temporary that leads out of the folder.
    QRVNTestSupport::Pipe made;
    QRVNTestSupport::ForkedChild ended([&] {
        made.send(makeTemporary(destination) + "\n");
        std::string folderPattern = QRVNSupport::temporaryPattern(folder / "Copy.quorvane");
        if (::mkdtemp(folderPattern.data()) == nullptr)
            return 1;
        std::ofstream(std::filesystem::path(folderPattern) / "show.json") << "half";
        made.send(std::filesystem::path(folderPattern).filename().string() + "\n");
        made.send(makeTemporary(folder / "Media/Video/clip.mov") + "\n");
        // Only a name is sent here and no file is made; the unfilled pattern still has six
        // characters at its end and so fits the form. The test makes a link of that name below.
        made.send(std::filesystem::path(QRVNSupport::temporaryPattern(destination)).filename().string() + "\n");
        return 0;
    });
    // The lines must be read in the order the child sends them.
    const std::string endedFile = made.receiveLine();
    const std::string endedFolder = made.receiveLine();
    const std::string endedDeep = made.receiveLine();
    const std::string endedLink = made.receiveLine();
    // The child must have ended and been waited for before the checks, or its pid would still be
    // in use.
    ASSERT_EQ(ended.wait(), 0);
    std::filesystem::create_directory_symlink(folder / "outside", folder / endedLink);

    // A writer still running.
    QRVNTestSupport::Pipe live;
    QRVNTestSupport::Pipe release;
    QRVNTestSupport::ForkedChild running([&] {
        live.send(makeTemporary(destination) + "\n");
        // The child inherited both ends. Its own copy of the write end would keep the pipe open,
        // and receiveAll() would never see the end.
        release.closeWrite();
        release.receiveAll(); // until the test lets go
        return 0;
    });
    release.closeRead();
    // Receiving the name also shows that the child has made its file before the checks begin.
    const std::string liveFile = live.receiveLine();
    ASSERT_FALSE(liveFile.empty());
    const std::string own = makeTemporary(destination);

    for (const std::string& name : {endedFile, endedFolder, endedLink})
        EXPECT_TRUE(QRVNSupport::isStaleTemporary(name)) << name;
    EXPECT_FALSE(QRVNSupport::isStaleTemporary(liveFile));

    // Only those made for "Copy.quorvane": the half copy.
    EXPECT_EQ(QRVNSupport::removeStaleTemporaries(folder.path(), QRVNSupport::TemporarySearch::folderOnly,
                                                  "Copy.quorvane"),
              1);
    EXPECT_FALSE(std::filesystem::exists(folder / endedFolder));
    EXPECT_TRUE(std::filesystem::exists(folder / endedFile));

    // The ended writer's file and its link make 2; the half copy is already gone, and the files of
    // the live child and of this process stay. Going from the narrowest search to the widest lets
    // each count stand for known entries.
    EXPECT_EQ(QRVNSupport::removeStaleTemporaries(folder.path(), QRVNSupport::TemporarySearch::folderOnly), 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "Media/Video" / endedDeep)) << "folderOnly stays in the folder";
    EXPECT_EQ(QRVNSupport::removeStaleTemporaries(folder.path(), QRVNSupport::TemporarySearch::wholeTree), 1);
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{"Media", "outside", "show.json", liveFile, own}));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Media/Video"));
    EXPECT_EQ(readText(folder / "outside/keep.txt"), "keep") << "a link is removed, never what it leads to";
    EXPECT_EQ(readText(destination), "show");
}
