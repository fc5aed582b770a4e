// A generated show of 2,000 cues and 1,000 library items: show.json decoding and encoding against a
// plain nlohmann parse and dump of the same bytes in the same run ("vsPlain" is our time over the
// plain time), a save into a package, copying the show and changing one cue, and the memory that
// 100 such undo snapshots add, as a share of one show's memory ("vsOneShow", below 1 means 100
// snapshots together with the show cost less than twice the show).

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include "PlainJSONReference.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Measures the coding, saving, copying and memory use of one generated show. makeShow builds it
// from makeItem and makeKind, documentText encodes it once, and baseShow decodes that same text,
// so the benchmarks work on matching bytes and ids. The coding benchmarks pass their time per
// iteration to reportRatio, which divides it by the time that ShowPlainParseAndDump left in the
// shared reference. That benchmark therefore has to run before them. The package benchmarks write
// into a BenchFolder of their own, and the memory benchmark reads the allocator's totals before
// and after each stage.
constexpr std::size_t cueCount = 2000;
constexpr std::size_t cuesPerSection = 50;
constexpr std::size_t itemCount = 1000;

// The remainder of i by 4 picks the kind, so 1000 items give 250 each of video, image, audio and
// deck. Item 7, for example, is a deck.
MediaItem makeItem(std::size_t i) {
    const UUID id = UUID::random();
    switch (i % 4) {
    case 0:
        return MediaItem(id, MediaKind::video, "Clip " + std::to_string(i), "Video/clip-" + std::to_string(i) + ".mov",
                         120.5, 3.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    case 1:
        return MediaItem(id, MediaKind::image, "Logo " + std::to_string(i), "Images/logo-" + std::to_string(i) + ".png",
                         std::nullopt, std::nullopt, std::string("Brand"), std::nullopt, std::nullopt, std::nullopt);
    case 2:
        return MediaItem(id, MediaKind::audio, "Song " + std::to_string(i), "Audio/song-" + std::to_string(i) + ".wav",
                         210.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    default: {
        std::vector<std::string> pages;
        std::vector<std::string> notes;
        // Pages and notes grow together, so each deck has 12 of both in matching order. This makes
        // decks the largest items in the encoded text.
        for (int page = 1; page <= 12; ++page) {
            pages.push_back("Decks/Talk " + std::to_string(i) + "/page-" + std::to_string(page) + ".png");
            notes.push_back("Speaker note for page " + std::to_string(page) + ".");
        }
        DeckInfo deck(std::move(pages), std::move(notes), {DeckGroup("Intro", 0), DeckGroup("Main", 4)}, "PDF",
                      std::nullopt, std::nullopt, std::nullopt);
        return MediaItem(id, MediaKind::deck, "Talk " + std::to_string(i), "Decks/talk-" + std::to_string(i) + ".pdf",
                         std::nullopt, std::nullopt, std::nullopt, std::move(deck), std::nullopt, std::nullopt);
    }
    }
}

// Cue kinds repeat every ten cues, so each of the ten appears 200 times in the show. Only the
// first five use the media id; the others ignore it.
CueKind makeKind(std::size_t i, const UUID& media) {
    switch (i % 10) {
    case 0:
        // The value stays between 0 and 11, in line with the 12 pages of a generated deck: cue 50
        // gives 2.
        return CueKind::slides(SlidesCue(media, static_cast<std::int64_t>(i % 12), 0.3));
    case 1:
        return CueKind::video(VideoCue(media, LayerKind::media, 1, 95.5, false, true, 0.5, 1, 0.8, VideoMusicRule::dip));
    case 2:
        return CueKind::image(ImageCue(media, LayerKind::background, 1));
    case 3:
        return CueKind::audio(AudioCue(media, 0, std::nullopt, 2, 3, 0.9, false, AudioBus::house, std::nullopt));
    case 4:
        return CueKind::playlist(PlaylistCue({media, media, media}, true, true, 4, 2, 0.7, AudioBus::house));
    case 5:
        return CueKind::spotifyTrack(
            StreamTrackCue("spotify:track:4uLU6hMCjMI75M1A2tKUQC", "Song", "Band", 12, 2, 90, 3, 80));
    case 6:
        return CueKind::timer(TimerCue(TimerMode::countdown(300), 60, true, true, std::nullopt, "Doors open"));
    case 7:
        return CueKind::message(MessageCue("Five minutes left", MessageTarget::stage, 10));
    case 8:
        return CueKind::graphic(GraphicCue("Ada Lovelace", "Keynote speaker", 8));
    default:
        return CueKind::clear(ClearCue(ClearTarget::everything, 2, std::nullopt));
    }
}

Show makeShow() {
    // Filled before the cues, which refer to items by id, and moved into the show only after the
    // last id has been read.
    std::vector<MediaItem> library;
    for (std::size_t i = 0; i < itemCount; ++i)
        library.push_back(makeItem(i));
    std::vector<Section> sections;
    for (std::size_t s = 0; s < cueCount / cuesPerSection; ++s) {
        std::vector<Cue> cues;
        for (std::size_t c = 0; c < cuesPerSection; ++c) {
            const std::size_t i = s * cuesPerSection + c;
            // The different divisors vary the optional parts from cue to cue, so the text has cues
            // with and without notes or geometry. There are half as many items as cues, so cue
            // 1000 uses the same item as cue 0.
            cues.emplace_back(UUID::random(), "Cue " + std::to_string(i + 1),
                              i % 3 == 0 ? "Wait for the speaker to reach the lectern." : "",
                              makeKind(i, library[i % itemCount].id), i % 5 == 0 ? Follow::withPrevious : Follow::manual,
                              static_cast<double>(i % 4) * 0.5, true, std::nullopt,
                              i % 7 == 0 ? std::optional(CueGeometry(0.5, 0.2, 0.1, 0, 1)) : std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s + 1), 600 + static_cast<std::int64_t>(s),
                              30, std::move(cues));
    }
    return Show(UUID::random(), "Generated show", "2,000 cues", std::move(sections), std::move(library),
                OutputSetup(), AudioSetup(), HoldingScreen(std::nullopt, "Generated show", ""), std::nullopt);
}

// Kept for the whole run because every makeShow call draws new random ids, and a second encoding
// would give different bytes. The first call pays for building and encoding the show, so callers
// make it outside their timed loops.
const std::string& documentText() {
    static const std::string text = ShowJSON::encode(makeShow());
    return text;
}

// Decoded from the kept text and not taken from makeShow, so encoding this show is measured on the
// same content that the plain reference parses.
const Show& baseShow() {
    static const Show show = ShowJSON::decode<Show>(documentText());
    return show;
}

// Carries the plain time from one benchmark to the next. If a filter leaves the plain benchmark
// out, the stored time stays 0 and the later ones report no vsPlain.
QRVNLiveModelBench::PlainJSONReference plain;
using QRVNLiveModelBench::secondsPerIteration;

// Call it once the timed loop is over, since the byte count is multiplied by the iterations done.
void reportRatio(benchmark::State& state, double seconds) {
    plain.report(state, seconds, documentText().size());
}

void ShowPlainParseAndDump(benchmark::State& state) {
    plain.measure(state, documentText());
}

// Does the same round trip as the plain reference, a read and a write, so its vsPlain compares
// like with like.
void ShowDecodeAndEncode(benchmark::State& state) {
    const std::string& text = documentText();
    reportRatio(state, secondsPerIteration(state, [&] {
                    const Show show = ShowJSON::decode<Show>(text);
                    benchmark::DoNotOptimize(ShowJSON::encode(show));
                }));
}

// Only half of the round trip, yet vsPlain still divides by the plain parse and dump together. If
// the plain pair takes 10 ms and decoding 12 ms, it shows 1.2, even though encoding is not
// included.
void ShowDecode(benchmark::State& state) {
    const std::string& text = documentText();
    reportRatio(state, secondsPerIteration(state, [&] { benchmark::DoNotOptimize(ShowJSON::decode<Show>(text)); }));
}

// As with decoding alone, the ratio is against the plain parse and dump together. The show is
// fetched first, so its decoding is not timed.
void ShowEncode(benchmark::State& state) {
    const Show& show = baseShow();
    reportRatio(state, secondsPerIteration(state, [&] { benchmark::DoNotOptimize(ShowJSON::encode(show)); }));
}

// A fresh folder under /tmp for one benchmark, removed at its end; none, the benchmark skipped, where
// it can't be made.
class BenchFolder {
public:
    explicit BenchFolder(benchmark::State& state) {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        path_ = pattern;
    }
    ~BenchFolder() {
        // An empty path means no folder was made, so there is nothing to remove.
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // folder while the other still used it.
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    explicit operator bool() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void ShowSaveToPackage(benchmark::State& state) {
    // Declared before the package, so it is destroyed after it and the folder outlasts everything
    // that works inside it.
    const BenchFolder folder(state);
    if (!folder) {
        return;
    }
    // Creating the package happens once, outside the timed loop; only the repeated saves over it
    // are measured.
    const ShowPackage package = ShowPackage::create(folder.path() / "Bench.quorvane", baseShow());
    for (auto _ : state)
        package.save(baseShow());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * documentText().size()));
}

// A keep of the same show on this computer: its document under a name of its own, then what names
// it with both digests; against the package's save above, in the same run.
void ShowKeepOnThisComputer(benchmark::State& state) {
    const BenchFolder folder(state);
    if (!folder) {
        return;
    }
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    // The keep needs a package to refer to: its url, digest and size go into the Keeping below.
    const ShowPackage package = ShowPackage::create(folder.path() / "Bench.quorvane", baseShow());
    // Taken after XDG_DATA_HOME is set, so a lookup of that variable finds the bench folder and
    // not the user's own data. All passes keep into this one slot.
    const auto slot = KeptCopies::newSlot(baseShow().id);
    // Assembled once, so the loop times the keep alone. A package that knows no size gives a base
    // size of 0.
    const Keeping keeping{.show = baseShow(),
                          .from = package.url,
                          .keptAt = 1,
                          .base = package.knownDigest(),
                          .baseSize = package.knownSize().value_or(0)};
    for (auto _ : state)
        KeptCopies::keep(slot, keeping);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * documentText().size()));
}

