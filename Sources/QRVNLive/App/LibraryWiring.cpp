/*
 * Fills the shell's pane factories with library views that share one services object and one
 * audition. `make` pairs these two, and `install` copies the shared pointers into the factories,
 * so the factories go on working after the wiring object is gone. Button presses in the panel
 * become calls on the app model. The pane and the stock panel are built by the same helper and
 * differ in the dismiss action and the `stockOnly` flag.
 */
#include "QRVNLive/App/LibraryWiring.hpp"

#include "QRVNLive/Settings/SettingsWindow.hpp"

#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Inspector/LibraryTrimStrip.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNLive/Library/MusicEntry.hpp"
#include "QRVNLive/Library/NDISourcesView.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"

namespace QRVNLive {

namespace {

QWidget* libraryPanel(AppModel& m, const std::shared_ptr<Library::LibraryServices>& services, Library::Audition& audition,
                      std::function<void()> dismiss, bool stockOnly, QWidget* parent) {
    // These closures hold the model by reference, so the model has to outlive the panel that
    // receives them.
    Library::LibraryOperations operations;
    operations.importPanel = [&m] { m.importPanel(); };
    operations.importFiles = [&m](std::vector<std::filesystem::path> files) { m.importFiles(std::move(files), false); };
    operations.cancelImport = [&m] { m.cancelImport(); };
    operations.addCue = [&m](const QRVNLiveModel::MediaItem& item) { m.add(AppModel::makeCue(item)); };
    operations.thumbnail = [&m](const std::string& file) { return m.thumbnail(file); };
    operations.addBuiltInBackground = [&m](QRVNLiveModel::BuiltInBackdrop backdrop, bool asTimer) {
        m.addBuiltInBackground(backdrop, asTimer);
    };
    operations.openSlideEditor = [&m](const UUID& item, int slide) { m.openSlideEditor(item, slide); };
    operations.editLyrics = [&m](const UUID& item) { m.setSheet(Sheet::lyrics(item)); };
    // The closure takes its own share of the services because the window function is given a plain
    // reference.
    operations.openNDISources = [&m, services] { Library::openNDISourcesWindow(m, *services); };
    return new Library::LibraryPanel(m, services, audition, std::move(operations), std::move(dismiss), stockOnly, parent);
}

} // namespace

LibraryWiring LibraryWiring::make(std::shared_ptr<Library::LibraryServices> services,
                                  std::shared_ptr<Auditions> engineAuditions) {
    LibraryWiring wiring;
    wiring.services = std::move(services);
    // Run by the audition to silence the engine side as well. `engineAuditions` may be null, and
    // then there is nothing more to stop.
    wiring.audition = std::make_shared<Library::Audition>([engineAuditions] {
        if (engineAuditions) {
            engineAuditions->stopAll();
        }
    });
    return wiring;
}

void LibraryWiring::install(AppModel& model, ShellPanes& panes) const {
    // Local copies let the closures below capture the shared pointers and not `this`, which they
    // may outlive.
    auto services = this->services;
    auto audition = this->audition;
    model.setSpotifyPickerOpener([&model, services] {
        Library::SpotifyEntryView::Operations operations{
            [&model](const std::string& link) { return model.addStream(link); }, [&model] { model.captureSpotify(); }};
        Library::showSpotifyEntryWindow(model, *services, std::move(operations));
    });
    // The panel gets the audition as a plain reference; the share held by this factory, or by the
    // wiring, is what keeps it alive.
    panes.library = [services, audition](AppModel& m, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
        return libraryPanel(m, services, *audition, std::move(dismiss), false, parent);
    };
    panes.inspector = [services, audition](AppModel& m, QWidget* parent) -> QWidget* {
        auto* view = new InspectorView(m, parent);
        view->setTrimStrip(libraryTrimStrips(m, services, audition));
        return view;
    };
    panes.runOfShow = [services](AppModel& m, QWidget* parent) -> QWidget* {
        auto* view = new RunOfShowView(m, parent);
        auto actions = RunOfShowActions::standard(m);
        // The NDI wiring changes the standard set in place, so it has to come after `standard` and
        // before the actions are moved into the view.
        Library::wireNDISources(actions, m, services);
        view->setActions(std::move(actions));
        return view;
    };
    panes.musicConnections = [services](AppModel&, QWidget* parent) -> QWidget* {
        return new Library::MusicConnectionsView(
            *services, {QRVNLiveModel::StreamApp::spotify, QRVNLiveModel::StreamApp::music}, parent);
    };
    // The Settings window's music page shows the same panels.
    panes.settings = [music = panes.musicConnections](AppModel& m, QWidget* parent) -> QWidget* {
        auto factories = SettingsPageFactories::standard();
        factories.musicConnections = music;
        return new SettingsWindow(m, parent, SettingsPage::general, std::move(factories));
    };
}

QWidget* LibraryWiring::stockPanel(AppModel& model, QWidget* parent) const {
    // An empty dismiss function is passed, as this panel is placed by its caller under `parent`.
    return libraryPanel(model, services, *audition, {}, true, parent);
}

} // namespace QRVNLive
