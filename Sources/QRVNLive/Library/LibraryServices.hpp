#pragma once

// What the library's views need of the media engine, which the views library does not link:
// preview players, file details and posters, the trim rules, the sound outputs, loop frames and
// NDI discovery. The application installs adapters over the engine (App/LibraryServices.cpp);
// tests use the stand-ins below. Main thread only; every answer comes back on the main thread.

#include "QRVNLive/Library/LibraryLogic.hpp"
#include "QRVNLive/Library/TrimGeometry.hpp"
#include "QRVNLiveModel/Songs/StreamApp.hpp"

#include <QImage>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive::Library {

// An operator-only preview player: opens a file with its sound off, plays sound only on the
// chosen Headphones output.
class PreviewPlaying {
public:
    virtual ~PreviewPlaying() = default;
    // Called after every change of the state below; one listener.
    virtual void setOnChange(std::function<void()> onChange) = 0;
    virtual void load(const std::optional<std::filesystem::path>& file, double startSeconds,
                      std::optional<double> knownDuration) = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void play() = 0;
    virtual void seek(double seconds, bool precise) = 0;
    virtual void setSound(bool enabled, const std::optional<std::string>& deviceUID, float volume) = 0;
    virtual double position() const = 0;
    virtual double duration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool isReady() const = 0;
    virtual bool soundEnabled() const = 0;
    virtual std::optional<std::string> error() const = 0;
    // The picture at the playhead; null without video.
    virtual QImage currentFrame() const = 0;
};

struct SoundOutput {
    std::string uid;
    std::string name;
    bool isDefault = false;
};

struct NDIFound {
    std::string name;
    std::string url;
};

// What a scan of the network found: the sources, or the sentence why there are none to be had.
struct NDIScan {
    std::vector<NDIFound> sources;
    std::optional<std::string> error;
};

// What a status check of a music application found: an error's sentence, a stopped player, or
// the title of what plays.
struct MusicCheck {
    std::optional<std::string> error;
    bool stopped = false;
    std::string title;
};

class LibraryServices {
public:
    virtual ~LibraryServices() = default;
    virtual std::unique_ptr<PreviewPlaying> makePreviewPlayer() = 0;
    virtual TrimRules trimRules() const = 0;
    // The poster time for a playhead: within 0 ... duration − 1/30 s.
    virtual double posterPosition(double seconds, double durationSeconds) const = 0;
    // The file's details, or the error's sentence.
    virtual void details(const std::filesystem::path& file,
                         std::function<void(std::optional<FileDetails>, std::string error)> done) = 0;
    // A poster frame of at most 640 × 360; none when none can be made, a null image when what was
    // made decodes to no picture.
    virtual void poster(const std::filesystem::path& file, double seconds,
                        std::function<void(std::optional<QImage>)> done) = 0;
    // The first frame of a movie within `bounds`; a null image when none can be made.
    virtual void firstFrame(const std::filesystem::path& file, QSize bounds, std::function<void(QImage)> done) = 0;
    virtual std::vector<SoundOutput> soundOutputs() const = 0;
    // The device's name, "<default's name> (default)" for none, "Missing device" for one not connected.
    virtual std::string outputName(const std::optional<std::string>& uid) const = 0;
    // Looks for NDI sources for `waitSeconds` and always closes the finder afterwards.
    virtual void scanNDI(double waitSeconds, std::function<void(NDIScan)> done) = 0;

    // Music applications: installed means a desktop entry of the app in the XDG application
    // folders, running means its player's name has an owner on the session bus.
    virtual bool isInstalled(QRVNLiveModel::StreamApp) const { return false; }
    virtual bool isRunning(QRVNLiveModel::StreamApp) const { return false; }
    // Starts the app detached with a fixed argument list; `done` gets a failure's sentence. No
    // call at all when the app isn't installed.
    virtual void open(QRVNLiveModel::StreamApp, std::function<void(std::optional<std::string>)>) {}
    virtual void checkMusic(QRVNLiveModel::StreamApp app, std::function<void(MusicCheck)> done) {
        done({std::string(app == QRVNLiveModel::StreamApp::spotify ? "Spotify" : "Apple Music") + " isn't running", false, {}});
    }
    // Called whenever a music application launches or quits; one listener per call, until the
    // returned token is dropped.
    virtual std::shared_ptr<void> watchMusicPresence(std::function<void()>) { return nullptr; }
};

// A player that never has a file: load reports the missing-file sentence.
std::unique_ptr<PreviewPlaying> makeStandInPreviewPlayer();
// Trim rules as the engine keeps them, for stand-ins and tests.
TrimRules standardTrimRules();
// Services with nothing behind them: no outputs, no NDI runtime, no details.
std::shared_ptr<LibraryServices> makeStandInLibraryServices();

} // namespace QRVNLive::Library
