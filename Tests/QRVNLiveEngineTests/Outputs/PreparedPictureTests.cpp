// GO of a prepared Next cue on the live engine over the real output manager: the new picture
// reaches a network feed on the feed's next frame, and it comes from what was prepared ahead
// (the files it was made from are gone by the time of the GO).

#include "FeedTestSupport.hpp"

#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/Calendar.hpp"

#include <QTemporaryDir>

namespace QRVNLiveEngine::Testing {
namespace {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

Cue preparedSlidesCue(const std::string& name, const UUID& deckID) {
    // No dissolve: the first frame after the GO shows the new picture whole.
    return Cue(UUID::random(), name, "", CueKind::slides(QRVNLiveModel::SlidesCue(deckID, 0, 0.0)),
               QRVNLiveModel::Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

QColor preparedColourAt(const std::shared_ptr<const PixelBuffer>& picture, double x, double y) {
    const QImage image = PixelBuffer::image(picture);
    return image.pixelColor(static_cast<int>(x * (image.width() - 1)), static_cast<int>(y * (image.height() - 1)));
}

class PreparedPictureTest : public FeedOutputTest {
protected:
    void TearDown() override {
        engine.reset();
        FeedOutputTest::TearDown();
    }

    std::filesystem::path media() const { return package->mediaFolder(); }
    void writePicture(const std::string& relative, const QColor& colour) {
        std::filesystem::create_directories((media() / relative).parent_path());
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString((media() / relative).string()), "PNG"));
    }

    // A show whose one feed cuts lyrics at two lines, a deck of red and green pages, and a song of
    // four lines a slide over a blue picture; `next` names the cue the engine prepares.
    void start(bool songIsNext) {
        const UUID feedID = UUID::random();
        NetworkFeed feed = feedOf(feedID, "Feed", NetworkFeedSource::audience(), VideoFrameRate(30, 1));
        feed.lyricLines = 2;
        QRVNLiveModel::OutputSetup setup = setupOf({screenOn("F", ScreenDestination::ndi(feedID))});
        setup.feeds = {feed};
        QRVNLiveModel::Show empty(UUID::random(), "Evening", "", {}, {}, setup, QRVNLiveModel::AudioSetup(),
                                  QRVNLiveModel::HoldingScreen(), std::nullopt);
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(std::filesystem::path(folder.path().toStdString()) / "Show.quorvane", empty));

        QRVNLiveModel::DeckInfo pages;
        pages.pages = {"Decks/Talk/page-1.png", "Decks/Talk/page-2.png"};
        writePicture(pages.pages[0], Qt::red);
        writePicture(pages.pages[1], Qt::green);
        const MediaItem deck(UUID::random(), MediaKind::deck, "Talk", "Decks/Talk.pdf", std::nullopt, std::nullopt,
                             std::nullopt, pages, std::nullopt, std::nullopt);
        writePicture("Images/blue.png", Qt::blue);
        const MediaItem picture(UUID::random(), MediaKind::image, "Blue", "Images/blue.png", std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        const auto lyrics = QRVNLiveModel::Song::parsing("[Verse 1]\nOne\nTwo\nThree\nFour\n",
                                                         QRVNLiveModel::LyricLook::onBlack, 4);
        MediaItem song(UUID::random(), MediaKind::deck, "Hymn", "made", std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt);
        song = song.updatingSong(lyrics);
        for (auto& slide : *song.deck->made) {
            slide.imageID = picture.id;
        }
        song = QRVNShowStage::SlideMaker::update(song, *package, {deck, picture});
        songFiles = song.deck->pages;

        const Cue deckCue = preparedSlidesCue("Talk", deck.id);
        const Cue songCue = preparedSlidesCue("Hymn", song.id);
        QRVNLiveModel::Show show(UUID::random(), "Evening", "",
                                 {QRVNLiveModel::Section(UUID::random(), "Evening", std::nullopt, std::nullopt, {deckCue, songCue})},
                                 {deck, picture, song}, setup, QRVNLiveModel::AudioSetup(),
                                 QRVNLiveModel::HoldingScreen(), std::nullopt);
        auto outputs = std::shared_ptr<OutputManaging>(manager.get(), [](OutputManaging*) {});
        engine = std::make_unique<LiveEngine>(show, *package, outputs, false,
                                              LiveEngineServices{time, time.wallClock(), calendar, nullptr, nullptr, nullptr});
        engine->perform(EngineCommand::setNext(songIsNext ? songCue.id : deckCue.id));
        time.runUntilIdle();
        ASSERT_EQ(senders.size(), 1u);
    }
    // The operator's pause before GO: the worker finishes and its pictures land.
    void letPrepare() {
        for (int turn = 0; turn < 3; ++turn) {
            engine->drainDecoding();
            time.runUntilIdle();
        }
    }
    void removeFiles(const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            ASSERT_TRUE(std::filesystem::remove(media() / file)) << file;
        }
    }
    // GO, then one frame interval of the feed: the first picture sent after the GO.
    std::shared_ptr<const PixelBuffer> goAndTakeNextFrame() {
        RecordingSender& sender = *senders.back();
        const std::size_t before = sender.pictures.size();
        const auto goAt = time.now();
        engine->perform(EngineCommand::go());
        time.runUntilIdle();
        time.advance(FeedRunner::frameInterval(VideoFrameRate(30, 1)));
        if (sender.pictures.size() <= before) {
            ADD_FAILURE() << "the feed sent no frame within one interval of the GO";
            return nullptr;
        }
        EXPECT_LE(sender.pictures[before].at - goAt, FeedRunner::frameInterval(VideoFrameRate(30, 1)));
        return sender.pictures[before].picture;
    }

    QTemporaryDir folder;
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::unique_ptr<LiveEngine> engine;
    std::vector<std::string> songFiles;
};

TEST_F(PreparedPictureTest, ADeckPageGoesUpOnTheNextFrameFromItsPreparedPicture) {
    start(false);
    letPrepare();
    removeFiles({"Decks/Talk/page-1.png", "Decks/Talk/page-2.png"});
    const auto picture = goAndTakeNextFrame();
    ASSERT_TRUE(picture);
    EXPECT_EQ(preparedColourAt(picture, 0.5, 0.5), QColor(Qt::red));
    EXPECT_EQ(engine->stack().runID(LayerKind::slides), engine->activeRuns().back()->id);

    // Its next page was prepared with it: the slide step needs no file either.
    engine->perform(EngineCommand::nextSlide());
    time.runUntilIdle();
    time.advance(FeedRunner::frameInterval(VideoFrameRate(30, 1)));
    EXPECT_EQ(preparedColourAt(senders.back()->pictures.back().picture, 0.5, 0.5), QColor(Qt::green));
}

TEST_F(PreparedPictureTest, ASongSlideGoesUpOnTheNextFrameWithItsLyricPartDrawnAhead) {
    start(true);
    letPrepare();
    // Drawn again now, the feed's two-line part would lose its picture; its page could not be read.
    std::vector<std::string> files = songFiles;
    files.push_back("Images/blue.png");
    removeFiles(files);
    const auto picture = goAndTakeNextFrame();
    ASSERT_TRUE(picture);
    const QColor corner = preparedColourAt(picture, 0.02, 0.02);
    EXPECT_GT(corner.blue(), 120) << corner.name().toStdString() << " (dimmed blue, not black)";
    EXPECT_LT(corner.red(), 60);
    EXPECT_EQ(engine->stack().runID(LayerKind::slides), engine->activeRuns().back()->id);
}

} // namespace
} // namespace QRVNLiveEngine::Testing
