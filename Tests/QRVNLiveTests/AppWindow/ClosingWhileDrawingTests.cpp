// Closing the show and quitting while a long song's slides are still being drawn: the wait goes
// on off the main thread while the drawing moves, and what the window's status line and the
// agent's quit_app progress say follows the slides as they are drawn.

#include "AppWindow/AppWindowFixture.hpp"
#include "LongSongs.hpp"

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLive/Shell/QuitFlow.hpp"
#include "QRVNLive/Shell/ShellView.hpp"
#include "QRVNLive/Shell/StatusBar.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"

#include <QPointer>

#include <algorithm>
#include <string_view>
#include <thread>

namespace {

using namespace AppWindowTesting;
using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;

constexpr int verses = 60;
constexpr std::string_view waitingForSlides = "Waiting for the slides being drawn: ";

QRVNLiveModel::Song longSong() {
    auto song = QRVNLiveModel::Song::parsing(LongSongs::verses(verses), QRVNLiveModel::LyricLook::overBackground, 2);
    song.title = "The Long Psalm";
    return song;
}

// The slides drawn, and of how many, that a waiting sentence names ("…: 12 of 150 drawn."), if it is one.
std::optional<std::pair<int, int>> drawnIn(const std::string& sentence) {
    if (!sentence.starts_with(waitingForSlides)) {
        return std::nullopt;
    }
    std::size_t end = 0;
    const std::string rest = sentence.substr(waitingForSlides.size());
    const int drawn = std::stoi(rest, &end);
    constexpr std::string_view of = " of ";
    if (rest.compare(end, of.size(), of) != 0) {
        return std::nullopt;
    }
    return std::pair(drawn, std::stoi(rest.substr(end + of.size())));
}

// The different waiting sentences seen, in order, and whether each named at least as many slides
// drawn as the one before, of the same number.
struct Followed {
    std::vector<std::string> sentences;
    bool rising = true;

