// What telling a path's disk costs, as asked for every file a GO or a look posts: a media file
// six folders deep spelled as it lies, through a Shows folder linked to it, and through a chain of
// links, each link read on the way.
#include "QRVNSupport/FileDisk.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qrvn-filedisk-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::temp_directory_path();
        fs::create_directories(path / "Shows" / "Tour.quorvane" / "Media" / "Video" / "Intro");
        std::ofstream(path / "Shows" / "Tour.quorvane" / "Media" / "Video" / "Intro" / "clip.mov") << "clip";
        fs::create_symlink("Shows", path / "Linked");
        fs::create_symlink("Linked", path / "Hop");
        fs::create_symlink("Hop", path / "Chain");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

Folder& folder() {
    static Folder made;
    return made;
}

void tellDisk(benchmark::State& state, const std::string& top) {
    const fs::path file = folder().path / top / "Tour.quorvane" / "Media" / "Video" / "Intro" / "clip.mov";
    for (auto _ : state) {
        benchmark::DoNotOptimize(QRVNSupport::fileDisk(file));
    }
}

void AsWritten(benchmark::State& state) {
    tellDisk(state, "Shows");
}
void ThroughALink(benchmark::State& state) {
    tellDisk(state, "Linked");
}
void ThroughThreeLinks(benchmark::State& state) {
    tellDisk(state, "Chain");
}

} // namespace

BENCHMARK(AsWritten);
BENCHMARK(ThroughALink);
BENCHMARK(ThroughThreeLinks);
BENCHMARK_MAIN();
