/*
 * Exercises show packages on real folders: creating, opening, saving, Save As, importing, tidying
 * and path checks, then the session record and the preferences file. Crash cases run the work in a
 * forked child that is killed as its first temporary appears, while a second process may hold a
 * temporary of its own; the next open, save or copy must then remove the dead writer's leftovers
 * and keep the live one's. Children report their outcome to the test through pipes and exit codes.
 * Most tests work in a temporary folder of their own, but the scratch package and preferences
 * tests use the user's standard data and configuration folders.
 */
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "PackageFiles.hpp"
#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
using QRVNTestSupport::readText;
using QRVNLiveModelTests::filesBelow;
using QRVNLiveModelTests::temporariesBelow;
namespace fs = std::filesystem;

namespace {

// Puts test files in place behind the package's back, making missing parent folders. The stream is
// a temporary object, so the text is flushed and the file closed before the function returns, and
// a reader or a forked child started next sees all of it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The sentence open() fails with, or "" when it succeeds.
std::string openFailure(const ShowPackage& package) {
    // Only a ShowPackageError becomes a sentence. An exception of another type escapes and fails
    // the test, so comparing the sentence also pins the kind of error that open() throws.
    try {
        package.open();
        // An empty sentence means success, so a test that expects a failure also fails when the
        // package opens.
        return "";
    } catch (const ShowPackageError& error) {
        return error.what();
    }
}

// Tests compare what they read back with a fresh call of this function, so two calls must give
// equal shows, ids included.
Show sampleShow() {
    return show({cue(id(1), "A")});
}

// A show whose show.json takes a while to write.
Show bigShow(std::size_t bytes) {
    // The bytes go into the notes of one cue, so the encoded show is at least that long: 32 << 20
    // gives over 33 million bytes to be killed in the middle of, and 64 << 10 gives 65,536, past a
    // file limit of 16,384.
    Cue long_ = cue(id(1), "A");
    long_.notes = std::string(bytes, 'n');
    return show({long_});
}

// The sentence a ShowPackageError is thrown with, or "" when none is.
template <typename Work>
std::string packageFailure(Work work) {
    // Works as openFailure() does for any piece of work: only a ShowPackageError is turned into
    // text, and other exceptions pass through to the test or to the child running it.
    try {
        work();
        return "";
    } catch (const ShowPackageError& error) {
        return error.what();
    }
}

// A Save As of `package` to `to` with `show`, as the application makes one: where the copy went.
ShowPackage savedAs(const ShowPackage& package, const fs::path& to, const Show& show) {
    // The show is captured by value and handed out unchanged at each ask, and the copy is told it
    // was not superseded, so this covers the plain Save As. Only the package is returned; a test
    // that needs the list of files not copied must call saveAs() itself.
    const auto newest = [show] { return show; };
    const auto superseded = [] { return false; };
    return package.saveAs(to, newest, superseded).package;
}

// Runs `work` in a child process and kills it with SIGKILL as soon as it makes a file or folder
// in `folder`, until a kill leaves it behind (a kill can come after the rename). Its name, or ""
// when no attempt left one.
template <typename Work>
std::string killWhileWriting(const fs::path& folder, Work work) {
    // A kill that lands after the rename leaves nothing to examine, so the whole run is repeated
    // up to 20 times. The folder must exist beforehand, since a watch can't be placed on a missing
    // one and the result would then be "".
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The watch is in place before the fork, so the child's first file can't be made unseen.
        // IN_CREATE reports both files and folders, which serves saves, imports and whole copies
        // alike.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
            return "";
        // The child repeats the work without end, so it can't finish by itself before the kill.
        // Runs completed before the watched event is handled may already have landed, which is why
        // callers accept the old content or the new.
        QRVNTestSupport::ForkedChild child([&] {
            for (;;)
                work();
            return 0;
        });
        std::string made;
        // The buffer is read as inotify_event records, so it needs their alignment. At 4096 bytes
        // it has room for at least one event with the longest name, 16 bytes of header and 256 of
        // name; a smaller buffer could make read() fail.
        alignas(inotify_event) char buffer[4096];
        pollfd ready{watch, POLLIN, 0};
        // The time-out only guards against a child that never writes.
        while (made.empty() && ::poll(&ready, 1, 60'000) == 1) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            // Events vary in length: a fixed header, then a name padded with zero bytes up to
            // event->len. Each step therefore moves by header plus len. A failed read gives n = -1
            // and the loop doesn't run.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                // The first name is the one that matters: it is what the child was making when the
                // kill was decided. Later events in the same read are stepped over.
                if (made.empty())
                    made = name;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // Sent right after the event, while a large write or copy is most likely still under way.
        // SIGKILL can't be handled, so no destructor or clean-up in the child gets to remove the
        // temporary.
        child.kill(SIGKILL);
        const int status = child.wait();
        ::close(watch);
        // Any other ending means the work failed or the child stopped by itself, so another
        // attempt would tell nothing. The caller sees "" and its assertion on the name fails.
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return "";
        std::error_code error;
        // symlink_status looks at the entry itself, so a link would count even with its target
        // gone. When the temporary was renamed or removed before the kill it isn't there, and the
        // next attempt starts.
        if (!made.empty() && fs::exists(fs::symlink_status(folder / made, error)))
            return made;
    }
    return "";
}

// Another process that stays in the middle of writing: it makes a temporary beside
// `destination` (a folder when asked) and waits until the test ends.
class LiveWriter {
public:
    // A file stands for a save of show.json in progress, a folder for a whole copy being built
    // beside its destination. The two are swept from different places, so both kinds are tested.
    enum class Kind { file, folder };
    LiveWriter(const fs::path& destination, Kind kind)
        : child_([&] {
              // The pattern is made inside the child because a temporary is judged stale by its
              // name alone, which tells its writer. Made before the fork, it would name the test
              // process rather than the one that waits here.
              std::string pattern = QRVNSupport::temporaryPattern(destination);
              if (kind == Kind::folder) {
                  if (::mkdtemp(pattern.data()) == nullptr)
                      return 1;
              } else {
                  // mkostemp, like mkdtemp above, replaces the end of the pattern in place, so the
                  // string holds the real name afterwards. The descriptor can be closed at once:
                  // what marks the file as live is its running writer, not an open handle.
                  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
                  if (fd < 0)
                      return 1;
                  ::close(fd);
              }
              // Sent only after the temporary exists, and the constructor waits for this line, so
              // a finished LiveWriter has its file or folder on disk. The newline ends the line
              // the parent receives.
              made_.send(fs::path(pattern).filename().string() + "\n");
              // The fork gave the child its own copy of the write end. Unless it is closed here,
              // the read below could not reach end of file even after the parent's end is gone.
              release_.closeWrite();
              release_.receiveAll();
              return 0;
          }) {
        release_.closeRead();
        name_ = made_.receiveLine();
    }
    const std::string& name() const { return name_; }

private:
    // Both pipes are declared before child_ because members are initialised in declaration order
    // and the fork must inherit them ready made. Moving child_ above them would run the child on
    // pipes that don't exist yet.
    QRVNTestSupport::Pipe made_;
    QRVNTestSupport::Pipe release_;
    QRVNTestSupport::ForkedChild child_;
    std::string name_;
};

} // namespace

// The basic round trip: create() makes an empty Media folder and writes show.json exactly as
// ShowJSON encodes it, and open() gives back an equal show.
TEST(ShowPackage, SavesAndOpens) {
    QRVNTestSupport::TemporaryFolder temp;
    const Show show = sampleShow();
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    EXPECT_TRUE(fs::is_directory(temp / "Gala.quorvane/Media"));
    EXPECT_EQ(readText(temp / "Gala.quorvane/show.json"), ShowJSON::encode(show));
    EXPECT_EQ(package.open(), show);
}

// One folder is taken through a series of states with the same package object. Each step changes
// show.json on disk and opens again, so the order of the steps matters: the document edited early
// on is reused by the later ones.
TEST(ShowPackage, OpenFailuresWithTheirSentences) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path folder = temp / "Show.quorvane";
    fs::create_directories(folder / "Media");
    const ShowPackage package(folder);
    EXPECT_EQ(openFailure(package), "That isn't a Quorvane show.") << "a Media folder alone is no show";

