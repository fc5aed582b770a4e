// The sound page on the test sound server: the outputs it lists and the test tone heard on a
// sink's monitor. Real sound runs in real time, so these tests wait on the recordings.

#include "AppModelFixture.hpp"

#include "QRVNLive/App/SettingsServices.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Settings/SoundSettingsContent.hpp"
#include "QRVNLiveEngineTests/SoundServer.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <future>

namespace {

using namespace AppModelTesting;
using namespace QRVNLiveEngineTests;
using QRVNLive::SoundSettingsContent;

class SoundServerTest : public AppModelTest {
protected:
    void SetUp() override {
        if (!SoundServer::isRunning()) {
            GTEST_SKIP() << "no test sound server";
        }
        lock = std::make_unique<SoundServer::Lock>();
        AppModelTest::SetUp();
        openNamedShow();
        view = std::make_unique<SoundSettingsContent>(*model);
        view->resize(640, 900);
        view->show();
        view->refreshDevices();
    }
    void TearDown() override {
        view.reset();
        lock.reset();
    }
    void configure(QRVNLive::AppModelServices& services) override { services.setup = QRVNLive::makeSystemSetupServices(); }

    std::string idNamed(const std::string& name) {
        for (const auto& output : model->setupServices().soundOutputs()) {
            if (output.name == name) {
                return output.id;
            }
        }
        ADD_FAILURE() << "no output " << name;
        return {};
    }
    void choose(QRVNLive::SettingsLogic::AudioField field, std::optional<std::string> id) {
        auto audio = model->currentShow()->audio;
        (field == QRVNLive::SettingsLogic::AudioField::house ? audio.houseDeviceID : audio.headphonesDeviceID) = id;
        ASSERT_TRUE(model->edit(ShowEdit::setAudio(audio)));
    }
    // Keeps the event loop turning while the recordings run.
    static void turnUntil(const std::vector<std::future<std::vector<float>>*>& recordings) {
        QElapsedTimer elapsed;
        elapsed.start();
        for (auto* recording : recordings) {
            while (recording->wait_for(std::chrono::milliseconds(5)) != std::future_status::ready && elapsed.elapsed() < 20000) {
                QApplication::processEvents();
            }
        }
    }
    static void turnFor(int milliseconds) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    static std::future<std::vector<float>> record(std::string source, double seconds) {
        return std::async(std::launch::async, [source, seconds] { return SoundServer::record(source, seconds); });
    }

