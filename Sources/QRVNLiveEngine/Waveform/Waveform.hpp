#pragma once

#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace QRVNLiveEngine {

// A file whose sound could not be opened or decoded; what() is FFmpeg's description.
class WaveformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Peak levels of a file's sound for drawing behind the trim handles: the first sound stream in
// file order, decoded to 16-bit mono at 8 kHz, cut into `count` slices of equal sample counts
// (the last takes the rest), each slice's largest absolute sample ÷ 32767.
class Waveform {
public:
    static constexpr int sampleRate = 8000;

    // Blocks; any thread. `count` zeros for a file without sound; an empty list for a count
    // below 1. A decoding problem after the start ends the reading with the levels so far.
    // Throws WaveformError when the file can't be opened or its decoder can't start.
    static std::vector<float> peaks(const std::filesystem::path& file, std::int64_t count);

    // Measures decoded samples into the levels; `samplesPerLevel` comes from levelSize.
    struct Meter {
        std::vector<float> levels;
        std::int64_t samplesPerLevel = 1;
        std::int64_t index = 0;
        void add(const std::int16_t* samples, std::size_t n);
    };
    // Samples per level for a stated duration: the expected samples ÷ count, at least 1; a
    // duration that is not finite gives 1.
    static std::int64_t levelSize(double durationSeconds, std::int64_t count);
};

// Reads waveforms on a worker of its own; answers come back on the executor.
class WaveformReader {
public:
    using Done = std::function<void(std::vector<float> levels, std::exception_ptr error)>;

    explicit WaveformReader(QRVNSupport::Executor& executor);
    ~WaveformReader();
    WaveformReader(const WaveformReader&) = delete;
    WaveformReader& operator=(const WaveformReader&) = delete;

    // Executor thread.
    void read(const std::filesystem::path& file, std::int64_t count, Done done);

private:
    QRVNSupport::Executor& executor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace QRVNLiveEngine