    JSON document = ShowJSON::toJSON(sampleShow());
    // Everything else in the document stays valid, so the refusal comes from the version number
    // alone, and the error must carry that number, as the comparison with newerFormat(2) checks.
    document["formatVersion"] = 2;
    writeText(folder / "show.json", ShowJSON::dump(document));
    EXPECT_EQ(openFailure(package), "This show was saved by a newer Quorvane (format 2). Update Quorvane to open it.");
    try {
        package.open();
    } catch (const ShowPackageError& error) {
        EXPECT_EQ(error, ShowPackageError::newerFormat(2));
    }

    document.erase("formatVersion");
    writeText(folder / "show.json", ShowJSON::dump(document));
    // rfind with position 0 finds the text only at the very start, so this is a starts-with test.
    // What follows the prefix is the reader's own detail and is left open.
    EXPECT_EQ(openFailure(package).rfind("The show couldn't be read: ", 0), 0u)
        << "without a version the check passes and the full reading fails";

    writeText(folder / "show.json", "{ not json");
    EXPECT_EQ(openFailure(package).rfind("The show couldn't be read: ", 0), 0u);

    // The version is put back so that the reading gets past the format check, then one required
    // key is taken out of the first cue. The sentence has to name that key, so a damaged show can
    // be traced to its cause.
    document["formatVersion"] = 1;
    document["sections"][0]["cues"][0].erase("notes");
    writeText(folder / "show.json", ShowJSON::dump(document));
    const std::string sentence = openFailure(package);
    EXPECT_EQ(sentence.rfind("The show couldn't be read: ", 0), 0u);
    EXPECT_NE(sentence.find("notes"), std::string::npos) << sentence;

    fs::remove(folder / "show.json");
    // A folder under the file's name gives the system's own reason, unlike the FIFO and device
    // cases of the next test, which have a sentence about ordinary files.
    fs::create_directory(folder / "show.json");
    EXPECT_EQ(openFailure(package), "The show couldn't be read: Is a directory.");

    EXPECT_EQ(ShowPackageError::unsupportedFile("notes.txt").what(),
              std::string("notes.txt isn't a file Quorvane can play."));
}

// What a show.json may be besides a file: each is refused at once with a sentence, so a FIFO never
// holds the opening thread and a device or runaway file never fills memory.
TEST(ShowPackage, ShowJSONThatIsNoOrdinaryFileOrIsHugeIsRefusedAtOnce) {
    QRVNTestSupport::TemporaryFolder temp;
    // The first byte is '{' and the rest reads as zeros, so a file that passes the size check is
    // still not valid JSON. The stream is closed at the end of its statement, before the file is
    // stretched.
    const auto sparseFile = [](const fs::path& path, std::uint64_t bytes) {
        std::ofstream(path, std::ios::binary).put('{');
        fs::resize_file(path, bytes); // sparse: costs no disk
    };
    // Each case puts something at the path of show.json and gives the sentence open() must fail
    // with. The folder is named after the case, so none finds another's leftovers.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "The show couldn't be read: show.json isn't an ordinary file."},
        {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
         "The show couldn't be read: show.json isn't an ordinary file."},
        {"a link to /dev/null", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
         "The show couldn't be read: show.json isn't an ordinary file."},
        {"a file past 256 MiB", [&](const fs::path& at) { sparseFile(at, ShowPackage::documentSizeLimit + 1); },
         "The show couldn't be read: show.json is larger than 256 MiB."},
        {"a link to a file past 256 MiB",
         [&](const fs::path& at) {
             // A relative link is resolved from the folder that holds it. The link is in "a link
             // to a file past 256 MiB.quorvane", so ../huge.json is beside that folder, which is
             // at's parent's parent. The size must be that of the target, twice the limit, not of
             // the short link.
             sparseFile(at.parent_path().parent_path() / "huge.json", ShowPackage::documentSizeLimit * 2);
             fs::create_symlink("../huge.json", at);
         },
         "The show couldn't be read: show.json is larger than 256 MiB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp / (c.name + ".quorvane");
        fs::create_directories(folder / "Media");
        c.make(folder / "show.json");
        EXPECT_EQ(openFailure(ShowPackage(folder)), c.sentence);
    }

    // Exactly at the limit is still read (and judged as JSON).
    const fs::path atLimit = temp / "AtLimit.quorvane";
    // The boundary from its other side: documentSizeLimit + 1 bytes were refused for size above,
    // and exactly documentSizeLimit bytes must be read. The failure then comes from the content,
    // so the sentence has the usual prefix and no mention of 256 MiB.
    fs::create_directories(atLimit / "Media");
    sparseFile(atLimit / "show.json", ShowPackage::documentSizeLimit);
    const std::string sentence = openFailure(ShowPackage(atLimit));
    EXPECT_EQ(sentence.rfind("The show couldn't be read: ", 0), 0u);
    EXPECT_EQ(sentence.find("256 MiB"), std::string::npos) << sentence;
}

TEST(ShowPackage, FailedSaveKeepsTheOldDocument) {
    QRVNTestSupport::TemporaryFolder temp;
    const Show show = sampleShow();
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    const std::string before = readText(temp / "Gala.quorvane/show.json");

    Show broken = show;
    // JSON has no way to write infinity, so encoding throws. That must happen before show.json is
    // touched, which the comparison of the file's text before and after shows.
    broken.slideDissolve = std::numeric_limits<double>::infinity();
    EXPECT_THROW(package.save(broken), ShowJSONError);
    EXPECT_EQ(readText(temp / "Gala.quorvane/show.json"), before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp / "Gala.quorvane"))
        ++entries;
    // The two entries are show.json and Media. A temporary left by the failed save would make a
    // third.
    EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

TEST(ShowPackage, SavingIntoAVanishedFolderIsRefused) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    // The package object outlives its folder, as when a stick is pulled or the show is moved. A
    // save that made the folder again would leave a show without its media at the old path.
    fs::remove_all(temp / "Gala.quorvane");
    try {
        package.save(sampleShow());
        FAIL() << "saved into a folder that no longer exists";
    } catch (const ShowPackageError& error) {
        EXPECT_EQ(error.kind(), ShowPackageError::Case::packageFolderMissing);
    }
    EXPECT_FALSE(fs::exists(temp / "Gala.quorvane")) << "no empty package appears at the old path";
}

// Another program (a second Quorvane on the same folder) saves show.json its own way.
TEST(ShowPackage, ASaveNeverOverwritesAShowSavedElsewhereSinceItWasReadUnlessAskedTo) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path url = temp / "Gala.quorvane";
    // The object create() returns is dropped and a new one made for the same place, so what
    // `package` knows of show.json comes from its own open() and not from having written the file.
    ShowPackage::create(url, sampleShow());
    const ShowPackage package(url);
    Show mine = package.open();
    mine.title = "Mine";
    package.save(mine);
    mine.title = "Mine again";
    package.save(mine); // its own saves are no change made elsewhere

    Show theirs = sampleShow();
    theirs.title = "Theirs, saved elsewhere";
    // Written past the package object, so the file on disk is no longer the one it last read or
    // saved. From here a plain save has to be refused.
    QRVNSupport::writeFileAtomically(url / "show.json", ShowJSON::encode(theirs));
    try {
        package.save(mine);
        FAIL() << "saved over a show saved elsewhere";
    } catch (const ShowPackageError& error) {
        EXPECT_EQ(error.kind(), ShowPackageError::Case::changedElsewhere);
        EXPECT_EQ(std::string(error.what()), "The show was saved by another program or computer since Quorvane "
                                             "read it, so Quorvane didn't save over it.");
    }
    // Read through a fresh ShowPackage on purpose. Opening with `package` would make their version
    // the known one, and the steps below would no longer test saving over a foreign change.
    EXPECT_EQ(ShowPackage(url).read().title, theirs.title);

    package.save(mine, ShowPackage::Over::always);
    EXPECT_EQ(ShowPackage(url).read().title, "Mine again");
    mine.title = "Mine, later";
    EXPECT_NO_THROW(package.save(mine)) << "saving over it makes that file the one known";

    // Read again, theirs is what is known: the next save lands.
    QRVNSupport::writeFileAtomically(url / "show.json", ShowJSON::encode(theirs));
    // Opening is the other way to accept a foreign change: after it their file is the known one,
    // and a save without Over::always lands again.
    EXPECT_EQ(package.open().title, theirs.title);
    EXPECT_NO_THROW(package.save(mine));
}

