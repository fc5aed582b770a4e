#pragma once

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Songs/StreamApp.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// What the ready check reads of this computer. `displays` on the main thread; the rest on the
// thread that evaluates the check (the ready monitor's worker in the application).
class ReadyMachine {
public:
    virtual ~ReadyMachine() = default;
    virtual std::vector<QRVNLiveModel::DisplayInfo> displays() const = 0;
    virtual QList<AudioDevice> audioOutputs() const = 0;
    // No thread could be had to reach the sound server, so no output is listed.
    virtual bool isSoundOutOfThreads() const { return false; }
    // Loads the NDI runtime on first use: asked only when a cue plays an NDI source.
    virtual NDIRuntimeStatus ndiStatus() const = 0;
    virtual bool isInstalled(QRVNLiveModel::StreamApp app) const = 0;
    virtual bool isRunning(QRVNLiveModel::StreamApp app) const = 0;
    // Whether a media path of the show names a file inside the package's Media folder: there,
    // missing (the system said it isn't, or the path leads outside), or unreadable (the system
    // refused the look or the open otherwise: a share gone away, a bad block), with its reason.
    // Or, as a check sees it, not known yet: the path was not looked at (notCheckedYet) or its
    // last look hasn't answered (stillChecking).
    enum class Presence { there, missing, notCheckedYet, stillChecking, unreadable };
    struct MediaLook {
        Presence presence = Presence::missing;
        std::string reason; // unreadable: the sentence that says why, in the system's words
        bool operator==(const MediaLook&) const = default;
    };
    // Looks at the file, and opens it, on the calling thread.
    virtual MediaLook lookAtMediaFile(const QRVNLiveModel::ShowPackage& package, const std::string& path) const;
    virtual Presence mediaPresence(const QRVNLiveModel::ShowPackage& package, const std::string& path) const {
        return lookAtMediaFile(package, path).presence;
    }
    // Why a path whose presence is unreadable can't be had.
    virtual std::string unreadableReason(const QRVNLiveModel::ShowPackage& package, const std::string& path) const {
        return lookAtMediaFile(package, path).reason;
    }
    // Where a media path of the show leads (`ShowPackage::resolvedMediaPath`); nothing outside Media.
    // For a show not saved yet, a path its folder lacks leads into its media origin's Media, as
    // lookAtMediaFile finds it there.
    virtual std::optional<std::filesystem::path> mediaFile(const QRVNLiveModel::ShowPackage& package,
                                                           const std::string& path) const;
    // What is already known of why a library file can't be shown or played, read by no one here:
    // the main thread's answer, since a read (of a share that stopped answering) may never return.
    // Nothing when the file was not checked yet.
    virtual std::optional<std::optional<std::string>> knownMediaProblem(const std::filesystem::path& file,
                                                                        QRVNLiveModel::MediaKind kind) const {
        return mediaProblem(file, kind);
    }
    // The detail of a file not checked yet: it is listed as being checked, never counted as ready.
    static constexpr const char* notCheckedYet = "Quorvane is still reading this file.";
    // The detail of a file whose last look hasn't answered (its disk or share stopped, or is slow
    // to answer), when the mount table can't tell which disk: listed as being checked until that
    // look answers, and not looked at again meanwhile.
    static constexpr const char* stillChecking = "Still checking: its disk or share hasn't answered yet.";
    // stillChecking naming the disk or share `file` lies on, told from the mount table alone (the
    // share that holds the look is never touched).
    static std::string stillCheckingOn(const std::filesystem::path& file);

    // What the check finds of a library file that is there. Callers decide by `state`, never by
    // the words: only a problem is the operator's to fix.
    struct MediaFinding {
        enum class State { fine, problem, notCheckedYet, stillChecking };
        State state = State::fine;
        std::string problem; // State::problem: why it can't be shown or played

        static MediaFinding of(std::optional<std::string> problem) {
            return problem ? MediaFinding{State::problem, std::move(*problem)} : MediaFinding{};
        }
        static MediaFinding beingChecked(bool lookNotAnswered) {
            return {lookNotAnswered ? State::stillChecking : State::notCheckedYet, {}};
        }
        bool isBeingChecked() const { return state == State::notCheckedYet || state == State::stillChecking; }
        bool operator==(const MediaFinding&) const = default;
    };
    // What is found of a library file that is there: mediaProblem's answer, unless the machine
    // can't look at the file now.
    virtual MediaFinding mediaFinding(const std::filesystem::path& file, QRVNLiveModel::MediaKind kind) const {
        return MediaFinding::of(mediaProblem(file, kind));
    }
    // Why a library file that is there can't be shown or played; nothing when it can.
    virtual std::optional<std::string> mediaProblem(const std::filesystem::path&, QRVNLiveModel::MediaKind) const {
        return std::nullopt;
    }
};

// The real computer: the output manager's displays, the sound server's outputs, the NDI runtime,
// the music applications' desktop entries, and whether Spotify runs as the session bus daemon
// says (its name has an owner): the player itself is never asked, so a busy player can't hold
// up the check. Music never runs here.
class SystemReadyMachine final : public ReadyMachine {
public:
    using AppQuery = std::function<bool(QRVNLiveModel::StreamApp)>;

    // Queries left empty use the computer's own answers.
    explicit SystemReadyMachine(AppQuery isInstalled = {}, AppQuery isRunning = {});
    std::vector<QRVNLiveModel::DisplayInfo> displays() const override;
    QList<AudioDevice> audioOutputs() const override;
    bool isSoundOutOfThreads() const override;
    NDIRuntimeStatus ndiStatus() const override;
    bool isInstalled(QRVNLiveModel::StreamApp app) const override;
    bool isRunning(QRVNLiveModel::StreamApp app) const override;
    // Reads each file once while it stays the same (`MediaReadability`).
    std::optional<std::string> mediaProblem(const std::filesystem::path& file,
                                            QRVNLiveModel::MediaKind kind) const override;
    std::optional<std::optional<std::string>> knownMediaProblem(const std::filesystem::path& file,
                                                                QRVNLiveModel::MediaKind kind) const override;

private:
    AppQuery isInstalled_;
    AppQuery isRunning_;
};

} // namespace QRVNLiveEngine
