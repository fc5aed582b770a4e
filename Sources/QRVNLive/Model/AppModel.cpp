#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLive/Model/PictureCache.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>

namespace QRVNLive {

namespace {

constexpr std::string_view keyAgentRun = "live.agent.run";
constexpr std::string_view keyAgentEdit = "live.agent.edit";
constexpr std::string_view keyShowLibrary = "live.showLibrary";
constexpr std::string_view keyShowInspector = "live.showInspector";
constexpr std::string_view keyPreviewShowsSpeaker = "live.previewShowsSpeaker";
constexpr std::string_view keyLibraryWidth = "live.libraryWidth";
constexpr std::string_view keyInspectorHeight = "live.inspectorHeight";
constexpr std::string_view keyRailWidth = "live.railWidth";
constexpr std::string_view keyRailOrder = "live.railOrder";
constexpr std::string_view keyRecents = "live.recents";
constexpr std::string_view keyMIDI = "live.midi";

std::optional<nlohmann::json> stored(const QRVNSupport::PreferencesStore& defaults, std::string_view key) {
    const auto text = defaults.value(key);
    if (!text) {
        return std::nullopt;
    }
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::shared_ptr<QRVNSupport::PreferencesStore> AppModel::makeDefaults(bool captureMode) {
    using QRVNLiveModel::JSONPreferencesStore;
    const auto mode = captureMode ? JSONPreferencesStore::Mode::capture : JSONPreferencesStore::Mode::normal;
    const auto file = JSONPreferencesStore::defaultFile(mode);
    std::error_code error;
    const auto folder = file.parent_path();
    std::filesystem::create_directories(folder.parent_path(), error);
    // Only the user reads what the program remembers.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::make_shared<QRVNSupport::InMemoryPreferencesStore>();
    }
    if (!std::filesystem::is_directory(folder, error)) {
        // Capture mode must never fall back on the operator's file; what it sets lives for this run.
        return std::make_shared<QRVNSupport::InMemoryPreferencesStore>();
    }
    return std::make_shared<JSONPreferencesStore>(file);
}

bool AppModel::isCaptureMode(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return argument == "--snapshot" || argument == "--make-icon"; });
}