TEST(ShowPackage, SaveACopy) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(temp / "Gala.quorvane/Media/Video/clip.mov", "movie");
    Show renamed = sampleShow();
    renamed.title = "Renamed";

    // The copy takes the show handed in, not the source's show.json: the title is "Renamed" in the
    // copy while the source still opens as the sample show. The media come from the source's
    // folder.
    const ShowPackage copy = savedAs(package, temp / "Copy.quorvane", renamed);
    EXPECT_EQ(copy.url, temp / "Copy.quorvane");
    EXPECT_EQ(copy.open(), renamed);
    EXPECT_EQ(readText(temp / "Copy.quorvane/Media/Video/clip.mov"), "movie");
    EXPECT_EQ(package.open(), sampleShow()) << "the source is left unchanged";

    // Onto an existing destination: replaced as a whole.
    writeText(temp / "Copy.quorvane/Media/stale.png", "old");
    // The second copy meets an existing package with a file the source doesn't have. Its absence
    // afterwards shows that the folder was exchanged and not merged.
    savedAs(package, temp / "Copy.quorvane", renamed);
    EXPECT_FALSE(fs::exists(temp / "Copy.quorvane/Media/stale.png"));

    // Onto itself, also through another spelling of its path: a plain save.
    const ShowPackage same = savedAs(package, temp / "." / "Gala.quorvane", renamed);
    // The added "." makes the path differ as text while it names the same folder. Compared only as
    // text, the source would be treated as another show to replace; here the media must survive
    // and the show be saved in place.
    EXPECT_EQ(same, package);
    EXPECT_EQ(package.open(), renamed);
    EXPECT_TRUE(fs::exists(temp / "Gala.quorvane/Media/Video/clip.mov"));

    // Into itself, or over a folder that holds it: refused, nothing touched.
    for (const fs::path& destination : {temp / "Gala.quorvane/Media/Inner.quorvane", temp.path()}) {
        // The first destination would have the copy include itself. The second is the parent
        // folder, and replacing it would delete the source along with the other shows there.
        try {
            savedAs(package, destination, renamed);
            FAIL() << destination;
        } catch (const ShowPackageError& error) {
            EXPECT_EQ(error, ShowPackageError::copyOverlapsPackage());
        }
    }
    EXPECT_FALSE(fs::exists(temp / "Gala.quorvane/Media/Inner.quorvane"));
    EXPECT_EQ(package.open(), renamed);
}

// A Save As over another show that fails part of the way, whatever the reason, leaves that show
// as it was and no part of the copy.
TEST(ShowPackage, CopyFailingHalfWayLeavesTheOldDestination) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    // The clip has 65,536 bytes, four times the 16,384 the first case allows, so the copy breaks
    // off inside this file. The small show.json stays within the limit.
    writeText(package.mediaFolder() / "Video/clip.mov", std::string(64 << 10, 'v'));
    ShowPackage::create(temp / "Old.quorvane", show({cue(id(2), "Old")}));
    writeText(temp / "Old.quorvane/Media/Video/old.mov", "old");
    const auto before = filesBelow(temp / "Old.quorvane");
    Show broken = sampleShow();
    broken.slideDissolve = std::numeric_limits<double>::quiet_NaN();

    // Each case says how the copy is made to fail and how often the newest show is asked for. The
    // lists are as long as the number of asks expected, which the child checks before it exits.
    struct Case {
        const char* name;
        rlim_t fileLimit;        // the largest file the copy may write
        std::vector<Show> asked; // what each ask for the newest show gives, the last one from then on
        std::string failure;
    };
    const std::string unwritable = "the show can't be written";
    const std::vector<Case> cases{
        {"a media file the disk refuses",
         16 << 10,
         {sampleShow()},
         "The show couldn't be copied: File too large (Media/Video/clip.mov)."},
        {"a show that can't be written", RLIM_INFINITY, {broken}, unwritable},
        {"the show changed into one that can't be written while the media were copied",
         RLIM_INFINITY,
         {sampleShow(), broken},
         unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRVNTestSupport::Pipe said;
        QRVNTestSupport::ForkedChild child([&] {
            // The limit holds for a whole process and for all it writes, so it is set in a child.
            // In the test process it would also hit later tests and the log.
            const rlimit limit{c.fileLimit, c.fileLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 1;
            // Counts the asks and picks the answer, holding on to the last. With {sample, broken}
            // the first ask gives the sample and the second the broken show, as would a third.
            // This imitates an edit made while the media are being copied.
            std::size_t asks = 0;
            try {
                package.saveAs(
                    temp / "Old.quorvane", [&] { return c.asked[std::min(asks++, c.asked.size() - 1)]; },
                    [] { return false; });
                said.send("saved\n");
            } catch (const ShowPackageError& error) {
                said.send(std::string(error.what()) + "\n");
            } catch (const ShowJSONError&) {
                said.send(unwritable + "\n");
            }
            // The exit code carries what the pipe doesn't: 0 when the show was asked for as often
            // as listed, 2 when not. A show that can't be written is asked for once and stops the
            // copy; in the last case the failure comes at the second ask.
            return asks == c.asked.size() ? 0 : 2;
        });
        // The parent gives up its own write end, so that its read ends instead of waiting for ever
        // if the child dies without saying anything.
        said.closeWrite();
        EXPECT_EQ(said.receiveLine(), c.failure);
        const int status = child.wait();
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends a process by default. The "File too
        // large" error reaches the code only where that signal is ignored or handled, so an exit
        // by signal is told apart from a wrong sentence.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the newest show wasn't asked for as often as the case says";
        EXPECT_EQ(filesBelow(temp / "Old.quorvane"), before);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no set order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Gala.quorvane", "Old.quorvane"}))
            << "no half copy is left";
    }
}

TEST(ShowPackage, KilledSavesLeaveNoLitterAfterTheNextOpenOrSave) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const Show big = bigShow(32 << 20);
    // Makes its temporary beside show.json, where the package's own saves make theirs. It stays
    // through all the sweeps below, so each can be checked for sparing a writer that still runs.
    const LiveWriter live(package.url / "show.json", LiveWriter::Kind::file);
    ASSERT_TRUE(QRVNSupport::isTemporaryName(live.name())) << live.name();

    const std::string litter = killWhileWriting(package.url, [&] { package.save(big); });
    ASSERT_FALSE(litter.empty()) << "no save was killed mid-write";
    EXPECT_TRUE(QRVNSupport::isStaleTemporary(litter)) << litter << " names its ended writer";
    EXPECT_TRUE(fs::exists(package.url / live.name())) << "a running writer's file survives other saves";
    const Show opened = package.open();
    // The child saves in a loop, so an earlier round may have finished before the kill. The show
    // is then the big one, otherwise still the sample; a mixture or an unreadable file is what
    // must not happen.
    EXPECT_TRUE(opened == sampleShow() || opened == big) << "show.json is always whole";
    EXPECT_FALSE(fs::exists(package.url / litter)) << "opening removes what a killed save left";
    EXPECT_TRUE(fs::exists(package.url / live.name()));

    // The live writer's temporary is still in the source at this point, so the empty list shows
    // that temporaries are left out of a copy by their name, whether or not their writer runs.
    const ShowPackage copy = savedAs(package, temp / "Copy.quorvane", sampleShow());
    EXPECT_EQ(temporariesBelow(copy.url), std::vector<std::string>{}) << "no temporary is copied, not even a live one";

    // Litter is made a second time because the open above has removed the first. This time a save
    // has to do the sweeping.
    const std::string again = killWhileWriting(package.url, [&] { package.save(big); });
    ASSERT_FALSE(again.empty());
    package.save(sampleShow());
    EXPECT_FALSE(fs::exists(package.url / again)) << "saving removes it too";
    EXPECT_TRUE(fs::exists(package.url / live.name()));
    EXPECT_EQ(package.open(), sampleShow());
}

