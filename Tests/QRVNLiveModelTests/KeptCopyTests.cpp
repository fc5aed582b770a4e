// A show's changes kept on this computer with the files they need: the media imported since the
// last save that landed and an import still pending, named in the copy and copied from where they
// were imported from, a source that fails or stopped answering named rather than waited on.

#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include "QRVNSupport/Limits.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "ShowFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::readText;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace

TEST(KeptCopyFiles, TheMediaAndThePendingImportAreNamedInTheCopyAndReadBack) {
    const auto show = titledShow("Kept with a picture");
    ImportRequest pending;
    pending.files = {"Import/0/Poster.png"};
    pending.addCues = true;
    pending.at = CueInsertionPoint{QRVNSupport::UUID::random(), std::nullopt};
    pending.after = QRVNSupport::UUID::random();
    KeptCopies::keep(show, "/shares/Gala.quorvane", 1234, false, {"Images/Logo.png"}, pending);

    const auto kept = KeptCopies::find(show.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->media, std::vector<std::string>{"Images/Logo.png"});
    EXPECT_EQ(kept->import, std::optional(pending));
    EXPECT_EQ(KeptCopies::read(show.id).title, "Kept with a picture");
    KeptCopies::discard(show.id);
}

// Each file is copied whole; a source that can't be read is named with the system's reason, and
// one on a share that stopped answering is named once it made no step for the file limit, not
// waited on for ever.
TEST(KeptCopyFiles, EachFileIsCopiedAndASourceThatFailsOrHangsIsNamed) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto show = titledShow("Kept with files");
    KeptCopies::keep(show, folder / "Gala.quorvane", 1, false);
    writeText(folder / "Poster.png", "picture bytes");
    fs::create_directories(folder / "share");
    writeText(folder / "share" / "Intro.mp4", "movie bytes");
    BlockingMount mount(folder / "share", folder / "mounted", "", BlockingMount::lookups | BlockingMount::opens |
                                                                     BlockingMount::reads);
    const bool shares = mount.unavailable().empty();
    if (shares) {
        mount.hold();
    }

    std::vector<KeptFile> files{{folder / "Poster.png", "Media/Images/Poster.png"},
                                {folder / "Gone.png", "Import/0/Gone.png"}};
    if (shares) {
        files.push_back({folder / "mounted" / "Intro.mp4", "Import/0/Intro.mp4"});
    }
    const auto asked = std::chrono::steady_clock::now();
    const auto notKept = KeptCopies::keepFiles(show.id, files);
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(readText(KeptCopies::place(show.id) / "Media/Images/Poster.png"), "picture bytes");
    ASSERT_EQ(notKept.size(), shares ? 2u : 1u) << testing::PrintToString(notKept);
    EXPECT_THAT(notKept[0], testing::StartsWith("Gone.png: No such file or directory"));
    if (shares) {
        EXPECT_THAT(notKept[1], testing::StartsWith("Intro.mp4: its disk didn't answer"));
        // Named after the file limit of silence, with room for a loaded machine.
        EXPECT_LT(took, QRVNSupport::Limits::file + std::chrono::seconds(20));
        mount.release();
    }
    // Copied already: kept as it is.
    EXPECT_TRUE(KeptCopies::keepFiles(show.id, {files[0]}).empty());
    KeptCopies::discard(show.id);
}
