#include "QRVNSupport/DiskNames.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST(DiskNames, ATakenNameIsNumberedBeforeItsExtension) {
    EXPECT_EQ(QRVNSupport::numberedName("clip.mov", 2), "clip 2.mov");
    EXPECT_EQ(QRVNSupport::numberedName("Easter 10am.quorvane", 3), "Easter 10am 3.quorvane");
    EXPECT_EQ(QRVNSupport::numberedName("Notes", 2), "Notes 2");
    EXPECT_EQ(QRVNSupport::numberedName(".hidden", 2), ".hidden 2");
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