TEST(ShowPackage, KilledCopiesLeaveNoHalfCopyAfterTheNextOpenOrCopy) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    // Four clips of 16 MiB make 64 MiB to copy, which gives the kill time to land between the
    // making of the temporary folder and its rename.
    for (int n = 1; n <= 4; ++n)
        writeText(package.mediaFolder() / "Video" / ("clip" + std::to_string(n) + ".mov"), std::string(16 << 20, 'v'));
    const Show old = show({cue(id(2), "Old")});
    const ShowPackage destination = ShowPackage::create(temp / "Old.quorvane", old);
    const LiveWriter live(destination.url, LiveWriter::Kind::folder);

    // A Save As builds its copy beside the destination, not inside it, so the watch is on the
    // parent folder. The first entry made there is the temporary folder itself.
    const std::string halfCopy =
        killWhileWriting(temp.path(), [&] { savedAs(package, destination.url, sampleShow()); });
    ASSERT_FALSE(halfCopy.empty()) << "no copy was killed half-way";
    EXPECT_TRUE(QRVNSupport::isStaleTemporary(halfCopy)) << halfCopy << " names its ended writer";
    EXPECT_TRUE(fs::is_directory(temp / halfCopy));
    const Show opened = destination.open();
    // As with saves, the loop may have completed a copy before the kill, so either show is right
    // as long as it is whole.
    EXPECT_TRUE(opened == old || opened == sampleShow()) << "the destination is the old show or the new one";
    EXPECT_FALSE(fs::exists(temp / halfCopy)) << "opening the destination removes the half copy beside it";
    EXPECT_TRUE(fs::exists(temp / live.name())) << "a running copier's folder survives";

    const std::string again =
        killWhileWriting(temp.path(), [&] { savedAs(package, destination.url, sampleShow()); });
    ASSERT_FALSE(again.empty());
    savedAs(package, destination.url, sampleShow());
    EXPECT_FALSE(fs::exists(temp / again)) << "a new copy removes it first";
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        names.insert(entry.path().filename().string());
    // The full list of what may remain: the two packages and the running writer's folder. Any half
    // copy from either kill would show up as a further name.
    EXPECT_EQ(names, (std::set<std::string>{"Gala.quorvane", "Old.quorvane", live.name()}));
    EXPECT_EQ(destination.open(), sampleShow());
    // The last clip is checked at its full 16,777,216 bytes, since a copy that landed too early
    // would be short here.
    EXPECT_EQ(readText(destination.mediaFolder() / "Video/clip4.mov").size(), std::size_t{16} << 20);
}

// A Save As killed half-way leaves its half copy beside the destination, named for that
// destination: it goes at the next start, whatever the name and wherever the folder.
TEST(ShowPackage, AKilledSaveAsLeavesNothingAfterTheNextStartWhateverItsName) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Shows/Gala.quorvane", sampleShow());
    for (int n = 1; n <= 4; ++n)
        writeText(package.mediaFolder() / "Video" / ("clip" + std::to_string(n) + ".mov"), std::string(16 << 20, 'v'));
    const fs::path shows = temp / "Shows";
    // Named for a destination that none of the copies below use, so sparing it can't depend on
    // which show is opened or copied.
    const LiveWriter live(shows / "Running.quorvane", LiveWriter::Kind::folder);

    // Beside the show under a new name, one so long that the temporary's name is cut.
    for (const std::string& name : {std::string("Gala renamed.quorvane"), std::string(220, 'N') + ".quorvane"}) {
        SCOPED_TRACE(name.substr(0, 20));
        const std::string halfCopy =
            killWhileWriting(shows, [&] { savedAs(package, shows / name, sampleShow()); });
        ASSERT_FALSE(halfCopy.empty()) << "no copy was killed half-way";
        ASSERT_TRUE(fs::is_directory(shows / halfCopy));
        EXPECT_EQ(package.open(), sampleShow());
        EXPECT_FALSE(fs::exists(shows / halfCopy)) << "reopening the show removes the half copy beside it";
        EXPECT_TRUE(fs::exists(shows / live.name())) << "a running copier's folder survives";
    }

    // In another folder: the session's record of the copy finds it.
    const fs::path elsewhere = temp / "Elsewhere";
    fs::create_directories(elsewhere);
    QRVNSupport::InMemoryPreferencesStore defaults;
    ShowSession session(defaults);
    // The folder is recorded before the copy starts, since a process killed during the copy has no
    // later chance to do so. The record is what leads the next start to a folder that opening the
    // show doesn't look at.
    session.copyStarted(elsewhere);
    const std::string halfCopy =
        killWhileWriting(elsewhere, [&] { savedAs(package, elsewhere / "Tour.quorvane", sampleShow()); });
    ASSERT_FALSE(halfCopy.empty());
    package.open();
    EXPECT_TRUE(fs::exists(elsewhere / halfCopy)) << "opening the show does not reach another folder";
    // The count is of leftovers removed: one now, and none at the second call, when the record is
    // gone and there is no folder left to look in.
    EXPECT_EQ(session.sweepInterruptedCopy(), 1);
    EXPECT_FALSE(fs::exists(elsewhere / halfCopy));
    EXPECT_FALSE(defaults.value(ShowSession::copyKey)) << "the record goes with the sweep";
    EXPECT_EQ(session.sweepInterruptedCopy(), 0);

    session.copyStarted(elsewhere);
    session.copyEnded();
    EXPECT_FALSE(defaults.value(ShowSession::copyKey)) << "a copy that ended leaves no record";
}

TEST(ShowPackage, AKilledImportLeavesNoHalfFileUnderItsName) {
    // A half copy under the real name would be adopted by the next tidy and the original deleted.
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const std::size_t size = std::size_t{32} << 20;
    writeText(temp / "in/clip.mov", std::string(size, 'v'));
    // The import would make this folder itself, but the watch needs it to exist before the child
    // starts.
    fs::create_directories(package.mediaFolder() / "Video");

    const std::string litter =
        killWhileWriting(package.mediaFolder() / "Video", [&] { package.importFile(temp / "in/clip.mov", "Video"); });
    ASSERT_FALSE(litter.empty()) << "no import was killed mid-copy";
    EXPECT_TRUE(QRVNSupport::isStaleTemporary(litter)) << litter;
    for (const auto& entry : fs::directory_iterator(package.mediaFolder() / "Video")) {
        // Names that begin with a dot are the temporaries. The others are imports that finished in
        // earlier rounds of the child's loop, possibly several under numbered names, and each must
        // have all 32 MiB.
        if (entry.path().filename().string()[0] != '.') {
            EXPECT_EQ(fs::file_size(entry.path()), size) << entry.path().filename() << " is whole";
        }
    }
    package.open();
    EXPECT_FALSE(fs::exists(package.mediaFolder() / "Video" / litter)) << "opening removes the half copy";
}

