#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QRVNLiveEngineTests {

// The test sound server started by scripts/sound-server: a PulseAudio daemon with the null
// sinks "House" (the default) and "Headphones".
namespace SoundServer {

bool isRunning();

// Holds the test sound server for one test: tests that play, record or load devices run one
// at a time even when ctest starts them in parallel processes.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    int fd_ = -1;
};
// Loads a null sink and returns the module index; -1 on failure.
int loadNullDevice(const std::string& name);
// Loads an input-only device (a remap of House's monitor); -1 on failure.
int loadInputDevice(const std::string& name);
bool unloadModule(int module);
// Records `seconds` of 48 kHz float (the left channel) from a source such as "Headphones.monitor".
std::vector<float> record(const std::string& source, double seconds);
// Amplitude of the `hertz` component (Goertzel); a full-scale sine gives 1.
double toneAmplitude(const std::vector<float>& samples, double hertz, double sampleRate = 48000);
// The tone's amplitude in 50 ms windows: the median (robust to a click when the server
// reconfigures for a new recording) and the loudest window.
struct ToneLevels {
    double median = 0;
    double loudest = 0;
};
ToneLevels toneLevels(const std::vector<float>& samples, double hertz);
// The median tone level of a recording, taken again (up to three takes) when a busy machine
// stalled it: a level that is wrong is wrong in every take, so the take nearest `expected` is
// the one judged.
double steadyMedian(const std::string& source, double seconds, double hertz, double expected);

// A sound server of the test's own, started by scripts/sound-server (QRVN_SOUND_SERVER chooses
// which) in `folder`, so that a test may kill it and start it again without disturbing the one
// other tests share. It points this process and its children at itself (PULSE_SERVER): make it
// before anything in the process talks to a sound server.
class PrivateServer {
public:
    explicit PrivateServer(std::filesystem::path folder);
    ~PrivateServer(); // stops every process the script started
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts what is not running; true once the server answers with its two sinks.
    bool start();
    // Kills the process clients talk to, as a crash would, and waits until it is gone.
    bool kill();

private:
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr);
    std::filesystem::path folder_;
};

} // namespace SoundServer
} // namespace QRVNLiveEngineTests
