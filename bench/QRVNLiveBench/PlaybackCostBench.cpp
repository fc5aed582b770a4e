// What playing a video costs the process: the built quorvane on the offscreen platform, its window
// and program monitor up, playing one looping 1080p video, measured from the kernel's counts for
// the whole process (every thread) over a steady stretch: minor page faults a second (memory the
// allocator mapped and handed back is faulted in again on its next use) and CPU time as a
// percentage of one core. The reference is the ffmpeg tool decoding the same file at its own rate
// (-re, to a null output), the raw decoder's share of that work. A 4 s clip loops twice in the
// stretch; a 1 s clip loops eight times, so what a loop's return to the start costs shows.
// Measured on a loaded 8-core machine: 1,600 faults a second with the 4 s clip and 3,600 with the
// 1 s one (36 to 47% of a core) while the pictures the decoder held at the file's end were taken
// all at once, more frames than the pool keeps, made and let go at every turn; 60 to 90 with
// either clip (29 to 34%) once they came one at a time. ffmpeg: 100 to 130, 17 to 20%.

#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "WorkFolder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace QRVNLiveModel;
using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNSupport::UUID;
using QRVNTestSupport::ChildProcess;

// Playback settles (the first pictures, the caches filled) before the stretch measured.
constexpr auto settle = std::chrono::milliseconds(1500);
// Whole turns of each loop (4 s and 1 s), so that each run counts the same loop restarts.
constexpr auto measured = std::chrono::seconds(8);

// A 1080p clip `seconds` long, made once for each length in the run's own folder.
fs::path video(int seconds) {
    const fs::path file = QRVNLiveBench::workFolder() / ("loop-1080p-" + std::to_string(seconds) + "s.mp4");
    if (!fs::exists(file))
        QRVNTestSupport::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                               "testsrc2=s=1920x1080:r=30:d=" + std::to_string(seconds), "-c:v",
                                               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30",
                                               file.string()},
                                    180'000);
    return file;
}

// A show of one cue: the video, looping.
fs::path loopingShow(const fs::path& file) {
    const UUID clip = UUID::random();
    Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Playback");
    const Cue cue(UUID::random(), "Loop", "",
                  CueKind::video(VideoCue(clip, LayerKind::media, 0, std::nullopt, true, false, 0, 0, 1, std::nullopt)),
                  Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt);
    show.sections = QRVNSupport::SharedList<Section>(
        std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, {cue})});
    show.library = {MediaItem(clip, MediaKind::video, "Loop", "Video/loop.mp4", std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt)};
    const fs::path url = QRVNLiveBench::workFolder() / "Playback.quorvane";
    fs::remove_all(url);
    const ShowPackage package = ShowPackage::create(url, show);
    fs::create_directories(package.mediaFolder() / "Video");
    fs::copy_file(file, package.mediaFolder() / "Video/loop.mp4");
    return url;
}

// A private home for the application: its preferences let the agent run.
fs::path privateHome() {
    const fs::path home = QRVNLiveBench::workFolder() / "home";
    fs::create_directories(home / ".config" / "Quorvane");
    fs::create_directories(home / ".local" / "share");
    std::ofstream(home / ".config" / "Quorvane" / "preferences.json") << R"({"live.agent.run": true})";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    return home;
}

// The whole process's minor page faults and CPU seconds so far.
struct Usage {
    double minorFaults = 0;
    double cpuSeconds = 0;
};

Usage usage(pid_t pid) {
    const std::string text = QRVNTestSupport::readText("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name, which may hold spaces, start past its closing bracket.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    Usage now;
    double user = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 10)
            now.minorFaults = std::stod(field);
        else if (index == 14)
            user = std::stod(field);
        else if (index == 15) {
            now.cpuSeconds = (user + std::stod(field)) / double(::sysconf(_SC_CLK_TCK));
            break;
        }
    }
    return now;
}

void measure(benchmark::State& state, pid_t pid) {
    std::this_thread::sleep_for(settle);
    const Usage before = usage(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measured);
    const Usage after = usage(pid);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    state.counters["minor_faults_per_s"] = (after.minorFaults - before.minorFaults) / took.count();
    state.counters["cpu_percent_of_core"] = 100 * (after.cpuSeconds - before.cpuSeconds) / took.count();
}

// state.range(0): the clip's length in seconds.
void LoopingVideo1080p(benchmark::State& state) {
    const fs::path show = loopingShow(video(int(state.range(0))));
    const fs::path home = privateHome();
    const fs::path socket = home / ".local" / "share" / "Quorvane" / "agent.sock";
    for (auto _ : state) {
        ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", show.string()});
        AgentSocketClient agent(socket.string());
        // The show opens as the application starts; GO is refused until it is open.
        bool playing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!playing && std::chrono::steady_clock::now() < deadline) {
            std::string ignored;
            application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(100), 0);
            if (!fs::exists(socket))
                continue;
            const auto answer = agent.call("go", JSONValue::object({}), 30);
            const JSONValue* running = answer.ok && answer.result ? answer.result->member("running") : nullptr;
            playing = running && running->arrayValue() && !running->arrayValue()->empty();
        }
        if (!playing) {
            state.SkipWithError("the application never played the video");
            return;
        }
        measure(state, application.pid());
        agent.call("quit_app", JSONValue::object({{"force", true}}), 30);
        application.wait(ChildProcess::Clock::now() + std::chrono::seconds(30));
    }
}

void ReferenceFfmpegDecodesTheSameVideo(benchmark::State& state) {
    for (auto _ : state) {
        ChildProcess decoder("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1",
                                        "-i", video(int(state.range(0))).string(), "-f", "null", "-"});
        measure(state, decoder.pid());
    }
}

} // namespace

BENCHMARK(ReferenceFfmpegDecodesTheSameVideo)->ArgName("clip_seconds")->Arg(4)->Arg(1)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(LoopingVideo1080p)->ArgName("clip_seconds")->Arg(4)->Arg(1)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kSecond);