TEST(ShowPackage, AFileSizeLimitFailsWithFileTooLargeAndKeepsTheOldShow) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(package.mediaFolder() / "Video/clip.mov", std::string(64 << 10, 'v'));
    const std::string before = readText(package.url / "show.json");

    QRVNTestSupport::Pipe said;
    QRVNTestSupport::ForkedChild child([&] {
        // 16,384 bytes: less than the 65,536 of the big show and of the clip, more than the sample
        // show needs. Each of the two attempts below therefore meets the limit at the file it is
        // meant to.
        const rlimit limit{16 << 10, 16 << 10};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 1;
        try {
            package.save(bigShow(64 << 10));
            // Ends the child with its own code if the save lands, so a missing limit is told apart
            // from a wrong sentence.
            return 2;
        } catch (const QRVNSupport::AtomicFileError& error) {
            said.send(std::string(error.what()) + "\n");
        }
        // The failed save must leave the package usable, as the same object is copied next. The
        // errors differ in type: a save gives the AtomicFileError of the writing, a copy wraps the
        // reason in a ShowPackageError that names the media file.
        said.send(packageFailure([&] { savedAs(package, temp / "Copy.quorvane", sampleShow()); }) + "\n");
        return 0;
    });
    said.closeWrite();
    // The lines come in the order the child sent them, the save's first. Swapping these two reads
    // would compare each sentence with the other's.
    const std::string saving = said.receiveLine();
    const std::string copying = said.receiveLine();
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(saving, "Couldn't write \"show.json\": File too large.");
    EXPECT_EQ(copying, "The show couldn't be copied: File too large (Media/Video/clip.mov).");
    EXPECT_EQ(readText(package.url / "show.json"), before);
    EXPECT_EQ(temporariesBelow(temp.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(temp / "Copy.quorvane"));
}

TEST(ShowPackage, AFailedCopySaysWhyInASentenceOfOurs) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(temp / "a file", "not a folder");
    // Two ways for the destination's parent to be unusable: it doesn't exist, or it is a file.
    // Neither may be created or replaced, and the system's reason must come through as the end of
    // our sentence.
    const std::pair<fs::path, std::string> cases[] = {
        {temp / "nowhere/Copy.quorvane", "No such file or directory."},
        {temp / "a file/Copy.quorvane", "Not a directory."},
    };
    for (const auto& [place, reason] : cases) {
        const fs::path to = place;
        SCOPED_TRACE(to);
        EXPECT_EQ(packageFailure([&] { savedAs(package, to, sampleShow()); }),
                  "The show couldn't be copied: " + reason);
        try {
            savedAs(package, to, sampleShow());
        } catch (const ShowPackageError& error) {
            EXPECT_EQ(error.kind(), ShowPackageError::Case::copyFailed);
            // text() holds the reason alone, while what() puts "The show couldn't be copied: " in
            // front of it.
            EXPECT_EQ(error.text(), reason);
        }
    }
    EXPECT_EQ(temporariesBelow(temp.path()), std::vector<std::string>{});

    // A named pipe is no show's media: it is left out and the copy lands.
    ASSERT_EQ(::mkfifo((package.mediaFolder() / "pipe").c_str(), 0600), 0);
    // Opening a FIFO to read would wait for a writer that doesn't come, so the copy has to skip it
    // by its type before opening it.
    const ShowPackage copy = savedAs(package, temp / "Copy.quorvane", sampleShow());
    EXPECT_EQ(copy.open(), sampleShow());
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy.mediaFolder() / "pipe")));
}

TEST(ShowPackage, ALinkedMediaFolderIsNeverWrittenOrDeletedThrough) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path outside = temp / "Elsewhere";
    // The folder outside has files under the very paths that the show uses and that the calls
    // below write or delete. An operation that followed the link would find its target and change
    // or remove it.
    for (const char* file : {"clip.mov", "loose.png", "Video/clip.mov", "Images/a.png", "Slides/X/1.png", "made/2.png"})
        writeText(outside / file, std::string("canary ") + file);
    writeText(temp / "in/new.png", "new");
    MediaItem deck = item(id(61), MediaKind::deck, "talk.pdf");
    deck.deck = DeckInfo({"Slides/X/1.png"}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt);
    const Show show = ShowFixtures::show({section(id(100), {cue(id(1), "A")})},
                                         {item(id(60), MediaKind::video, "clip.mov"), deck,
                                          item(id(62), MediaKind::video, "Video/clip.mov")});
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    // The path resolves although no such file exists yet, as Media is still a real folder. The
    // same call must fail after the swap, which rules out an answer remembered from here.
    EXPECT_TRUE(package.resolvedMediaPath("clip.mov"));
    // Replaced after the package was made: checked at every operation, not once.
    fs::remove(package.mediaFolder());
    // The Media folder is empty, so a plain remove is enough to make way for the link.
    fs::create_directory_symlink(outside, package.mediaFolder());
    const auto canaries = filesBelow(outside);

    const std::string refusal =
        "The show's Media folder is a link to somewhere else, so Quorvane won't write or delete there.";
    EXPECT_FALSE(package.resolvedMediaPath("clip.mov"));
    EXPECT_EQ(package.missingMedia(show).size(), 3u) << "reads through the link count as missing";
    // Four files are named: clip.mov, talk.pdf, the deck's page and Video/clip.mov. The bytes are
    // 0 because no size is taken through the link, though files of three of these names exist
    // behind it.
    EXPECT_EQ(package.usedFiles(show), (ShowPackage::UsedFiles{4, 0}));
    EXPECT_EQ(packageFailure([&] { package.tidy(show); }), refusal);
    EXPECT_EQ(packageFailure([&] { package.writeMedia("x", "Slides/X/1.png"); }), refusal);
    EXPECT_EQ(packageFailure([&] { package.writeMedia("x", "new.png"); }), refusal);
    EXPECT_EQ(packageFailure([&] { package.importFile(temp / "in/new.png"); }), refusal);
    EXPECT_EQ(packageFailure([&] { package.importFile(temp / "in/new.png", "Images"); }), refusal);
    try {
        package.tidy(show);
    } catch (const ShowPackageError& error) {
        EXPECT_EQ(error, ShowPackageError::mediaFolderLinked());
    }
    package.removeOldFiles({"clip.mov", "loose.png", "Video/clip.mov", "Slides/X/1.png", "made/2.png"});

    // The document itself is still saved, opened and copied (the link as a link).
    package.save(show);
    EXPECT_EQ(package.open(), show);
    const ShowPackage copy = savedAs(package, temp / "Copy.quorvane", show);
    EXPECT_TRUE(fs::is_symlink(copy.mediaFolder()));
    EXPECT_EQ(packageFailure([&] { copy.writeMedia("x", "new.png"); }), refusal);
    // The calls above cover tidying, writing, importing, removing and copying. removeOldFiles()
    // raises nothing and passes the paths over, so this comparison of names and contents is what
    // proves it left them alone.
    EXPECT_EQ(filesBelow(outside), canaries) << "nothing outside the package changed";

    // A package reached through a linked folder is fine: only Media itself must be real.
    fs::create_directory_symlink(temp.path(), temp / "Linked");
    const ShowPackage throughLink = ShowPackage::create(temp / "Linked/Other.quorvane", show);
    throughLink.writeMedia("x", "Images/a.png");
    // The file is read by its real path and the resolved path is expected in the spelling the
    // package was opened with. Links above the package are followed for the check but not replaced
    // in the result.
    EXPECT_EQ(readText(temp / "Other.quorvane/Media/Images/a.png"), "x");
    EXPECT_EQ(throughLink.resolvedMediaPath("Images/a.png"), temp / "Linked/Other.quorvane/Media/Images/a.png");
}

