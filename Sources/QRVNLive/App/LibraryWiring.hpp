#pragma once

#include "QRVNLive/Shell/ShellPanes.hpp"

#include <functional>
#include <memory>

class QWidget;

namespace QRVNLive {

class AppModel;
class Auditions;
namespace Library {
class Audition;
class LibraryServices;
} // namespace Library

// The library panel, the music connections and the Spotify entry window over the engine's
// previews and inspection, with the app model's operations behind their buttons.
struct LibraryWiring {
    std::shared_ptr<Library::LibraryServices> services;
    std::shared_ptr<Library::Audition> audition;

    // `engineAuditions` is stopped with every library preview: it holds the music-app test.
    static LibraryWiring make(std::shared_ptr<Library::LibraryServices> services, std::shared_ptr<Auditions> engineAuditions);
    void install(AppModel& model, ShellPanes& panes) const;
    // A panel that lists the built-in backgrounds only, with the same operations as the pane.
    QWidget* stockPanel(AppModel& model, QWidget* parent) const;
};

} // namespace QRVNLive
