/*
 * Fills in a fired cue's starting state, works out its played time and stops its pending work.
 */
#include "QRVNLiveEngine/Engine/Run.hpp"

namespace QRVNLiveEngine {

Run::Run(QRVNLiveModel::Cue cue, QRVNSupport::MonotonicTime now) : cue(std::move(cue)), started(now) {
    if (const auto* slides = this->cue.kind.get<QRVNLiveModel::CueKind::Case::slides>()) {
        slideIndex = slides->startSlide;
    }
}

// The pointers lead into the run itself, so they hold only until `audio` is replaced or
// `audioTails` changes.
std::vector<AudioPlayback*> Run::allAudio() {
    std::vector<AudioPlayback*> all;
    if (audio) {
        all.push_back(&*audio);
    }
    for (AudioPlayback& tail : audioTails) {
        all.push_back(&tail);
    }
    return all;
}

double Run::wallElapsed(QRVNSupport::MonotonicTime now) const {
    const QRVNSupport::MonotonicTime until = pausedAt.value_or(now);
    // Started at 100 with 5 s of pauses and a 10 s pre-wait, a run at 130 has played 15 s; a
    // negative or non-finite pre-wait counts as 0.
    const double preWait = std::isfinite(cue.preWait) && cue.preWait > 0 ? cue.preWait : 0;
    const double elapsed = QRVNSupport::seconds(until - started) - pausedTotal - preWait;
    return elapsed > 0 ? elapsed : 0;
}

void Run::cancelTasks() {
    if (streamStartupTask) {
        streamStartupTask->cancel();
        streamStartupTask.reset();
    }
    if (loopTask) {
        loopTask->cancel();
        loopTask.reset();
    }
    loopCopy.reset();
    for (const EngineTask& task : tasks) {
        task.cancel();
    }
    tasks.clear();
}

} // namespace QRVNLiveEngine
