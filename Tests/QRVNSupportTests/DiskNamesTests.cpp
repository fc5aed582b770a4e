#include "QRVNSupport/DiskNames.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct NameCase {
    const char* given;
    const char* portable;
};

// What each name is stored as on a disk that refuses it: readable, and taken by exFAT, FAT, NTFS
// and the shares of Windows computers.
TEST(DiskNames, APortableNameDropsOrJoinsWhatACommonDiskRefuses) {
    const NameCase cases[] = {
        {"Verse 1.png", "Verse 1.png"},
        {"Easter: 10am?", "Easter 10am"},
        {"Verse: 1?.png", "Verse 1.png"},
        {"10:30 Service.mov", "10-30 Service.mov"},
        {"Left|Right", "Left-Right"},
        {"AC/DC", "AC-DC"},
        {"a??b", "a-b"},
        {"10::30", "10-30"},
        {"10:?30", "10-30"},
        {"a-:b", "a-b"},
        {"a.:b", "a.b"},
        {"a:-b", "a--b"},
        {"a : b", "a b"},
        {": Intro", "Intro"},
        {"\"Quoted\" <b>", "Quoted b"},
        {"Back\\slash*star", "Back-slash-star"},
        {"Tab\there", "Tab-here"},
        {"Why? Because.", "Why Because"},
        {"Notes...", "Notes"},
        {"Trailing space ", "Trailing space"},
        {"?.png", "_.png"},
        {"???", "_"},
        {".hidden", ".hidden"},
        {"Caf\u00e9: Men\u00fc", "Caf\u00e9 Men\u00fc"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(QRVNSupport::portableName(c.given), c.portable) << c.given;
        EXPECT_EQ(QRVNSupport::portableName(c.portable), c.portable) << c.portable << " stays as it is";
    }
}

std::string times(std::size_t count, std::string_view piece) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A taken name is numbered before its extension; near the 255 bytes a disk takes, the stem gives
// up its last characters, whole ones, so the numbered name fits.
TEST(DiskNames, ATakenNameIsNumberedBeforeItsExtensionAndFitsTheLongestName) {
    struct Case {
        std::string name;
        int turn;
        std::string numbered;
    };
    const Case cases[] = {
        {"clip.mov", 2, "clip 2.mov"},
        {"Easter 10am.quorvane", 3, "Easter 10am 3.quorvane"},
        {"Notes", 2, "Notes 2"},
        {".hidden", 2, ".hidden 2"},
        // 255 bytes and under stand as they are.
        {times(249, "a") + ".png", 2, times(249, "a") + " 2.png"},
        {times(250, "a") + ".png", 2, times(249, "a") + " 2.png"},
        {times(250, "a") + ".png", 10, times(248, "a") + " 10.png"},
        // Two-byte and three-byte characters go whole.
        {times(125, "\u00e9") + ".png", 2, times(124, "\u00e9") + " 2.png"},
        {times(83, "\u20ac") + ".mov", 10, times(82, "\u20ac") + " 10.mov"},
        {times(255, "n"), 2, times(253, "n") + " 2"},
        {"." + times(254, "h"), 3, "." + times(252, "h") + " 3"},
        // The longest extension that leaves room for one character of the stem.
        {"ab." + times(251, "x"), 2, "a 2." + times(251, "x")},
    };
    for (const Case& c : cases) {
        const std::string numbered = QRVNSupport::numberedName(c.name, c.turn);
        EXPECT_EQ(numbered, c.numbered) << c.name.size() << " bytes: " << c.name;
        EXPECT_LE(numbered.size(), QRVNSupport::longestName) << c.name;
    }
    // An extension that leaves no room for the stem: the name comes back too long, to be refused.
    EXPECT_EQ(QRVNSupport::numberedName("a." + times(253, "x"), 2), "a 2." + times(253, "x"));
}

// A name longer than any disk takes (a show's title, say) keeps its extension and the whole
// characters that fit; a name that fits stands, even where the '_' it gains brings it to 255.
TEST(DiskNames, APortableNameFitsTheLongestName) {
    const std::pair<std::string, std::string> cases[] = {
        {times(296, "a") + ".png", times(251, "a") + ".png"},
        {times(130, "\u00e9") + ".png", times(125, "\u00e9") + ".png"},
        {times(254, "b") + " " + times(10, "c"), times(254, "b")},
        {"?" + times(254, "."), "_"},
        {"?." + times(253, "d"), "_." + times(253, "d")},
    };
    for (const auto& [given, portable] : cases) {
        EXPECT_EQ(QRVNSupport::portableName(given), portable) << given.size() << " bytes: " << given;
        EXPECT_EQ(QRVNSupport::portableName(portable), portable) << portable << " stays as it is";
    }
}

// The entry for a long name already taken is made under a numbered name that fits; where none
// can, the disk is never asked about one too long and the failure says the name is too long.
TEST(DiskNames, ATakenLongNameIsMadeUnderANumberedNameThatFitsOrToldTooLong) {
    struct Case {
        std::string name;
        std::string made; // "" where none can be made
    };
    const Case cases[] = {
        {times(251, "v") + ".png", times(249, "v") + " 2.png"},
        {times(125, "\u00e9") + ".png", times(124, "\u00e9") + " 2.png"},
        {"a." + times(253, "x"), ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        int error = 0;
        const std::string made = QRVNSupport::makeUnderStorableName(
            -1, c.name,
            [&](const std::string& candidate) {
                asked.push_back(candidate);
                return candidate == c.name ? EEXIST : 0;
            },
            c.name, error);
        EXPECT_EQ(made, c.made) << c.name;
        EXPECT_EQ(error, c.made.empty() ? ENAMETOOLONG : 0) << c.name;
        for (const std::string& candidate : asked)
            EXPECT_LE(candidate.size(), QRVNSupport::longestName) << "asked the disk about " << candidate;
    }
}

TEST(DiskNames, ARefusedNameIsToldWithTheFileAndEachCharacterRefused) {
    struct Case {
        const char* characters;
        const char* listed;
    };
    for (const Case& c : {Case{"#", "#"}, Case{":#", ": and #"}, Case{":?#", ":, ? and #"}, Case{"\x01", "U+0001"}}) {
        EXPECT_EQ(QRVNSupport::RefusedName("Media/Images/Verse #1.png", c.characters).what(),
                  std::string("The disk there refuses ") + c.listed +
                      " in a name, so \"Media/Images/Verse #1.png\" couldn't be stored.");
    }
}

} // namespace