TEST(ShowPackage, ScratchPackagesAndTheirTest) {
    const Show show = sampleShow();
    const ShowPackage first = ShowPackage::scratch(show);
    // The folder is named by the show's id, not its title, so the same unsaved show comes back to
    // the same place after a rename. Making it again below gives an equal package holding the
    // newer show.
    EXPECT_EQ(first.url, QRVNSupport::StandardFolders::dataHome() / "Quorvane/Unsaved"
                             / (show.id.string() + ".quorvane"));
    EXPECT_TRUE(first.isScratch());
    Show changed = show;
    changed.title = "Changed";
    const ShowPackage second = ShowPackage::scratch(changed);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.open().title, "Changed");

    QRVNTestSupport::TemporaryFolder temp;
    // A path that merely contains the folder's name is not an unsaved show.
    const ShowPackage lookalike = ShowPackage::create(temp / "Quorvane/Unsaved/Gala.quorvane", show);
    EXPECT_FALSE(lookalike.isScratch());
    // Being somewhere below the folder for unsaved shows isn't enough: a package counts as scratch
    // only when it is directly in it.
    const ShowPackage nested = ShowPackage::create(ShowPackage::unsavedShowsFolder() / "Sub/Gala.quorvane", show);
    EXPECT_FALSE(nested.isScratch());
    // Reached through a link, it still is one.
    fs::create_directory_symlink(ShowPackage::unsavedShowsFolder(), temp / "link");
    EXPECT_TRUE(ShowPackage(temp / "link" / (show.id.string() + ".quorvane")).isScratch());
}

// A FIFO picked for import would hold the import worker in its open for ever, and /dev/zero never
// ends: both are refused at once.
TEST(ShowPackage, ImportingAFIFOOrADeviceFailsAtOnceAndLeavesNothing) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    fs::create_directories(temp / "in");
    ASSERT_EQ(::mkfifo((temp / "in/pipe.mov").c_str(), 0600), 0);
    for (const fs::path& source : {temp / "in/pipe.mov", fs::path("/dev/zero")}) {
        try {
            package.importFile(source, "Video");
            // ADD_FAILURE lets the loop go on to the second source, where FAIL would leave the
            // test at the first.
            ADD_FAILURE() << source << " was imported";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << source;
        }
    }
    // The import makes the Video folder before it refuses the source, so the folder exists here
    // and must be empty.
    EXPECT_TRUE(fs::is_empty(package.mediaFolder() / "Video")) << "no half file and no temporary";
}

TEST(ShowPackage, ImportNamesNeverClash) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(temp / "in/a.png", "png");
    writeText(temp / "in/notes", "text");
    // The same source three times gives a.png, a 2.png and a 3.png: the number goes before the
    // extension and starts at 2. It is counted in each folder separately, so a.png is free again
    // directly in Media, and a name without an extension gets the number at its end.
    EXPECT_EQ(package.importFile(temp / "in/a.png", "Images"), "Images/a.png");
    EXPECT_EQ(package.importFile(temp / "in/a.png", "Images"), "Images/a 2.png");
    EXPECT_EQ(package.importFile(temp / "in/a.png", "Images"), "Images/a 3.png");
    EXPECT_EQ(package.importFile(temp / "in/a.png"), "a.png");
    EXPECT_EQ(package.importFile(temp / "in/notes"), "notes");
    EXPECT_EQ(package.importFile(temp / "in/notes"), "notes 2");
    EXPECT_EQ(readText(temp / "Gala.quorvane/Media/Images/a 3.png"), "png");
    // The subfolder is checked as a path inside Media, and the refusal comes before any folder is
    // made, so nothing named Elsewhere appears beside Media.
    EXPECT_ANY_THROW(package.importFile(temp / "in/a.png", "../Elsewhere"));
    EXPECT_FALSE(fs::exists(temp / "Gala.quorvane/Elsewhere"));

    package.writeMedia("picture", "Slides/one.png");
    EXPECT_EQ(readText(temp / "Gala.quorvane/Media/Slides/one.png"), "picture");
    EXPECT_ANY_THROW(package.writeMedia("x", "../show.json"));
    EXPECT_EQ(packageFailure([&] { package.importFile(temp / "in/a.png", "../Elsewhere"); }),
              "That file's path leads outside the show's Media folder, so Quorvane won't write there.");
}

TEST(ShowPackage, TidyFilesLooseMediaAndTwiceChangesNothing) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path media = temp / "Gala.quorvane/Media";
    MediaItem deck = item(id(61), MediaKind::deck, "talk.pdf");
    deck.deck = DeckInfo({"page-001.png", "page-002.png"}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt);
    MediaItem adopted = item(id(62), MediaKind::audio, "song.wav");
    const Show show = ShowFixtures::show({section(id(100), {cue(id(1), "A")})},
                                         {item(id(60), MediaKind::video, "clip.mov"), deck, adopted,
                                          item(id(63), MediaKind::image, "Images/already.png")});
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    writeText(media / "clip.mov", "movie");
    writeText(media / "talk.pdf", "pdf");
    writeText(media / "page-001.png", "1");
    writeText(media / "page-002.png", "2");
    // The show still names the loose song.wav, which doesn't exist, while a file of that name is
    // already in Audio. Tidying then has only the path in the show to change.
    writeText(media / "Audio/song.wav", "copied by an earlier tidy");
    writeText(media / "Images/already.png", "png");

    const ShowPackage::Tidied tidied = package.tidy(show);
    // Deck pages get a folder of their own, named here by the first 8 characters of the deck's id,
    // so pages called page-001.png in two decks don't meet.
    const std::string deckFolder = "Decks/Deck " + id(61).string().substr(0, 8);
    EXPECT_EQ(tidied.show.library[0].fileName, "Video/clip.mov");
    EXPECT_EQ(tidied.show.library[1].deck->pages,
              (std::vector<std::string>{deckFolder + "/page-001.png", deckFolder + "/page-002.png"}));
    EXPECT_EQ(tidied.show.library[1].fileName, "Decks/talk.pdf");
    EXPECT_EQ(tidied.show.library[2].fileName, "Audio/song.wav") << "an earlier copy is adopted";
    EXPECT_EQ(tidied.show.library[3].fileName, "Images/already.png");
    // The files that were copied, in library order, with a deck's pages before its own file. The
    // adopted song and the picture already in Images aren't listed, as no loose file of theirs is
    // left to remove.
    EXPECT_EQ(tidied.oldFiles,
              (std::vector<std::string>{"clip.mov", "page-001.png", "page-002.png", "talk.pdf"}));
    EXPECT_EQ(readText(media / "Video/clip.mov"), "movie");
    EXPECT_TRUE(fs::exists(media / "clip.mov")) << "tidy copies; removing is a later step";

    const ShowPackage::Tidied again = package.tidy(tidied.show);
    EXPECT_EQ(again.show, tidied.show);
    EXPECT_TRUE(again.oldFiles.empty());

    package.save(tidied.show);
    package.removeOldFiles(tidied.oldFiles);
    // The originals go only after the save above. Until then show.json on disk still names the
    // loose files, and a crash after removing them would leave it pointing at nothing.
    EXPECT_FALSE(fs::exists(media / "clip.mov"));
    EXPECT_FALSE(fs::exists(media / "page-001.png"));
    EXPECT_TRUE(package.missingMedia(tidied.show).empty());
}

TEST(ShowPackage, RemovingOldFilesEmptiesOnlyTheImmediateFolder) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const fs::path media = package.mediaFolder();
    writeText(media / "Talk/page-001.png", "1");
    writeText(media / "loose.png", "1");
    package.removeOldFiles({"Talk/page-001.png", "loose.png", "never-there.png"});
    // Talk held one page, so removing that page empties the folder and it goes too. The name that
    // was never there raises no error.
    EXPECT_FALSE(fs::exists(media / "Talk"));
    EXPECT_TRUE(fs::is_directory(media)) << "Media itself stays";
}

