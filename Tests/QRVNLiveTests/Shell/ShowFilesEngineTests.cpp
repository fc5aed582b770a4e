// Hostile files in a show package against the engine the application builds: a FIFO named as a
// picture or a page answers at once, and a picture whose reading never ends (a share that stopped
// answering) keeps neither opening another show nor closing from completing.

// The stalling picture format below is a plugin compiled into this program (QT_STATICPLUGIN is
// set for this file, which skips the precompiled header for it).

#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "AppModelFixture.hpp"
#include "Rail/RailFixture.hpp"

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QtPlugin>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RailTesting;
using namespace std::chrono_literals;

namespace {

// Where a stalling picture's reading waits until the test lets the readers of its round go.
struct Stall {
    std::mutex mutex;
    std::condition_variable changed;
    int round = 0;
    int released = 0; // rounds below this one are let go
    int reading = 0;  // readers waiting in this round

    static Stall& shared() {
        static Stall stall;
        return stall;
    }
    void release() {
        std::lock_guard lock(mutex);
        released = ++round;
        reading = 0;
        changed.notify_all();
    }
    bool waitForReader() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [this] { return reading > 0; });
    }
};

const QByteArray stallSignature = "STALLING PICTURE\n";

class StallingHandler final : public QImageIOHandler {
public:
    bool canRead() const override { return canRead(device()); }
    static bool canRead(QIODevice* device) { return device && device->peek(stallSignature.size()) == stallSignature; }
    bool read(QImage* image) override {
        Stall& stall = Stall::shared();
        std::unique_lock lock(stall.mutex);
        const int mine = stall.round;
        ++stall.reading;
        stall.changed.notify_all();
        stall.changed.wait(lock, [&] { return stall.released > mine; });
        *image = QImage(2, 2, QImage::Format_RGB32);
        image->fill(Qt::red);
        return true;
    }
};

} // namespace

class StallingPicturePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "StallingPicture.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (format == "stall") {
            return CanRead;
        }
        return format.isEmpty() && StallingHandler::canRead(device) ? Capabilities(CanRead) : Capabilities();
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        auto* handler = new StallingHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

Q_IMPORT_PLUGIN(StallingPicturePlugin)

namespace {

class ShowFilesEngineTest : public AppModelTesting::AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        services.makeEngine = QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar,
                                                              QRVNLive::makeEngineParts(time),
                                                              QRVNLive::OutputWindows::never);
    }
    void TearDown() override {
        // A reader still waiting ends, with what it holds, after the test.
        Stall::shared().release();
        QRVNSupport::SerialQueue::setTeardownLimit(limit);
    }

    // A show whose first cue is a picture and second a deck, both named by `picture` and
    // `page`; `make` puts the files in its Media folder.
    std::filesystem::path packageWith(const std::string& name, const std::function<void(const std::filesystem::path&)>& make) {
        const UUID imageID = UUID::random();
        const UUID deckID = UUID::random();
        auto show = showOf({namedCue("Logo", CueKind::image(ImageCue(imageID, LayerKind::media, 0))),
                            namedCue("Keynote", CueKind::slides(SlidesCue(deckID, 0, std::nullopt)))});
        show.library = std::vector<MediaItem>{
            MediaItem(imageID, MediaKind::image, "Logo", "Images/logo.png", std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt),
            MediaItem(deckID, MediaKind::deck, "Keynote", "Decks/keynote.pdf", std::nullopt, std::nullopt, std::nullopt,
                      DeckInfo({"Decks/keynote/page-1.png"}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt),
                      std::nullopt, std::nullopt),
        };
        const auto url = folder / (name + ".quorvane");
        const auto package = ShowPackage::create(url, show);
        std::filesystem::create_directories(package.mediaFolder() / "Images");
        std::filesystem::create_directories(package.mediaFolder() / "Decks/keynote");
        make(package.mediaFolder());
        return url;
    }
    std::filesystem::path plainShow(const std::string& name) {
        const auto url = folder / (name + ".quorvane");
        ShowPackage::create(url, showOf({namedCue("Welcome")}));
        return url;
    }

    // What the Next cue's preview asks for, as the operator rail asks it.
    std::optional<std::optional<QImage>> standby(const UUID& cueID) {
        std::optional<std::optional<QImage>> answer;
        model->engine()->outputs()->standbyImage(cueID, [&answer](std::optional<QImage> picture) { answer = picture; });
        // The answer comes from the decode worker through the executor.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            time.runUntilIdle();
            std::this_thread::yield();
        }
        return answer;
    }
    std::vector<UUID> cueIDs() const {
        std::vector<UUID> ids;
        for (const auto* cue : model->currentShow()->allCues()) {
            ids.push_back(cue->id);
        }
        return ids;
    }
    bool historySays(const std::string& text) const {
        const auto state = model->engineState();
        return state && std::ranges::any_of(state->history, [&](const auto& entry) { return entry.text == text; });
    }

    static constexpr const char* leftSentence =
        "A file of the last show was still being read when it closed; Quorvane left that reading to finish on its own.";
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    QRVNSupport::Duration limit = QRVNSupport::SerialQueue::teardownLimit();
};

} // namespace

