#pragma once

#include "QRVNLiveEngine/MIDI/MIDIInputting.hpp"
#include "QRVNLiveEngine/MIDI/MIDISequencer.hpp"
#include "QRVNSupport/Executor.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveEngine {

// The program's one MIDI input: a sequencer client "Quorvane" with an input port "Quorvane
// input" subscribed to every source. A reader thread turns what arrives into messages and hands
// the messages of each wake-up to the executor as one task; everything else runs on the
// executor's thread (the main thread). While the sequencer cannot be opened it tries again every
// 2 seconds, at most 10 times. Tasks and the reader hold the input weakly.
class MIDIInput final : public MIDIInputting, public std::enable_shared_from_this<MIDIInput> {
public:
    static constexpr std::string_view clientName = "Quorvane";
    static constexpr std::string_view portName = "Quorvane input";
    static constexpr std::string_view unnamedSource = "MIDI device";
    static constexpr std::chrono::seconds retryDelay{2};
    static constexpr std::int64_t maximumRetries = 10;

    // Idle: nothing touches the sequencer before start(). The executor outlives the input.
    static std::shared_ptr<MIDIInput> make(QRVNSupport::Executor& executor, std::shared_ptr<MIDISequencer> sequencer);
    // Stops the reader and closes the sequencer without calling back.
    ~MIDIInput() override;
    MIDIInput(const MIDIInput&) = delete;
    MIDIInput& operator=(const MIDIInput&) = delete;

    // Opens the client and the port and connects every source; nothing while a client is open.
    void start() override;
    // Cancels a pending retry, stops the reader, disconnects and closes, and reports an empty
    // list. lastError() and the retry count keep their values.
    void stop() override;
    bool isRunning() const override { return portOpen_; }
    const std::vector<MIDISourceInfo>& sources() const override { return sources_; }
    const std::optional<std::string>& lastError() const override { return lastError_; }
    std::int64_t retries() const { return retries_; }

    static std::string clientFailure(int status);
    static std::string portFailure(int status);
    static std::string readerFailure(int status);
    static std::string givenUpText();

private:
    class Reader;
    struct Received {
        std::int32_t sourceID = 0;
        QRVNLiveModel::MIDIMessage message;
    };

    MIDIInput(QRVNSupport::Executor& executor, std::shared_ptr<MIDISequencer> sequencer);

    void fail(std::string text);
    // The reader met an error on the sequencer: closed, reported and opened again.
    void readerStopped(int status, std::uint64_t opening);
    void closeSequencer();
    void connectAll();
    void scheduleRetry();
    void deliver(const std::vector<Received>& messages);
    void notifyStatus();

    QRVNSupport::Executor& executor_;
    std::shared_ptr<MIDISequencer> sequencer_;
    std::vector<MIDISourceInfo> sources_;
    std::optional<std::string> lastError_;
    bool clientOpen_ = false;
    bool portOpen_ = false;
    std::vector<std::int32_t> connected_;
    std::int64_t retries_ = 0;
    std::optional<QRVNSupport::Executor::TimerID> retryTimer_;
    std::unique_ptr<Reader> reader_;
    std::uint64_t opening_ = 0; // counts the readers started
};

} // namespace QRVNLiveEngine
