/*
 * Makes the media files the tests play by running ffmpeg on first request, and finds them again by
 * file name afterwards. The fixture methods hand a name and arguments to make(), apart from
 * garbage(), which writes its own bytes. frameIndex() reverses the colour code that
 * frameNumbered() puts into its pictures, so the two must change together. waitFor() keeps Qt's
 * events going while a test waits for other threads.
 */
#include "MediaFixtures.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace QRVNLiveEngineTests {

MediaFixtures& MediaFixtures::shared()
{
    // HOME is private to the test process (shared test main).
    static MediaFixtures fixtures(std::filesystem::path(QDir::homePath().toStdString()) / "media-fixtures");
    return fixtures;
}

MediaFixtures::MediaFixtures(std::filesystem::path folder)
    : folder_(std::move(folder))
{
    std::filesystem::create_directories(folder_);
}

std::filesystem::path MediaFixtures::make(const std::string& name, const std::vector<std::string>& arguments)
{
    const auto path = folder_ / name;
    // A file is known by its name alone: with changed arguments under an old name, the old file
    // comes back for as long as the folder keeps it.
    if (std::filesystem::exists(path))
        return path;
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(path.string());
    if (runProgram("ffmpeg", all, 120000) != 0)
        throw std::runtime_error("ffmpeg could not make " + name);
    return path;
}

std::filesystem::path MediaFixtures::frameNumbered()
{
    // Red counts frames within a group of eight and green counts the groups, 32 levels apart:
    // frame 13 gets red 16 + 32*5 = 176 and green 16 + 32*1 = 48. Steps that wide leave room for
    // coding loss.
    return make("numbered.mp4",
        {"-f", "lavfi", "-i",
            "color=c=black:s=160x120:r=25:d=2,format=rgb24,"
            "geq=r='16+32*mod(N\\,8)':g='16+32*floor(N/8)':b='128'",
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "10", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p"});
}

std::filesystem::path MediaFixtures::rotated()
{
    const auto upright = make("landscape.mp4",
        {"-f", "lavfi", "-i", "color=c=red:s=960x1080:r=25:d=0.2", "-f", "lavfi", "-i",
            "color=c=blue:s=960x1080:r=25:d=0.2", "-filter_complex", "[0:v][1:v]hstack=inputs=2",
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // Copies the coded picture as it is and adds only the quarter turn, so a player has to apply
    // it.
    return make("rotated.mp4", {"-i", upright.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

std::filesystem::path MediaFixtures::hugePictures()
{
    return make("huge.mov", {"-f", "lavfi", "-i", "color=c=black:s=16384x2176:r=5:d=0.2", "-c:v", "mjpeg",
        "-pix_fmt", "yuvj420p"});
}

std::filesystem::path MediaFixtures::panorama()
{
    return make("panorama.mp4", {"-f", "lavfi", "-i", "color=c=red:s=11520x1080:r=25:d=0.2", "-c:v", "libx264",
        "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

std::filesystem::path MediaFixtures::zeroDuration()
{
    return make("zero.mp4", {"-f", "lavfi", "-i", "color=c=black:s=64x64:r=25", "-frames:v", "0", "-c:v", "libx264"});
}

std::filesystem::path MediaFixtures::soundOnly()
{
    return make("sound-only.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
}

std::filesystem::path MediaFixtures::garbage()
{
    const auto path = folder_ / "garbage.mp4";
    if (!std::filesystem::exists(path)) {
        // A fixed seed gives the same 65,536 bytes in every run.
        std::mt19937 random(7);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 64 * 1024; ++i)
            out.put(static_cast<char>(random() & 0xff));
    }
    return path;
}

std::filesystem::path MediaFixtures::toneSteps()
{
    return make("tone-steps.wav",
        {"-f", "lavfi", "-i",
            "aevalsrc='0.5*sin(2*PI*(1000+500*floor(t))*t)|0.5*sin(2*PI*(1000+500*floor(t))*t)':s=48000:d=3",
            "-c:a", "pcm_s16le"});
}

std::filesystem::path MediaFixtures::tone()
{
    return make("tone.mp4",
        {"-f", "lavfi", "-i", "color=c=gray:s=64x64:r=25:d=6", "-f", "lavfi", "-i",
            "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=6", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "192k", "-shortest"});
}

std::filesystem::path MediaFixtures::hd1080()
{
    return make("hd1080.mp4",
        {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-c:v", "libx264", "-preset", "veryfast",
            "-g", "30", "-pix_fmt", "yuv420p"});
}

int frameIndex(const unsigned char* bgra)
{
    const double blue = bgra[0];
    const double green = bgra[1];
    const double red = bgra[2];
    // Blue is the same in every frame, so a value off by more than 14 means another picture or a
    // blend.
    if (std::abs(blue - 128) > 14)
        return -1;
    const double low = (red - 16) / 32;
    const double high = (green - 16) / 32;
    // Red or green more than 0.35 of a step, about 11 levels, from a step is refused rather than
    // rounded to a neighbour.
    if (std::abs(low - std::round(low)) > 0.35 || std::abs(high - std::round(high)) > 0.35)
        return -1;
    return static_cast<int>(std::lround(high) * 8 + std::lround(low));
}

// The condition is tested before the time limit, so one that already holds succeeds even with a
// limit of 0. Call it on the thread whose events it needs.
bool waitFor(const std::function<bool()>& done, double limitSeconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitSeconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace QRVNLiveEngineTests
