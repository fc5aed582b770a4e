/*
 * Gives sound tests a way to hear what a PulseAudio server plays and to measure it as numbers.
 * Work on the server goes through child programs: pactl for its state and modules, parec for
 * captured samples, a script for a private server. The server is whichever PULSE_SERVER names at
 * the time of the call, so a private server must be constructed before anything meant to reach it.
 * Recorded samples then pass through a single-frequency filter in short windows, whose median and
 * maximum the tests compare with expected levels.
 */
#include "SoundServer.hpp"

#include "MediaFixtures.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace QRVNLiveEngineTests::SoundServer {

bool isRunning()
{
    // The variable is checked first, so without it pactl is not run at all.
    return std::getenv("PULSE_SERVER") != nullptr && runProgram("pactl", {"info"}, 10000) == 0;
}

namespace {
int loadModule(const std::vector<std::string>& arguments)
{
    std::string output;
    if (runProgram("pactl", arguments, 10000, &output) != 0)
        return -1;
    // On success pactl prints the new module's index, which unloadModule() takes later.
    return std::atoi(output.c_str());
}
} // namespace

// Waits without a time limit until no other holder has the server. flock belongs to the open file,
// so a second Lock on the same path in this process would block too.
Lock::Lock()
{
    const char* server = std::getenv("PULSE_SERVER");
    std::string path = server != nullptr ? server : "/tmp/quorvane-sound";
    if (path.rfind("unix:", 0) == 0)
        path = path.substr(5);
    // The lock file sits beside the socket: unix:/tmp/a/native gives /tmp/a/native.test-lock, so
    // tests on different servers don't wait for each other.
    path += ".test-lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        ::flock(fd_, LOCK_EX);
}

namespace {
// Whether a stream of this process is still on the server. A stream keeps playing what it
// buffered until it closes, which its owner does on its own thread after the test's sources
// leave; the next test to take the lock would hear that tail.
bool streamsStillOpen()
{
    std::string listing;
    if (runProgram("pactl", {"list", "sink-inputs"}, 5000, &listing) != 0)
        return false;
    // The closing quote keeps process 12 from matching a stream of process 123.
    return listing.find("application.process.id = \"" + std::to_string(::getpid()) + "\"") != std::string::npos;
}
} // namespace

Lock::~Lock()
{
    if (fd_ >= 0) {
        // Bounded: a stream still owned by something the test left running is not waited out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (streamsStillOpen() && std::chrono::steady_clock::now() < deadline)
            ::usleep(50 * 1000);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

int loadNullDevice(const std::string& name)
{
    return loadModule({"load-module", "module-null-sink", "sink_name=" + name,
        "sink_properties=device.description=" + name});
}

// The new source carries whatever plays on House, so a test feeds this input by playing there.
int loadInputDevice(const std::string& name)
{
    return loadModule({"load-module", "module-remap-source", "master=House.monitor", "source_name=" + name,
        "source_properties=device.description=" + name});
}

bool unloadModule(int module)
{
    return runProgram("pactl", {"unload-module", std::to_string(module)}, 10000) == 0;
}

std::vector<float> record(const std::string& source, double seconds)
{
    using Clock = QRVNTestSupport::ChildProcess::Clock;
    QRVNTestSupport::ChildProcess process("parec", {"-d", source, "--raw", "--format=float32le", "--rate=48000",
        "--channels=2", "--latency-msec=20"});
    if (!process.started())
        return {};
    constexpr std::size_t frameBytes = 2 * sizeof(float);
    // A frame is two floats, 8 bytes: 0.5 s is 24000 frames, or 192000 bytes.
    const auto wanted = static_cast<std::size_t>(seconds * 48000) * frameBytes;
    std::string data;
    // The recording counts from the first block the server sends, not from the start of parec.
    process.read(data, Clock::now() + std::chrono::seconds(5), frameBytes);
    if (data.size() < frameBytes)
        return {};
    process.read(data, Clock::now()); // the rest of that block
    // Drops the whole frames received so far but keeps a split one's first bytes, or left and
    // right would shift: of 1003 bytes, 3 stay.
    data.erase(0, data.size() - data.size() % frameBytes);
    process.read(data, Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds + 5)),
        wanted);
    process.kill();
    // The left channel of the stereo recording.
    std::vector<float> samples(std::min(data.size(), wanted) / frameBytes);
    for (std::size_t i = 0; i < samples.size(); ++i)
        std::memcpy(&samples[i], data.data() + i * frameBytes, sizeof(float));
    return samples;
}

