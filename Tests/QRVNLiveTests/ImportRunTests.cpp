// The running import's owner on its own: the flag taken once and given back by one reset, which
// clears everything the run held whichever way it ends; an abandoned run answers a caller no worker
// is left to answer; its cancel, its silence on both clocks and its back-off between tries.

#include "QRVNLive/Model/Import/ImportRun.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using QRVNLive::ImportRun;
using std::chrono::seconds;

class ImportRunTest : public testing::Test {
protected:
    void SetUp() override { run = make(); }
    std::shared_ptr<ImportRun> make() {
        ImportRun::Listener listener;
        listener.importingChanged = [this] { heard.push_back(run->importing() ? "importing" : "idle"); };
        listener.progressChanged = [this] { ++progressHeard; };
        return std::make_shared<ImportRun>(time, std::move(listener), real.clock());
    }
    // A request whose caller notes what it is told.
    ImportRun::Request request() {
        ImportRun::Request request;
        request.asked.files = {"/shares/Poster.png", "/shares/Intro.mp4"};
        request.landed = std::make_shared<ImportRun::Landed>(
            [this](QRVNLiveModel::ImportResult, const QRVNSupport::UUID&) { answers.push_back("landed"); });
        request.dropped = [this](std::string sentence) { answers.push_back(std::move(sentence)); };
        return request;
    }
    void advance(QRVNSupport::Duration by) {
        real.advance(by);
        time.advance(by);
    }

    QRVNSupport::VirtualTime time;
    // Stands in for the steady clock the application counts silence on beside the executor's.
    QRVNSupport::VirtualTime real;
    std::shared_ptr<ImportRun> run;
    std::vector<std::string> heard;
    std::vector<std::string> answers;
    int progressHeard = 0;
};

TEST_F(ImportRunTest, TheFlagIsTakenOnceAndTheResetGivesItBack) {
    EXPECT_FALSE(run->importing());
    const auto background = run->take();
    EXPECT_TRUE(run->importing());
    EXPECT_TRUE(run->owns(background));
    EXPECT_EQ(run->request(), nullptr) << "work of its own holds no request";
    run->reset(ImportRun::End::finished);
    EXPECT_FALSE(run->importing());
    EXPECT_FALSE(run->owns(background)) << "a late answer of the run before would be taken for this one";

    const auto files = run->start(request());
    EXPECT_NE(files, background);
    ASSERT_NE(run->request(), nullptr);
    EXPECT_EQ(run->request()->asked.files.size(), 2u);
    EXPECT_EQ(heard, (std::vector<std::string>{"importing", "idle", "importing"}));
}

// Whichever way a run ends, the next one starts from nothing: no request, progress, cancel, wait,
// answer, silence or back-off of the run before.
TEST_F(ImportRunTest, TheResetClearsEverythingTheRunHeld) {
    for (const auto end : {ImportRun::End::finished, ImportRun::End::abandoned}) {
        SCOPED_TRACE(end == ImportRun::End::finished ? "finished" : "abandoned");
        run->start(request());
        const auto token = run->beginAttempt(7);
        run->setProgress(QRVNLiveModel::ImportProgress{"Poster.png", 1, 4});
        run->setWaitsForSaveAs(true);
        run->answerOnLetGo([this] { answers.push_back("let go"); });
        int retried = 0;
        run->retry([&retried] { ++retried; });
        advance(seconds(1));
        // The second wait is two seconds: pending at the reset.
        run->retry([&retried] { ++retried; });
        advance(seconds(1));
        ASSERT_GT(run->silence(7), seconds(0));
        ASSERT_TRUE(run->retrying());

        run->reset(end);
        EXPECT_FALSE(run->importing());
        EXPECT_EQ(run->request(), nullptr);
        EXPECT_FALSE(run->progress());
        EXPECT_FALSE(run->canCancel());
        EXPECT_FALSE(run->isCanceling());
        EXPECT_FALSE(run->waitsForSaveAs());
        EXPECT_FALSE(run->retrying());
        EXPECT_FALSE(run->takeLetGoAnswer());
        EXPECT_EQ(run->silence(7), seconds(0)) << "the run before's silence counted for the next";
        advance(seconds(60));
        EXPECT_EQ(retried, 1) << "a retry of the run before ran after its reset";
        EXPECT_EQ(token.isCancelled(), end == ImportRun::End::abandoned);
        run->start(request());
        EXPECT_EQ(run->retry([] {}), seconds(1)) << "the back-off went on from the run before";
        run->reset(ImportRun::End::finished);
        answers.clear();
    }
}