TEST(ShowPackage, HostilePathsStayUntouched) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path outside = temp / "outside";
    writeText(outside / "secret.txt", "secret");
    writeText(temp / "secret.txt", "secret");
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const fs::path media = package.mediaFolder();
    // Four kinds of link: to a folder outside, to a file outside, to nothing, and to a file inside
    // Media. Only the last may be used, so links are judged by where they lead and not refused as
    // such.
    fs::create_directory_symlink(outside, media / "escape");
    fs::create_symlink(outside / "secret.txt", media / "secret-link.txt");
    fs::create_symlink(temp / "nowhere", media / "dangling");
    writeText(media / "inside.png", "inside");
    fs::create_symlink(media / "inside.png", media / "inside-link.png");

    const char* hostile[] = {"../../secret.txt", "../show.json", "/etc/passwd", "", ".", "..", "a//b",
                             "./inside.png", "Video/../../show.json", "escape/secret.txt", "secret-link.txt",
                             "dangling", "dangling/x", "inside.png/"};
    for (const char* path : hostile)
        EXPECT_FALSE(package.resolvedMediaPath(path)) << path;
    // The length is given because the text holds a zero byte: "inside", the zero and ".png" are 6
    // + 1 + 4 = 11 characters. Without it the view would end at "inside", and the zero byte would
    // go untested.
    EXPECT_FALSE(package.resolvedMediaPath(std::string_view("inside\0.png", 11)));
    EXPECT_EQ(package.resolvedMediaPath("inside.png"), media / "inside.png");
    EXPECT_EQ(package.resolvedMediaPath("inside-link.png"), media / "inside-link.png")
        << "a link that stays inside Media is fine";
    // A path to a file and folder not made yet still resolves, because writing new media depends
    // on it. Whether the file exists is a separate question.
    EXPECT_EQ(package.resolvedMediaPath("Video/not-yet.mov"), media / "Video/not-yet.mov");

    // Every package operation passes them over.
    std::vector<MediaItem> library;
    int n = 100;
    for (const char* path : {"../../secret.txt", "escape/secret.txt", "secret-link.txt", "..", "dangling"})
        library.push_back(item(id(++n), MediaKind::image, path));
    MediaItem deck = item(id(++n), MediaKind::deck, "talk.pdf");
    deck.deck = DeckInfo({"../../outside/secret.txt", "escape/secret.txt"}, {}, {}, "PDF", std::nullopt,
                         std::nullopt, std::nullopt);
    library.push_back(deck);
    const Show show = ShowFixtures::show({section(id(100), {})}, library);

    EXPECT_EQ(package.missingMedia(show).size(), library.size()) << "an unsafe path counts as missing";
    // Five pictures, the deck's talk.pdf and its two pages make 8 files named. The bytes are 0:
    // seven of the paths are unsafe, so no size is taken, and talk.pdf doesn't exist.
    EXPECT_EQ(package.usedFiles(show), (ShowPackage::UsedFiles{8, 0}));
    const ShowPackage::Tidied tidied = package.tidy(show);
    EXPECT_TRUE(tidied.oldFiles.empty());
    // An item that can't be reached keeps its path in the show. Tidying neither copies it nor
    // rewrites it to a place where nothing would be.
    EXPECT_EQ(tidied.show, show);
    EXPECT_FALSE(fs::exists(media / "Images/secret.txt"));
    EXPECT_FALSE(fs::exists(media / "Images/secret-link.txt"));
    package.removeOldFiles({"../../secret.txt", "escape/secret.txt", "secret-link.txt", "../show.json", "escape",
                            "dangling/x"});
    EXPECT_EQ(readText(outside / "secret.txt"), "secret");
    EXPECT_EQ(readText(temp / "secret.txt"), "secret");
    EXPECT_TRUE(fs::exists(temp / "Gala.quorvane/show.json"));
    EXPECT_TRUE(fs::is_symlink(media / "escape"));

    // Copying the package copies a link as a link and never what it points at.
    const ShowPackage copy = savedAs(package, temp / "Copy.quorvane", show);
    EXPECT_TRUE(fs::is_symlink(copy.mediaFolder() / "secret-link.txt"));
}

TEST(ShowPackage, UsedFilesAndMissingMedia) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(package.mediaFolder() / "Decks/Made/page-1.png", "12345");
    writeText(package.mediaFolder() / "Video/clip.mov", "123");
    MediaItem made = item(id(60), MediaKind::deck, "made");
    // A deck made in the application has a list of slides, even an empty one, and no source file.
    // Its fileName is then not counted as a file, only its pages are.
    made.deck = DeckInfo({"Decks/Made/page-1.png"}, {}, {}, "Quorvane", std::vector<MadeSlide>{}, std::nullopt,
                         std::nullopt);
    MediaItem ndi = item(id(61), MediaKind::video, "ndi");
    ndi.ndiSource = NDISourceReference("Camera 1", std::nullopt);
    MediaItem gone = item(id(62), MediaKind::audio, "Audio/gone.wav");
    MediaItem emptyDeck = item(id(63), MediaKind::deck, "Decks/missing.pdf");
    emptyDeck.deck = DeckInfo();
    const Show show = ShowFixtures::show({section(id(100), {})},
                                         {made, ndi, gone, emptyDeck, item(id(64), MediaKind::video, "Video/clip.mov")});

    // The bytes are those of the two files that exist, 5 for the page and 3 for the clip. Files
    // that are gone count in the number and add nothing to the size.
    EXPECT_EQ(package.usedFiles(show), (ShowPackage::UsedFiles{4, 8}))
        << "the made deck's page, the missing sound, the empty deck's file and the clip";
    std::vector<QRVNSupport::UUID> missing;
    for (const MediaItem& m : package.missingMedia(show))
        missing.push_back(m.id);
    // The deck without pages isn't reported although its PDF is absent: a deck is judged by the
    // pages it shows, not by the document they came from.
    EXPECT_EQ(missing, std::vector<QRVNSupport::UUID>{id(62)}) << "an NDI source has no file to miss";
}

// Deck pages are checked a folder at a time; each page must still count as the full path check
// says, links and all.
TEST(ShowPackage, DeckPagesCountAsMissingExactlyAsTheirPathsResolve) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const fs::path media = package.mediaFolder();
    const fs::path outside = temp / "outside";
    writeText(outside / "page.png", "outside");
    writeText(media / "Decks/Talk A/page-001.png", "1");
    writeText(media / "Images/logo.png", "logo");
    fs::create_directories(media / "Decks/Talk A/a folder.png");
    fs::create_symlink(media / "Images/logo.png", media / "Decks/Talk A/inside-link.png");
    fs::create_symlink(outside / "page.png", media / "Decks/Talk A/outside-link.png");
    fs::create_symlink(media / "Decks/Talk A/nowhere.png", media / "Decks/Talk A/dangling.png");
    fs::create_directory_symlink(media / "Decks/Talk A", media / "Decks/Linked inside");
    fs::create_directory_symlink(outside, media / "Decks/Linked outside");

    // Each page is paired with whether it counts as there. A folder named like a picture does,
    // since only existence is asked, and so does a link that ends inside Media. A path that
    // reaches a real page through ".." doesn't.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Decks/Talk A/page-001.png", true},
        {"Decks/Talk A/page-002.png", false},
        {"Decks/Talk A/a folder.png", true},
        {"Decks/Talk A/inside-link.png", true},
        {"Decks/Talk A/outside-link.png", false},
        {"Decks/Talk A/dangling.png", false},
        {"Decks/Linked inside/page-001.png", true},
        {"Decks/Linked outside/page.png", false},
        {"Decks/No folder/page-001.png", false},
        {"Decks/Talk A/..", false},
        {"Decks/Talk A/", false},
        {"Decks/../Decks/Talk A/page-001.png", false},
    };
    int n = 700;
    for (const auto& [page, there] : cases) {
        MediaItem deck = item(id(++n), MediaKind::deck, "Decks/talk.pdf");
        // The first page is always a good one, so the deck's result hangs on the second, and a
        // check that stopped at the first page or at the first good folder would be caught.
        deck.deck = DeckInfo({"Decks/Talk A/page-001.png", page}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt);
        const Show show = ShowFixtures::show({section(id(100), {})}, {deck});
        EXPECT_EQ(package.missingMedia(show).empty(), there) << page;
        // The same answer worked out the long way: the path must resolve and the file exist.
        // page-002.png resolves but isn't there, while the page through the outside link doesn't
        // resolve at all.
        EXPECT_EQ(bool(package.resolvedMediaPath(page)) && fs::exists(*package.resolvedMediaPath(page)), there) << page;
    }
}

