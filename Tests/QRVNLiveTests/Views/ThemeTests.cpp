/*
 * Checks the moods from stored text to painted windows. The first group covers names, titles,
 * colours and the fallback for bad preferences, without any window. The second sets moods on
 * widget trees directly and then through MoodKeeper, which starts from the store, and on a change
 * writes it back, repaints the windows it follows and turns the application's palette. An
 * in-memory store stands in for the operator's preferences.
 */
#include "QRVNLive/Theme/Mood.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include "QRVNSupport/PreferencesStore.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace QRVNLive {
namespace {

// Neither case nor surrounding spaces are forgiven, so `studio` with a space on either side names
// no mood.
TEST(MoodTest, OnlyExactRawValuesNameAMood) {
    const struct {
        const char* raw;
        std::optional<Mood> mood;
    } cases[] = {
        {"monolith", Mood::monolith}, {"daylight", Mood::daylight}, {"harbor", Mood::harbor},
        {"", std::nullopt},           {"Monolith", std::nullopt},   {"DAYLIGHT", std::nullopt},
        {" studio", std::nullopt},    {"studio ", std::nullopt},    {"night", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(moodFromRaw(c.raw), c.mood) << '"' << c.raw << '"';
    }
}

// The titles fix the order of the moods as well as their wording, and each raw value must lead
// back to its own mood, or a stored choice would be lost on the next start.
TEST(MoodTest, MoodsListInOrderWithCapitalisedTitles) {
    QStringList titles;
    for (Mood mood : allMoods) {
        titles << moodTitle(mood);
        EXPECT_EQ(moodFromRaw(rawValue(mood)), mood);
    }
    EXPECT_EQ(titles, (QStringList{"Monolith", "Graphite", "Midnight", "Studio", "Harbor", "Daylight"}));
}

// Guards what the moods share, so one can be retuned without breaking the rest: the live fill is
// the same everywhere, the warning colour depends only on light or dark, and daylight is the one
// light mood.
TEST(MoodTest, PalettesHoldTheirRelations) {
    for (Mood mood : allMoods) {
        const Palette p = palette(mood);
        SCOPED_TRACE(moodTitle(mood).toStdString());
        EXPECT_EQ(p.liveFill, QColor(215, 38, 28));
        EXPECT_EQ(p.isLight, mood == Mood::daylight);
        EXPECT_EQ(p.warn, p.isLight ? QColor(154, 91, 0) : QColor(255, 176, 32));
        EXPECT_EQ(p.ink, p.isLight ? QColor(0, 0, 0) : p.ink);
        if (!p.isLight) {
            // Dark moods brighten step by step from the backdrop to menus.
            EXPECT_LT(p.bg.lightness(), p.surface.lightness());
            EXPECT_LT(p.surface.lightness(), p.raised.lightness());
            EXPECT_LT(p.raised.lightness(), p.menu.lightness());
        }
    }
    EXPECT_EQ(palette(Mood::monolith).live, QColor(255, 59, 48));
    EXPECT_EQ(palette(Mood::graphite).live, QColor(255, 75, 64));
    EXPECT_EQ(palette(Mood::daylight).live, QColor(200, 35, 26));
    EXPECT_EQ(palette(Mood::monolith).hl, palette(Mood::monolith).text);
    EXPECT_EQ(palette(Mood::monolith).hlInk, palette(Mood::monolith).bg);
    EXPECT_EQ(palette(Mood::studio).hlInk, palette(Mood::studio).bg);
    EXPECT_EQ(palette(Mood::daylight).hl, palette(Mood::daylight).text);
    EXPECT_EQ(palette(Mood::daylight).hlInk, QColor(Qt::white));
    EXPECT_EQ(palette(Mood::daylight).surface, QColor(Qt::white));
    EXPECT_EQ(palette(Mood::midnight).ink, QColor(0xE1, 0xE8, 0xFF));
}

// The store holds JSON text, so a valid value keeps its quotes. Broken JSON, a wrong type,
// trailing text and an unknown name all end in monolith: `"Daylight"` parses well but names no
// mood.
TEST(MoodTest, StoredMoodFallsBackToMonolith) {
    const struct {
        std::optional<std::string> json;
        Mood mood;
    } cases[] = {
        {std::nullopt, Mood::monolith},      {"\"daylight\"", Mood::daylight}, {"\"Daylight\"", Mood::monolith},
        {"\"\"", Mood::monolith},            {"3", Mood::monolith},            {"[\"studio\"]", Mood::monolith},
        {"\"studio\", 1", Mood::monolith},   {"not json", Mood::monolith},     {"\"harbor\"", Mood::harbor},
    };
    for (const auto& c : cases) {
        QRVNSupport::InMemoryPreferencesStore store;
        if (c.json) {
            store.setValue(moodPreferenceKey, *c.json);
        }
        EXPECT_EQ(storedMood(store), c.mood) << c.json.value_or("(none)");
    }
}

class CountingWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(ThemeTest, PaletteTravelsDownEachWindowTree) {
    QWidget night;
    QWidget day;
    // A plain widget sits between the window and this one, so the mood has to be found further up
    // than the direct parent.
    auto* nightChild = new QWidget(new QWidget(&night));
    auto* dayChild = new QWidget(&day);
    setTreeMood(night, Mood::midnight);
    setTreeMood(day, Mood::daylight);
    EXPECT_EQ(treeMood(nightChild), Mood::midnight);
    EXPECT_EQ(treeMood(dayChild), Mood::daylight);
    EXPECT_EQ(treePalette(dayChild), palette(Mood::daylight));

    // A tree no root wrote into draws in monolith, whatever the operator chose.
    QRVNSupport::InMemoryPreferencesStore store;
    storeMood(store, Mood::daylight);
    // The keeper holds daylight but follows no window here, so the loose tree must not pick up its
    // mood.
    MoodKeeper keeper(store);
    QWidget loose;
    auto* looseChild = new QWidget(&loose);
    EXPECT_EQ(treeMood(looseChild), Mood::monolith);
    EXPECT_EQ(treeMood(nullptr), Mood::monolith);
}

TEST(ThemeTest, AMoodChangeRepaintsEveryFollowingWindowAndTurnsTheSchemeLight) {
    QRVNSupport::InMemoryPreferencesStore store;
    MoodKeeper keeper(store);
    EXPECT_EQ(keeper.mood(), Mood::monolith);
    CountingWindow first;
    CountingWindow second;
    auto* inner = new QWidget(&second);
    keeper.follow(first);
    keeper.follow(second);
    first.resize(100, 100);
    second.resize(100, 100);
    first.show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    // Lets the paints from showing the windows finish before the counters are cleared; a late one
    // would otherwise pass for a repaint caused by the mood.
    QApplication::processEvents();
    first.paints = 0;
    second.paints = 0;
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);

    std::vector<Mood> told;
    QObject::connect(&keeper, &MoodKeeper::moodChanged, [&](Mood mood) { told.push_back(mood); });
    keeper.setMood(Mood::daylight);
    // Qt delivers repaints through the event loop, so the counts can rise only after this.
    QApplication::processEvents();

    EXPECT_GT(first.paints, 0);
    EXPECT_GT(second.paints, 0);
    EXPECT_EQ(treeMood(inner), Mood::daylight);
    EXPECT_EQ(store.value(moodPreferenceKey), "\"daylight\"");
    EXPECT_EQ(told, std::vector<Mood>{Mood::daylight});
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_EQ(palette(Mood::daylight).liveFill, palette(Mood::monolith).liveFill);

    // Going back to a dark mood shows that the palette follows each change and doesn't just turn
    // light once.
    keeper.setMood(Mood::graphite);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    EXPECT_EQ(treeMood(&first), Mood::graphite);
}

// The mood is stored before the keeper is built, as the keeper reads it when it is constructed.
// Following a window gives it that mood at once, without waiting for a change. The change after
// the window is gone must still reach the store.
TEST(ThemeTest, AKeeperStartsFromTheStoredMoodAndForgetsClosedWindows) {
    QRVNSupport::InMemoryPreferencesStore store;
    storeMood(store, Mood::harbor);
    MoodKeeper keeper(store);
    EXPECT_EQ(keeper.mood(), Mood::harbor);
    auto gone = std::make_unique<QWidget>();
    keeper.follow(*gone);
    EXPECT_EQ(treeMood(gone.get()), Mood::harbor);
    gone.reset();
    keeper.setMood(Mood::studio); // must not touch the destroyed window
    EXPECT_EQ(storedMood(store), Mood::studio);
}

} // namespace
} // namespace QRVNLive