// A FIFO under a picture's or a page's name answers at once and holds no decode worker in the
// picture reader: the preview of the Next cue comes, and the next show's opening never waits for
// it.
TEST_F(ShowFilesEngineTest, AFIFOAsAPictureOrAPageAnswersAtOnceAndTheNextShowOpensCleanly) {
    const auto url = packageWith("FIFO", [](const std::filesystem::path& media) {
        ASSERT_EQ(::mkfifo((media / "Images/logo.png").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((media / "Decks/keynote/page-1.png").c_str(), 0600), 0);
    });
    model->openShow(url);
    time.runUntilIdle();
    const auto ids = cueIDs();
    ASSERT_EQ(ids.size(), 2u);
    for (const UUID& id : ids) {
        const auto answer = standby(id);
        ASSERT_TRUE(answer) << "the preview of a cue whose file is a FIFO never came";
        EXPECT_FALSE(*answer);
    }

    const auto leftBefore = QRVNSupport::leftToEnd();
    model->openShow(plainShow("Next"));
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore) << "a worker was still reading the FIFO";
    EXPECT_FALSE(historySays(leftSentence));
    EXPECT_EQ(model->currentShow()->allCues().front()->name, "Welcome");
}

// A decode that never ends: opening another show and closing complete at once. The picture is
// decoded on its read's own thread, which holds nothing of the engine, so no engine worker is left.
TEST_F(ShowFilesEngineTest, AReadingThatNeverEndsHoldsNeitherOpeningAnotherShowNorClosing) {
    QRVNSupport::SerialQueue::setTeardownLimit(200ms);
    // The stalled decode never posts back: virtual time must not wait for it.
    time.setWaitsForOutsideWork(false);
    for (const bool close : {false, true}) {
        const auto url = packageWith(close ? "Closed" : "Replaced", [](const std::filesystem::path& media) {
            std::ofstream(media / "Images/logo.png", std::ios::binary) << stallSignature.toStdString();
            std::ofstream(media / "Decks/keynote/page-1.png", std::ios::binary) << stallSignature.toStdString();
        });
        model->openShow(url);
        time.runUntilIdle();
        model->engine()->outputs()->standbyImage(cueIDs().front(), [](std::optional<QImage>) {});
        ASSERT_TRUE(Stall::shared().waitForReader()) << "the picture was never read";

        if (close) {
            model->closeWithoutSaving();
            EXPECT_FALSE(model->currentShow());
            EXPECT_NE(model->status(), leftSentence) << "the decode holds nothing of the engine, so nothing was left";
        } else {
            model->openShow(plainShow("Next"));
            EXPECT_EQ(model->currentShow()->allCues().front()->name, "Welcome");
            EXPECT_FALSE(historySays(leftSentence)) << "the decode holds nothing of the engine, so nothing was left";
        }
        Stall::shared().release();
    }
}

#include "ShowFilesEngineTests.moc"