AppModel::AppModel(AppModelServices services)
    : services_(std::move(services)), defaults_(services_.defaults),
      saveQueue_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.autosave")),
      // A look that hangs on a share holds that share's worker alone, and is given up.
      looksQueue_(std::make_unique<QRVNSupport::DiskQueues>("qrvn.live.looks")),
      thumbnailQueue_(
          std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.thumbnails", QRVNSupport::SerialQueue::StuckWork::givenUp)),
      pagesQueue_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.pages")),
      slideDrawing_(std::make_shared<SlideDrawing>(services_.executor)),
      showReading_(std::make_unique<ShowReading>(
          services_.executor,
          [open = openPlace_](const std::filesystem::path& url, const std::function<bool()>& stop) {
              // Only the asked path is looked at: the open show may lie on a share that stopped
              // answering, and the question must not wait for it.
              const auto place = ShowReading::placeOf(url);
              {
                  std::lock_guard lock(open->mutex);
                  if (place && open->place == place) {
                      throw AlreadyOpen{};
                  }
              }
              const ShowPackage package(url);
              // Its files are put in order here too: the operator's thread never looks at them.
              // What went wrong with that is overwritten by "Opened …" at once, so it goes unsaid.
              std::string failure;
              QRVNSupport::FolderTree files;
              auto show = package.open(stop, files);
              if (stop()) {
                  throw QRVNSupport::CancellationError();
              }
              return ShowReading::Opened{organizeFiles(show, package, failure, stop, &files), place, package};
          })),
      pictures_(std::make_shared<PictureCache>()) {
    saves_ = makeShowSaves();
    kept_ = makeKeptChanges();
    import_ = makeImportRun();
    if (!defaults_) {
        defaults_ = std::make_shared<QRVNSupport::InMemoryPreferencesStore>();
    }
    if (!services_.displays) services_.displays = makeStandInDisplays();
    if (!services_.importer) services_.importer = makeStandInImporter();
    if (!services_.waveforms) services_.waveforms = makeStandInWaveforms();
    if (!services_.backdrops) services_.backdrops = makeStandInBackdrops();
    if (!services_.linkMetadata) services_.linkMetadata = makeStandInLinkMetadata();
    if (!services_.midiReadyRows) services_.midiReadyRows = standInMIDIReadyRows;
    if (!services_.music) services_.music = makeStandInMusicRemote();
    if (!services_.musicTest) services_.musicTest = makeStandInMusicTesting();
    if (!services_.auditions) services_.auditions = makeStandInAuditions();
    if (!services_.panels) services_.panels = makeStandInPanels();
    if (!services_.editors) services_.editors = makeStandInEditorWindows();
    if (!services_.desktop) services_.desktop = makeStandInDesktop();
    if (!services_.makeEngine) {
        services_.makeEngine = [](const Show& show, const ShowPackage& package, bool) {
            return makeStandInEngine(show, package);
        };
    }

    agentMayRun_ = readBool(keyAgentRun, false);
    agentMayEdit_ = readBool(keyAgentEdit, false);
    showLibrary_ = readBool(keyShowLibrary, true);
    showInspector_ = readBool(keyShowInspector, true);
    previewShowsSpeaker_ = readBool(keyPreviewShowsSpeaker, false);
    libraryWidth_ = readDouble(keyLibraryWidth, 300);
    inspectorHeight_ = readDouble(keyInspectorHeight, 300);
    railWidth_ = readDouble(keyRailWidth, 440);
    std::optional<std::string> order;
    if (const auto value = stored(*defaults_, keyRailOrder); value && value->is_string()) {
        order = value->get<std::string>();
    }
    railOrder_ = RailOrder::from(order);

    midi_ = services_.midi ? services_.midi : makeStandInMIDI(savedMIDISettings(*defaults_));

    if (const auto value = stored(*defaults_, keyRecents); value && value->is_array()) {
        for (const auto& entry : *value) {
            if (!entry.is_string()) {
                continue;
            }
            std::filesystem::path path = entry.get<std::string>();
            if (!path.empty()) {
                recents_.push_back(std::move(path));
            }
        }
    }
    leaveOutGoneRecents();
    lookForUnsavedShows();
    lookForKeptCopies();
    if (!services_.captureMode) {
        std::error_code ignored;
        std::filesystem::create_directories(ShowPackage::showsFolder(), ignored);
    }
}

void AppModel::leaveOutGoneRecents() {
    if (recents_.empty()) {
        return;
    }
    // A recent show may lie on a share that stopped answering, where a look waits until it
    // answers: each is looked for on the looks worker of its own disk, and listed meanwhile.
    recentsLooked_ = std::make_shared<std::function<void(const std::filesystem::path&)>>(
        [this](const std::filesystem::path& gone) {
            auto recents = recents_;
            std::erase(recents, gone);
            setRecents(std::move(recents));
        });
    auto& executor = services_.executor;
    for (const auto& path : recents_) {
        looksQueue_->post(path, [path, land = std::weak_ptr(recentsLooked_), &executor,
                                 hold = QRVNSupport::expectPost(executor)]() mutable {
            // Gone only where the system says there is no such file (ENOENT, ENOTDIR, which
            // exists() answers without an error): a disk away or erring keeps its shows listed.
            std::error_code error;
            const bool gone = !std::filesystem::exists(path, error) && !error;
            executor.post([land, path, gone] {
                if (const auto looked = land.lock(); looked && gone) {
                    (*looked)(path);
                }
            });
            hold.reset();
        });
    }
}

AppModel::~AppModel() {
    thumbnailsWanted_->store(false);
    // A page being drawn is finished; the rest are left for the next open.
    pagesCancelled_->store(true);
    cancelAutosave();
    // A save still running has what is left of the quit's one teardown limit, however it moved
    // before; one stuck on a share that stopped answering is then left to end on its own: it holds
    // its own copies, and its atomic write keeps the show as last saved whole meanwhile.
    if (saveWatch_) {
        services_.executor.cancel(*saveWatch_);
    }
    saves_->cancelRetry();
    if (quitWatch_) {
        services_.executor.cancel(*quitWatch_);
    }
    // Every save worker is told first, so an idle one isn't kept waiting for its turn; one a
    // superseded Save As left on a dead share holds nothing of the user's.
    for (auto& [number, run] : savesAs_) {
        run.queue->endAfterPosted();
    }
    for (auto& left : savesAsLeft_) {
        left->endAfterPosted();
    }
    const auto limit = QRVNSupport::SerialQueue::teardownLimit();
    // Changes no save carried to the show's disk are kept on this computer first: its disk
    // answers, whatever the show's does, within the one limit.
    const bool keptSaid = keepAtExit(limit);
    bool finished = !saveQueue_ || saveQueue_->finish(limit);
    for (auto& [number, run] : savesAs_) {
        finished = run.queue->finish(limit) && finished;
    }
    for (auto& left : savesAsLeft_) {
        left->finish(limit);
    }
    // Whether a save was lost is told by the saves that ended, never by the wait.
    if (!finished && savesEnded_->load() < savesPosted_ && !unlandedSaid_) {
        std::fprintf(stderr, "quorvane: %s\n", unsavedAtQuitOnStderr(unlandedSave(), keptSaid).c_str());
        QRVNSupport::changesLeftUnsaved();
    }
}

// MARK: preferences

bool AppModel::readBool(std::string_view key, bool fallback) const {
    const auto value = stored(*defaults_, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

double AppModel::readDouble(std::string_view key, double fallback) const {
    const auto value = stored(*defaults_, key);
    if (!value || !value->is_number()) {
        return fallback;
    }
    const double number = value->get<double>();
    return std::isfinite(number) ? number : fallback;
}

void AppModel::writeBool(std::string_view key, bool value) {
    try {
        defaults_->setValue(key, value ? "true" : "false");
    } catch (const std::exception&) {
        // An unwritable preferences file keeps the value for this run; the layout is not worth a stop.
    }
}

void AppModel::writeDouble(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        return;
    }
    try {
        defaults_->setValue(key, nlohmann::json(value).dump());
    } catch (const std::exception&) {
    }
}

QRVNLiveModel::MIDISettings AppModel::savedMIDISettings(const QRVNSupport::PreferencesStore& defaults) {
    return QRVNLiveModel::MIDISettings::fromStoredJSON(defaults.value(keyMIDI));
}

void AppModel::startMIDI() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto defaults = defaults_;
    midi_->setHooks(
        [weak](const EngineCommand& command) {
            if (auto model = weak.lock()) {
                model->perform(command);
            }
        },
        [weak] {
            auto model = weak.lock();
            if (!model || !model->engine_) {
                return false;
            }
            // As Pause All reaches them: the runs, and a group step whose time runs on after its
            // driver has ended.
            const auto& state = model->engine_->state();
            const auto& running = state.running;
            return std::any_of(running.begin(), running.end(), [](const auto& run) { return !run.isPaused; }) ||
                   (state.cueGroup && state.cueGroup->stepClockRuns);
        },
        [defaults](const QRVNLiveModel::MIDISettings& settings) {
            try {
                defaults->setValue(keyMIDI, settings.toJSON());
            } catch (const std::exception&) {
            }
        },
        [weak](const std::string& text) {
            if (auto model = weak.lock(); model && model->engine_) {
                model->engine_->note(text);
            }
        });
    midi_->start();
}

// MARK: the assignment rule

void AppModel::setStatus(std::string text) { setStatus(std::move(text), {}); }

void AppModel::setStatus(std::string text, std::string shortened) {
    if (text == status_ && shortened == statusShortenedPart_) {
        return;
    }
    status_ = std::move(text);
    statusShortenedPart_ = std::move(shortened);
    composeStatus();
}

void AppModel::composeStatus() {
    std::string line = status_;
    std::string shortened = statusShortenedPart_;
    // Whatever the sentence says, the kept one follows it, never cut: where the line is too narrow
    // the sentence before it shortens. What a quit that went on without the save said stands alone.
    // "Kept" only while the newest copy landed holds every edit; while one is on its way, so.
    const auto kept = !kept_ || unlandedSaid_ ? std::nullopt
                      : changesKeptHere()     ? std::optional<std::string>(keptSentence)
                      : kept_->failure()      ? unkeptReason()
                                              : keepingHere();
    if (kept && line.find(*kept) == std::string::npos) {
        if (line.empty()) {
            line = *kept;
        } else {
            if (shortened.empty()) {
                shortened = line;
            }
            line += (line.ends_with('.') || line.ends_with("\u2026") ? " " : ". ") + *kept;
        }
    }
    if (line == statusLine_ && shortened == statusLineShortened_) {
        return;
    }
    statusLine_ = std::move(line);
    statusLineShortened_ = std::move(shortened);
    emit statusChanged();
}

void AppModel::setAgentMayRun(bool value) {
    assign(agentMayRun_, value, &AppModel::agentMayRunChanged);
    writeBool(keyAgentRun, value);
}

void AppModel::setAgentMayEdit(bool value) {
    assign(agentMayEdit_, value, &AppModel::agentMayEditChanged);
    writeBool(keyAgentEdit, value);
}

void AppModel::setSkipsQuitQuestion(bool value) {
    assign(skipsQuitQuestion_, value, &AppModel::skipsQuitQuestionChanged);
}

void AppModel::setAgentConnections(int count) {
    assign(agentConnections_, count, &AppModel::agentConnectionsChanged);
}

void AppModel::setAgentError(std::optional<std::string> error) {
    assign(agentError_, std::move(error), &AppModel::agentErrorChanged);
}

void AppModel::setCenter(CenterView view) {
    if (!applyingOperatorView_) {
        operatorViewFollow_.takeManualControl();
    }
    assign(center_, view, &AppModel::centerChanged);
}

void AppModel::setSelectedCueID(std::optional<UUID> id) {
    assign(selectedCueID_, std::move(id), &AppModel::selectedCueIDChanged);
    if (engine_) {
        engine_->setSelectedCue(selectedCueID_);
    }
}

void AppModel::setSelectedMediaID(std::optional<UUID> id) {
    assign(selectedMediaID_, std::move(id), &AppModel::selectedMediaIDChanged);
}

void AppModel::setShowLibrary(bool value) {
    assign(showLibrary_, value, &AppModel::showLibraryChanged);
    writeBool(keyShowLibrary, value);
}

void AppModel::setShowInspector(bool value) {
    assign(showInspector_, value, &AppModel::showInspectorChanged);
    writeBool(keyShowInspector, value);
}

void AppModel::setPreviewShowsSpeaker(bool value) {
    assign(previewShowsSpeaker_, value, &AppModel::previewShowsSpeakerChanged);
    writeBool(keyPreviewShowsSpeaker, value);
}

void AppModel::setLibraryWidth(double points) {
    if (!std::isfinite(points)) {
        return;
    }
    assign(libraryWidth_, points, &AppModel::libraryWidthChanged);
    writeDouble(keyLibraryWidth, points);
}

void AppModel::setInspectorHeight(double points) {
    if (!std::isfinite(points)) {
        return;
    }
    assign(inspectorHeight_, points, &AppModel::inspectorHeightChanged);
    writeDouble(keyInspectorHeight, points);
}

void AppModel::setRailWidth(double points) {
    if (!std::isfinite(points)) {
        return;
    }
    assign(railWidth_, points, &AppModel::railWidthChanged);
    writeDouble(keyRailWidth, points);
}

void AppModel::setRailOrder(std::vector<RailPanel> order) {
    const auto text = RailOrder::text(order);
    assign(railOrder_, std::move(order), &AppModel::railOrderChanged);
    try {
        defaults_->setValue(keyRailOrder, nlohmann::json(text).dump());
    } catch (const std::exception&) {
    }
}

void AppModel::swapRail(RailPanel panel, RailPanel onto) {
    if (panel == onto) {
        return;
    }
    auto order = railOrder_;
    const auto a = std::find(order.begin(), order.end(), panel);
    const auto b = std::find(order.begin(), order.end(), onto);
    if (a == order.end() || b == order.end()) {
        return;
    }
    std::iter_swap(a, b);
    setRailOrder(std::move(order));
}

void AppModel::setInspectorTab(InspectorTab tab) { assign(inspectorTab_, tab, &AppModel::inspectorTabChanged); }

void AppModel::setSheet(std::optional<Sheet> sheet) {
    sheet_ = std::move(sheet);
    emit sheetChanged();
}

void AppModel::setSettingsRequest(std::optional<SettingsPage> page) {
    assign(settingsRequest_, page, &AppModel::settingsRequestChanged);
}

void AppModel::setShowHistory(bool value) { assign(showHistory_, value, &AppModel::showHistoryChanged); }

void AppModel::setSearchText(std::string text) { assign(searchText_, std::move(text), &AppModel::searchTextChanged); }

void AppModel::setSlidesDeckCueID(std::optional<UUID> id) {
    assign(slidesDeckCueID_, std::move(id), &AppModel::slidesDeckCueIDChanged);
}

void AppModel::setControlsMusicApps(bool value) {
    assign(controlsMusicApps_, value, &AppModel::controlsMusicAppsChanged);
}

void AppModel::setCopiedSlide(std::optional<QRVNLiveModel::MadeSlide> slide) {
    assign(copiedSlide_, std::move(slide), &AppModel::copiedSlideChanged);
}

void AppModel::setSlideEditorSelection(const UUID& itemID, std::optional<UUID> slideID) {
    auto selection = slideEditorSelection_;
    if (slideID) {
        selection[itemID] = *slideID;
    } else {
        selection.erase(itemID);
    }
    assign(slideEditorSelection_, std::move(selection), &AppModel::slideEditorSelectionChanged);
}

void AppModel::setRenameText(std::string text) { assign(renameText_, std::move(text), &AppModel::renameTextChanged); }

void AppModel::cancelRename() {
    renaming_.reset();
    emit renamingChanged();
}

void AppModel::setShow(std::optional<Show> show) {
    // An edit may bring a missing file (an import, a page drawn, a file renamed).
    lookForMissingPicturesAgain();
    assign(show_, std::move(show), &AppModel::showChanged);
}

void AppModel::setPackage(std::optional<ShowPackage> package, std::optional<ShowReading::Place> place) {
    bool looked = false;
    {
        std::lock_guard lock(openPlace_->mutex);
        const bool same = package && openPlace_->url == package->url;
        looked = same && openPlace_->real && (place || openPlace_->place);
        if (!same) {
            openPlace_->real.reset();
        }
        openPlace_->url = package ? std::optional(package->url) : std::nullopt;
        if (place || !same) {
            openPlace_->place = place;
        }
    }
    if (package && !looked) {
        // Looked at on the package's own disk worker: it may lie on a share that stopped
        // answering, and a look at another path (an agent's destination) must not wait for it.
        looksQueue_->post(package->url, [open = openPlace_, url = package->url] {
            const auto found = ShowReading::placeOf(url);
            std::error_code error;
            auto real = std::filesystem::weakly_canonical(std::filesystem::absolute(url, error), error);
            std::lock_guard lock(open->mutex);
            if (open->url != url) {
                return;
            }
            if (!open->place) {
                open->place = found;
            }
            if (!error) {
                open->real = std::move(real);
            }
        });
    }
    // Saved to another place: a library name leads into the new package.
    if ((package ? package->url : std::filesystem::path()) != (package_ ? package_->url : std::filesystem::path())) {
        pictures_->mediaFiles.clear();
        pictures_->mediaFilesMissing.clear();
    }
    assign(package_, std::move(package), &AppModel::packageChanged);
    watchShowFolder();
}

void AppModel::setEngine(std::shared_ptr<ShowEngine> engine) {
    if (engine_ == engine) {
        return;
    }
    engine_ = std::move(engine);
    if (engine_) {
        engine_->setSelectedCue(selectedCueID_);
        std::weak_ptr<AppModel> weak = weak_from_this();
        std::weak_ptr<ShowEngine> weakEngine = engine_;
        engine_->setStateListener([weak, weakEngine] {
            auto model = weak.lock();
            auto engine = weakEngine.lock();
            if (!model || !engine || model->engine_ != engine) {
                return;
            }
            emit model->engineStateChanged();
            model->followOperatorView();
        });
        engine_->setReadyListener([weak, weakEngine] {
            auto model = weak.lock();
            auto engine = weakEngine.lock();
            if (model && engine && model->engine_ == engine) {
                emit model->readyChanged();
            }
        });
    }
    emit engineChanged();
}

std::shared_ptr<ShowSaves> AppModel::makeShowSaves() {
    // Told synchronously, from the model's own calls into it (and its retry's timer): the model
    // owns it and outlives every call.
    return std::make_shared<ShowSaves>(services_.executor,
                                       [this](const ShowSaves::Event& event) { heardSaves(event); });
}

void AppModel::heardSaves(const ShowSaves::Event& event) {
    using Kind = ShowSaves::Event::Kind;
    switch (event.kind) {
    case Kind::changes:
        emit isDirtyChanged();
        break;
    case Kind::lastSaved:
        emit lastSavedChanged();
        break;
    case Kind::failure:
        emit saveFailureChanged();
        break;
    case Kind::landed:
        // A save carrying every edit landed: no kept copy is needed.
        if (event.everyEdit) {
            letKeptCopyGo();
        }
        break;
    case Kind::discarded:
        letKeptCopyGo();
        break;
    case Kind::refused:
    case Kind::held:
    case Kind::folderGone:
    case Kind::slow:
        // The changes are on no disk of the show's until a save lands: kept on this computer.
        keepOnThisComputer();
        break;
    case Kind::state:
        break;
    }
}

void AppModel::saveFailurePast() {
    waitingForDisk_.reset();
    // A failure still in the status line, and the try it promised, are past; a sentence said
    // since stands.
    if (const auto& failure = saves_->failure(); failure && status_.starts_with(*failure)) {
        setStatus("");
    }
}

void AppModel::saveLanded(bool everyEdit) {
    saveFailurePast();
    saves_->landed(everyEdit, services_.wallClock.now());
}

void AppModel::saveFailed(const std::string& sentence) {
    setStatus(sentence);
    saves_->setFailure(sentence);
}

void AppModel::setRecents(std::vector<std::filesystem::path> recents) {
    assign(recents_, std::move(recents), &AppModel::recentsChanged);
}

void AppModel::historyMutated() { emit historyChanged(); }

} // namespace QRVNLive
