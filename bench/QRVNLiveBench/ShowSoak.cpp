// quorvane-soak: the built quorvane playing a show of every cue kind round and round for a given
// time, with two NDI feeds on the soak's stand-in runtime and an agent polling get_state over the
// control socket. Reports the application's resident memory growth, the longest gap between the
// frames of each feed and the number of late frames (a gap longer than two frame intervals, that is
// a frame more than one refresh late).
//
//   eval "$(scripts/sound-server)"; build/bench/QRVNLiveBench/quorvane-soak --seconds 3600
//
// Options: --seconds N (default 120), --go-every S seconds between GOs (default 4), --poll-ms M
// between get_state polls (default 250), --keep to leave the work folder (media, frame log, the
// application's output) in place.

#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Makes a work folder and test media, starts quorvane with its environment pointing there, and
// builds a show over the control socket. One loop then sends GOs, polls the state and samples
// memory until the time is up or the application ends. Afterwards the frame log is read and each
// late frame is matched to the GO before it by their common clock. The environment must be
// complete before the application is spawned, since the child gets its copy then. A tool call that
// fails during setup ends the run; one that fails in the loop doesn't.
extern char** environ;

using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct SoakOptions {
    double seconds = 120;
    double goEvery = 4;
    int pollMilliseconds = 250;
    bool keep = false;
};

// Exits with 2, which sets a run that couldn't be carried out apart from the 1 of a soak that went
// badly. The work folder stays, so the logs named in the messages can be read.
[[noreturn]] void fail(const std::string& sentence)
{
    std::fprintf(stderr, "quorvane-soak: %s\n", sentence.c_str());
    std::exit(2);
}

SoakOptions readOptions(int argc, char** argv)
{
    SoakOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Moves i on to the value, so the loop doesn't take it for an option. Text that isn't a
        // number becomes 0 and is turned away by the check after the loop.
        auto value = [&]() -> double {
            if (i + 1 >= argc) {
                fail(argument + " needs a value.");
            }
            return std::atof(argv[++i]);
        };
        if (argument == "--seconds") {
            options.seconds = value();
        } else if (argument == "--go-every") {
            options.goEvery = value();
        } else if (argument == "--poll-ms") {
            // The fraction is cut off, so 0.5 becomes 0 and is refused, while 250.9 becomes 250.
            options.pollMilliseconds = static_cast<int>(value());
        } else if (argument == "--keep") {
            options.keep = true;
        } else {
            fail("Unknown option " + argument + "; use --seconds, --go-every, --poll-ms or --keep.");
        }
    }
    if (options.seconds <= 0 || options.goEvery <= 0 || options.pollMilliseconds <= 0) {
        fail("--seconds, --go-every and --poll-ms must be above zero.");
    }
    return options;
}

