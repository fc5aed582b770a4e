#pragma once

// The panes the main window arranges but other views provide. Each is made through a factory, so
// the shell builds without them and a view plugs in with one line in `ShellPanes::standard()`:
//
//     panes.runOfShow = makePane<RunOfShowView>;
//
// Until then a pane is a named placeholder. A factory returns a widget that `parent` owns.
// Main thread only.

#include <QString>

#include <functional>

class QWidget;

namespace QRVNLive {

class AppModel;

using PaneFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
// The transport strip: `compact` in the two-row top bar.
using TransportFactory = std::function<QWidget*(AppModel& model, bool compact, QWidget* parent)>;
// The library: with `dismiss` set (the floating library) its header carries a close button that
// runs it; without, none.
using LibraryFactory = std::function<QWidget*(AppModel& model, std::function<void()> dismiss, QWidget* parent)>;

// A view constructed as View(AppModel&, QWidget* parent).
template <class View> QWidget* makePane(AppModel& model, QWidget* parent) { return new View(model, parent); }

// A pane not built yet: its name, drawn small and muted, over the window's background.
QWidget* makePlaceholderPane(const QString& name, QWidget* parent);
PaneFactory placeholderPane(const QString& name);

struct ShellPanes {
    // The centre column and the right of the main window.
    PaneFactory runOfShow = placeholderPane(QStringLiteral("Run of show"));
    PaneFactory inspector = placeholderPane(QStringLiteral("Inspector"));
    LibraryFactory library;
    PaneFactory slides = placeholderPane(QStringLiteral("Slides"));
    PaneFactory present = placeholderPane(QStringLiteral("Present"));
    PaneFactory rail = placeholderPane(QStringLiteral("Operator rail"));
    TransportFactory transport;

    // Sheets over the main window. A sheet closes itself with `model.setSheet(std::nullopt)`; the
    // lyrics sheet reads its song from `model.sheet()`.
    PaneFactory lyricsSheet = placeholderPane(QStringLiteral("Song lyrics"));
    PaneFactory readySheet = placeholderPane(QStringLiteral("Ready check"));
    PaneFactory outputsSheet = placeholderPane(QStringLiteral("Outputs and sound"));

    // Windows of their own: the Settings window's content (it takes `model.settingsRequest()`
    // and sets it back to none) and the stage display preview.
    PaneFactory settings = placeholderPane(QStringLiteral("Settings"));
    PaneFactory stageDisplay = placeholderPane(QStringLiteral("Stage display"));

    // The start screen's music applications panel.
    PaneFactory musicConnections = placeholderPane(QStringLiteral("Music apps"));

    ShellPanes();

    // Every view built so far in place of its placeholder: the application and the shell's own
    // captures use these.
    static ShellPanes standard();
};

} // namespace QRVNLive
