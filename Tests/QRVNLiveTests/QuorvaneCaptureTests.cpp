// The built quorvane program in capture mode, with the test's private HOME and XDG folders.

#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

int runQuorvane(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    return QRVNTestSupport::runProgram(QRVN_QUORVANE, arguments, 60000, output);
}

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto word = [&](int at) {
        return (unsigned(header[at]) << 24) | (unsigned(header[at + 1]) << 16) | (unsigned(header[at + 2]) << 8) |
               unsigned(header[at + 3]);
    };
    return {word(16), word(20)};
}

using QRVNLiveModel::JSONPreferencesStore;

struct QuorvaneCaptureTest : ::testing::Test {
    QRVNTestSupport::TemporaryFolder folder;

    void TearDown() override {
        // Capture runs never touch the operator's own preferences.
        EXPECT_FALSE(fs::exists(JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::normal)));
    }
};

TEST_F(QuorvaneCaptureTest, MakeIconWritesOnlyTheIconAtAnyScale) {
    const fs::path icon = folder / "icon.png";
    const fs::path captures = folder / "caps";
    EXPECT_EQ(runQuorvane({"--make-icon", icon.string(), "--snapshot", captures.string(), "--scale", "3"}), 0);
    EXPECT_EQ(pngSize(icon), (std::pair<unsigned, unsigned>{1024, 1024}));
    EXPECT_FALSE(fs::exists(captures));
}

TEST_F(QuorvaneCaptureTest, AnUnwritableIconExitsOne) {
    EXPECT_EQ(runQuorvane({"--make-icon", (folder / "missing" / "icon.png").string()}), 1);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(QuorvaneCaptureTest, AnUncreatableFolderExitsOne) {
    std::ofstream(folder / "file") << "x";
    EXPECT_EQ(runQuorvane({"--snapshot", (folder / "file" / "caps").string()}), 1);
}

TEST_F(QuorvaneCaptureTest, ACaptureNotBuiltYetExitsOneAndClearsAnOldErrorFile) {
    const fs::path captures = folder / "caps";
    fs::create_directories(captures);
    std::ofstream(captures / "snapshot-error.txt") << "Operator snapshots failed: earlier";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--snapshot", captures.string()},
          std::vector<std::string>{"--snapshot", captures.string(), "--operator-matrix"},
          std::vector<std::string>{"--snapshot", captures.string(), "--show", (folder / "s.quorvane").string()}}) {
        EXPECT_EQ(runQuorvane(arguments), 1) << arguments.back();
    }
    EXPECT_FALSE(fs::exists(captures / "snapshot-error.txt"));
}

} // namespace
