/*
 * Checks the table that maps a show's font names to installed families, and the fonts built from
 * it. The first test asks Qt which family it really uses, since Qt replaces a missing one without
 * an error. The second follows names through the lookup, where a missing, empty or unknown name
 * ends at the system family.
 */
#include "QRVNShowStage/FontAliases.hpp"

#include "QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

using namespace QRVNShowStage;

// Pictures are the same on every machine only when each family the table names is installed
// (the font packages listed for this module) and really used, not silently replaced.
TEST(FontAliases, EveryFamilyIsInstalledAndResolvesToItself) {
    std::vector<QString> families{FontAliases::systemFamily(), FontAliases::systemFamily(FontAliases::Design::serif),
                                  FontAliases::systemFamily(FontAliases::Design::monospaced)};
    for (const auto& alias : FontAliases::table())
        families.push_back(alias.family);
    for (const QString& family : families) {
        EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
        QFont font(family);
        font.setPixelSize(40);
        // QFontInfo reports the font in use, while QFont::family would only repeat the name that
        // was asked for.
        EXPECT_EQ(QFontInfo(font).family(), family);
    }
    QFont condensed = FontAliases::systemFont(40, QFont::Black, FontAliases::Width::condensed);
    EXPECT_EQ(QFontInfo(condensed).family(), "DejaVu Sans");
    // Black is requested, but the face Qt settles on is the bold one.
    EXPECT_EQ(QFontInfo(condensed).styleName(), "Condensed Bold");
}

TEST(FontAliases, ShowFontNamesMapToFamilies) {
    struct Case {
        // No value means that the show names no font.
        std::optional<QString> name;
        QString family;
    };
    for (const Case& c : {Case{std::nullopt, "DejaVu Sans"}, Case{"New York", "DejaVu Serif"},
                          Case{"SF Round", "DejaVu Sans"}, Case{"SF Rounded", "DejaVu Sans"},
                          Case{"SF Mono", "DejaVu Sans Mono"}, Case{"Helvetica Neue", "Nimbus Sans [UKWN]"},
                          Case{"Futura", "URW Gothic [UKWN]"}, Case{"Georgia", "C059 [UKWN]"}, Case{"Baskerville", "P052 [UKWN]"},
                          Case{"Liberation Serif", "Liberation Serif"}, Case{"No Such Font 123", "DejaVu Sans"},
                          Case{"", "DejaVu Sans"}}) {
        const QFont font = FontAliases::font(c.name, 48, false);
        // This compares the requested family, so it tests the mapping; the test above covers
        // whether the family is installed.
        EXPECT_EQ(font.family(), c.family) << (c.name ? c.name->toStdString() : "(system)");
        EXPECT_EQ(font.pixelSize(), 48);
        EXPECT_EQ(font.weight(), QFont::Normal);
    }
    EXPECT_EQ(FontAliases::font(QString("Didot"), 30, true).weight(), QFont::Bold);
    EXPECT_EQ(FontAliases::family("Avenir Next"), "URW Gothic [UKWN]");
    // The plain lookup reports an unknown name as no value; falling back to the system family is
    // left to font().
    EXPECT_EQ(FontAliases::family("No Such Font 123"), std::nullopt);
}
