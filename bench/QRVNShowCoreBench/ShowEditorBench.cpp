// The show editor on a 10,000-cue show: one apply of a one-cue update (it validates the changed show;
// the current one has passed already), against one validateForPersistence of the same show, expect
// about one; undo with redo; and the memory 1,000 single-cue edits keep against one deep copy of the
// show. The memory run makes its 1,000 edits once, so it lasts about 1,000 validations.

#include "QRVNShowCore/Editor/ShowEditor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "ShowDocumentFixtures.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

using namespace QRVNShowCore;

namespace {

constexpr int cueCount = 10000;
constexpr int actionsPerCue = 4;

const ShowDocument& show() {
    static const ShowDocument document = QRVNShowCoreTests::generatedDocument(cueCount, actionsPerCue);
    return document;
}

const QRVNSupport::UUID& lastCueID() {
    static const QRVNSupport::UUID id = show().acts.back().scenes.back().cues.back().id;
    return id;
}

ShowEditCommand retitle(std::int64_t n) {
    return ShowEditCommand::UpdateCues{{lastCueID()}, CueEditPatch{.title = "Cue " + std::to_string(n)}};
}

ShowEditRecord applyRetitle(ShowEditor& editor, std::int64_t n) {
    return editor.apply(retitle(n), ShowEditIntent::routine, ShowEditPreflight::notRequired(), {},
                        ShowDate{static_cast<double>(n)});
}

void EditorReferenceValidate(benchmark::State& state) {
    show(); // built once, outside the measurement
    for (auto _ : state) {
        show().validateForPersistence();
    }
}

void EditorApplyOneCueUpdate(benchmark::State& state) {
    ShowEditor editor(show(), ShowWorkspaceMode::build);
    std::int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(applyRetitle(editor, ++n));
    }
}

void EditorUndoAndRedo(benchmark::State& state) {
    ShowEditor editor(show(), ShowWorkspaceMode::build);
    applyRetitle(editor, 1);
    double at = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor.undo({}, {}, ShowDate{at++}));
        benchmark::DoNotOptimize(editor.redo({}, {}, ShowDate{at++}));
    }
}

std::int64_t allocatedBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

void EditorMemoryOfThousandEdits(benchmark::State& state) {
    for (auto _ : state) {
        const std::int64_t beforeCopy = allocatedBytes();
        // Read back from text, so that nothing is shared with the original.
        const ShowDocument deepCopy = decodeJSON<ShowDocument>(encodeJSON(show()));
        const std::int64_t oneShow = allocatedBytes() - beforeCopy;

        const std::int64_t beforeEdits = allocatedBytes();
        {
            ShowEditor editor(show(), ShowWorkspaceMode::build);
            for (std::int64_t n = 1; n <= 1000; ++n) {
                applyRetitle(editor, n);
            }
            const std::int64_t added = allocatedBytes() - beforeEdits;
            state.counters["edits"] = static_cast<double>(editor.undoCount());
            state.counters["oneShowBytes"] = static_cast<double>(oneShow);
            state.counters["editorBytes"] = static_cast<double>(added);
            state.counters["vsOneShow"] = static_cast<double>(added) / static_cast<double>(oneShow);
        }
        benchmark::DoNotOptimize(deepCopy);
    }
}

} // namespace

BENCHMARK(EditorReferenceValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorApplyOneCueUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorUndoAndRedo)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditorMemoryOfThousandEdits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
