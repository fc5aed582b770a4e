// show.json coding of 2,000 cues of mixed kinds, against a plain nlohmann parse and dump of the same
// bytes measured in the same run ("vsPlain" is our time over the plain time), and the cost of
// copying a 2,000-cue list and changing one cue, plainly and with copy-on-write sharing.

#include "QRVNLiveModel/Show/CueKind.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/Shared.hpp"

#include "PlainJSONReference.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

// Live heap bytes, for the snapshot memory figure.
namespace {
// Builds 2,000 cue records once, encodes them once to text, and times decoding, encoding and both
// in a row, handing each time per iteration and the text size to a reference object that also
// measures a plain JSON run. The list and its text are function-local statics, so the benchmarks
// share the same data. Two more time copying the list and renaming one cue, as a vector and as a
// shared list. The last one is about bytes: the replaced global operator new and operator delete
// keep a running total in this counter, and it takes differences of that total.
std::atomic<std::int64_t> liveBytes{0};
}

// Replaces the global allocation function for the whole program, so string and vector storage is
// counted too. A request for zero bytes becomes one, because malloc(0) may return null, which
// would be taken for a failure here.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    // Counts the usable size of the block, which can exceed the request, because operator delete
    // can ask for the same figure again from the pointer alone.
    liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    // The size must be read before the block is freed, as the pointer is invalid afterwards.
    if (p != nullptr)
        liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
// The size passed in is ignored: it is the requested size, and subtracting it would leave a
// remainder in the counter whenever the usable size is larger.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Cue-shaped records around each kind, so the fragment has the weight of a run of show.
struct BenchCue {
    UUID id;
    std::string name;
    std::string notes;
    CueKind kind;
    double preWait = 0;
    bool isEnabled = true;
    std::optional<std::vector<std::string>> visualOutputIDs;

    // Keys and types must match writeJSON, since the decode benchmarks read text made by encoding
    // these same records.
    static BenchCue readJSON(const ShowJSONReader& in) {
        BenchCue cue;
        cue.id = in.required<UUID>("id");
        cue.name = in.required<std::string>("name");
        cue.notes = in.required<std::string>("notes");
        cue.kind = in.required<CueKind>("kind");
        cue.preWait = in.required<double>("preWait");
        cue.isEnabled = in.required<bool>("isEnabled");
        cue.visualOutputIDs = in.optional<std::vector<std::string>>("visualOutputIDs");
        return cue;
    }
    void writeJSON(ShowJSONWriter& out) const {
        out.put("id", id);
        out.put("name", name);
        out.put("notes", notes);
        out.put("kind", kind);
        out.put("preWait", preWait);
        out.put("isEnabled", isEnabled);
        out.putOptional("visualOutputIDs", visualOutputIDs);
    }
};

// Kinds repeat every 12 cues. As 12 is a multiple of both 3 and 4, notes and pre-wait are tied to
// the kind: the notes text falls on cases 0, 3, 6 and 9 only. With 2,000 cues, cases 0 to 7 occur
// 167 times and the others 166 times.
std::vector<BenchCue> makeCues(std::size_t count) {
    std::vector<BenchCue> cues;
    const UUID media = UUID::random();
    for (std::size_t i = 0; i < count; ++i) {
        BenchCue cue;
        cue.id = UUID::random();
        cue.name = "Cue " + std::to_string(i + 1);
        cue.notes = i % 3 == 0 ? "Wait for the speaker to reach the lectern." : "";
        // Cycles through 0, 0.5, 1 and 1.5; i = 7 gives 3 * 0.5 = 1.5.
        cue.preWait = static_cast<double>(i % 4) * 0.5;
        switch (i % 12) {
        case 0:
            // Here i is a multiple of 12, so i % 40 takes ten different values, all multiples of
            // 4: 0, 12, 24, 36, 8 and so on.
            cue.kind = CueKind::slides(SlidesCue(media, static_cast<std::int64_t>(i % 40), 0.3));
            break;
        case 1:
            cue.kind = CueKind::video(
                VideoCue(media, LayerKind::media, 1, 95.5, false, true, 0.5, 1, 0.8, VideoMusicRule::dip));
            break;
        case 2:
            cue.kind = CueKind::image(ImageCue(media, LayerKind::background, 1));
            break;
        case 3:
            cue.kind = CueKind::audio(
                AudioCue(media, 0, std::nullopt, 2, 3, 0.9, false, AudioBus::house, SoundRole::music));
            break;
        case 4:
            cue.kind =
                CueKind::playlist(PlaylistCue({media, media, media}, true, true, 4, 2, 0.7, AudioBus::house));
            break;
        case 5:
            cue.kind = CueKind::spotifyTrack(
                StreamTrackCue("spotify:track:4uLU6hMCjMI75M1A2tKUQC", "Song", "Band", 12, 2, 90, 3, 80));
            break;
        case 6:
            cue.kind = CueKind::spotifyPlaylist(
                StreamPlaylistCue("spotify:playlist:37i9dQZF1DXcBWIGoYBM5M", "Walk-in", true, 4, 60));
            break;
        case 7:
            cue.kind = CueKind::musicTrack(
                StreamTrackCue("0123456789ABCDEF", "Hymn", "Choir", 0, 0, std::nullopt, 0, 100));
            break;
        case 8:
            cue.kind = CueKind::timer(
                TimerCue(TimerMode::countdown(300), 60, true, true,
                         CountdownLook(CountdownLayout::fullScreen,
                                       CountdownBackdrop::builtIn(BuiltInBackdrop::ember), media),
                         "Doors open"));
            break;
        case 9:
            cue.kind = CueKind::message(MessageCue("Five minutes left", MessageTarget::stage, 10));
            break;
        case 10:
            cue.kind = CueKind::graphic(GraphicCue("Ada Lovelace", "Keynote speaker", 8));
            // The only case that fills the optional list; the other cues leave it without a value,
            // so both branches of the optional field are coded.
            cue.visualOutputIDs = std::vector<std::string>{"main", "stream"};
            break;
        default:
            cue.kind = CueKind::clear(ClearCue(ClearTarget::everything, 2, std::nullopt));
            break;
        }
        cues.push_back(std::move(cue));
    }
    return cues;
}

