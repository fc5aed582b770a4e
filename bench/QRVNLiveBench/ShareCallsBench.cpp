// What a share is asked when the built quorvane opens a show of songs, pictures and a deck from it
// and saves it under a new name there, against a plain recursive copy of the same show (`cp -r`)
// from the share and onto it: the calls the share answers (every lookup, stat, open, listing,
// read, write and close, counted by the tests' own FUSE file system with the kernel's name and
// attribute caches off, as on a share that keeps none), and their ratio to the copy's.

#include "QRVNLiveTests/SongsPicturesDeck.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "WorkFolder.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::ChildProcess;

// The share with the show on it, and the application running on a local show, made once.
struct Share {
    std::filesystem::path folder = QRVNLiveBench::workFolder();
    std::optional<BlockingMount> mount;
    std::optional<ChildProcess> application;
    std::string failure;
    int copies = 0;

    std::filesystem::path mounted() const { return folder / "mounted"; }
    std::filesystem::path show() const { return mounted() / "Gala.quorvane"; }

    Share() {
        // The application's preferences, agent socket and saved shows stay in the run's folder.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const auto place = folder / "home" / name;
            std::filesystem::create_directories(place);
            ::setenv(name, place.c_str(), 1);
        }
        failure = SongsPicturesDeck::make(folder / "share" / "Gala.quorvane", folder / "work", QRVN_QUORVANE);
        if (!failure.empty()) {
            return;
        }
        mount.emplace(folder / "share", folder / "mounted", "",
                      BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings | BlockingMount::writable);
        if (!mount->unavailable().empty()) {
            failure = "no FUSE file system here: " + mount->unavailable();
            return;
        }
        mount->release();
        const auto local = folder / "Local.quorvane";
        QRVNLiveModel::ShowPackage::create(
            local, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Local"));
        application.emplace(QRVN_QUORVANE, std::vector<std::string>{"-platform", "offscreen", local.string()});
        std::string out;
        if (!application->started() || !HungShareApplication::waitForPreference(*application, "Local.quorvane", out)) {
            failure = "the application didn't open its local show: " + out;
        }
    }
    ~Share() {
        if (application) {
            try {
                AgentSocketClient(HungShareApplication::agentSocket().string())
                    .call("quit_app", JSONValue::object({{"force", true}}), 60);
            } catch (...) {
            }
            application->wait(ChildProcess::Clock::now() + std::chrono::seconds(60));
        }
    }

    // The calls the share answered while `work` ran.
    template <typename Work> unsigned long calls(Work&& work) {
        const unsigned long before = mount->callsAnswered();
        work();
        return mount->callsAnswered() - before;
    }
    // `cp -r` of the show to `to`.
    unsigned long copyCalls(const std::filesystem::path& to) {
        return calls([&] { QRVNTestSupport::runProgram("cp", {"-r", show().string(), to.string()}, 600000); });
    }
    std::string nextName(const char* stem) { return std::string(stem) + " " + std::to_string(++copies) + ".quorvane"; }
};

Share& share() {
    static Share made;
    return made;
}

// Reports the operation's calls, the copy's, and their ratio.
void report(benchmark::State& state, unsigned long calls, unsigned long copy) {
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["copy calls"] = static_cast<double>(copy);
    state.counters["ratio to copy"] = copy ? static_cast<double>(calls) / static_cast<double>(copy) : 0.0;
}

void openFromTheShare(benchmark::State& state) {
    Share& setting = share();
    if (!setting.failure.empty()) {
        state.SkipWithError(setting.failure.c_str());
        return;
    }
    for (auto _ : state) {
        const unsigned long copy = setting.copyCalls(setting.folder / setting.nextName("Copied"));
        AgentSocketClient agent(HungShareApplication::agentSocket().string());
        std::optional<std::string> error;
        const unsigned long calls = setting.calls([&] {
            const auto opened = agent.call("open_show", JSONValue::object({{"path", setting.show().string()}}), 600);
            if (!opened.ok) {
                error = opened.error.value_or("open_show failed");
            }
        });
        // The next open reads the show again.
        agent.call("open_show", JSONValue::object({{"path", (setting.folder / "Local.quorvane").string()}}), 600);
        if (error) {
            state.SkipWithError(error->c_str());
            return;
        }
        report(state, calls, copy);
    }
}
BENCHMARK(openFromTheShare)
    ->Name("open of a show of songs, pictures and a deck from a share, calls against cp -r from it")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void saveAsOntoTheShare(benchmark::State& state) {
    Share& setting = share();
    if (!setting.failure.empty()) {
        state.SkipWithError(setting.failure.c_str());
        return;
    }
    for (auto _ : state) {
        AgentSocketClient agent(HungShareApplication::agentSocket().string());
        const auto opened = agent.call("open_show", JSONValue::object({{"path", setting.show().string()}}), 600);
        if (!opened.ok) {
            state.SkipWithError(opened.error.value_or("open_show failed").c_str());
            return;
        }
        const unsigned long copy = setting.copyCalls(setting.mounted() / setting.nextName("Copied"));
        std::optional<std::string> error;
        const auto to = setting.mounted() / setting.nextName("Saved");
        const unsigned long calls = setting.calls([&] {
            const auto saved = agent.call("save_show", JSONValue::object({{"path", to.string()}}), 600);
            if (!saved.ok) {
                error = saved.error.value_or("save_show failed");
            }
        });
        agent.call("open_show", JSONValue::object({{"path", (setting.folder / "Local.quorvane").string()}}), 600);
        if (error) {
            state.SkipWithError(error->c_str());
            return;
        }
        report(state, calls, copy);
    }
}
BENCHMARK(saveAsOntoTheShare)
    ->Name("Save As of that show from the share onto it, calls against cp -r on the share")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
