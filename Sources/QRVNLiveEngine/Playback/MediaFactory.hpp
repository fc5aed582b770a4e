#pragma once

#include "QRVNLiveEngine/Playback/SoundPlayer.hpp"
#include "QRVNLiveEngine/Playback/VideoPlayer.hpp"
#include "QRVNSupport/FileRefusal.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QImage>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace QRVNLiveEngine {

// Why a sound file couldn't be opened: the operator's sentence, and when the file itself is not
// to blame (never looked at for want of a file thread, or no thread for its decoder), why not, so
// that nobody calls it unplayable.
struct SoundOpenFailure {
    std::string sentence;
    std::optional<QRVNSupport::FileRefusal> notLookedAt = std::nullopt;

    // As a cue's reason.
    std::string reason() const { return notLookedAt ? notLookedAt->reason() : sentence; }
};

// Where the engine gets its players: video surfaces, sound-file players and single frames of a
// video for previews. Paths are already confined to the package's media folder. Main thread.
class MediaFactory {
public:
    virtual ~MediaFactory() = default;

    // Reads nothing yet; prepare() loads the file.
    virtual std::shared_ptr<VideoPlayer> makeVideo(const QRVNSupport::UUID& id, const std::filesystem::path& file) = 0;
    // Throws SoundPlayerError with the operator's sentence when the file cannot be played.
    virtual std::shared_ptr<SoundPlayer> openSound(const std::filesystem::path& file) = 0;
    // Prepared cues: whether players are worth making before their cue fires, so that the
    // file is open and its first picture and sound decoded by GO. Without it the engine makes
    // its players at GO.
    virtual bool preparesAhead() const { return false; }
    // Opens a sound file on a worker; `done` runs on the main thread with the player, or with
    // null when it can't be played (GO then opens it again and says why).
    virtual void openSoundAhead(const std::filesystem::path& file,
                                std::function<void(std::shared_ptr<SoundPlayer>)> done) {
        (void)file;
        done(nullptr);
    }
    // Opens a sound file for GO on the thread that reads it; `done` runs on the main thread with
    // the player, or with why the file can't be played.
    using SoundOpening = std::variant<std::shared_ptr<SoundPlayer>, SoundOpenFailure>;
    virtual void openSoundLater(const std::filesystem::path& file, std::function<void(SoundOpening)> done) {
        SoundOpening opened;
        try {
            opened = openSound(file);
        } catch (const SoundPlayerError& error) {
            opened = SoundOpenFailure{error.what(), error.notLookedAt()};
        } catch (const std::exception& error) {
            opened = SoundOpenFailure{error.what(), std::nullopt};
        }
        done(std::move(opened));
    }
    // One upright frame at the time, scaled to fit within `bounds`; `done` runs on the main
    // thread with nothing on any failure. Decoding happens on a worker.
    virtual void grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                           std::function<void(std::optional<QImage>)> done) = 0;
};

} // namespace QRVNLiveEngine
