/*
 * Adapts the library's MediaStrip to the TrimStripMaker that the inspector's editors call. The
 * maker turns a cue into a TrimInput, builds the strip, and returns it with an update function
 * that feeds it later versions of the cue.
 */
#include "QRVNLive/Inspector/LibraryTrimStrip.hpp"

#include "QRVNLive/Library/MediaStrip.hpp"

#include <QPointer>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;

namespace {

Library::TrimInput trimInput(const Cue& cue, const std::string& fileName, double durationSeconds) {
    Library::TrimInput input;
    input.cue = cue;
    input.fileName = fileName;
    input.durationSeconds = durationSeconds;
    // Video and sound payloads are separate types with the same four trim fields, so one generic
    // reader serves both. Other kinds keep the input's defaults.
    auto read = [&](const auto& payload) {
        input.inPoint = payload.inPoint;
        input.outPoint = payload.outPoint;
        input.fadeIn = payload.fadeIn;
        input.fadeOut = payload.fadeOut;
    };
    if (const auto* video = cue.kind.get<CueKind::Case::video>()) {
        read(*video);
    } else if (const auto* audio = cue.kind.get<CueKind::Case::audio>()) {
        read(*audio);
    }
    return input;
}

} // namespace

TrimStripMaker libraryTrimStrips(AppModel& model, std::shared_ptr<Library::LibraryServices> services,
                                 std::shared_ptr<Library::Audition> audition) {
    // The model is held by reference and has to outlive the maker; services and audition are
    // shared.
    return [&model, services, audition](const Cue& cue, const std::string& fileName, double durationSeconds,
                                        std::function<void(double)> setIn,
                                        std::function<void(std::optional<double>)> setOut) -> TrimStrip {
        auto* strip = new Library::MediaStrip(model, *services, *audition, trimInput(cue, fileName, durationSeconds),
                                              std::move(setIn), std::move(setOut));
        // The strip holds the services and audition it was made with for as long as it lives.
        const QPointer<Library::MediaStrip> held(strip);
        // The strip can be deleted with its editor before the update function goes, so the call
        // then does nothing.
        return {strip, [held, fileName, services, audition](const Cue& stored, double seconds) {
                    if (held) {
                        held->setInput(trimInput(stored, fileName, seconds));
                    }
                }};
    };
}

} // namespace QRVNLive
