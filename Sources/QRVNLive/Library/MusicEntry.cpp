/*
 * Builds the music connections panel and the Spotify entry window. The panel keeps the last
 * outcome and the running state for its apps. Button presses, service answers and presence notices
 * change that state, then refresh() rewrites the rows from it. The entry view passes a link or a
 * capture request to the supplied operations, turns the inspector to its main tab and calls its
 * done callback, which closes the window. Service callbacks can arrive late, so they are tied to
 * the life of their view.
 */
#include "QRVNLive/Library/MusicEntry.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Library/LibraryText.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace QRVNLive::Library {

using QRVNLiveModel::StreamApp;

QString musicName(StreamApp app) { return app == StreamApp::spotify ? QStringLiteral("Spotify") : QStringLiteral("Apple Music"); }

// A present status wins even if its text is empty, and it hides both flags until it is replaced.
// Callers that keep a status must therefore overwrite it when the running state changes, as
// refreshPresence() does.
QString musicRowText(const std::optional<QString>& status, bool running, bool installed) {
    if (status) {
        return *status;
    }
    if (running) {
        return QStringLiteral("Open — ready to check");
    }
    return installed ? QStringLiteral("Not open") : QStringLiteral("Not installed");
}

// The order decides: an error hides the other fields, and a stopped player hides its title. With
// neither, a title of "Blue" gives "Connected · Blue", and an empty title still counts as
// connected.
QString checkText(const MusicCheck& check) {
    if (check.error) {
        return QString::fromStdString(*check.error);
    }
    if (check.stopped) {
        return QStringLiteral("Connected — no song selected");
    }
    return QStringLiteral("Connected · ") + (check.title.empty() ? QStringLiteral("No song selected") : QString::fromStdString(check.title));
}

// MARK: connections