    std::unique_ptr<SoundServer::Lock> lock;
    std::unique_ptr<SoundSettingsContent> view;
};

TEST_F(SoundServerTest, PickersListTheServersOutputsAfterTheDefault) {
    for (auto* picker : {&view->housePicker(), &view->headphonesPicker()}) {
        picker->refill();
        QStringList titles;
        for (auto* action : picker->menu().actions()) {
            titles << action->text();
        }
        ASSERT_GE(titles.size(), 3);
        EXPECT_EQ(titles[0], "This computer's default output");
        EXPECT_TRUE(titles.mid(1).contains("House"));
        EXPECT_TRUE(titles.mid(1).contains("Headphones"));
    }
    EXPECT_EQ(view->housePicker().face(), "House (default)");
}

TEST_F(SoundServerTest, ATestToneOnHeadphonesIsHeardThereAndNotOnHouse) {
    choose(QRVNLive::SettingsLogic::AudioField::headphones, idNamed("Headphones"));
    auto headphones = record("Headphones.monitor", 1.4);
    auto house = record("House.monitor", 1.4);
    turnFor(200);
    QTest::mouseClick(&view->headphonesTone(), Qt::LeftButton);
    EXPECT_TRUE(view->toneError().isEmpty()) << view->toneError().toStdString();
    turnUntil({&headphones, &house});
    const auto heard = SoundServer::toneLevels(headphones.get(), 440);
    const auto elsewhere = SoundServer::toneLevels(house.get(), 440);
    EXPECT_GT(heard.loudest, 0.1);
    EXPECT_LT(elsewhere.loudest, 0.01);
}

TEST_F(SoundServerTest, ASecondPressStartsTheToneAgain) {
    choose(QRVNLive::SettingsLogic::AudioField::headphones, idNamed("Headphones"));
    view->headphonesTone().click();
    turnFor(1000); // the first tone has ended
    auto recording = record("Headphones.monitor", 1.0);
    turnFor(200);
    view->headphonesTone().click();
    EXPECT_TRUE(view->toneError().isEmpty()) << view->toneError().toStdString();
    turnUntil({&recording});
    EXPECT_GT(SoundServer::toneLevels(recording.get(), 440).loudest, 0.1);
}

// A press while the tone plays stops it and plays the whole tone again: the sink hears the
// first tone up to the press, then a whole tone of 0.8 s at the tone's own level. Whether the
// restart's fade-in shows as a dip depends on how much of the first tone the sink had already
// mixed, so a dip is allowed but not required.
TEST_F(SoundServerTest, APressWhileTheTonePlaysStartsItAgainFromTheBeginning) {
    choose(QRVNLive::SettingsLogic::AudioField::headphones, idNamed("Headphones"));
    // Silence keeps the sink running, as the engine's mixer does in the application. An idle
    // null sink has rendered two seconds ahead and takes back all of a stream that stops within
    // them, so its monitor never shows a first tone cut by the second press; after those two
    // seconds of silence it follows the clock.
    QRVNTestSupport::ChildProcess silence("pacat", {"-d", "Headphones", "--raw", "--format=s16le", "--rate=48000",
                                                    "--channels=2", "--latency-msec=100", "/dev/zero"});
    ASSERT_TRUE(silence.started());
    auto recording = record("Headphones.monitor", 4.0);
    turnFor(2500);
    view->headphonesTone().click();
    turnFor(400);
    view->headphonesTone().click();
    EXPECT_TRUE(view->toneError().isEmpty()) << view->toneError().toStdString();
    turnUntil({&recording});
    const auto samples = recording.get();
    constexpr std::size_t window = 480; // 10 ms at 48 kHz
    constexpr std::size_t windowMs = 10;
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        levels.push_back(SoundServer::toneAmplitude(
            std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start),
                               samples.begin() + static_cast<std::ptrdiff_t>(start + window)),
            440));
    }
    const auto heard = [&](std::size_t at) { return levels[at] > 0.1; };
    const auto first = std::find_if(levels.begin(), levels.end(), [](double level) { return level > 0.1; });
    ASSERT_NE(first, levels.end()) << "no tone heard";
    const auto last = std::find_if(levels.rbegin(), levels.rend(), [](double level) { return level > 0.1; });
    const auto from = static_cast<std::size_t>(first - levels.begin());
    const auto to = levels.size() - 1 - static_cast<std::size_t>(last - levels.rbegin());
    // From the first press to the end of the second tone: 0.4 s + 0.8 s, give or take a block.
    // A press that was ignored, or that only stopped the tone, ends it within 0.8 s.
    EXPECT_GE((to - from + 1) * windowMs, 1050u) << "the tone was heard for " << (to - from + 1) * windowMs << " ms";
    // At most the one break of the restart: the tone is not chopped.
    std::size_t dips = 0;
    for (std::size_t at = from + 1; at < to; ++at) {
        dips += !heard(at) && heard(at - 1) ? 1 : 0;
    }
    EXPECT_LE(dips, 1u);
    // The second tone's last 0.6 s is one tone at its own level (0.18), not two summed on top of
    // each other; what the sink had mixed of the first tone is over by then.
    ASSERT_GE(to - from, 60u);
    for (std::size_t at = to - 60; at + 5 < to; ++at) {
        EXPECT_GT(levels[at], 0.12) << "at " << (at - from) * windowMs << " ms";
        EXPECT_LT(levels[at], 0.24) << "at " << (at - from) * windowMs << " ms";
    }
}

TEST_F(SoundServerTest, AnUnloadedSinkReadsMissingAndItsToneIsRefused) {
    const int module = SoundServer::loadNullDevice("Spare");
    ASSERT_GE(module, 0);
    // The device list hears of the new sink a moment later.
    const auto listed = [this] {
        const auto outputs = model->setupServices().soundOutputs();
        return std::any_of(outputs.begin(), outputs.end(), [](const auto& output) { return output.name == "Spare"; });
    };
    QElapsedTimer appearing;
    appearing.start();
    while (!listed() && appearing.elapsed() < 5000) {
        turnFor(50);
    }
    view->refreshDevices();
    choose(QRVNLive::SettingsLogic::AudioField::house, idNamed("Spare"));
    EXPECT_EQ(view->housePicker().face(), "Spare");
    ASSERT_TRUE(SoundServer::unloadModule(module));
    // The sound server takes a moment to tell its clients.
    QElapsedTimer elapsed;
    elapsed.start();
    do {
        turnFor(50);
        view->refreshDevices();
    } while (view->housePicker().face() != "Missing device" && elapsed.elapsed() < 5000);
    EXPECT_EQ(view->housePicker().face(), "Missing device");
    QTest::mouseClick(&view->houseTone(), Qt::LeftButton);
    EXPECT_EQ(view->toneError(), "That sound output is not connected. Reconnect it or choose another device.");
}

} // namespace
