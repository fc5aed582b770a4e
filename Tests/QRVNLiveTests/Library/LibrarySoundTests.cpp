// The library preview's sound on the real devices of the test sound server: it plays on the
// Headphones output and never in the room, warns when both are one device, and mutes when the
// Headphones device changes.

#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Library/MediaPreview.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "AppModelFixture.hpp"
#include "MediaFixtures.hpp"
#include "SoundServer.hpp"

#include <QLabel>
#include <QTest>

#include <future>

using namespace AppModelTesting;
using QRVNLive::Library::PreviewTransport;
using QRVNLiveModel::AudioSetup;
namespace SoundServer = QRVNLiveEngineTests::SoundServer;
using QRVNLiveEngineTests::waitFor;

namespace {

const QString sharedWarning = "Headphones shares the House output. Enabling preview sound will be heard in the room.";

class LibrarySoundTest : public AppModelTest {
protected:
    void SetUp() override {
        // FAIL returns from SetUp at once, so the model is not built, and GoogleTest then skips
        // the test body. A missing server is reported as a failure and not as a skipped test.
        if (!SoundServer::isRunning()) {
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
        }
        AppModelTest::SetUp();
    }
    // An empty device leaves that output unchosen in the show. The counter gives each call its own
    // package, Preview1, Preview2 and so on, so one test can open several shows in the same
    // folder.
    void openWith(std::optional<std::string> headphones, std::optional<std::string> house) {
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Preview");
        show.audio.headphonesDeviceID = std::move(headphones);
        show.audio.houseDeviceID = std::move(house);
        const auto url = folder / ("Preview" + std::to_string(++shows) + ".quorvane");
        ShowPackage::create(url, show);
        model->openShow(url);
    }
    // The match is on the exact caption and the answer is null when nothing matches. Captions
    // change with the sound state, so a button found earlier may carry another text now, and
    // looking for the new text tests the change.
    static QAbstractButton* button(QWidget& view, const QString& text) {
        for (auto* candidate : view.findChildren<QAbstractButton*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }
    static QLabel* label(QWidget& view, const QString& text) {
        for (auto* candidate : view.findChildren<QLabel*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }
    // isHidden tells whether the label itself was hidden, whatever its parents do, so the answer
    // does not depend on the window being on screen. A label that does not exist counts as no
    // warning.
    static bool warns(QWidget& view) {
        auto* warning = label(view, sharedWarning);
        return warning && !warning->isHidden();
    }
    // Four seconds of a 1.5 kHz tone at half scale, made by ffmpeg.
    std::filesystem::path tone() {
        const auto file = folder / "tone.wav";
        // ffmpeg's sine source has an amplitude of 1/8, and a volume of 4 brings it to 1/2. This
        // is EXPECT and not ASSERT because the function returns a value, and ASSERT needs a void
        // function.
        EXPECT_EQ(QRVNTestSupport::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                                                         "lavfi", "-i", "sine=frequency=1500:duration=4,volume=4", "-ac",
                                                         "2", file.string()},
                                              60000),
                  0);
        return file;
    }

    // Members are built in this order and destroyed in reverse, so the lock is taken before the
    // services exist and held until they are gone. The executor likewise outlives the services
    // made from it.
    SoundServer::Lock lock;
    QRVNLiveEngine::QtTimerExecutor executor;
    std::shared_ptr<QRVNLive::Library::LibraryServices> services = QRVNLive::makeEngineLibraryServices(executor);
    int shows = 0;
};

} // namespace

TEST_F(LibrarySoundTest, PreviewSoundIsHeardOnHeadphonesNotInTheRoom) {
    openWith("Headphones", "House");
    auto player = services->makePreviewPlayer();
    player->load(tone(), 0.5, std::nullopt);
    // Waiting for either outcome lets a failed load end the wait at once, and the next line then
    // prints the player's own message.
    ASSERT_TRUE(waitFor([&] { return player->isReady() || player->error(); }));
    ASSERT_FALSE(player->error()) << *player->error();

    PreviewTransport transport(*player, *model, *services, 1.0f);
    player->setOnChange([&] { transport.refresh(); }); // as the preview that owns both wires them
    transport.show();
    EXPECT_EQ(transport.headphonesName(), "Headphones");
    EXPECT_FALSE(transport.sharesHouse());
    EXPECT_FALSE(warns(transport));

    auto* listen = button(transport, "Listen on Headphones");
    ASSERT_NE(listen, nullptr);
    QTest::mouseClick(listen, Qt::LeftButton);
    EXPECT_TRUE(player->soundEnabled());
    EXPECT_EQ(listen->text(), "Mute preview");
    EXPECT_NE(label(transport, "Preview sound: Headphones."), nullptr);
    auto* play = button(transport, "Play preview");
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(player->isPlaying());
    waitFor([] { return false; }, 0.2); // the device opens

    // A whole second: on a loaded machine the device may take longer than the wait to open.
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 1.0); });
    // This recording runs here while the House recording runs on the other thread, so both listen
    // while the same tone plays. The four-second tone outlasts the wait and the recording.
    const auto headphones = SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 1.0), 1500);
    EXPECT_GT(headphones.loudest, 0.3);
    // The loudest level would pass on one short burst; the median fails when more than half of the
    // measured levels are quiet.
    EXPECT_GT(headphones.median, 0.1) << "most of the second sounds";
    EXPECT_LT(SoundServer::toneLevels(house.get(), 1500).loudest, 0.01) << "the preview was heard in the room";
    // The callback refers to the transport, which is declared after the player and so destroyed
    // before it. Clearing it here ends that link while both still exist.
    player->setOnChange(nullptr);
    player->stop();
}