// Runs a program with a fixed argument list and its output to a file; its exit status.
pid_t spawnProgram(const std::vector<std::string>& arguments, const fs::path& output)
{
    // The child's pid is returned without waiting, or -1 if it couldn't be started. The caller has
    // to wait for the child, or it stays behind as a zombie.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending lets the ffmpeg jobs share one log without wiping each other's messages.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order they're added: standard error must be copied from standard
    // output after that points to the file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // The pointers refer to the strings in arguments, which live until the call is over. The
        // const_cast only suits the signature of posix_spawn.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // The first argument is used as a path and isn't looked up in PATH, so the list can't be empty
    // and the program needs its full path.
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

int waitFor(pid_t child)
{
    int status = 0;
    // A signal can interrupt the wait before the child has ended; only then is it repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the jobs one after another and stops at the first that fails. Each job must end with its
// output path, because the failure message takes it from there.
void makeMedia(const fs::path& folder, const fs::path& log)
{
    const std::vector<std::vector<std::string>> jobs = {
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=1", "-frames:v", "1", (folder / "Still.png").string()},
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=330:duration=8", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
         (folder / "Clip.mp4").string()},
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=6", (folder / "Sting.wav").string()},
        {"-f", "lavfi", "-i", "sine=frequency=523:duration=5", (folder / "Walk-in one.wav").string()},
        {"-f", "lavfi", "-i", "sine=frequency=659:duration=5", (folder / "Walk-in two.wav").string()},
    };
    for (const auto& job : jobs) {
        std::vector<std::string> arguments = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
        arguments.insert(arguments.end(), job.begin(), job.end());
        const pid_t child = spawnProgram(arguments, log);
        if (child < 0 || waitFor(child) != 0) {
            fail("ffmpeg couldn't make " + job.back() + "; see " + log.string() + ".");
        }
    }
}

// Empty when the status has no such value, so callers keep their last reading instead of recording
// zero.
std::optional<std::size_t> residentKiB(pid_t pid)
{
    if (const auto kib = QRVNTestSupport::processStatusKiB("VmRSS", pid))
        return static_cast<std::size_t>(*kib);
    return std::nullopt;
}

// Offers the same request in two strengths: tryCall for the loop, where a failure is survivable,
// and call for the setup, where it isn't. Both leave the reason in lastError_.
class SoakAgent {
public:
    explicit SoakAgent(const std::string& socket) : client_(socket) {}

    std::optional<JSONValue> tryCall(const std::string& tool, const JSONValue& arguments)
    {
        try {
            AgentResponse response = client_.call(tool, arguments, 60);
            if (response.ok) {
                // A success without a result becomes a default JSONValue, so that an empty
                // optional can only mean failure.
                return response.result.value_or(JSONValue());
            }
            lastError_ = response.error.value_or("failed");
        } catch (const std::exception& error) {
            lastError_ = error.what();
        }
        return std::nullopt;
    }

    JSONValue call(const std::string& tool, const JSONValue& arguments = JSONValue(JSONValue::Object{}))
    {
        auto result = tryCall(tool, arguments);
        if (!result) {
            fail(tool + " failed: " + lastError_);
        }
        return *result;
    }

    // Any answer, a refusal included: the application is up.
    bool answers()
    {
        try {
            client_.call("get_state", JSONValue(JSONValue::Object{}), 5);
            return true;
        } catch (const std::exception& error) {
            lastError_ = error.what();
            return false;
        }
    }

    const std::string& lastError() const { return lastError_; }

private:
    AgentSocketClient client_;
    std::string lastError_;
};

// A missing member and one that isn't a string both give an empty string, so callers can't tell
// them apart.
std::string memberText(const JSONValue& value, const char* key)
{
    const JSONValue* member = value.member(key);
    return member != nullptr && member->ifString() != nullptr ? *member->ifString() : std::string();
}

// A reply whose list is missing, not an array or empty ends the run here, since the cues made
// later need the id. Only the first imported item is used.
std::string importOne(SoakAgent& agent, const fs::path& file)
{
    JSONValue result = agent.call("import_media", JSONValue::object({{"paths", JSONValue::array({file.string()})}}));
    const JSONValue* imported = result.member("imported");
    if (imported == nullptr || imported->arrayValue() == nullptr || imported->arrayValue()->empty()) {
        fail("import_media took nothing of " + file.string() + ": " + result.text());
    }
    return memberText(imported->arrayValue()->front(), "id");
}

// Times stay in the order of the log, in nanoseconds. The interval is in seconds and stands at 30
// frames per second until a line gives a usable rate.
struct FeedFrames {
    std::vector<long long> times;
    double interval = 1.0 / 30;
};

struct LateFrame {
    long long at = 0; // the frame before the gap, monotonic ns
    double gap = 0;
};

// Gaps and interval are in seconds. A feed with a single frame has no gap, so its longest stays 0.
struct FeedReport {
    std::size_t frames = 0;
    double longestGap = 0;
    std::size_t late = 0;
    double interval = 0;
    std::vector<LateFrame> lateFrames;
};

// A GO the soak sent: when (monotonic ns, the frame log's clock) and which cue it fired.
struct SentGo {
    long long at = 0;
    std::string cue;
};

// Groups the log's lines by feed name, then measures the gaps within each feed. A log that can't
// be opened gives an empty map.
std::map<std::string, FeedReport> readFrameLog(const fs::path& log)
{
    std::map<std::string, FeedFrames> feeds;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long nanoseconds = 0;
        int numerator = 0, denominator = 0;
        std::string name;
        // The name is the rest of the line, since it may hold spaces: "5000000000 30 1 Soak
        // audience" is a frame at 5 s of a 30/1 feed. A line lacking a field, such as a last one
        // cut short, is skipped.
        if (!(fields >> nanoseconds >> numerator >> denominator) || !std::getline(fields >> std::ws, name)) {
            continue;
        }
        FeedFrames& feed = feeds[name];
        feed.times.push_back(nanoseconds);
        if (numerator > 0 && denominator > 0) {
            // The rate is frames per second as a fraction, so the interval is its inverse: 30000
            // and 1001 give about 0.0334 s.
            feed.interval = static_cast<double>(denominator) / numerator;
        }
    }
    std::map<std::string, FeedReport> reports;
    for (auto& [name, feed] : feeds) {
        FeedReport& report = reports[name];
        report.frames = feed.times.size();
        report.interval = feed.interval;
        for (std::size_t i = 1; i < feed.times.size(); ++i) {
            // Subtracting whole nanoseconds before dividing keeps precision that large clock
            // values would lose as doubles.
            const double gap = static_cast<double>(feed.times[i] - feed.times[i - 1]) / 1e9;
            report.longestGap = std::max(report.longestGap, gap);
            // At 30 frames per second the limit is 66.7 ms: a gap of 70 ms is late, while one of
            // 60 ms can only raise the longest gap.
            if (gap > 2 * feed.interval) {
                ++report.late;
                report.lateFrames.push_back({feed.times[i - 1], gap});
            }
        }
    }
    return reports;
}

} // namespace