void ShowCopyAndChangeOneCue(benchmark::State& state) {
    const Show& base = baseShow();
    std::size_t n = 0;
    for (auto _ : state) {
        Show copy = base;
        // Steps through the cues in a scattered order, reaching all 2000 before repeating: n = 3
        // gives 1757, which is section 35, cue 7. The changes thus spread over all sections and do
        // not favour one.
        const std::size_t i = (n++ * 7919) % cueCount;
        // Changes the copy only; base must stay as it was, because the next pass copies it again.
        copy.sections.edit(i / cuesPerSection).cues.edit(i % cuesPerSection).name = "Changed";
        benchmark::DoNotOptimize(copy);
    }
}

void ShowCompareSnapshots(benchmark::State& state) {
    const Show& base = baseShow();
    Show copy = base;
    // Made once before the loop. The two shows differ only in the name of their very last cue, so
    // the comparison is false in every pass.
    copy.sections.edit(39).cues.edit(49).name = "Changed";
    for (auto _ : state)
        benchmark::DoNotOptimize(copy == base);
}

// Adds the heap's bytes in use to those in directly mapped blocks, where glibc puts large
// allocations; without the second part, big buffers would be missed. Other allocations made
// between two readings count as well.
std::int64_t allocatedBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

void ShowMemoryOf100Snapshots(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) {
        const std::int64_t before = allocatedBytes();
        // Decoded afresh, so it shares no storage with baseShow and its full cost shows up in
        // oneShow. The text is fetched before the first reading for the same reason: building it
        // would otherwise be counted.
        Show show = ShowJSON::decode<Show>(text);
        const std::int64_t oneShow = allocatedBytes() - before;

        std::vector<Show> snapshots;
        // Reserved before the next reading, so the vector's own buffer is left out and never
        // regrows in the loop. What is counted is the memory the snapshots own beyond their slots.
        snapshots.reserve(100);
        const std::int64_t beforeSnapshots = allocatedBytes();
        for (std::size_t n = 0; n < 100; ++n) {
            const std::size_t i = (n * 7919) % cueCount;
            // The edits build up in one show, so snapshot n holds the changes 0 to n. The 100
            // indexes are all different, so no cue is renamed twice.
            show.sections.edit(i / cuesPerSection).cues.edit(i % cuesPerSection).name = "Edit " + std::to_string(n);
            snapshots.push_back(show);
        }
        // Read while all snapshots are still alive; after the scope ends their memory would be
        // gone from the total.
        const std::int64_t added = allocatedBytes() - beforeSnapshots;
        state.counters["oneShowBytes"] = static_cast<double>(oneShow);
        state.counters["snapshotBytes"] = static_cast<double>(added);
        // With a show of 4 MB and 1 MB added, this gives 0.25.
        state.counters["vsOneShow"] = static_cast<double>(added) / static_cast<double>(oneShow);
    }
}

} // namespace

BENCHMARK(ShowPlainParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowDecodeAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowSaveToPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowKeepOnThisComputer)->Unit(benchmark::kMillisecond);
BENCHMARK(ShowCopyAndChangeOneCue)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowCompareSnapshots)->Unit(benchmark::kMicrosecond);
// One pass is enough, because the result is in the counters and not in the time.
BENCHMARK(ShowMemoryOf100Snapshots)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
