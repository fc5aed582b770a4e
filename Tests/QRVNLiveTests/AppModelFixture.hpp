#pragma once

// The app model on virtual time with fakes at its interfaces and real packages in the test's
// private XDG folders.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AppModelTesting {

using QRVNLive::AppModel;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::Show;
using QRVNLiveModel::ShowEdit;
using QRVNLiveModel::ShowPackage;
using QRVNSupport::UUID;

// Records what the model asks of the engine; tests set its state and publish.
class FakeEngine final : public QRVNLive::ShowEngine {
public:
    explicit FakeEngine(Show show) : show(std::move(show)) {}

    void perform(const EngineCommand& command) override {
        performed.push_back(command);
        if (onPerform) {
            onPerform(command);
        }
    }
    void apply(const Show& newShow, const std::set<UUID>& touched) override {
        show = newShow;
        applied.push_back(touched);
    }
    void replacePackage(const ShowPackage& package) override { packages.push_back(package); }
    void shutdown() override { ++shutdowns; }
    const QRVNLiveModel::EngineState& state() const override { return engineState; }
    void setStateListener(std::function<void()> newListener) override { listener = std::move(newListener); }
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return ready; }
    void note(const std::string& text) override { notes.push_back(text); }
    void warn(const std::string& text) override { warnings.push_back(text); }
    void setSelectedCue(std::optional<UUID> cueID) override { selected.push_back(cueID); }
    std::optional<QRVNLiveModel::GoOutcome> lastGoOutcome() const override { return goOutcome; }

    void publish(QRVNLiveModel::EngineState state) {
        engineState = std::move(state);
        if (listener) {
            listener();
        }
    }

    Show show;
    QRVNLiveModel::EngineState engineState;
    std::vector<EngineCommand> performed;
    std::function<void(const EngineCommand&)> onPerform;
    std::optional<QRVNLiveModel::GoOutcome> goOutcome;
    std::vector<std::set<UUID>> applied;
    std::vector<ShowPackage> packages;
    std::vector<QRVNLiveModel::ReadyItem> ready;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
    std::vector<std::optional<UUID>> selected;
    std::function<void()> listener;
    int shutdowns = 0;
};

class FakeDesktop final : public QRVNLive::Desktop {
public:
    void beep() override { ++beeps; }
    void reveal(const std::vector<std::filesystem::path>& paths) override { revealed.push_back(paths); }
    std::optional<std::uint32_t> inhibitSleep(const std::string& reason) override {
        inhibitReasons.push_back(reason);
        ++held;
        return nextCookie++;
    }
    void uninhibitSleep(std::uint32_t) override { --held; }
    bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        started.emplace_back(program, arguments);
        return startSucceeds;
    }
    void quitApplication() override { ++quits; }

    int beeps = 0;
    int held = 0;
    int quits = 0;
    std::uint32_t nextCookie = 1;
    bool startSucceeds = true;
    std::vector<std::string> inhibitReasons;
    std::vector<std::vector<std::filesystem::path>> revealed;
    std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> started;
};

// Answers the next panels with what the test queued; alerts are kept.
class FakePanels final : public QRVNLive::Panels {
public:
    void chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)> done) override {
        waiting = [done, this] { done(next); };
    }
    void chooseSaveDestination(const std::filesystem::path& folder, const std::string& name,
                               std::function<void(std::optional<std::filesystem::path>)> done) override {
        saveFolder = folder;
        saveName = name;
        waiting = [done, this] { done(next); };
    }
    void chooseFolder(const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) override {
        waiting = [done, this] { done(next); };
    }
    void chooseFiles(const std::string&, std::function<void(std::vector<std::filesystem::path>)> done) override {
        waiting = [done, this] { done(files); };
    }
    void alert(const std::string& message) override { alerts.push_back(message); }
    void report(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
                std::function<void(int)> done) override {
        reports.push_back({message, detail, buttons});
        waiting = [done, this] { done(reportAnswer); };
    }
    void confirm(const std::string&, const std::string&, const std::string&, std::function<void(bool)> done) override {
        waiting = [done, this] { done(confirmAnswer); };
    }
    // The operator answers the panel that is open.
    void answer() {
        auto run = std::move(waiting);
        waiting = nullptr;
        ASSERT_TRUE(run) << "no panel is open";
        run();
    }

    std::optional<std::filesystem::path> next;
    std::vector<std::filesystem::path> files;
    bool confirmAnswer = true;
    std::filesystem::path saveFolder;
    std::string saveName;
    std::vector<std::string> alerts;
    struct Report {
        std::string message;
        std::string detail;
        std::vector<std::string> buttons;
    };
    std::vector<Report> reports;
    int reportAnswer = 0;
    std::function<void()> waiting;
};

class AppModelTest : public ::testing::Test {
protected:
    void SetUp() override { makeModel(); }

    void makeModel(bool captureMode = false) {
        model.reset();
        QRVNLive::AppModelServices services{time, time.wallClock(), defaults};
        services.desktop = desktop;
        services.panels = panels;
        services.captureMode = captureMode;
        services.makeEngine = [this](const Show& show, const ShowPackage&, bool) {
            auto engine = std::make_shared<FakeEngine>(show);
            engines.push_back(engine);
            return engine;
        };
        configure(services);
        model = std::make_shared<AppModel>(std::move(services));
    }
    virtual void configure(QRVNLive::AppModelServices&) {}