MusicConnectionsView::MusicConnectionsView(LibraryServices& services, std::vector<StreamApp> apps, QWidget* parent)
    : QWidget(parent), services_(services), apps_(std::move(apps)) {
    // Record the running apps before presence is watched, so the first notice is compared with the
    // real state and does not mark an app that was already open as changed.
    for (const StreamApp app : {StreamApp::spotify, StreamApp::music}) {
        if (services_.isRunning(app)) {
            running_.insert(app);
        }
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* note = textLine(QStringLiteral("Music connections are optional. Sign in inside the music app; its audio stays on its own output."),
                              12, TextRole::muted);
    note->setMaximumLines(4);
    column->addWidget(note);
    for (const StreamApp app : apps_) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(6);
        auto* first = new QHBoxLayout;
        first->addWidget(new Caps(musicName(app), 12));
        first->addStretch();
        Row row{};
        row.open = new CapsButton(QStringLiteral("Open"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural, [this, app] { open(app); });
        row.check = new CapsButton(QStringLiteral("Check connection"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
                                   [this, app] { check(app); });
        first->addWidget(row.open);
        first->addWidget(row.check);
        lines->addLayout(first);
        row.text = textLine({}, 11, TextRole::muted);
        row.text->setMaximumLines(3);
        lines->addWidget(row.text);
        column->addLayout(lines);
        // The row holds plain pointers to widgets that the view's layout parents, so the map must
        // not delete them.
        rows_[app] = row;
    }
    // The notice can outlive the view, so it goes through a QPointer and does nothing once the
    // view is gone.
    QPointer<MusicConnectionsView> self(this);
    presence_ = services_.watchMusicPresence([self] {
        if (self) {
            self->refreshPresence();
        }
    });
    refresh();
}

QString MusicConnectionsView::rowText(StreamApp app) const {
    // Looked up with find so that an app without an outcome stays absent and falls through to the
    // running and installed texts. Indexing would insert an empty status, which would win.
    const auto found = status_.find(app);
    return musicRowText(found == status_.end() ? std::nullopt : std::optional(found->second), running_.contains(app),
                        services_.isInstalled(app));
}

void MusicConnectionsView::open(StreamApp app) {
    if (!services_.isInstalled(app)) {
        return;
    }
    QPointer<MusicConnectionsView> self(this);
    // The outcome is stored as the row's status, so it stays until another one replaces it. If a
    // presence notice then reports the app as newly running, "Open — ready to check" takes over
    // from the sign-in hint.
    services_.open(app, [self, app](std::optional<std::string> error) {
        if (!self) {
            return;
        }
        self->status_[app] = error ? QString::fromStdString(*error) : QStringLiteral("Opened — sign in there, then check the connection");
        self->refresh();
    });
}

void MusicConnectionsView::check(StreamApp app) {
    // One check runs at a time for the whole panel, not one per app: while Spotify is being
    // checked, a request for Apple Music returns here.
    if (checking_) {
        return;
    }
    // Set before refresh(), which reads it to show "Checking…" on this row and to disable the
    // check button of each row.
    checking_ = app;
    checkTask_.restart(QString::number(int(app)) + QLatin1Char('|') + QString::number(reinterpret_cast<quintptr>(this)));
    refresh();
    services_.checkMusic(app, checkTask_.deliver<MusicCheck>(this, [this, app](MusicCheck result) {
        // Both the outcome and the cleared checking_ must be in place before refresh(), or the row
        // would keep its old text and the buttons would stay disabled.
        status_[app] = checkText(result);
        checking_.reset();
        checkTask_.cancel();
        refresh();
    }));
}

void MusicConnectionsView::refreshPresence() {
    std::set<StreamApp> now;
    for (const StreamApp app : {StreamApp::spotify, StreamApp::music}) {
        if (services_.isRunning(app)) {
            now.insert(app);
        }
    }
    // Only an app whose running state flipped gets a new status. If Spotify was checked as
    // connected and then quits, its row turns to "Not open"; if it keeps running, a notice about
    // the other app leaves its result alone. The old set is needed for this comparison, so it is
    // replaced afterwards.
    for (const StreamApp app : apps_) {
        if (running_.contains(app) != now.contains(app)) {
            status_[app] = now.contains(app) ? QStringLiteral("Open — ready to check") : QStringLiteral("Not open");
        }
    }
    running_ = std::move(now);
    refresh();
}

bool MusicConnectionsView::event(QEvent* event) {
    // An app is installed or removed outside Quorvane: the rows read it again when the view comes
    // on screen and when its window is brought forward.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
        refresh();
    }
    return QWidget::event(event);
}

void MusicConnectionsView::refresh() {
    for (auto& [app, row] : rows_) {
        row.text->setText(rowText(app));
        row.open->setEnabled(services_.isInstalled(app));
        row.check->setText(checking_ == app ? QStringLiteral("Checking…") : QStringLiteral("Check connection"));
        row.check->setAccessibleName(row.check->text());
        // "Checking…" and "Check connection" differ in width and the button takes its natural
        // width, so the layout has to measure it again.
        row.check->updateGeometry();
        // A check needs a running app. Being installed is enough for Open but not for this button.
        row.check->setEnabled(!checking_ && running_.contains(app));
    }
}

// MARK: Spotify entry

SpotifyEntryView::SpotifyEntryView(AppModel& model, LibraryServices& services, Operations operations, std::function<void()> done,
                                   QWidget* parent)
    : QWidget(parent), model_(model), services_(services), operations_(std::move(operations)), done_(std::move(done)),
      spotifyRunning_(services.isRunning(StreamApp::spotify)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* heading = textLine(QStringLiteral("ADD SPOTIFY MUSIC"), 28, TextRole::text, QFont::Black);
    heading->setFont(libraryFont(28, QFont::Black, true));
    heading->setCapitals(true);
    column->addWidget(heading);
    auto* intro = textLine(QStringLiteral("Paste a song, album, or playlist link. It starts when you fire its cue."), 13, TextRole::muted);
    intro->setMaximumLines(2);
    column->addWidget(intro);
    field_ = new HouseTextField(QStringLiteral("Spotify link"), TextFace::standard, [this] { addLink(); });
    connect(field_, &QLineEdit::textChanged, this, &SpotifyEntryView::refresh);
    column->addWidget(field_);
    errorLine_ = textLine({}, 12, TextRole::warn);
    errorLine_->setMaximumLines(2);
    errorLine_->setObjectName(QStringLiteral("error"));
    column->addWidget(errorLine_);
    auto* buttons = new QHBoxLayout;
    add_ = new CapsButton(QStringLiteral("Add link"), Icon::Kind::plus, ButtonTone::highlight, 32, ButtonWidth::natural, [this] { addLink(); });
    capture_ = new CapsButton(QStringLiteral("Capture current song"), Icon::Kind::music, ButtonTone::plain, 32, ButtonWidth::natural,
                              [this] { capture(); });
    capture_->setToolTip(QStringLiteral("Add Spotify's current song and playhead position without starting it"));
    buttons->addWidget(add_);
    buttons->addWidget(capture_);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1));
    column->addWidget(new MusicConnectionsView(services_, {StreamApp::spotify}));
    column->addStretch();
    auto* foot = new QHBoxLayout;
    foot->addStretch();
    foot->addWidget(new CapsButton(QStringLiteral("Close"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural, [this] {
        if (done_) {
            done_();
        }
    }));
    column->addLayout(foot);
    // Presence is copied into spotifyRunning_ here, and refresh() uses that copy to enable the
    // capture button. The QPointer makes a late notice harmless after the window is gone.
    QPointer<SpotifyEntryView> self(this);
    presence_ = services_.watchMusicPresence([self] {
        if (self) {
            self->spotifyRunning_ = self->services_.isRunning(StreamApp::spotify);
            self->refresh();
        }
    });
    // Both signals lead to refresh(), which reads the current show and the lock again.
    for (auto signal : {&AppModel::showChanged, &AppModel::historyChanged}) {
        connect(&model_, signal, this, &SpotifyEntryView::refresh);
    }
    // Runs last because refresh() touches the error line and both buttons, which must exist by
    // then.
    refresh();
}