    void saw(const std::string& sentence) {
        const auto drawn = drawnIn(sentence);
        if (!drawn || (!sentences.empty() && sentences.back() == sentence)) {
            return;
        }
        if (!sentences.empty()) {
            const auto before = *drawnIn(sentences.back());
            rising = rising && drawn->first >= before.first && drawn->second == before.second;
        }
        sentences.push_back(sentence);
    }
    // The last one names every slide drawn.
    bool endsDrawn() const {
        return !sentences.empty() && drawnIn(sentences.back())->first == drawnIn(sentences.back())->second;
    }
};

enum class Way { closeFromMenu, quitFromMenu, agentQuit };

void PrintTo(Way way, std::ostream* out) {
    *out << (way == Way::closeFromMenu ? "CloseFromMenu" : way == Way::quitFromMenu ? "QuitFromMenu" : "AgentQuit");
}

class ClosingWhileDrawing : public AppWindowTest, public testing::WithParamInterface<Way> {};

INSTANTIATE_TEST_SUITE_P(Ways, ClosingWhileDrawing, testing::Values(Way::closeFromMenu, Way::quitFromMenu, Way::agentQuit),
                         [](const testing::TestParamInfo<Way>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// While a long song's slides are drawn, each slide drawn moves the status line (and the agent's
// progress) on, the song is never given up, not even when its worker first takes no step for longer
// than the limit on silence (a file it needs on a disk that slow), and the show is saved with it.
TEST_P(ClosingWhileDrawing, TheProgressFollowsTheSlidesAsTheyAreDrawnAndTheSongIsKept) {
    const auto url = model->currentPackage()->url;
    model->setAgentMayEdit(true);
    model->setAgentMayRun(true);
    auto platform = std::make_shared<QRVNLive::AppAgentPlatform>(time, model, model->slideDrawing());
    auto service = QRVNLiveAgent::AgentService::make(model, platform, time);

    QApplication::processEvents();
    QPointer<QRVNLive::TextLine> statusLine = window->root()->shell()->statusBar()->statusLine();
    std::optional<std::optional<MediaItem>> stored;
    Followed shown;             // in the window's status line
    Followed shownWhileDrawing; // before the song landed
    QObject listening;
    QObject::connect(model.get(), &QRVNLive::AppModel::statusChanged, &listening, [&] {
        if (!statusLine) {
            return;
        }
        const std::string text = statusLine->text().toStdString();
        shown.saw(text);
        if (!stored) {
            shownWhileDrawing.saw(text);
        }
    });

    // The worker is first held, taking no step, well past the limit on silence.
    model->slideDrawing()->postOnWorker([] {
        std::this_thread::sleep_for(QRVNSupport::SerialQueue::teardownLimit() + std::chrono::seconds(2));
    });
    model->addSong(longSong(), [&](std::optional<MediaItem> item) { stored = std::move(item); });
    ASSERT_TRUE(model->slideDrawing()->busy());

    bool ended = false;
    Followed told; // the agent's progress
    std::optional<double> toldTotal;
    std::optional<AgentResponse> answer;
    QRVNLive::QuitFlow quitFlow(*model, panels, [this]() -> QWidget* { return window.get(); }, [&] { ended = true; });
    switch (GetParam()) {
    case Way::closeFromMenu:
        menuAction("file.close")->trigger();
        break;
    case Way::quitFromMenu:
        menuAction("file.quit")->trigger();
        ASSERT_EQ(quitRequests, 1);
        // What the application does with the window's quit request.
        quitFlow.request(false);
        break;
    case Way::agentQuit: {
        QRVNLiveAgent::AgentService::Watch watch;
        watch.progress = [&](double done, std::optional<double> total, std::string message) {
            EXPECT_FALSE(answer) << "progress after the answer";
            if (const auto drawn = drawnIn(message)) {
                EXPECT_EQ(done, drawn->first);
                EXPECT_EQ(total, std::optional<double>(drawn->second));
                toldTotal = total;
            }
            told.saw(message);
        };
        service->handle(AgentRequest{1, "quit_app", JSONValue::object({})},
                        [&](AgentResponse response) { answer = std::move(response); }, watch);
        break;
    }
    }
    // The drawing moves on its worker; the wait's reports and its end land here as they come.
    const bool done = time.runUntil(
        [&] {
            switch (GetParam()) {
            case Way::closeFromMenu:
                return !model->currentShow();
            case Way::quitFromMenu:
                return ended;
            case Way::agentQuit:
                return answer.has_value();
            }
            return false;
        },
        std::chrono::minutes(10));
    ASSERT_TRUE(done) << "the close or quit never went on";

    ASSERT_TRUE(stored);
    ASSERT_TRUE(*stored) << "the song was given up while its slides were drawn: " << model->status();
    ASSERT_FALSE(shown.sentences.empty()) << "the wait was never shown";
    EXPECT_GE(shownWhileDrawing.sentences.size(), 2u)
        << "the status line stood still while the slides were drawn: " << shown.sentences.front();
    EXPECT_TRUE(shown.rising);
    EXPECT_GE(drawnIn(shown.sentences.back())->second, verses);
    EXPECT_TRUE(shown.endsDrawn()) << "the last slide drawn is shown before the song lands: " << shown.sentences.back();
    if (GetParam() == Way::agentQuit) {
        ASSERT_TRUE(answer->ok) << answer->error.value_or("");
        EXPECT_GE(told.sentences.size(), 2u) << "the agent's progress stood still while the slides were drawn";
        EXPECT_TRUE(told.rising);
        EXPECT_GE(toldTotal.value_or(0), verses);
        EXPECT_EQ(told.sentences, shown.sentences) << "the agent hears what the status line says";
    }
    if (GetParam() != Way::closeFromMenu) {
        // The show stays open until the application ends.
        EXPECT_FALSE(model->isDirty());
    }

    const auto saved = ShowPackage(url).open();
    const auto* song = saved.media((*stored)->id);
    ASSERT_TRUE(song) << "the song isn't in the saved show";
    ASSERT_TRUE(song->song);
    EXPECT_EQ(song->song->sections.size(), std::size_t(verses));
    ASSERT_TRUE(song->deck);
    EXPECT_GE(song->deck->pages.size(), std::size_t(verses));
}

} // namespace
