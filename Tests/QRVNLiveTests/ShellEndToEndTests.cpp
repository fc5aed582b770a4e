// The built quorvane's entry and end: a signal ends it through the quit path without asking, and
// a second start without a show hands over to the first and ends.

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using QRVNTestSupport::ChildProcess;

namespace {

constexpr auto patience = std::chrono::seconds(60);

std::string preferencesText() {
    std::ifstream in(QRVNSupport::StandardFolders::configHome() / "Quorvane" / "preferences.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The open-show record is written once the show is open.
bool waitForOpenShowRecord(ChildProcess& application) {
    const auto deadline = ChildProcess::Clock::now() + patience;
    std::string ignored;
    while (ChildProcess::Clock::now() < deadline) {
        if (preferencesText().find("live.session.openShow") != std::string::npos) {
            return true;
        }
        application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

} // namespace

TEST(ShellEndToEnd, TermAndInterruptSaveAndQuitWithoutAsking) {
    for (const int signal : {SIGTERM, SIGINT}) {
        QRVNTestSupport::TemporaryFolder folder;
        const auto url = folder / "Gala.quorvane";
        QRVNLiveModel::ShowPackage::create(
            url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala"));
        ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", url.string()});
        ASSERT_TRUE(application.started());
        ASSERT_TRUE(waitForOpenShowRecord(application)) << signal;
        ::kill(application.pid(), signal);
        EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << signal;
        // The quit path ran: the show was settled and its open-show record is gone.
        EXPECT_EQ(preferencesText().find("live.session.openShow"), std::string::npos) << signal;
        EXPECT_TRUE(std::filesystem::exists(url / "show.json"));
    }
}

TEST(ShellEndToEnd, ASecondStartWithoutAShowHandsOverAndEnds) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(
        url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala"));
    ChildProcess first(QRVN_QUORVANE, {"-platform", "offscreen", url.string()});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForOpenShowRecord(first));
    ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen"});
    EXPECT_EQ(second.wait(ChildProcess::Clock::now() + patience), 0);
    // The first one is still there, with its show.
    EXPECT_NE(preferencesText().find("live.session.openShow"), std::string::npos);
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(ChildProcess::Clock::now() + patience), 0);
}
