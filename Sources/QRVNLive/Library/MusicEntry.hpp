#pragma once

// The music entry points: the connections panel that tells whether each music application is
// installed, open and answering, and the Spotify entry window that adds a cue from a link or
// from the song Spotify plays.

#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Library/KeyedTask.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace QRVNLive {
class AppModel;
class CapsButton;
class HouseTextField;
} // namespace QRVNLive

namespace QRVNLive::Library {


// The row text: the latest outcome, else open, else installed, else not installed.
QString musicRowText(const std::optional<QString>& status, bool running, bool installed);
QString musicName(QRVNLiveModel::StreamApp app);
QString checkText(const MusicCheck& check);

class MusicConnectionsView final : public QWidget {
    Q_OBJECT
public:
    MusicConnectionsView(LibraryServices& services, std::vector<QRVNLiveModel::StreamApp> apps, QWidget* parent = nullptr);

    void open(QRVNLiveModel::StreamApp app);
    void check(QRVNLiveModel::StreamApp app);
    void refreshPresence();
    QString rowText(QRVNLiveModel::StreamApp app) const;
    std::optional<QRVNLiveModel::StreamApp> checking() const { return checking_; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    LibraryServices& services_;
    std::vector<QRVNLiveModel::StreamApp> apps_;
    std::map<QRVNLiveModel::StreamApp, QString> status_;
    std::optional<QRVNLiveModel::StreamApp> checking_;
    std::set<QRVNLiveModel::StreamApp> running_;
    KeyedTask checkTask_;
    std::shared_ptr<void> presence_;
    struct Row {
        TextLine* text;
        CapsButton* open;
        CapsButton* check;
    };
    std::map<QRVNLiveModel::StreamApp, Row> rows_;
};

class SpotifyEntryView final : public QWidget {
    Q_OBJECT
public:
    // The app model's two Spotify operations, wired by the application.
    struct Operations {
        std::function<bool(const std::string& link)> addStream; // false: refused, the status says why
        std::function<void()> captureSpotify;
    };
    SpotifyEntryView(AppModel& model, LibraryServices& services, Operations operations, std::function<void()> done,
                     QWidget* parent = nullptr);

    void addLink();
    void capture();
    QString link() const;
    std::optional<QString> error() const;

private:
    void refresh();

    AppModel& model_;
    LibraryServices& services_;
    Operations operations_;
    std::function<void()> done_;
    std::optional<QString> error_;
    bool spotifyRunning_ = false;
    std::shared_ptr<void> presence_;
    HouseTextField* field_ = nullptr;
    TextLine* errorLine_ = nullptr;
    CapsButton* add_ = nullptr;
    CapsButton* capture_ = nullptr;
};

// Brings the visible window forward with its typed link, or makes a new one (520 × 440, fixed,
// its mood from the preferences), kept through a QPointer.
QWidget* showSpotifyEntryWindow(AppModel& model, LibraryServices& services, SpotifyEntryView::Operations operations);

} // namespace QRVNLive::Library