    FakeEngine& engine() { return *engines.back(); }

    // A named show package in the test folder, opened.
    std::filesystem::path openNamedShow(const std::string& name = "Gala", const std::string& title = "Gala night") {
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, title);
        const auto url = folder / (name + ".quorvane");
        ShowPackage::create(url, show);
        model->openShow(url);
        // The open show's changes (and slides being drawn) land first.
        time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == url; },
                      std::chrono::minutes(10));
        return url;
    }

    // The quit's saves waited for on virtual time: whether the quit goes on.
    static bool quitPrepared(AppModel& model, QRVNSupport::VirtualTime& time) {
        auto prepared = std::make_shared<std::optional<AppModel::QuitPrepared>>();
        model.prepareToQuit([prepared](AppModel::QuitPrepared outcome) { *prepared = outcome; });
        time.runUntil([&] { return prepared->has_value(); }, std::chrono::minutes(10));
        return *prepared && (*prepared)->saved;
    }

    // Lets the shows being read off the main thread land.
    void opened() {
        time.runUntilIdle(); // a look before the read, as at recovery
        model->drainOpening();
        time.runUntilIdle();
    }

    // Lets the slide worker finish and its drawings land.
    void drawn() {
        model->drainSlides();
        time.runUntilIdle();
    }

    // Lets the picture worker finish and its thumbnails and slide pages land.
    void picturesRead() {
        model->drainThumbnails();
        time.runUntilIdle();
    }

    // Lets the autosave timer and its worker finish.
    void settle(double seconds = 1.0) {
        time.advance(seconds);
        model->drainSaves();
        time.runUntilIdle();
    }

    static Show savedShow(const std::filesystem::path& url) { return ShowPackage(url).open(); }

    // Saves written and landed.
    void saved() {
        model->drainSaves();
        time.runUntilIdle();
    }
    // What the looks worker found (recent and unsaved shows) landed.
    void looked() {
        model->drainSaves();
        time.runUntilIdle();
    }
    // Save As run to its end: nothing once the model works in the copy, else the sentence why not.
    std::optional<std::string> saveAs(const std::filesystem::path& to) {
        std::vector<std::optional<std::string>> answers;
        model->saveAs(to, [&](std::optional<std::string> failure) { answers.push_back(std::move(failure)); });
        saved();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::optional<std::string>("no answer") : answers.front();
    }
    // agentSaveShow run to its end, the same way.
    std::optional<std::string> agentSave(const std::optional<std::filesystem::path>& to) {
        std::vector<std::optional<std::string>> answers;
        model->agentSaveShow(to, [&](std::optional<std::string> failure) { answers.push_back(std::move(failure)); });
        saved();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::optional<std::string>("no answer") : answers.front();
    }

    QRVNSupport::VirtualTime time;
    std::shared_ptr<QRVNSupport::InMemoryPreferencesStore> defaults = std::make_shared<QRVNSupport::InMemoryPreferencesStore>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
    std::vector<std::shared_ptr<FakeEngine>> engines;
    QRVNTestSupport::TemporaryFolder folder;
    std::shared_ptr<AppModel> model;
};

// Makes every save into a package fail while it lives: the folder is made read-only, and where
// that does not hold (root writes through permissions) the process's file-size limit is put to
// zero, so a write fails with "File too large." as on a full disk.
class FailingSaves {
public:
    explicit FailingSaves(std::filesystem::path folder) : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), 0555);
        const auto probe = folder_ / ".probe";
        if (const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            ::getrlimit(RLIMIT_FSIZE, &old_);
            rlimit none = old_;
            none.rlim_cur = 0;
            limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
        }
    }
    ~FailingSaves() {
        if (limited_)
            ::setrlimit(RLIMIT_FSIZE, &old_);
        ::chmod(folder_.c_str(), 0755);
    }
    FailingSaves(const FailingSaves&) = delete;
    FailingSaves& operator=(const FailingSaves&) = delete;

private:
    std::filesystem::path folder_;
    rlimit old_{};
    bool limited_ = false;
};

// Counts a signal's emissions.
class SignalCount {
public:
    template <class Signal> SignalCount(AppModel& model, Signal signal) {
        QObject::connect(&model, signal, [this] { ++count; });
    }
    int count = 0;
};

// A show of `count` cues in sections of 50, each a copy of the template's first cue.
inline Show showOfManyCues(std::size_t count) {
    Show show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Large");
    const QRVNLiveModel::Cue first = *show.allCues().front();
    std::vector<QRVNLiveModel::Section> sections;
    for (std::size_t made = 0; made < count;) {
        std::vector<QRVNLiveModel::Cue> cues;
        for (; cues.size() < 50 && made < count; ++made) {
            QRVNLiveModel::Cue cue = first;
            cue.id = QRVNSupport::UUID::random();
            cue.name = "Cue " + std::to_string(made + 1);
            cues.push_back(std::move(cue));
        }
        sections.emplace_back(QRVNSupport::UUID::random(), "Part " + std::to_string(sections.size() + 1), std::nullopt,
                              std::nullopt, std::move(cues));
    }
    show.sections = QRVNSupport::SharedList<QRVNLiveModel::Section>(std::move(sections));
    return show;
}

} // namespace AppModelTesting