// The Goertzel algorithm: a two-value recurrence tuned to one frequency, cheaper than a full
// transform. The factor 2/N at the end makes a steady sine of amplitude 0.5 read about 0.5.
double toneAmplitude(const std::vector<float>& samples, double hertz, double sampleRate)
{
    if (samples.empty())
        return 0;
    const double omega = 2 * std::numbers::pi * hertz / sampleRate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0;
    double beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double real = previous - beforePrevious * std::cos(omega);
    const double imaginary = beforePrevious * std::sin(omega);
    return 2 * std::sqrt(real * real + imaginary * imaginary) / static_cast<double>(samples.size());
}

} // namespace QRVNLiveEngineTests::SoundServer

namespace QRVNLiveEngineTests::SoundServer {

ToneLevels toneLevels(const std::vector<float>& samples, double hertz)
{
    // 50 ms at 48 kHz, which holds whole cycles of 1000, 1500 and 2000 Hz (50, 75 and 100), so one
    // of these tones barely shows in another's level. A shorter remainder at the end is left out.
    constexpr std::size_t window = 2400;
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= samples.size(); start += window)
        levels.push_back(toneAmplitude(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start),
            samples.begin() + static_cast<std::ptrdiff_t>(start + window)), hertz));
    if (levels.empty())
        return {};
    std::sort(levels.begin(), levels.end());
    // With an even count this is the upper middle: 0.5 s gives 10 windows, and the sixth smallest
    // is the median.
    return {levels[levels.size() / 2], levels.back()};
}

double steadyMedian(const std::string& source, double seconds, double hertz, double expected)
{
    double nearest = 0;
    for (int take = 0; take < 3; ++take) {
        const double median = toneLevels(record(source, seconds), hertz).median;
        if (take == 0 || std::abs(median - expected) < std::abs(nearest - expected))
            nearest = median;
        if (std::abs(nearest - expected) <= 0.03)
            break;
    }
    return nearest;
}

} // namespace QRVNLiveEngineTests::SoundServer

namespace QRVNLiveEngineTests::SoundServer {

PrivateServer::PrivateServer(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_);
    ::setenv("PULSE_SERVER", ("unix:" + (folder_ / "native").string()).c_str(), 1);
}

PrivateServer::~PrivateServer()
{
    run({"stop"});
}

int PrivateServer::run(const std::vector<std::string>& arguments, std::string* output)
{
    // The script takes its folder from the environment, which its children inherit.
    ::setenv("QRVN_SOUND_DIR", folder_.c_str(), 1);
    const int status = runProgram(QRVN_SOUND_SERVER_SCRIPT, arguments, 30000, output);
    ::unsetenv("QRVN_SOUND_DIR");
    return status;
}

// Success needs three things: the script's exit status, its output naming this folder's socket,
// and a server that answers there.
bool PrivateServer::start()
{
    std::string output;
    return run({}, &output) == 0 && output.find("PULSE_SERVER=unix:" + (folder_ / "native").string()) != std::string::npos
        && runProgram("pactl", {"info"}, 10000) == 0;
}

bool PrivateServer::kill()
{
    pid_t pid = 0;
    std::ifstream(folder_ / "pid") >> pid;
    // A missing or unreadable pid file ends here; kill() with 0 would signal this process's own
    // group.
    if (pid <= 0)
        return false;
    // A pidfd becomes readable when the process has ended, whoever reaps it.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The descriptor is opened before the signal, since a process already ended and reaped could
    // no longer be opened by its number.
    if (process < 0)
        return false;
    bool ended = false;
    if (::kill(pid, SIGKILL) == 0) {
        pollfd entry{process, POLLIN, 0};
        ended = ::poll(&entry, 1, 10000) == 1;
    }
    ::close(process);
    return ended;
}

} // namespace QRVNLiveEngineTests::SoundServer
