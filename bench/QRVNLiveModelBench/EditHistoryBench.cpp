// Edits on a generated 2,000-cue show: one edit applied through the history (against a plain copy
// and compare of the show as the reference), undo with redo, and the memory a full 100-step
// history adds to one show when unchanged parts are shared.
#include "QRVNLiveModel/Editing/EditHistory.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Times edits against one shared show and weighs the history they leave behind. Each timing
// benchmark takes its show from baseShow, which calls makeShow once, so random ids stay the same
// across them. The memory benchmark calls makeShow itself, to weigh a show that nothing else
// holds. Edits go through EditHistory::apply, which returns the changed show and leaves its
// argument as it was.
constexpr std::size_t cueCount = 2000;
constexpr std::size_t cuesPerSection = 50;

Show makeShow() {
    std::vector<MediaItem> library;
    for (std::size_t i = 0; i < 200; ++i)
        library.emplace_back(UUID::random(), MediaKind::video, "Clip " + std::to_string(i),
                             "Video/clip-" + std::to_string(i) + ".mov", 120.5, 3.0, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt);
    // The library must be complete before this loop and is moved away only after it, because video
    // cues copy ids out of it. Cue 202, for example, takes the id of item 2.
    std::vector<Section> sections;
    for (std::size_t s = 0; s < cueCount / cuesPerSection; ++s) {
        std::vector<Cue> cues;
        for (std::size_t c = 0; c < cuesPerSection; ++c) {
            const std::size_t i = s * cuesPerSection + c;
            const CueKind kind =
                i % 2 == 0 ? CueKind::video(VideoCue(library[i % 200].id, LayerKind::media, 0, std::nullopt, false,
                                                     false, 0.5, 1, 1, VideoMusicRule::dip))
                           : CueKind::message(MessageCue("Five minutes left", MessageTarget::stage, 10));
            cues.emplace_back(UUID::random(), "Cue " + std::to_string(i + 1),
                              i % 3 == 0 ? "Wait for the speaker to reach the lectern." : "", kind,
                              i % 5 == 0 ? Follow::withPrevious : Follow::manual, 0.0, true, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt);
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s + 1), std::nullopt, std::nullopt,
                              std::move(cues));
    }
    return Show(UUID::random(), "Generated show", "", std::move(sections), std::move(library), OutputSetup(),
                AudioSetup(), HoldingScreen(), std::nullopt);
}

// Built on the first call, which the benchmarks make before their timed loops, so generation never
// counts as edit time.
const Show& baseShow() {
    static const Show show = makeShow();
    return show;
}

ShowEdit renameEdit(const Show& show, std::size_t n) {
    // 7919 is prime and shares no factor with 2000, so the first 2000 values of n reach 2000
    // different cues. For n = 1 the index is 1919, which is section 38, cue 19. The show passed in
    // must have the generated layout of 40 sections with 50 cues.
    const std::size_t i = (n * 7919) % cueCount;
    // A copy, so the rename stays in the edit and the given show is untouched until the edit is
    // applied.
    Cue cue = show.sections[i / cuesPerSection].cues[i % cuesPerSection];
    cue.name = "Edit " + std::to_string(n);
    return ShowEdit::updateCue(cue);
}

void EditReferenceCopyAndCompare(benchmark::State& state) {
    const Show& base = baseShow();
    for (auto _ : state) {
        Show copy = base;
        // This is the last cue of the last section, so a comparison that goes through the show in
        // order meets the difference only at the end.
        copy.sections.edit(39).cues.edit(49).name = "Changed";
        benchmark::DoNotOptimize(copy == base);
    }
}

void EditApplyOneThroughHistory(benchmark::State& state) {
    const Show& base = baseShow();
    const ShowEdit edit = renameEdit(base, 1);
    for (auto _ : state) {
        // A new history in each pass keeps the undo stack from growing over the run; its
        // construction and destruction are part of the measured time.
        EditHistory history;
        benchmark::DoNotOptimize(history.apply(edit, base));
    }
}

void EditMoveMomentThroughHistory(benchmark::State& state) {
    const Show& base = baseShow();
    // The moment goes from the last section to the first, so both ends of the show change.
    const ShowEdit edit = ShowEdit::moveMoment(base.sections[39].cues[45].id, base.sections[0].cues[1].id);
    for (auto _ : state) {
        EditHistory history;
        benchmark::DoNotOptimize(history.apply(edit, base));
    }
}

void EditUndoAndRedo(benchmark::State& state) {
    EditHistory history;
    Show current = history.apply(renameEdit(baseShow(), 1), baseShow());
    for (auto _ : state) {
        // The single step applied above is undone and then redone, so each pass ends where it
        // began and both calls always have a step to work on. In the other order, redo would have
        // nothing to return and the dereference would fail.
        current = *history.undo(current);
        current = *history.redo(current);
    }
}

// glibc counts blocks it maps directly in hblkhd and not in uordblks, so both are added. The
// figure covers the whole process and is signed, since only differences between two readings are
// used.
std::int64_t allocatedBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

void EditMemoryOfFullHistory(benchmark::State& state) {
    for (auto _ : state) {
        const std::int64_t before = allocatedBytes();
        Show show = makeShow();
        const std::int64_t oneShow = allocatedBytes() - before;
        EditHistory history;
        // Read after the empty history exists, so only what the 100 edits add is counted.
        const std::int64_t beforeHistory = allocatedBytes();
        for (std::size_t n = 0; n < 100; ++n)
            show = history.apply(renameEdit(show, n), show);
        const std::int64_t added = allocatedBytes() - beforeHistory;
        // Shows whether the history kept all 100 edits; if it dropped some, the byte figures stand
        // for fewer steps.
        state.counters["steps"] = static_cast<double>(history.undoStack().size());
        state.counters["oneShowBytes"] = static_cast<double>(oneShow);
        state.counters["historyBytes"] = static_cast<double>(added);
        state.counters["vsOneShow"] = static_cast<double>(added) / static_cast<double>(oneShow);
    }
}

} // namespace

BENCHMARK(EditReferenceCopyAndCompare)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditApplyOneThroughHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditMoveMomentThroughHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditUndoAndRedo)->Unit(benchmark::kMicrosecond);
// The counters are assigned in each pass, so the third one is what gets reported.
BENCHMARK(EditMemoryOfFullHistory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