TEST(ShowPackage, MediaKindsByExtension) {
    const std::pair<const char*, std::optional<MediaKind>> cases[] = {
        {"Talk.PPTX", MediaKind::deck}, {"a.key", MediaKind::deck},   {"clip.mov", MediaKind::video},
        {"clip.MP4", MediaKind::video}, {"logo.png", MediaKind::image}, {"song.wav", MediaKind::audio},
        {"song.flac", MediaKind::audio}, {"notes.txt", std::nullopt},  {"noextension", std::nullopt},
    };
    // Only the extension decides, in upper or lower case. An unknown or absent extension gives no
    // kind rather than a default one.
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ShowPackage::mediaKind(name), kind) << name;
    EXPECT_EQ(ShowPackage::folder(MediaKind::image), "Images");
    EXPECT_EQ(ShowPackage::showsFolder().filename(), "Quorvane Shows");
}

// The name Save As, Collect and the captured save panel suggest for a show: one every disk takes.
// A title near 255 bytes gives up its last whole characters, never the extension, so the name
// stays within the limit a disk takes.
TEST(ShowPackage, TheSuggestedFolderNameIsOneEveryDiskTakes) {
    QRVNTestSupport::TemporaryFolder temp;
    // Repeats whole pieces of text, so the count is of characters even where one takes two or
    // three bytes.
    const auto times = [](std::string_view part, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += part;
        return text;
    };
    struct Case {
        const char* name;
        std::string title;
        std::string suggested;
    };
    // A name may have 255 bytes and the extension takes 9, which leaves 246 for the title. With
    // two-byte characters after "a", 122 fit (1 + 244 = 245) and one more would make 247. With
    // three-byte ones after "ab", 81 fit (2 + 243 = 245). The title with a dot keeps 200 + 6 + 40
    // = 246 bytes. A space left at the end by the cut is dropped, giving 245.
    const std::vector<Case> cases{
        {"characters some disks refuse", "Easter: 10am?", "Easter 10am.quorvane"},
        {"no title", "", "_.quorvane"},
        {"just fits", times("a", 246), times("a", 246) + ".quorvane"},
        {"one byte too long", times("a", 247), times("a", 246) + ".quorvane"},
        {"a dot of the title's own near the end", times("a", 200) + " v1.2 " + times("b", 100),
         times("a", 200) + " v1.2 " + times("b", 40) + ".quorvane"},
        {"a cut just after a space", times("a", 245) + " " + times("b", 10), times("a", 245) + ".quorvane"},
        {"two-byte characters cut between", "a" + times("\u00E9", 150), "a" + times("\u00E9", 122) + ".quorvane"},
        {"three-byte characters cut between", "ab" + times("\u65E5", 100), "ab" + times("\u65E5", 81) + ".quorvane"},
        {"refused characters in a long title", "Easter: 10am? " + times("a", 300),
         "Easter 10am " + times("a", 234) + ".quorvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suggested = ShowPackage::suggestedFolderName(c.title);
        EXPECT_EQ(suggested, c.suggested);
        // The position of the case in the list serves as its folder's name. Two cases suggest the
        // same name, so in one shared folder the second would find it taken.
        const fs::path into = temp / std::to_string(&c - cases.data());
        fs::create_directory(into);
        std::error_code error;
        EXPECT_TRUE(fs::create_directory(into / suggested, error)) << error.message();
    }
}

TEST(ShowSession, RecordsTheOpenShowOnce) {
    QRVNTestSupport::TemporaryFolder temp;
    // The quotation marks in the name make sure the path is stored as properly escaped JSON and
    // comes back unchanged.
    const ShowPackage package = ShowPackage::create(temp / "Gala \"2\".quorvane", sampleShow());
    QRVNSupport::InMemoryPreferencesStore defaults;
    ShowSession session(defaults);
    session.opened(package.url);
    EXPECT_EQ(defaults.value(ShowSession::key), JSON(package.url.string()).dump());
    // Taking the show also clears its record, so a show that brings the application down while it
    // opens isn't offered again at each start.
    EXPECT_EQ(session.takeShowToRecover(), package.url);
    EXPECT_FALSE(session.takeShowToRecover()) << "a recorded show is offered once";

    session.opened(package.url);
    session.closed();
    EXPECT_FALSE(session.takeShowToRecover());

    session.opened(package.url);
    fs::remove_all(package.url);
    // A recorded folder that no longer exists isn't offered, and its record is removed as well,
    // not just passed over.
    EXPECT_FALSE(session.takeShowToRecover());
    EXPECT_FALSE(defaults.value(ShowSession::key)) << "the record of a deleted show is cleared";
}

TEST(JSONPreferencesStore, KeepsValuesInAPrivateFile) {
    const fs::path file = JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::normal);
    EXPECT_EQ(file, QRVNSupport::StandardFolders::configHome() / "Quorvane/preferences.json");
    EXPECT_NE(JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::capture), file);
    // The file is in the user's configuration folder and not in a temporary one, so what an
    // earlier run left there has to go first.
    fs::remove_all(file.parent_path());
    {
        // The store lives only within this block. The values read afterwards by `reopened` can
        // therefore come from nowhere but the file.
        JSONPreferencesStore store(file);
        ShowSession(store).opened("/shows/Gala.quorvane");
        store.setValue("live.volume", "0.5");
        store.removeValue("live.volume");
        // Values are given as JSON text, so 0.5 is a number and a path carries its own quotation
        // marks. Text that doesn't parse is refused before it can spoil the whole file.
        EXPECT_THROW(store.setValue("live.bad", "{nope"), std::invalid_argument);
    }
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    JSONPreferencesStore reopened(file);
    EXPECT_EQ(reopened.value(ShowSession::key), "\"/shows/Gala.quorvane\"");
    EXPECT_FALSE(reopened.value("live.volume"));

    writeText(file, "not json");
    JSONPreferencesStore damaged(file);
    EXPECT_FALSE(damaged.value(ShowSession::key));
    // The damaged file is read as empty, and this change writes a new one. The old content must be
    // found under the added name, so starting afresh doesn't destroy what might still be repaired
    // by hand.
    damaged.setValue("live.a", "1");
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), "not json") << "an unreadable file is kept";
    EXPECT_EQ(JSON::parse(readText(file)), JSON({{"live.a", 1}}));
}

// The sweep for stale temporaries lists the whole package, the longest step of an open on a large
// package or a slow share: an open told to stop hears it between the entries listed.
TEST(ShowPackage, AnOpenToldToStopEndsWhileThePackageIsSweptForLeftovers) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage few = ShowPackage::create(temp / "Few.quorvane", sampleShow());
    const ShowPackage many = ShowPackage::create(temp / "Many" / "Many.quorvane", sampleShow());
    constexpr int files = 200;
    for (int n = 0; n < files; ++n)
        writeText(many.mediaFolder() / "Images" / ("page" + std::to_string(n) + ".png"), "png");
    // Counts how often an open asks whether to stop. ++asked is above 0 from the first call on, so
    // the answer is always no and the open runs to its end.
    const auto asksOf = [](const ShowPackage& package) {
        int asked = 0;
        EXPECT_EQ(package.open([&] { return ++asked < 0; }), sampleShow());
        return asked;
    };
    // The small package gives the number of asks an open makes anyway. The 200 pictures must add
    // at least one each, which shows that the question is put for each entry and not once for each
    // folder.
    EXPECT_GE(asksOf(many), asksOf(few) + files) << "asked at every entry of the package";
    int asked = 0;
    EXPECT_THROW(many.open([&] { return ++asked >= 3; }), QRVNSupport::CancellationError);
    // The answer is yes from the third ask on. Two further asks are allowed while the open
    // unwinds, so 5 is the most, far below the 200 entries a full listing would go through.
    EXPECT_LE(asked, 3 + 2) << "ended at once, without listing the rest of the package";
}
