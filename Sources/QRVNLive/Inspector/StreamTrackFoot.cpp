/*
 * Runs the lower part of a song cue's editor: library results, the test row and the connection
 * section. Questions to the music service are answered through callbacks, which check a `QPointer`
 * first because the editor may be gone by then. Answers land in a few state fields, and `redraw`
 * derives the buttons and texts from those fields, the model and the test session. The session is
 * held weakly and may belong to another cue, so the cue's id decides whether a test is this
 * editor's own. Songs and metadata are written to the stored cue through the model, not to the
 * copy in `track_`.
 */
#include "QRVNLive/Inspector/StreamTrackFoot.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Inspector/StreamTrackRules.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::StreamApp;
using QRVNLiveModel::StreamTrackCue;
using QRVNShowStage::FontAliases::systemFont;
using QRVNShowStage::FontAliases::Width;

namespace {

// Finds the song in either kind of song cue and gives null for a cue of another kind. The pointer
// goes into the cue, so it is good only as long as that cue is.
const StreamTrackCue* songOf(const Cue& cue) {
    if (const auto* spotify = cue.kind.get<CueKind::Case::spotifyTrack>()) {
        return spotify;
    }
    return cue.kind.get<CueKind::Case::musicTrack>();
}

MoodLabel* smallText(const QString& name, double points = 12) {
    auto* label = new MoodLabel({}, systemFont(points, QFont::Normal), MoodLabel::Role::muted);
    label->setObjectName(name);
    // Notes can carry error texts and names from outside, so they are shown letter by letter and
    // not read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One song of a search: its title in heavy capitals over its artist; the whole row picks it.
class ResultRow final : public QAbstractButton {
public:
    ResultRow(const MusicLibrarySong& song, QWidget* parent) : QAbstractButton(parent) {
        title_ = QString::fromStdString(song.title);
        artist_ = QString::fromStdString(song.artist);
        setAccessibleName(title_);
        setAccessibleDescription(artist_);
        // Both lines may be elided when painted, so the tooltip keeps the full title and artist.
        setToolTip(title_ + QLatin1Char('\n') + artist_);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The width matches the maximum of the results box, and the height matches the fixed height
    // set above. The two painted lines fit inside it: the title from 2 to 22, the artist from 22
    // to 38.
    QSize sizeHint() const override { return {520, 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        // Keyboard focus gets the same tint as the pointer, so a row reached by key can be told
        // from the others.
        if (underMouse() || hasFocus()) {
            painter.fillRect(rect(), withOpacity(palette.text, 0.06));
        }
        painter.setFont(systemFont(15, QFont::Black, Width::condensed));
        painter.setPen(palette.bright);
        painter.drawText(QRectF(0, 2, width(), 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title_.toUpper(), Qt::ElideRight, width()));
        painter.setFont(systemFont(12, QFont::Normal));
        painter.setPen(palette.muted);
        painter.drawText(QRectF(0, 22, width(), 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(artist_, Qt::ElideRight, width()));
    }

private:
    QString title_;
    QString artist_;
};

// "Connection & sound routing" with a chevron that turns down while the section is open.
class Disclosure final : public QAbstractButton {
public:
    explicit Disclosure(const QString& label, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(systemFont(12, QFont::Normal));
        // The chevron's 12 points and a gap of 6 come before the text, with 2 to spare after it: a
        // label 150 wide asks for 170. The 18 has to agree with the text's left edge in
        // `paintEvent`.
        return {18 + metrics.horizontalAdvance(text()) + 2, 20};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icon::paint(painter, isChecked() ? Icon::Kind::chevronDown : Icon::Kind::chevronRight, QRectF(0, 4, 12, 12), 10,
                    palette.muted);
        painter.setFont(systemFont(12, QFont::Normal));
        painter.setPen(palette.muted);
        painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// `redraw` calls this often with an unchanged title, so the comparison saves a new layout each
// time. A changed title alters the button's natural width, hence `updateGeometry` besides the
// repaint.
void setTitle(CapsButton* button, const QString& title) {
    if (button->text() != title) {
        button->setText(title);
        button->setAccessibleName(title);
        button->updateGeometry();
        button->update();
    }
}

// An empty text hides the label altogether, so callers clear a line by passing an empty string.
void setShownText(MoodLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

// The cue must be a song cue, as the result of `songOf` is dereferenced unchecked. `track_` is a
// copy, which `refresh` keeps up to date.
StreamTrackFoot::StreamTrackFoot(AppModel& model, const Cue& cue, StreamApp app, QWidget* parent)
    : QWidget(parent), model_(model), cueID_(cue.id), app_(app), track_(*songOf(cue)), test_(model.musicTest()) {
    results_ = new QWidget;
    results_->setObjectName(QStringLiteral("songResults"));
    results_->setMaximumWidth(520);
    auto* resultsLayout = new QVBoxLayout(results_);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(4);
    results_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(results_);

    // The test row.
    auto* row = new QWidget;
    auto* flow = new FlowLayout(8, 8, row);
    // The local button has the same name as the method, so the callback needs `this->` to reach
    // the method.
    auto* capture = new CapsButton(QStringLiteral("Use current song"), Icon::Kind::music, ButtonTone::plain, 32,
                                   ButtonWidth::natural, [this] { this->capture(); });
    capture->setObjectName(QStringLiteral("songCapture"));
    capture->setToolTip(StreamTrackRules::captureHelp(app));
    testButton_ = new CapsButton(QStringLiteral("Test from cue start"), Icon::Kind::play, ButtonTone::plain, 32,
                                 ButtonWidth::natural, [this] { startPreview(); });
    testButton_->setObjectName(QStringLiteral("songTest"));
    testButton_->setToolTip(StreamTrackRules::testHelp(app));
    stop_ = new CapsButton(QStringLiteral("Stop test"), Icon::Kind::stop, ButtonTone::plain, 32, ButtonWidth::natural,
                           [this] {
                               // The id goes along because the session is shared: the stop is
                               // meant for this cue's test only.
                               if (auto test = test_.lock()) {
                                   test->stop(cueID_);
                               }
                           });
    stop_->setObjectName(QStringLiteral("songStopTest"));
    liveLine_ = smallText(QStringLiteral("songLiveLine"));
    sessionNote_ = smallText(QStringLiteral("songSessionNote"));
    noteLine_ = smallText(QStringLiteral("songNote"));
    // The texts sit on the buttons' middle line.
    for (MoodLabel* text : {liveLine_, sessionNote_, noteLine_}) {
        text->setMinimumHeight(32);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    for (QWidget* item : std::initializer_list<QWidget*>{capture, testButton_, stop_, liveLine_, sessionNote_, noteLine_}) {
        flow->addWidget(item);
    }
    layout->addWidget(row);

    auto* sound = smallText(QStringLiteral("songSoundOutput"), 11);
    sound->setText(StreamTrackRules::soundOutputSentence(app));
    sound->setWordWrap(true);
    layout->addWidget(sound);

    // The connection section, closed for every cue at first.
    auto* section = new QWidget;
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(8);
    disclosure_ = new Disclosure(QStringLiteral("Connection & sound routing"));
    disclosure_->setObjectName(QStringLiteral("songConnection"));
    // `clicked` comes from the user and not from `setChecked`, so `redraw` can set the check mark
    // without calling back into `setConnectionShown`.
    connect(disclosure_, &QAbstractButton::clicked, this, [this](bool checked) { setConnectionShown(checked); });
    sectionLayout->addWidget(disclosure_, 0, Qt::AlignLeft);
    connection_ = new QWidget;
    auto* connectionLayout = new QVBoxLayout(connection_);
    connectionLayout->setContentsMargins(0, 0, 0, 0);
    connectionLayout->setSpacing(8);
    auto* checkRow = new QWidget;
    auto* checkFlow = new FlowLayout(8, 8, checkRow);
    runningLine_ = smallText(QStringLiteral("songRunningLine"));
    runningLine_->setText(StreamTrackRules::runningLine(app, false));
    runningLine_->setMinimumHeight(28);
    runningLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    check_ = new CapsButton(QStringLiteral("Check connection"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
                            [this] { refreshStatus(); });
    check_->setObjectName(QStringLiteral("songCheck"));
    checkFlow->addWidget(runningLine_);
    checkFlow->addWidget(check_);
    connectionLayout->addWidget(checkRow);
    statusLine_ = smallText(QStringLiteral("songStatusLine"));
    connectionLayout->addWidget(statusLine_, 0, Qt::AlignLeft);
    auto* routing = smallText(QStringLiteral("songRouting"), 11);
    routing->setText(StreamTrackRules::routingSentence(app));
    routing->setWordWrap(true);
    connectionLayout->addWidget(routing);
    // Hidden explicitly, because `redraw` reads this widget's own hidden flag to decide which way
    // the chevron points.
    connection_->hide();
    sectionLayout->addWidget(connection_);
    layout->addWidget(section);

    if (auto test = test_.lock()) {
        const QPointer<StreamTrackFoot> self(this);
        testWatch_ = test->observe([self] {
            if (!self) {
                return;
            }
            // Every new status of this cue's test fills the song's details where the rules allow.
            if (auto held = self->test_.lock()) {
                const auto status = held->status();
                // Three things must hold: there is a status, it differs from the last one seen,
                // and the session is testing this cue. A status from another cue's test is
                // remembered below but never written into this song.
                if (status && status != self->lastSessionStatus_ && self->isPreviewing()) {
                    self->useMetadata(*status);
                }
                self->lastSessionStatus_ = status;
            }
            if (self) {
                self->redraw();
            }
        });
        // What the session reported before this editor opened counts as already seen, so it isn't
        // taken for news at the next notice.
        lastSessionStatus_ = test->status();
    }
    // Whether the application is live depends on the show, the engine and the engine's state, so a
    // change in any of the three asks again.
    connect(&model_, &AppModel::engineStateChanged, this, &StreamTrackFoot::followLive);
    connect(&model_, &AppModel::engineChanged, this, &StreamTrackFoot::followLive);
    connect(&model_, &AppModel::showChanged, this, &StreamTrackFoot::followLive);
    // Set before any signal arrives, so playback that is already running when the editor opens
    // doesn't count as just started in `followLive`.
    wasLive_ = providerIsLive();
    redraw();
}

StreamTrackFoot::~StreamTrackFoot() {
    // Leaving the screen ends this cue's test and leaves another cue's alone.
    if (auto test = test_.lock()) {
        test->stop(cueID_);
    }
}

void StreamTrackFoot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance when the window is minimised,
    // and leaves the test running. A hide made by the application itself means the editor left the
    // screen, and the test ends.
    if (!event->spontaneous()) {
        if (auto test = test_.lock()) {
            test->stop(cueID_);
        }
    }
}

// The row is handed to the caller to place beside the other fields, outside this widget, while the
// foot keeps the field to read the query from. Only the Apple Music editor calls this, so `search`
// allows for a missing field.
QWidget* StreamTrackFoot::makeSearchRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    searchField_ = new HouseTextField(QStringLiteral("Song or artist"), TextFace::standard, [this] { search(); });
    searchField_->setObjectName(QStringLiteral("songSearchField"));
    searchField_->setFixedWidth(220);
    auto* button = new CapsButton(QStringLiteral("Search"), Icon::Kind::search, ButtonTone::plain, 32,
                                  ButtonWidth::natural, [this] { search(); });
    button->setObjectName(QStringLiteral("songSearch"));
    layout->addWidget(searchField_);
    layout->addWidget(button);
    return row;
}

void StreamTrackFoot::refresh(const Cue& cue) {
    // A cue that is no longer a song leaves the last known song in `track_`, so `redraw` still has
    // a reference to work with.
    if (const StreamTrackCue* song = songOf(cue)) {
        track_ = *song;
    }
    redraw();
}

// True only for a test of this very cue; a session busy with another cue doesn't count.
bool StreamTrackFoot::isPreviewing() const {
    auto test = test_.lock();
    return test && test->cueID() == cueID_;
}

bool StreamTrackFoot::providerIsLive() const {
    const auto& show = model_.currentShow();
    const auto& engine = model_.engine();
    // A missing show or engine is passed on as null, and the decision is left to the rules.
    return StreamTrackRules::providerIsLive(show ? &*show : nullptr, engine ? &engine->state() : nullptr, app_);
}

void StreamTrackFoot::followLive() {
    const bool live = providerIsLive();
    // Acts only on the step from not live to live. With readings of false, true, true the test is
    // cancelled once, at the second; `wasLive_` then holds the third back.
    if (live && !wasLive_) {
        // Live playback takes the application from a test.
        if (auto test = test_.lock()) {
            test->cancelForLive(app_);
        }
    }
    wasLive_ = live;
    redraw();
}

// Brings the widgets in line with the present state and asks the music service nothing, so it can
// be repeated freely. Code that changes one of the state fields calls it afterwards, or the change
// stays unseen.
void StreamTrackFoot::redraw() {
    auto test = test_.lock();
    const bool previewing = isPreviewing();
    const bool live = providerIsLive();
    setTitle(testButton_, StreamTrackRules::testTitle(test && test->isStarting(), previewing));
    // The button depends on more than this cue: live playback, the song's reference and the
    // application of whichever test the session holds all go into the rule.
    testButton_->setEnabled(StreamTrackRules::testEnabled(live, track_.reference, test ? test->app() : std::nullopt, app_));
    stop_->setEnabled(previewing);
    setShownText(liveLine_, live ? StreamTrackRules::liveLine(app_) : QString());
    // The session's note may stem from a test started elsewhere, so it is shown only once this
    // editor has started one itself.
    setShownText(sessionNote_, hasTested_ && test ? QString::fromStdString(test->note()) : QString());
    setShownText(noteLine_, note_);
    setTitle(check_, checking_ ? QStringLiteral("Checking…") : QStringLiteral("Check connection"));
    check_->setEnabled(!checking_);
    runningLine_->setText(StreamTrackRules::runningLine(app_, isRunning_));
    const auto line =
        StreamTrackRules::statusLine(previewing, test ? test->status() : std::nullopt, checkedStatus_);
    setShownText(statusLine_, line.value_or(QString()));
    // `isHidden` tells of this widget's own flag. `isVisible` would also be false while a parent
    // is off screen, and the chevron would then point the wrong way for an open section.
    disclosure_->setChecked(!connection_->isHidden());
}

void StreamTrackFoot::setNote(QString note) {
    note_ = std::move(note);
    redraw();
}

void StreamTrackFoot::setConnectionShown(bool shown) {
    connection_->setVisible(shown);
    // Whether the application runs may have changed while the section was closed, so each opening
    // asks again. The line shows the previous answer until the new one comes.
    if (shown) {
        readRunning();
    }
    redraw();
}

void StreamTrackFoot::readRunning() {
    const QPointer<StreamTrackFoot> self(this);
    model_.music()->readRunning(app_, [self](bool running) {
        if (self) {
            self->isRunning_ = running;
            self->redraw();
        }
    });
}

void StreamTrackFoot::search() {
    const QString query = searchField_ ? searchField_->text().trimmed() : QString();
    // Numbers the searches so that a late answer can be told from the current one. If search 1
    // answers after search 2 has begun, `searchID_` is 2, the ids differ and the error branch
    // drops it; songs are checked through `answerIsCurrent`.
    const std::uint64_t id = ++searchID_;
    found_.clear();
    for (QWidget* row : results_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // `deleteLater` waits for the event loop, so the old rows are hidden at once and don't
        // stand among the new ones.
        row->hide();
        row->deleteLater();
    }
    results_->hide();
    setNote(StreamTrackRules::searchingNote(query));
    const QPointer<StreamTrackFoot> self(this);
    model_.music()->searchMusicLibrary(
        query.toStdString(), [self, id, query](std::vector<MusicLibrarySong> songs, std::optional<std::string> error) {
            if (!self) {
                return;
            }
            if (error) {
                // An error needs only to belong to the latest search. Unlike a list of songs, it
                // is shown even if the text in the field has changed since.
                if (self->searchID_ == id) {
                    self->setNote(QString::fromStdString(*error));
                }
                return;
            }
            const QString fieldText = self->searchField_ ? self->searchField_->text() : QString();
            // Besides the two ids, the rule gets the field's present text and the query that was
            // sent, so text edited after the search can count against the answer.
            if (!StreamTrackRules::answerIsCurrent(self->searchID_, id, fieldText, query)) {
                return;
            }
            self->found_ = std::move(songs);
            for (const MusicLibrarySong& song : self->found_) {
                auto* row = new ResultRow(song, self->results_);
                // The row keeps its own copy of the song. A reference into `found_` would dangle,
                // as `pick` and `search` clear that list.
                connect(row, &QAbstractButton::clicked, self.data(), [self, song] {
                    if (self) {
                        self->pick(song);
                    }
                });
                self->results_->layout()->addWidget(row);
            }
            // The box was hidden when the search began and stays so for an empty result; the note
            // below then speaks for it.
            self->results_->setVisible(!self->found_.empty());
            self->setNote(StreamTrackRules::answerNote(query, self->found_.size()));
        });
}

// Writes a song into the stored cue, whichever of the two kinds it has. Without `startAt` the
// stored start stays, as when a song is picked from the library; a capture passes on the start its
// rule gives, if any.
void StreamTrackFoot::storeSong(const std::string& reference, const std::string& title, const std::string& artist,
                                std::optional<double> startAt) {
    CueCommit::change(model_, cueID_, [&](Cue& cue) {
        StreamTrackCue* song = cue.kind.get<CueKind::Case::spotifyTrack>();
        if (song == nullptr) {
            song = cue.kind.get<CueKind::Case::musicTrack>();
        }
        if (song != nullptr) {
            song->reference = reference;
            song->title = title;
            song->artist = artist;
            if (startAt) {
                song->startAt = *startAt;
            }
        }
    });
    // A second edit, so undo takes the name back first; a song without a title leaves the name.
    CueCommit::change(model_, cueID_, [&](Cue& cue) {
        if (songOf(cue) != nullptr && !title.empty()) {
            cue.name = title;
        }
    });
}

void StreamTrackFoot::pick(const MusicLibrarySong& song) {
    const QPointer<StreamTrackFoot> self(this);
    storeSong(song.reference, song.title, song.artist, std::nullopt);
    // The edit may lead to this editor being replaced, so no member is touched before this check.
    if (!self) {
        return;
    }
    found_.clear();
    // Picking starts from a click on one of these rows, and that row is still handling it.
    // Deleting it directly would pull it away under its own signal, so deletion is put off with
    // `deleteLater`.
    for (QWidget* row : results_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        row->hide();
        row->deleteLater();
    }
    results_->hide();
}

// Takes the song now playing in the application into the cue. The rule weighs the answer against
// the present song and gives an optional song and a note; the note is shown whether or not a song
// was stored.
void StreamTrackFoot::capture() {
    const QPointer<StreamTrackFoot> self(this);
    model_.music()->readStatus(app_, [self](std::optional<NowPlayingTrack> playing, std::optional<std::string> error) {
        if (!self) {
            return;
        }
        const auto outcome = StreamTrackRules::capture(self->app_, self->track_, playing, error);
        if (outcome.song) {
            self->storeSong(outcome.song->reference, outcome.song->title, outcome.song->artist, outcome.song->startAt);
            if (!self) {
                return;
            }
            // The captured song also counts as the last checked status, so the status line can use
            // it without another check.
            self->checkedStatus_ = playing;
        }
        self->setNote(outcome.note);
        self->readRunning();
    });
}

void StreamTrackFoot::useMetadata(const NowPlayingTrack& status) {
    const auto& show = model_.currentShow();
    // Looks at the stored cue rather than `track_`, so an edit made while the answer was on its
    // way isn't overwritten. A cue that has left the show is passed over.
    const Cue* stored = show ? show->cue(cueID_) : nullptr;
    if (stored == nullptr) {
        return;
    }
    if (auto updated = StreamTrackRules::withReportedMetadata(*stored, status)) {
        model_.edit(QRVNLiveModel::ShowEdit::updateCue(*updated));
    }
}

void StreamTrackFoot::startPreview() {
    // A link or time still being typed is saved before the test reads the cue.
    model_.runPendingEdit();
    const auto& show = model_.currentShow();
    const Cue* stored = show ? show->cue(cueID_) : nullptr;
    const StreamTrackCue* song = stored != nullptr ? songOf(*stored) : nullptr;
    // Taken by value, so later edits to the show can't change the song handed to the test. If the
    // cue is no longer in the show, the last known song stands in.
    const StreamTrackCue payload = song != nullptr ? *song : track_;
    hasTested_ = true;
    // An earlier note, say from a search or a refused link, would otherwise stand beside the new
    // test's own message.
    note_.clear();
    auto test = test_.lock();
    if (!test) {
        redraw();
        return;
    }
    const QPointer<StreamTrackFoot> self(this);
    // The session may ask after this editor is gone, so the check holds the model, not the editor.
    test->start(cueID_, app_, payload, [weak = model_.weak_from_this(), app = app_] {
        const auto model = weak.lock();
        // With the model gone there is no show or engine left to play from, so nothing counts as
        // live.
        if (!model) {
            return false;
        }
        const auto& show = model->currentShow();
        const auto& engine = model->engine();
        return StreamTrackRules::providerIsLive(show ? &*show : nullptr, engine ? &engine->state() : nullptr, app);
    });
    if (self) {
        redraw();
    }
}

void StreamTrackFoot::refreshStatus() {
    // Set before the request, so the button is disabled and reads as checking until the answer
    // comes. That keeps a second check from being started meanwhile.
    checking_ = true;
    redraw();
    const QPointer<StreamTrackFoot> self(this);
    model_.music()->readStatus(app_, [self](std::optional<NowPlayingTrack> playing, std::optional<std::string> error) {
        if (!self) {
            return;
        }
        // A failed check also clears the song of an earlier one, so an old answer isn't kept as if
        // it were the present state.
        self->checkedStatus_ = error ? std::nullopt : playing;
        if (playing && !error) {
            self->useMetadata(*playing);
            // Storing the metadata is an edit, and the editor may not outlast it, so the pointer
            // is tested once more before the state fields are set.
            if (!self) {
                return;
            }
        }
        // Written directly and not through `setNote`, so that the note and the button's normal
        // title appear in one redraw.
        self->note_ = StreamTrackRules::checkNote(self->app_, playing, error);
        self->checking_ = false;
        self->redraw();
        self->readRunning();
    });
}

} // namespace QRVNLive
