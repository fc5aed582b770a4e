/*
 * Checks how sound files are reduced to a fixed number of peak levels, from hand-written samples
 * up to decoded AAC. Exact WAV files pin the arithmetic: a level is the largest absolute sample in
 * its stretch, divided by 32767. Two tests call the level-size calculation and the meter directly,
 * so that odd durations can be tried without a file. The last test goes through the asynchronous
 * reader, whose answers arrive while the virtual clock's executor is being run.
 */
#include "QRVNLiveEngine/Waveform/Waveform.hpp"

#include "MediaFixtures.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using QRVNLiveEngine::Waveform;
using QRVNLiveEngineTests::MediaFixtures;

// A 16-bit mono WAV at 8 kHz: exactly the samples the reader measures.
fs::path writeWAV(const fs::path& path, const std::vector<std::int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    // The integer's bytes go out as they lie in memory, which gives the little-endian fields RIFF
    // wants when the machine is little-endian too.
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per sample: 8000 samples make 16000 bytes.
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and
    // 8 for the data header make 36, plus the samples.
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    // Format 1 is plain PCM; the next 1 is the channel count.
    put16(1);
    put16(1);
    put32(8000);
    // Bytes per second: 8000 samples of 2 bytes. The frame size of 2 and the depth of 16 bits must
    // agree with it.
    put32(16000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    // The stream closes as the function returns, so the caller opens a complete file.
    return path;
}

std::vector<std::int16_t> samples(std::size_t n, const std::function<std::int16_t(std::size_t)>& value) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = value(i);
    }
    return out;
}

TEST(Waveform, PeaksOfExactFiles) {
    QRVNTestSupport::TemporaryFolder folder;
    struct Case {
        std::string title;
        std::vector<std::int16_t> samples;
        std::int64_t count;
        std::function<float(std::size_t)> expected;
    };
    // The level size is the sample count divided by the level count, but at least 1. So 400
    // samples at 500 levels give one sample each and leave the last 100 levels at zero. In the
    // case of the most negative sample, 80 samples make a level, so index 80 opens level 1; its
    // peak comes out slightly above 1 because it is not clamped.
    const std::vector<Case> cases = {
        // 8000 samples: 16 per level; level k holds 10·k, so a 17th sample would show.
        {"one second at 500 levels", samples(8000, [](std::size_t i) { return static_cast<std::int16_t>((i / 16) * 10); }),
         500, [](std::size_t k) { return static_cast<float>(k * 10) / 32767.0F; }},
        {"a 0.05 s file fills the first 400 levels one sample each",
         samples(400, [](std::size_t i) { return static_cast<std::int16_t>(-(static_cast<int>(i) + 1)); }), 500,
         [](std::size_t k) { return k < 400 ? static_cast<float>(k + 1) / 32767.0F : 0.0F; }},
        {"silence", samples(8000, [](std::size_t) { return std::int16_t{0}; }), 100, [](std::size_t) { return 0.0F; }},
        {"full scale up", samples(8000, [](std::size_t) { return std::int16_t{32767}; }), 100, [](std::size_t) { return 1.0F; }},
        {"full scale down", samples(8000, [](std::size_t) { return std::int16_t{-32767}; }), 100, [](std::size_t) { return 1.0F; }},
        {"the most negative sample",
         samples(8000, [](std::size_t i) { return i == 80 ? std::int16_t{-32768} : std::int16_t{0}; }), 100,
         [](std::size_t k) { return k == 1 ? 32768.0F / 32767.0F : 0.0F; }},
        {"uneven division: the last level takes the rest",
         samples(1010, [](std::size_t i) { return i >= 1000 ? std::int16_t{5000} : std::int16_t{1}; }), 10,
         [](std::size_t k) { return k == 9 ? 5000.0F / 32767.0F : 1.0F / 32767.0F; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        // The cases share one file name, since opening the file for writing truncates the previous
        // case's content.
        const auto levels = Waveform::peaks(writeWAV(folder / "exact.wav", test.samples), test.count);
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(test.count));
        for (std::size_t k = 0; k < levels.size(); ++k) {
            ASSERT_FLOAT_EQ(levels[k], test.expected(k)) << "level " << k;
        }
    }
}

// A readable file without sound yields zeros rather than an error, and a count below one yields an
// empty list. Files that cannot be read or do not exist throw.
TEST(Waveform, FilesWithoutSoundAndCountsBelowOne) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto silentVideo = MediaFixtures::shared().frameNumbered();
    EXPECT_EQ(Waveform::peaks(silentVideo, 500), std::vector<float>(500, 0.0F));
    EXPECT_TRUE(Waveform::peaks(silentVideo, 0).empty());
    const auto sound = writeWAV(folder / "one.wav", samples(800, [](std::size_t) { return std::int16_t{100}; }));
    EXPECT_TRUE(Waveform::peaks(sound, 0).empty());
    EXPECT_TRUE(Waveform::peaks(sound, -5).empty());
    EXPECT_THROW(Waveform::peaks(MediaFixtures::shared().garbage(), 10), QRVNLiveEngine::WaveformError);
    EXPECT_THROW(Waveform::peaks(folder / "missing.wav", 10), QRVNLiveEngine::WaveformError);
}

