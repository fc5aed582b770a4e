// NDI picture and sound costs, each beside its reference measured in the same run: sending a
// 1080p feed picture through the bridge (opaque, and straight alpha, which un-premultiplies
// into the sender's buffer) and copying a received 1080p picture with premultiply, against a
// 1080p memcpy; the main thread's cost of handing a picture to a feed sender; and eight sources
// pushing and one 20 ms block pulled from the feed sound mix, against copying their samples.
#include "CNDIBridge/NDIBridge.hpp"
#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNLiveEngine/NDI/NDISoundMix.hpp"
#include "QRVNLiveEngine/NDI/PixelBuffer.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "CNDIBridgeTests/StandInRuntime.hpp"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace QRVNLiveEngine;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

CNDIBridgeTests::StandInState* standIn()
{
    static CNDIBridgeTests::StandInState* state = [] {
        const std::string folder = std::filesystem::path(QRVN_NDI_STANDIN).parent_path().string();
        ::setenv("NDI_RUNTIME_DIR_V6", folder.c_str(), 1);
        char error[2048] = {};
        if (!qrvn_ndi_load(QRVN_NDI_STANDIN, error, sizeof error))
            std::abort();
        void* library = dlopen(QRVN_NDI_STANDIN, RTLD_NOW | RTLD_NOLOAD);
        auto* s = reinterpret_cast<CNDIBridgeTests::StandInStateFn>(dlsym(library, "standin_state"))();
        s->recordPixels = false; // the stand-in only notes the frame, as a runtime hands it on
        return s;
    }();
    return state;
}

std::shared_ptr<PixelBuffer> picture()
{
    auto buffer = std::make_shared<PixelBuffer>(kWidth, kHeight, PixelBuffer::Format::bgraPremultiplied);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (int x = 0; x < kWidth; ++x) {
            const auto alpha = std::uint8_t((x + y) & 0xFF);
            row[x * 4 + 0] = std::uint8_t(alpha / 2);
            row[x * 4 + 1] = std::uint8_t(alpha / 3);
            row[x * 4 + 2] = alpha;
            row[x * 4 + 3] = alpha;
        }
    }
    return buffer;
}

void BM_Memcpy1080p(benchmark::State& state)
{
    const auto source = picture();
    auto destination = std::make_shared<PixelBuffer>(kWidth, kHeight, PixelBuffer::Format::bgraPremultiplied);
    const std::size_t bytes = std::size_t(source->bytesPerRow()) * kHeight;
    for (auto _ : state) {
        std::memcpy(destination->data(), source->data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMicrosecond);

void BM_BridgeSendVideo1080p(benchmark::State& state)
{
    auto* s = standIn();
    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Bench");
    const auto source = picture();
    const auto alphaMode = std::int32_t(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrvn_ndi_send_video(sender, source->data(), kWidth, kHeight, source->bytesPerRow(),
                                                     60, 1, alphaMode));
        s->sentVideo.clear();
        s->senders.clear();
    }
    qrvn_ndi_send_destroy(sender);
    state.SetLabel(alphaMode == 1 ? "straight alpha" : "opaque");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_BridgeSendVideo1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CopyReceived1080pPremultiplied(benchmark::State& state)
{
    const auto source = picture();
    auto pool = PixelBufferPool::make(kWidth, kHeight);
    for (auto _ : state) {
        auto buffer = pool->take();
        qrvn_ndi_copy_premultiplied(buffer->data(), buffer->bytesPerRow(), source->data(), source->bytesPerRow(),
                                    kWidth, kHeight, true);
        benchmark::DoNotOptimize(buffer->data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_CopyReceived1080pPremultiplied)->Unit(benchmark::kMicrosecond);

// What the frame timer pays on the main thread: the sender queues and returns.
void BM_FeedSenderSendOnTheMainThread(benchmark::State& state)
{
    standIn();
    QRVNSupport::VirtualTime time;
    QRVNLiveModel::NetworkFeed feed;
    feed.name = "Bench";
    feed.frameRate = QRVNLiveModel::VideoFrameRate(60, 1);
    std::vector<std::shared_ptr<const PixelBuffer>> pictures = {picture(), picture()};
    {
        NDIFeedSender sender(feed, time);
        std::size_t i = 0;
        for (auto _ : state)
            sender.send(pictures[i++ % 2]);
        sender.close();
    }
    while (NDIFeedSender::liveWorkers() > 0)
        time.runUntilIdle(); // the sender's worker comes back once its runtime sender is gone
}
BENCHMARK(BM_FeedSenderSendOnTheMainThread)->Iterations(100000);

// Steady state: every 20 ms each of eight taps brings one block and the sound timer pulls one.
void BM_PushAndPullEightSources(benchmark::State& state)
{
    NDISoundMix mix;
    std::vector<QRVNSupport::UUID> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(QRVNSupport::UUID::random());
    const std::vector<std::vector<float>> block = {std::vector<float>(960, 0.01f), std::vector<float>(960, 0.02f)};
    for (const auto& id : ids)
        mix.push(id, block, 48000); // past the start threshold with the first pull's block
    for (auto _ : state) {
        for (const auto& id : ids)
            mix.push(id, block, 48000);
        benchmark::DoNotOptimize(mix.pull());
    }
}
BENCHMARK(BM_PushAndPullEightSources)->Unit(benchmark::kMicrosecond);

// The reference: copying those samples in, and once more out into one block.
void BM_CopyEightSourcesSamples(benchmark::State& state)
{
    std::vector<std::vector<float>> sources(16, std::vector<float>(960, 0.01f));
    std::vector<std::vector<float>> held(16, std::vector<float>(960));
    std::vector<float> out(1920);
    for (auto _ : state) {
        for (std::size_t s = 0; s < sources.size(); ++s) {
            std::memcpy(held[s].data(), sources[s].data(), 960 * sizeof(float));
            std::memcpy(out.data() + (s % 2) * 960, held[s].data(), 960 * sizeof(float));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyEightSourcesSamples)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
