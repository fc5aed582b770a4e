#pragma once

#include "QRVNTestSupport/ChildProcess.hpp"

#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace QRVNLiveEngineTests {

// Real media made by the ffmpeg tool, once per test process, in a private folder.
class MediaFixtures {
public:
    static MediaFixtures& shared();
    // Fixtures in a folder of the caller's choice (benchmarks, which have no private HOME).
    explicit MediaFixtures(std::filesystem::path folder);

    // 50 frames at 25 fps, 160 × 120, H.264 with B-frames and a keyframe every 12 frames; frame
    // N is one flat colour that encodes N (see frameIndex).
    std::filesystem::path frameNumbered();
    // 1920 × 1080 stored with a quarter-turn display matrix; left half red, right half blue.
    std::filesystem::path rotated();
    std::filesystem::path zeroDuration();
    std::filesystem::path soundOnly();
    std::filesystem::path garbage();
    // 6 seconds of 64 × 64 picture with a 1 kHz sine at 0.5 amplitude, stereo AAC.
    std::filesystem::path tone();
    // 3 seconds of stereo 16-bit WAV at 0.5 amplitude: 1 kHz, then 1.5 kHz, then 2 kHz, a
    // second each, so what is heard tells where in the file the sound came from.
    std::filesystem::path toneSteps();
    // One MJPEG picture of 16384 × 2176 pixels, a little more than 8192 × 4320 in all: too large
    // to play, and cheap to make as one flat colour.
    std::filesystem::path hugePictures();
    // 0.2 seconds of 11520 × 1080 H.264 (three 4K-wide panels side by side), all red: wide, and
    // well within what plays.
    std::filesystem::path panorama();
    // 10 seconds of 1920 × 1080 at 30 fps H.264, for benchmarks.
    std::filesystem::path hd1080();

    std::filesystem::path folder() const { return folder_; }

private:
    std::filesystem::path make(const std::string& name, const std::vector<std::string>& arguments);
    std::filesystem::path folder_;
};

using QRVNTestSupport::runProgram;

// The frame number a frameNumbered() picture shows, from its BGRA centre pixel; -1 if unclear.
int frameIndex(const unsigned char* bgra);

// Processes Qt events until `done` holds or `limitSeconds` pass (for work on real threads).
bool waitFor(const std::function<bool()>& done, double limitSeconds = 10);

} // namespace QRVNLiveEngineTests
