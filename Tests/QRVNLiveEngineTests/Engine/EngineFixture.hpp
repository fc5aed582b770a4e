/*
 * Builds small shows from numbered parts and runs them through a live engine whose clock moves
 * when a test says so. The free functions make cues, sections, media items and screens; the
 * fixture's start() then writes the package and its files to a temporary folder and creates the
 * engine on top of them. Tests send commands, advance the clock and read the outcome from the
 * history, the running rows and the layer stack. The engine is null until start() runs, and the
 * calendar, stream and network it uses must be set before that.
 */
#pragma once

// A live engine on virtual time over a real package whose deck pages are PNG files made here,
// with stand-ins for the outputs and the players.

#include "EngineStandIns.hpp"

#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace EngineFixture {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Follow;
using QRVNLiveModel::HistoryEntry;
using QRVNLiveModel::LayerKind;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;

// The same number gives the same UUID, so a test can refer to an item by its number: id(7) ends in
// "000000000007". Cues, sections and media share these numbers, so id(3) for a cue equals id(3)
// for a media item. The buffer holds 36 characters and the terminating null.
inline UUID id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline Cue cue(int n, std::string name, CueKind kind = CueKind(), Follow follow = Follow::manual, double preWait = 0) {
    return Cue(id(n), std::move(name), "", std::move(kind), follow, preWait, true, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Works on its own copy, so the cue passed in by name stays as it was.
inline Cue disabled(Cue cue) {
    cue.isEnabled = false;
    return cue;
}

inline QRVNLiveModel::Section section(int n, std::vector<Cue> cues, std::string title = "Section",
                                      std::optional<std::int64_t> plannedStart = std::nullopt) {
    return QRVNLiveModel::Section(id(n), std::move(title), plannedStart, std::nullopt, std::move(cues));
}

inline QRVNLiveModel::Show show(std::vector<QRVNLiveModel::Section> sections, std::vector<MediaItem> library = {},
                                QRVNLiveModel::OutputSetup outputs = {}) {
    // Number 9000 goes to the show, and the overload below gives 8000 to its single section; a
    // test that needs distinct ids should keep clear of both.
    return QRVNLiveModel::Show(id(9000), "Evening", "", std::move(sections), std::move(library), std::move(outputs),
                               QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
}

inline QRVNLiveModel::Show show(std::vector<Cue> cues, std::vector<MediaItem> library = {},
                                QRVNLiveModel::OutputSetup outputs = {}) {
    return show(std::vector<QRVNLiveModel::Section>{section(8000, std::move(cues))}, std::move(library), std::move(outputs));
}

// Two audience screens "A" and "B" and a stage screen.
inline QRVNLiveModel::OutputSetup twoScreens(std::optional<std::int64_t> lyricLinesOnB = std::nullopt,
                                             std::optional<std::int64_t> lyricLinesOnA = std::nullopt) {
    using QRVNLiveModel::LogicalScreen;
    using QRVNLiveModel::ScreenDestination;
    using QRVNLiveModel::ScreenRole;
    // The first parameter belongs to B, the second to A: twoScreens(2) gives B the value 2 and
    // leaves A without one.
    QRVNLiveModel::OutputSetup setup;
    setup.usesLogicalScreens = true;
    setup.screens = {
        LogicalScreen("A", "Centre", ScreenRole::audience, ScreenDestination::placeholder(), {}, lyricLinesOnA, std::nullopt),
        LogicalScreen("B", "Sides", ScreenRole::audience, ScreenDestination::placeholder(), {}, lyricLinesOnB, std::nullopt),
        LogicalScreen("S", "Stage", ScreenRole::stage, ScreenDestination::placeholder(), {}, std::nullopt, std::nullopt),
    };
    return setup;
}

inline CueKind slides(int deck, std::int64_t startSlide = 0, std::optional<double> dissolve = std::nullopt) {
    return CueKind::slides(QRVNLiveModel::SlidesCue(id(deck), startSlide, dissolve));
}

inline CueKind image(int item, LayerKind layer = LayerKind::media) {
    return CueKind::image(QRVNLiveModel::ImageCue(id(item), layer, 0));
}

// The file name is relative to the package's media folder, which is where start() writes the file.
inline MediaItem file(int n, MediaKind kind, std::string fileName, std::string name = "Item") {
    return MediaItem(id(n), kind, std::move(name), std::move(fileName), std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt);
}

// A deck whose pages are "Decks/<name>/page-<k>.png".
inline MediaItem deck(int n, const std::string& name, int pages,
                      std::optional<QRVNLiveModel::CountdownBackdrop> background = std::nullopt) {
    // deck(5, "Songs", 2) lists "Decks/Songs/page-1.png" and "page-2.png" with the notes "Note 1"
    // and "Note 2". start() draws those pages, but it does not write the PDF that the item names.
    QRVNLiveModel::DeckInfo info;
    for (int page = 1; page <= pages; ++page) {
        info.pages.push_back("Decks/" + name + "/page-" + std::to_string(page) + ".png");
        info.notes.push_back("Note " + std::to_string(page));
    }
    info.background = background;
    MediaItem item = file(n, MediaKind::deck, "Decks/" + name + ".pdf", name);
    item.deck = info;
    return item;
}

// Page k of every deck is drawn in its own colour.
inline QColor pageColour(int page) {
    // Pages count from 1, and the colours repeat after eight: page 9 gives index (9 - 1) % 8 = 0,
    // red again. A test that tells pages apart by colour needs decks of at most eight.
    static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::gray, Qt::white};
    return colours[(page - 1) % 8];
}

class Engine : public ::testing::Test {
protected:
    // Writes the pictures the library names (pages, PNG images) and starts the engine.
    void start(QRVNLiveModel::Show theShow, bool writePictures = true) {
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(folder / "Test.quorvane", theShow));
        // The files go in after the package exists, since it supplies the media folder, and before
        // the engine is made. Pass false to test a show whose files are absent.
        if (writePictures) {
            for (const MediaItem& item : theShow.library) {
                if (item.deck) {
                    for (std::size_t page = 0; page < item.deck->pages.size(); ++page) {
                        writePicture(item.deck->pages[page], pageColour(static_cast<int>(page) + 1));
                    }
                } else if (item.kind == MediaKind::image) {
                    writePicture(item.fileName, Qt::darkGreen);
                } else if (item.kind == MediaKind::audio || item.kind == MediaKind::video) {
                    writeFile(item.fileName);
                }
            }
        }
        engine = std::make_unique<QRVNLiveEngine::LiveEngine>(
            theShow, *package, outputs, false,
            QRVNLiveEngine::LiveEngineServices{time, time.wallClock(), *engineCalendar, media, stream, network});
    }

    // Returns void because GoogleTest's ASSERT macros need it; a failed one leaves this helper but
    // does not end the calling test.
    void writePicture(const std::string& relative, QColor colour, QSize size = QSize(320, 180)) {
        const auto path = package->mediaFolder() / relative;
        // Page names contain subfolders, such as "Decks/Songs", which must exist before the
        // picture can be saved.
        std::filesystem::create_directories(path.parent_path());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    }
    void writeFile(const std::string& relative) {
        const auto path = package->mediaFolder() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("sound", out);
        std::fclose(out);
    }

    // Runs the virtual clock until idle after the command, so that answers posted to it, such as a
    // video's prepare, can land before the test looks at the result.
    void perform(const QRVNLiveModel::EngineCommand& command) {
        engine->perform(command);
        time.runUntilIdle();
    }
    void go() { perform(QRVNLiveModel::EngineCommand::go()); }
    void advance(double seconds) { time.advance(seconds); }

    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const HistoryEntry& entry : engine->history()) {
            all.push_back(entry.text);
        }
        return all;
    }
    std::vector<std::string> fired() const {
        std::vector<std::string> all;
        for (const HistoryEntry& entry : engine->history()) {
            if (entry.kind == HistoryEntry::Kind::fired) {
                all.push_back(entry.text);
            }
        }
        return all;
    }
    // Take texts().size() before an action and pass it here to see what the action added: of 5
    // entries with a count of 3, the last two come back. The count is clamped to the size, so too
    // large a one gives an empty list.
    std::vector<std::string> textsSince(std::size_t count) const {
        const std::vector<std::string> all = texts();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end());
    }
    std::vector<std::string> runningNames() const {
        std::vector<std::string> names;
        for (const auto& row : engine->state().running) {
            names.push_back(row.name);
        }
        return names;
    }
    // The run of the newest running row with this cue name.
    QRVNLiveEngine::LiveEngine::RunPtr runOf(const std::string& name) const {
        // Searches from the back, so of two runs of the same cue the later one is found. The
        // result is null when no active run has the name.
        const auto runs = engine->activeRuns();
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            if ((*it)->cue.name == name) {
                return *it;
            }
        }
        return nullptr;
    }
    std::vector<std::pair<LayerKind, std::optional<UUID>>> layers() const {
        std::vector<std::pair<LayerKind, std::optional<UUID>>> all;
        for (const auto& placed : engine->stack().allEntries()) {
            all.emplace_back(placed.kind, placed.entry.runID);
        }
        return all;
    }

    // Members are destroyed in reverse order, so the engine goes first, then the package, the
    // players and finally the clock they refer to. Keep `time` above `media`, which takes a
    // reference to it as it is constructed.
    QRVNTestSupport::TemporaryFolder folder;
    QRVNSupport::VirtualTime time;
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    // The calendar the next start gives the engine.
    const QRVNSupport::Calendar* engineCalendar = &calendar;
    std::shared_ptr<EngineStandIns::RecordingOutputs> outputs = std::make_shared<EngineStandIns::RecordingOutputs>();
    std::shared_ptr<EngineStandIns::ClockMedia> media = std::make_shared<EngineStandIns::ClockMedia>(time);
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    // Both stay null unless a test sets them before start(), which passes them on to the engine.
    std::shared_ptr<QRVNLiveEngine::StreamRemote> stream;
    std::shared_ptr<QRVNLiveEngine::NetworkInputFactory> network;
    std::unique_ptr<QRVNLiveEngine::LiveEngine> engine;
};

} // namespace EngineFixture