TEST(Waveform, LevelSizeGuardsDurationsThatAreNotNumbers) {
    struct Case {
        double seconds;
        std::int64_t count;
        std::int64_t expected;
    };
    // One second is 8000 samples, and 8000 / 500 is 16. Results below one sample, and durations
    // that are zero, negative, NaN or infinite, become 1, so a level can never be empty. A finite
    // but huge duration saturates at the largest integer, as converting it directly would be
    // undefined. A count of 0 gives 1 instead of a division by zero.
    for (const Case& c : std::vector<Case>{{1, 500, 16},
                                           {0.05, 500, 1},
                                           {0, 500, 1},
                                           {-3, 500, 1},
                                           {std::nan(""), 500, 1},
                                           {INFINITY, 500, 1},
                                           {1e300, 1, INT64_MAX},
                                           {1, 0, 1}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Waveform::levelSize(c.seconds, c.count), c.expected);
    }
}

TEST(Waveform, SamplesBeyondTheStatedLengthCountTowardsTheLastLevel) {
    // A stated duration of 0: one sample per level until the last, which takes every other.
    Waveform::Meter meter;
    // Used without a file, the meter needs its levels allocated and its level size set before
    // samples are added.
    meter.levels.assign(4, 0.0F);
    meter.samplesPerLevel = Waveform::levelSize(0, 4);
    const std::vector<std::int16_t> decoded{10, 20, 30, 40, 32767, 50};
    meter.add(decoded.data(), decoded.size());
    EXPECT_EQ(meter.levels, (std::vector<float>{10 / 32767.0F, 20 / 32767.0F, 30 / 32767.0F, 1.0F}));
}

TEST(Waveform, AnAACToneThenSilenceGivesItsEnvelope) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path file = folder / "tone-then-silence.m4a";
    // The sine source has an amplitude of 1/8, so a volume of 4 brings the peak to 0.5. Padding
    // extends the one second of tone to two seconds.
    ASSERT_EQ(QRVNLiveEngineTests::runProgram(
                  "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=1,volume=4,apad=whole_dur=2", "-c:a", "aac", file.string()},
                  60000),
              0);
    const auto levels = Waveform::peaks(file, 20);
    ASSERT_EQ(levels.size(), 20U);
    // Twenty levels over two seconds are 0.1 s each, so the tone ends at level 10. The levels at
    // the start and around the switch are left out, because lossy coding smears the edges.
    for (std::size_t k = 1; k < 9; ++k) {
        EXPECT_NEAR(levels[k], 0.5, 0.08) << k;
    }
    for (std::size_t k = 12; k < 20; ++k) {
        EXPECT_LT(levels[k], 0.02) << k;
    }
}

TEST(Waveform, TheReaderAnswersOnTheExecutor) {
    QRVNSupport::VirtualTime time;
    QRVNLiveEngine::WaveformReader reader(time);
    std::vector<float> levels;
    std::exception_ptr error;
    int answers = 0;
    // The callbacks change plain locals without a lock, which relies on their being run by
    // runUntilIdle on this thread. Both write the same error variable, so the final check also
    // relies on the failing request answering last.
    reader.read(MediaFixtures::shared().toneSteps(), 30, [&](std::vector<float> got, std::exception_ptr e) {
        levels = std::move(got);
        error = e;
        ++answers;
    });
    reader.read(MediaFixtures::shared().garbage(), 30, [&](std::vector<float>, std::exception_ptr e) {
        error = e;
        ++answers;
    });
    // The limit uses the real clock, since the decoding takes real time that the virtual clock
    // does not measure. It keeps a lost answer from hanging the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answers < 2 && std::chrono::steady_clock::now() < limit) {
        time.runUntilIdle();
        std::this_thread::yield();
    }
    ASSERT_EQ(answers, 2);
    ASSERT_EQ(levels.size(), 30U);
    EXPECT_NEAR(levels[15], 0.5, 0.05);
    EXPECT_TRUE(error);
}

} // namespace