QString SpotifyEntryView::link() const { return field_->text(); }
std::optional<QString> SpotifyEntryView::error() const { return error_; }

void SpotifyEntryView::addLink() {
    // Tested here as well as in refresh(), because the field's own callback calls this method
    // without going through the Add link button.
    if (!model_.currentShow() || model_.isLocked() || !operations_.addStream) {
        return;
    }
    if (!operations_.addStream(field_->text().toStdString())) {
        // On refusal the model's status text holds the reason. It is copied to the error line, and
        // the early return keeps the window open with the typed link for correction.
        error_ = QString::fromStdString(model_.status());
        refresh();
        return;
    }
    model_.setShowInspector(true);
    if (model_.inspectorTab() != InspectorTab::main) {
        model_.setInspectorTab(InspectorTab::main);
    }
    if (done_) {
        done_();
    }
}

void SpotifyEntryView::capture() {
    if (!model_.currentShow() || model_.isLocked() || !operations_.captureSpotify) {
        return;
    }
    // The operation returns nothing, so unlike addLink() there is no refusal to show: the
    // inspector opens and the window closes whatever the outcome.
    operations_.captureSpotify();
    model_.setShowInspector(true);
    if (model_.inspectorTab() != InspectorTab::main) {
        model_.setInspectorTab(InspectorTab::main);
    }
    if (done_) {
        done_();
    }
}

void SpotifyEntryView::refresh() {
    // No show or Show Mode: everything is off, Close too; the title bar still closes the window.
    setEnabled(model_.currentShow().has_value() && !model_.isLocked());
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    // Only blank input is caught here. Whether the text is a usable link is left to addStream,
    // which receives it untrimmed.
    add_->setEnabled(!field_->text().trimmed().isEmpty());
    capture_->setEnabled(spotifyRunning_);
}

QWidget* showSpotifyEntryWindow(AppModel& model, LibraryServices& services, SpotifyEntryView::Operations operations) {
    if (auto* existing = qobject_cast<QWidget*>(model.spotifyEntryWindow())) {
        if (existing->isVisible()) {
            existing->raise();
            existing->activateWindow();
            return existing;
        }
        // Closing the window only hides it, since it is not set to delete itself. The hidden one
        // is discarded here and a new one is built, so the field starts empty.
        existing->deleteLater();
    }
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Add Spotify music — Quorvane"));
    setTreeMood(*window, storedMood(model.defaults()));
    window->setAutoFillBackground(true);
    // The view inside the window stores the done callback, so the callback holds the window weakly
    // rather than by plain pointer.
    QPointer<QWidget> held(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SpotifyEntryView(model, services, std::move(operations), [held] {
        if (held) {
            held->close();
        }
    }));
    window->setFixedSize(520, 440);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The fixed size must be set first, because the centring uses it: 520 × 440 moves the
        // corner 260 left and 220 up from the middle of the available area.
        window->move(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    }
    model.setSpotifyEntryWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace QRVNLive::Library