// A run abandoned while held for a Save As or waiting for its disk has no worker left to answer
// its caller: it is told now that the show changed, once. One whose worker is still in its call
// is answered by that worker.
TEST_F(ImportRunTest, AnAbandonedRunTellsACallerWithNoWorkerLeftThatTheShowChanged) {
    struct Case {
        const char* name;
        bool heldForSaveAs;
        bool waitsForDisk;
        bool answered;
        bool told;
    };
    const std::vector<Case> cases{{"held for a Save As", true, false, false, true},
                                  {"waiting for its disk", false, true, false, true},
                                  {"its worker in its call", false, false, false, false},
                                  {"answered already", true, false, true, false}};
    for (const auto& c : cases) {
        for (const auto end : {ImportRun::End::finished, ImportRun::End::abandoned}) {
            SCOPED_TRACE(std::string(c.name) +
                         (end == ImportRun::End::finished ? ", finished" : ", abandoned"));
            answers.clear();
            run->start(request());
            run->beginAttempt(0);
            run->setWaitsForSaveAs(c.heldForSaveAs);
            if (c.waitsForDisk) {
                run->retry([] {});
            }
            *run->request()->answered = c.answered;
            run->reset(end);
            const bool told = c.told && end == ImportRun::End::abandoned;
            EXPECT_EQ(answers,
                      told ? std::vector<std::string>{QRVNLiveAgent::AgentPlatform::showChangedSentence}
                           : std::vector<std::string>{});
        }
    }
}

TEST_F(ImportRunTest, ACancelEndsTheAttemptAndAHoldKeepsTheRunCancelable) {
    run->start(request());
    EXPECT_FALSE(run->canCancel()) << "cancelable before an attempt began";
    const auto first = run->beginAttempt(0);
    EXPECT_TRUE(run->canCancel());
    run->cancel();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(run->isCanceling());
    EXPECT_FALSE(run->canCancel());

    // Between two attempts: no progress, and a Cancel still ends it.
    run->setProgress(QRVNLiveModel::ImportProgress{"Intro.mp4", 0, 0});
    run->hold();
    EXPECT_FALSE(run->progress());
    EXPECT_TRUE(run->canCancel());
    EXPECT_TRUE(first.isCancelled()) << "the worker let go was started again";
    const auto heard = progressHeard;
    run->setProgress(std::nullopt);
    EXPECT_EQ(progressHeard, heard) << "progress unchanged was told as changed";
}

TEST_F(ImportRunTest, SilenceCountsFromTheAttemptAndEachStepOnTheShorterClock) {
    run->start(request());
    EXPECT_EQ(run->silence(std::nullopt), seconds(0)) << "an importer without steps taken for a stuck one";
    run->beginAttempt(10);
    advance(seconds(3));
    EXPECT_EQ(run->silence(10), seconds(3));
    EXPECT_EQ(run->silence(11), seconds(0)) << "a step was taken for silence";
    advance(seconds(2));
    EXPECT_EQ(run->silence(11), seconds(2));
    // The executor's clock jumps while the worker works in real time: no silence beyond the real.
    time.advance(seconds(30));
    real.advance(seconds(1));
    EXPECT_EQ(run->silence(11), seconds(3));
    // A new attempt counts from its own start.
    run->beginAttempt(11);
    EXPECT_EQ(run->silence(11), seconds(0));
}

TEST_F(ImportRunTest, TriesWaitOneSecondDoublingToHalfAMinuteAndRunOnce) {
    run->start(request());
    int tries = 0;
    std::vector<long> waits;
    for (int attempt = 0; attempt < 7; ++attempt) {
        const auto wait = run->retry([&tries] { ++tries; });
        waits.push_back(std::chrono::duration_cast<seconds>(wait).count());
        EXPECT_TRUE(run->retrying());
        advance(wait);
        EXPECT_FALSE(run->retrying());
    }
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
    EXPECT_EQ(tries, 7);
    // A later wait replaces the one pending: it runs once.
    run->retry([&tries] { ++tries; });
    run->cancelRetry();
    run->retry([&tries] { ++tries; });
    advance(seconds(60));
    EXPECT_EQ(tries, 8);
}

} // namespace
