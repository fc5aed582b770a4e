#pragma once

// What the agent service needs of this computer beyond the host: sound outputs, NDI discovery,
// media import and the drawing of song slides. The application wires the engine's AudioDevices,
// NDIDiscovery and media importer and the render stage's SlideMaker behind it; tests use a
// stand-in. Every member is called on the service's executor thread.

#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"
#include "QRVNLiveModel/Live/ImportRequest.hpp"
#include "QRVNLiveModel/Live/ImportResult.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Songs/DrawnSlides.hpp"
#include "QRVNSupport/Clock.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLiveAgent {

// One sound output of this computer; `id` is what a show stores as the device UID.
struct AudioOutputInfo {
    std::string id;
    std::string name;
    bool isDefault = false;

    friend bool operator==(const AudioOutputInfo&, const AudioOutputInfo&) = default;
};

// One NDI sender on the network.
struct NDISourceInfo {
    std::string name;
    std::optional<std::string> url; // absent when the sender reports none

    friend bool operator==(const NDISourceInfo&, const NDISourceInfo&) = default;
};

class AgentPlatform {
public:
    using SourcesHandler = std::function<void(std::vector<NDISourceInfo>)>;
    // What an import answers: what it made, or the sentence saying why nothing was added.
    using ImportOutcome = std::variant<QRVNLiveModel::ImportResult, std::string>;
    using ImportHandler = std::function<void(ImportOutcome)>;
    // The drawn item, the item whose pages the disk refused with the system's error, or the
    // sentence of any other failure.
    using SlidesResult = QRVNLiveModel::DrawnSlides::Result;
    using SlidesHandler = std::function<void(SlidesResult)>;

    // Nothing may be added because the open show is not the one the files were copied for.
    static constexpr const char* showChangedSentence =
        "The show changed while the files were copied; nothing was added. Import them again.";

    virtual ~AgentPlatform() = default;

    // The sound outputs present now, in the system's order; empty when there are none.
    virtual std::vector<AudioOutputInfo> audioOutputs() = 0;

    // Starts one discovery, waits up to `waitSeconds` (0 to 5) for the list of senders to change
    // and calls `done` once, later, on the executor with every sender known, sorted by name; then
    // closes the discovery. Throws, before anything waits, an exception whose what() is the
    // sentence when discovery cannot start (the runtime's status message, or "NDI source discovery
    // could not start.").
    virtual void findNDISources(double waitSeconds, SourcesHandler done) = 0;

    // Copies the request's files into the package by their kind and calls `done` once, later, on the
    // executor with the new library items (not yet in the show) and one failure per file that
    // failed, both in file order; a result marked cancelled stopped there and tried none of the
    // later files. Or with the sentence when nothing may be added: another import runs, Show Mode is
    // on or came on, the show changed meanwhile. Tells `progress` (if any) on the executor how far
    // it is. Changes only files in the package. Never throws. The request's placement is where the
    // caller puts the cues, for a platform that keeps a pending import with the show. Returns what
    // stops it as the operator's Cancel does, to be called on the executor (nothing when it can't
    // be stopped).
    using ImportProgressHandler = std::function<void(const QRVNLiveModel::ImportProgress&)>;
    virtual std::function<void()> importFiles(QRVNLiveModel::ImportRequest request,
                                              QRVNLiveModel::ShowPackage package, ImportHandler done,
                                              ImportProgressHandler progress) = 0;

    // The steps of the imports' worker (file-system calls that returned, pages drawn), for whoever
    // counts an import's silence; none where they aren't counted.
    virtual std::optional<std::uint64_t> importSteps() { return std::nullopt; }

    // Where a drawing stands: its slides drawn (or found drawn) of how many, how long the drawing
    // has made no step (a file-system call that returned, a slide drawn), and the folder it
    // writes into.
    struct SlidesMoved {
        std::size_t drawn = 0;
        std::size_t slides = 0;
        QRVNSupport::Duration silence{};
        std::string waitingOn;
    };
    using SlidesMovedHandler = std::function<void(const SlidesMoved&)>;
    // Draws every made slide of the deck item whose picture is not yet in the package, off the
    // executor's thread, and calls `done` once, later, on the executor with the item whose pages
    // name them, with the item named by its pages and the system's reason when the disk refused
    // them, or with the sentence when a picture cannot be drawn. Answers come in the order they were
    // asked for. Until `done`, `moved` (where given and watched) hears on the executor now and then
    // where the drawing stands. Never throws.
    virtual void drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                                std::vector<QRVNLiveModel::MediaItem> library, SlidesHandler done,
                                SlidesMovedHandler moved) = 0;

    // How a new song lands in a show as it stands then: its library item, and its cue where it was
    // asked. Nothing where the show holds the item already.
    using SongPlacing = std::function<std::vector<QRVNLiveModel::ShowEdit>(const QRVNLiveModel::Show&,
                                                                           const QRVNLiveModel::MediaItem&)>;
    // A new song about to be drawn, in no show until its drawing lands: what keeps the show
    // meanwhile (a Save As that doesn't wait for the drawing, the changes kept on this computer)
    // places it as its landing would.
    virtual void newSongAsked(const QRVNSupport::UUID& /*itemID*/, SongPlacing /*placing*/) {}

    // Builds an answer that takes long (the summary of a show of thousands of cues) off the
    // executor's thread where the platform has a worker for it, and calls `done` once on the
    // executor with it. `build` reads only what it holds. Without a worker it builds at once.
    virtual void buildAside(std::function<QRVNLiveAgentKit::JSONValue()> build,
                            std::function<void(QRVNLiveAgentKit::JSONValue)> done) {
        done(build());
    }
};

} // namespace QRVNLiveAgent