int main(int argc, char** argv)
{
    const SoakOptions options = readOptions(argc, argv);
    // If the application dies, writing to its closed socket would otherwise end the soak by signal
    // before it could report.
    std::signal(SIGPIPE, SIG_IGN);
    // Only a warning: the soak goes on without it.
    if (std::getenv("PULSE_SERVER") == nullptr) {
        std::fprintf(stderr, "quorvane-soak: no PULSE_SERVER; run eval \"$(scripts/sound-server)\" first for sound.\n");
    }

    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/quorvane-soak-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fail("Couldn't make a work folder in /tmp.");
    }
    const fs::path work = pattern;
    // The folders must exist before the preferences are written below, as an output stream doesn't
    // create them.
    for (const char* sub : {"config/Quorvane", "data/Quorvane", "cache", "run", "media", "documents"}) {
        fs::create_directories(work / sub);
    }
    ::chmod((work / "run").c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (work / "documents").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The same path goes to the application through the environment and to the soak's own client,
    // so the two meet on one socket.
    const fs::path socket = work / "data" / "Quorvane" / "agent.sock";
    ::setenv("QUORVANE_AGENT_SOCKET", socket.c_str(), 1);
    ::setenv("NDI_RUNTIME_DIR_V6", fs::path(QRVN_NDI_SOAK_RUNTIME).parent_path().c_str(), 1);
    const fs::path frameLog = work / "frames.log";
    ::setenv("QRVN_NDI_SOAK_LOG", frameLog.c_str(), 1);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // application starts.
    std::ofstream(work / "config" / "Quorvane" / "preferences.json") << R"({"live.agent.run": true, "live.agent.edit": true})";

    std::printf("work folder: %s\n", work.c_str());
    makeMedia(work / "media", work / "ffmpeg.log");

    const pid_t application = spawnProgram({QRVN_QUORVANE, "-platform", "offscreen"}, work / "quorvane.log");
    if (application < 0) {
        fail("Couldn't start " + std::string(QRVN_QUORVANE) + ".");
    }
    SoakAgent agent(socket.string());
    const auto startDeadline = Clock::now() + std::chrono::seconds(60);
    while (!agent.answers()) {
        // With WNOHANG, waitpid returns the pid only once the child has ended, so a crash at
        // startup is reported at once and not after 60 seconds.
        if (Clock::now() > startDeadline || ::waitpid(application, nullptr, WNOHANG) == application) {
            fail("quorvane didn't answer on its control socket: " + agent.lastError());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // A show of every cue kind that plays without another application.
    agent.call("new_show", JSONValue::object({{"title", "Soak"}}));
    const fs::path media = work / "media";
    const std::string still = importOne(agent, media / "Still.png");
    const std::string clip = importOne(agent, media / "Clip.mp4");
    const std::string sting = importOne(agent, media / "Sting.wav");
    const std::string walkInOne = importOne(agent, media / "Walk-in one.wav");
    const std::string walkInTwo = importOne(agent, media / "Walk-in two.wav");
    // The ids and the names grow in step: entry n of both belongs to the same cue, which the GO
    // count relies on later.
    std::vector<std::string> cues;
    std::vector<std::string> cueNames;
    auto addCue = [&](JSONValue::Object arguments) {
        // The name has to be copied before the arguments are moved into the call.
        const auto name = arguments.find("name");
        cueNames.push_back(name != arguments.end() && name->second.ifString() != nullptr ? *name->second.ifString()
                                                                                        : "a cue");
        JSONValue added = agent.call("add_cue", JSONValue(std::move(arguments)));
        cues.push_back(memberText(added, "id"));
    };
    addCue({{"type", "playlist"}, {"name", "Walk-in"}, {"songs", JSONValue::array({walkInOne, walkInTwo})},
            {"crossfade", 1}, {"repeat", false}});
    addCue({{"type", "timer"}, {"name", "Countdown"}, {"seconds", 20}, {"title", "We begin in"}, {"show_on_audience", true}});
    addCue({{"type", "image"}, {"name", "Still"}, {"media", still}});
    addCue({{"type", "video"}, {"name", "Clip"}, {"media", clip}});
    addCue({{"type", "message"}, {"name", "Welcome"}, {"text", "Welcome to the soak"}, {"to", "audience"}, {"duration", 3}});
    addCue({{"type", "lower_third"}, {"name", "Presenter"}, {"title", "Jo Presenter"}, {"subtitle", "Stage manager"}, {"duration", 4}});
    addCue({{"type", "audio"}, {"name", "Sting"}, {"media", sting}});
    JSONValue song = agent.call("add_song", JSONValue::object({{"lyrics", "Verse 1\nThe lights come up\nWe sing along\n\n"
                                                                          "Chorus\nLa la la\nOne more time"}}));
    // The reply of add_song nests its cue, unlike that of add_cue. If it's absent, both lists skip
    // the song and stay in step.
    if (const JSONValue* cue = song.member("cue")) {
        cues.push_back(memberText(*cue, "id"));
        cueNames.push_back("Song");
    }
    // Added last, so each round ends with a clear before the first cue comes again.
    addCue({{"type", "clear"}, {"name", "Clear all"}, {"target", "everything"}, {"fade", 0.5}});
    agent.call("set_network_feeds",
               JSONValue::object({{"feeds", JSONValue::array({
                                                JSONValue::object({{"name", "Soak audience"}, {"preset", "everything"},
                                                                   {"width", 1280}, {"height", 720}, {"fps", 30}}),
                                                JSONValue::object({{"name", "Soak stage"}, {"source", "stage"},
                                                                   {"width", 1280}, {"height", 720}, {"fps", 30}}),
                                            })}}));
    // Starting at the first cue makes GO number n fire entry n of the lists.
    agent.call("set_next", JSONValue::object({{"cue", cues.front()}}));
    std::printf("show: %zu cues, two feeds at 1280x720 30 fps; playing for %.0f s\n", cues.size(), options.seconds);
    std::fflush(stdout);

    // Round and round: GO every few seconds, back to the first cue after the last, get_state between.
    const auto start = Clock::now();
    // Going through a double duration keeps fractions: 2.5 seconds isn't cut to 2.
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    const auto goEvery = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.goEvery));
    // Both are due at once, so the first pass takes the starting memory reading and then sends the
    // first GO.
    auto nextGo = start;
    auto nextSample = start;
    auto nextReport = start + std::chrono::minutes(1);
    std::size_t gos = 0, rounds = 0, polls = 0, failedPolls = 0;
    double slowestPoll = 0;
    std::optional<std::size_t> firstKiB, roundKiB, lastKiB;
    // Every 5 s after the first round.
    std::vector<std::size_t> samples;
    std::size_t peakKiB = 0;
    bool died = false;
    // Cues get_state ever listed as running: every kind should show up.
    std::set<std::string> seenRunning;
    std::vector<SentGo> sentGos;
    while (Clock::now() < end) {
        // This also reaps the child. From then on its pid may belong to another process, so died
        // keeps the shutdown below from waiting for it or signalling it.
        if (::waitpid(application, nullptr, WNOHANG) == application) {
            died = true;
            break;
        }
        const auto now = Clock::now();
        if (now >= nextSample) {
            if (auto kib = residentKiB(application)) {
                // Keeps the first reading ever made, while the line below replaces the last one
                // each time.
                firstKiB = firstKiB.value_or(*kib);
                lastKiB = *kib;
                peakKiB = std::max(peakKiB, *kib);
                if (rounds > 0) {
                    samples.push_back(*kib);
                }
            }
            // Counted from now, so a slow pass delays the next sample instead of causing several
            // in a row.
            nextSample = now + std::chrono::seconds(5);
        }
        // A line a minute, so that a trend shows apart from warming up.
        if (now >= nextReport && lastKiB) {
            std::printf("%5.0f s: %zu KiB resident, %zu GOs\n", std::chrono::duration<double>(now - start).count(), *lastKiB,
                        gos);
            std::fflush(stdout);
            nextReport += std::chrono::minutes(1);
        }
        if (now >= nextGo) {
            // Taken before the call, so a stall caused while the GO is handled falls after it in
            // the report.
            const auto sent = Clock::now();
            // A refused GO isn't counted, so the next one still goes by the same cue's name.
            if (agent.tryCall("go", JSONValue(JSONValue::Object{}))) {
                sentGos.push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count(),
                                   cueNames[gos % cueNames.size()]});
                ++gos;
            }
            if (gos % cues.size() == 0) {
                ++rounds;
                // The first round has loaded every kind once: growth counts from here.
                if (rounds == 1) {
                    roundKiB = residentKiB(application);
                }
                // Leads back to the first cue, which keeps the names taken by gos %
                // cueNames.size() in line with what plays.
                agent.tryCall("set_next", JSONValue::object({{"cue", cues.front()}}));
            }
            // Counted from the due time, so delays don't add up: with 4 seconds between GOs, one
            // sent at 4.3 s leaves the next due at 8 s.
            nextGo += goEvery;
        }
        const auto asked = Clock::now();
        ++polls;
        if (auto state = agent.tryCall("get_state", JSONValue(JSONValue::Object{}))) {
            const JSONValue* running = state->member("running");
            // A state without a running array gives an empty list, and the loop has no turns.
            for (const JSONValue& run : running != nullptr && running->arrayValue() != nullptr ? *running->arrayValue()
                                                                                                : JSONValue::Array{}) {
                if (const JSONValue* cue = run.member("cue")) {
                    seenRunning.insert(memberText(*cue, "id"));
                }
            }
        } else {
            ++failedPolls;
        }
        // Failed polls count here too, so a call that waits long and then fails shows as the
        // slowest.
        slowestPoll = std::max(slowestPoll, std::chrono::duration<double>(Clock::now() - asked).count());
        // The pause follows the poll, so polls are this far apart plus the time of the pass, and a
        // GO can be late by as much.
        std::this_thread::sleep_for(std::chrono::milliseconds(options.pollMilliseconds));
    }
    // Measured before the application is asked to quit, so shutdown doesn't lower the frames per
    // second.
    const double ran = std::chrono::duration<double>(Clock::now() - start).count();
    if (auto kib = residentKiB(application)) {
        lastKiB = *kib;
        peakKiB = std::max(peakKiB, *kib);
    }

    if (!died) {
        // The answer doesn't matter, since the connection may close first; the process ending is
        // what's awaited.
        agent.tryCall("quit_app", JSONValue::object({{"force", true}}));
        const auto quitDeadline = Clock::now() + std::chrono::seconds(60);
        while (::waitpid(application, nullptr, WNOHANG) != application) {
            if (Clock::now() > quitDeadline) {
                ::kill(application, SIGKILL);
                // A killed child still has to be waited for, and this wait is short because
                // SIGKILL can't be ignored.
                waitFor(application);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::printf("\nran %.0f s: %zu GOs, %zu rounds of %zu cues, %zu get_state polls (%zu failed, slowest %.3f s)\n", ran,
                gos, rounds, cues.size(), polls, failedPolls, slowestPoll);
    std::printf("cues seen running in get_state: %zu of %zu\n",
                std::count_if(cues.begin(), cues.end(), [&](const std::string& id) { return seenRunning.count(id) > 0; }),
                cues.size());
    if (died) {
        std::printf("quorvane ENDED during the soak; see %s\n", (work / "quorvane.log").c_str());
    }
    // A run too short for a full round compares with its first reading. Zero means there was no
    // reading, and the check below then skips the division.
    const std::size_t base = roundKiB.value_or(firstKiB.value_or(0));
    if (base > 0 && lastKiB) {
        std::printf("resident memory: %zu KiB at start, %zu KiB after the first round, %zu KiB at the end, %zu KiB "
                    "at most; growth since the first round %+.1f %%\n",
                    firstKiB.value_or(0), base, *lastKiB, peakKiB,
                    100.0 * (static_cast<double>(*lastKiB) - static_cast<double>(base)) / static_cast<double>(base));
    }
    // Memory swings by tens of MiB as media comes and goes: compare the means of the first and last
    // quarters of the samples, not two single samples.
    if (samples.size() >= 8) {
        // Ten samples give quarters of 2, indexes 0 to 1 and 8 to 9; those left over stay in the
        // middle, outside both means.
        const std::size_t quarter = samples.size() / 4;
        auto mean = [&](std::size_t from) {
            double sum = 0;
            for (std::size_t i = from; i < from + quarter; ++i) {
                sum += static_cast<double>(samples[i]);
            }
            return sum / static_cast<double>(quarter);
        };
        const double early = mean(0), late = mean(samples.size() - quarter);
        std::printf("resident memory, mean of the first quarter after the first round %.0f KiB, of the last quarter %.0f "
                    "KiB: growth %+.1f %%\n",
                    early, late, 100.0 * (late - early) / early);
    }
    // Read only now that the application has ended, so no more lines are being added.
    const auto feeds = readFrameLog(frameLog);
    if (feeds.empty()) {
        std::printf("no frames were sent on any feed\n");
    }
    for (const auto& [name, report] : feeds) {
        std::printf("%s: %zu frames (%.1f per second), longest gap %.1f ms (one frame is %.1f ms), %zu late frames\n",
                    name.c_str(), report.frames, static_cast<double>(report.frames) / ran, report.longestGap * 1000,
                    report.interval * 1000, report.late);
        // Which GO came last before each late frame: a cue kind that stalls the feeds shows at once.
        for (const LateFrame& frame : report.lateFrames) {
            // Finds the first GO after the frame; the one before it is the last sent by then. With
            // GOs at 0, 4 and 8 s, a frame at 5 s lands on 8, and the step back gives 4. It needs
            // sentGos in time order, which sending them one by one ensures.
            const auto after = std::upper_bound(sentGos.begin(), sentGos.end(), frame.at,
                                                [](long long at, const SentGo& go) { return at < go.at; });
            // Covers an empty list as well, where stepping back would be invalid.
            if (after == sentGos.begin()) {
                std::printf("  late by %.1f ms before the first GO\n", frame.gap * 1000);
            } else {
                const SentGo& go = *std::prev(after);
                std::printf("  late by %.1f ms, %.0f ms after the GO of %s\n", frame.gap * 1000,
                            static_cast<double>(frame.at - go.at) / 1e6, go.cue.c_str());
            }
        }
    }
    if (options.keep) {
        std::printf("kept %s\n", work.c_str());
    } else {
        // With an error code remove_all doesn't throw, so a folder that can't be removed doesn't
        // change the outcome.
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
    // Only an application that ended early or fewer than two feeds in the log make the soak fail.
    // Memory growth and late frames are reported but don't affect the status.
    return died || feeds.size() < 2 ? 1 : 0;
}