const std::vector<BenchCue>& cues() {
    static const std::vector<BenchCue> value = makeCues(2000);
    return value;
}

// Encoded from cues() on the first call and kept, so the reference and the decoders read identical
// bytes.
const std::string& documentText() {
    static const std::string text = ShowJSON::encode(cues());
    return text;
}

// Shared state between benchmarks: PlainParseAndDump calls measure on it and the coding benchmarks
// call report, so the plain run has to come first.
QRVNLiveModelBench::PlainJSONReference plain;
using QRVNLiveModelBench::secondsPerIteration;

void reportRatio(benchmark::State& state, double seconds) {
    plain.report(state, seconds, documentText().size());
}

void PlainParseAndDump(benchmark::State& state) {
    plain.measure(state, documentText());
}

void DecodeCues(benchmark::State& state) {
    const std::string& text = documentText();
    // The timing loop runs while the arguments are evaluated, so it has finished before
    // reportRatio looks at its result.
    reportRatio(state, secondsPerIteration(state, [&] {
                    benchmark::DoNotOptimize(ShowJSON::decode<std::vector<BenchCue>>(text));
                }));
}

void EncodeCues(benchmark::State& state) {
    reportRatio(state,
                secondsPerIteration(state, [&] { benchmark::DoNotOptimize(ShowJSON::encode(cues())); }));
}

void DecodeAndEncodeCues(benchmark::State& state) {
    const std::string& text = documentText();
    reportRatio(state, secondsPerIteration(state, [&] {
                    benchmark::DoNotOptimize(ShowJSON::encode(ShowJSON::decode<std::vector<BenchCue>>(text)));
                }));
}

// An edit keeps the old list as an undo snapshot and changes one cue of the copy.
void CopyAndChangeOneCuePlainVector(benchmark::State& state) {
    const std::vector<BenchCue> list = cues();
    for (auto _ : state) {
        // Copies every cue with its strings to change a single one, and the copy is destroyed
        // inside the timed loop as well.
        std::vector<BenchCue> copy = list;
        copy[1234].name = "Renamed";
        benchmark::DoNotOptimize(copy);
    }
}

void CopyAndChangeOneCueShared(benchmark::State& state) {
    const QRVNSupport::SharedList<BenchCue> list(cues());
    for (auto _ : state) {
        QRVNSupport::SharedList<BenchCue> copy = list;
        // Changes go through edit rather than a plain index, which lets the list separate this
        // element from what it shares with the original.
        copy.edit(1234).name = "Renamed";
        benchmark::DoNotOptimize(copy);
    }
}

// Undo keeps 100 snapshots, each a copy of the one before with one cue changed. Reports their heap
// bytes beside one list's bytes ("snapshotsVsList" must stay below 1 for the 2x budget).
void HundredSnapshotsMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::int64_t before = liveBytes;
        // Held by unique_ptr so that the list object itself also comes from operator new and is
        // counted.
        auto list = std::make_unique<QRVNSupport::SharedList<BenchCue>>(cues());
        const std::int64_t oneList = liveBytes - before;
        std::vector<QRVNSupport::SharedList<BenchCue>> snapshots;
        // Reserved before the next reading, so the vector's own buffer stays out of the snapshot
        // figure.
        snapshots.reserve(100);
        const std::int64_t beforeSnapshots = liveBytes;
        QRVNSupport::SharedList<BenchCue> current = *list;
        for (std::size_t i = 0; i < 100; ++i) {
            // The snapshot is taken before the edit, so the first equals the untouched list and
            // the last holds 99 changes.
            snapshots.push_back(current);
            // A step of 37 has no common factor with 2,000, so the 100 edits hit 100 different
            // cues spread over the list; i = 55 gives 2035 % 2000 = 35.
            current.edit((i * 37) % current.size()).name = "Renamed " + std::to_string(i);
        }
        // Read while the original list, the current one and all snapshots are still alive;
        // otherwise freed blocks would lower the figure.
        const std::int64_t snapshotBytes = liveBytes - beforeSnapshots;
        state.counters["listBytes"] = static_cast<double>(oneList);
        state.counters["snapshotBytes"] = static_cast<double>(snapshotBytes);
        // A value of 0.5 means that the snapshots add half of the list's bytes, 1.5 times the list
        // in all.
        state.counters["snapshotsVsList"] = static_cast<double>(snapshotBytes) / static_cast<double>(oneList);
    }
}

} // namespace

// Registration order is the default run order, which puts the plain reference ahead of the
// benchmarks that are compared with it.
BENCHMARK(PlainParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCues)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeCues)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndEncodeCues)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndChangeOneCuePlainVector)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyAndChangeOneCueShared)->Unit(benchmark::kMicrosecond);
// One iteration is enough, as the result is a set of byte counts and not a time.
BENCHMARK(HundredSnapshotsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