TEST_F(LibrarySoundTest, OneDeviceForBothWarnsBeforeSoundIsOn) {
    // House is the server's default output, so leaving either unchosen counts as House.
    const struct {
        std::optional<std::string> headphones;
        std::optional<std::string> house;
        bool shares;
    } cases[] = {
        {"House", "House", true},
        {std::nullopt, std::nullopt, true},
        {std::nullopt, "House", true},
        {"House", std::nullopt, true},
        {"Headphones", std::nullopt, false},
        {std::nullopt, "Headphones", false},
        {"Headphones", "Headphones", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.headphones.value_or("(default)") + " / " + entry.house.value_or("(default)"));
        openWith(entry.headphones, entry.house);
        auto player = services->makePreviewPlayer();
        // Nothing is loaded and Listen is not pressed, so the warning has to follow from the
        // show's two outputs alone.
        PreviewTransport transport(*player, *model, *services, 1.0f);
        transport.show();
        EXPECT_EQ(transport.sharesHouse(), entry.shares);
        EXPECT_EQ(warns(transport), entry.shares);
    }
}

TEST_F(LibrarySoundTest, ChangingTheHeadphonesDeviceMutesThePreview) {
    openWith("Headphones", "House");
    const int module = SoundServer::loadNullDevice("LibraryPhones");
    ASSERT_GE(module, 0);
    // The device must be known to the services under its name before the show switches to it,
    // since the headphonesName check below expects that name.
    ASSERT_TRUE(waitFor([&] { return services->outputName("LibraryPhones") == "LibraryPhones"; }));
    auto player = services->makePreviewPlayer();
    player->load(tone(), 0.5, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return player->isReady() || player->error(); }));
    ASSERT_FALSE(player->error()) << *player->error();
    PreviewTransport transport(*player, *model, *services, 1.0f);
    player->setOnChange([&] { transport.refresh(); });
    transport.show();
    QTest::mouseClick(button(transport, "Listen on Headphones"), Qt::LeftButton);
    ASSERT_NE(button(transport, "Mute preview"), nullptr);
    QTest::mouseClick(button(transport, "Play preview"), Qt::LeftButton);
    ASSERT_TRUE(player->soundEnabled());

    // The edit replaces the whole audio setup, so it starts from a copy of the current one. House
    // stays the room output and only the headphones device differs.
    AudioSetup audio = model->currentShow()->audio;
    audio.headphonesDeviceID = "LibraryPhones";
    ASSERT_TRUE(model->edit(ShowEdit::setAudio(audio)));
    EXPECT_FALSE(player->soundEnabled());
    EXPECT_TRUE(player->isPlaying()) << "only the sound stops";
    EXPECT_EQ(transport.headphonesName(), "LibraryPhones");
    EXPECT_NE(button(transport, "Listen on Headphones"), nullptr);
    EXPECT_NE(label(transport, "Preview is muted. Sound uses Headphones when enabled."), nullptr);
    waitFor([] { return false; }, 0.2); // the old stream drains

    // Three recordings overlap, two on their own threads and one here, so the old device, the new
    // one and the room are all heard while the player is still playing.
    auto phones = std::async(std::launch::async, [] { return SoundServer::record("LibraryPhones.monitor", 0.5); });
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 0.5); });
    const auto old = SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 1500);
    EXPECT_LT(old.loudest, 0.01) << "the old device still sounds";
    EXPECT_LT(SoundServer::toneLevels(phones.get(), 1500).loudest, 0.01) << "the new device sounds unasked";
    EXPECT_LT(SoundServer::toneLevels(house.get(), 1500).loudest, 0.01);
    player->setOnChange(nullptr);
    player->stop();
    // The extra device is removed only after its recording was collected and the player stopped.
    EXPECT_TRUE(SoundServer::unloadModule(module));
}
