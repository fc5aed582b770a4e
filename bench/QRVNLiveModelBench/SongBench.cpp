// Parsing pasted lyrics and regenerating a long song's lyric slides, against plain line splitting of
// the same text measured in the same run.
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

using namespace QRVNLiveModel;

namespace {

// A song of `lines` lyric lines: headed sections of eight lines, a chorus repeated between verses,
// header lines on top; `accented` adds non-ASCII text so that the Unicode path is measured.
std::string lyrics(int lines, bool accented) {
    std::ostringstream out;
    out << "Title: Benchmark Song\nAuthor: Someone\nCCLI Song # 1234567\n";
    int written = 3;
    for (int section = 1; written < lines; ++section) {
        if (section % 3 == 0) {
            out << "[Chorus]\n";
            ++written;
            continue;
        }
        out << "[Verse " << section << "]\n";
        ++written;
        for (int line = 1; line <= 8 && written < lines; ++line, ++written)
            out << (accented ? "Gloire à toi, ô Seigneur " : "Glory to the king of kings ") << section << '.'
                << line << '\n';
        if (section == 1) {
            out << "[Chorus]\nHallelujah, hallelujah\nSing it again\n";
            written += 3;
        }
    }
    return out.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

void referenceSplitLines(benchmark::State& state) {
    const std::string text = lyrics(400, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(splitLines(text));
}
BENCHMARK(referenceSplitLines)->Unit(benchmark::kMicrosecond);

void parseSong400Lines(benchmark::State& state) {
    const std::string text = lyrics(400, state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Song::parsing(text, LyricLook::overBackground, 2));
    state.SetLabel(state.range(0) ? "accented" : "ASCII");
}
BENCHMARK(parseSong400Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A song item of 300 lyric slides (one line per slide) with some operator edits.
MediaItem longSongItem() {
    const Song song = Song::parsing(lyrics(340, false), LyricLook::overBackground, 1);
    MediaItem item(QRVNSupport::UUID::random(), MediaKind::deck, "Long", "made", std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    item = item.updatingSong(song);
    auto& slides = *item.deck->made;
    for (std::size_t i = 0; i < slides.size(); i += 10)
        slides[i].color = 0x202020;
    return item;
}

void updatingSong300SlidesSameSong(benchmark::State& state) {
    const MediaItem item = longSongItem();
    for (auto _ : state)
        benchmark::DoNotOptimize(item.updatingSong(*item.song));
    state.counters["slides"] = static_cast<double>(item.deck->made->size());
}
BENCHMARK(updatingSong300SlidesSameSong)->Unit(benchmark::kMicrosecond);

void updatingSong300SlidesEditedText(benchmark::State& state) {
    const MediaItem item = longSongItem();
    std::string text = item.song->text();
    text.replace(text.find("Glory"), 5, "Honour");
    const Song edited = Song::parsing(text, LyricLook::overBackground, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(item.updatingSong(edited));
    state.counters["slides"] = static_cast<double>(item.deck->made->size());
}
BENCHMARK(updatingSong300SlidesEditedText)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
