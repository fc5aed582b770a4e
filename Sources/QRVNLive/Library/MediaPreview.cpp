/*
 * Shows one library item in a panel and plays it there. The panel owns the player; rebuild drops
 * the old body, makes controls for the item's kind and ends in load, which asks the model for the
 * file and hands it to the player. Player changes come back through one callback that refreshes
 * the transport, while model signals lead to a rebuild. The player, details, note and remembered
 * sound devices belong to the panel and not to its body, so they last across rebuilds. Keys given
 * to loadTask_ and deviceCheck_ keep repeated calls from redoing the same work.
 */
#include "QRVNLive/Library/MediaPreview.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PendingMark.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryText.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/TimeText.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace QRVNLive::Library {

namespace {

using QRVNShowStage::TimeText::duration;

// The slider works in milliseconds; a length past what an int holds is cut, never converted whole.
int sliderUnits(double seconds) {
    // An unknown length may arrive as NaN or infinity, and converting either to int is undefined,
    // so they become 0 along with negative values.
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // 12.5 seconds gives 12500. 3,000,000 seconds would give 3.0e9, past the int limit of
    // 2,147,483,647, and is cut to 2.0e9.
    return int(std::min(seconds * 1000, 2.0e9));
}

// Returns the uid of the first output flagged as default, or nothing when none is. checkDevices
// needs it to compare the two outputs when one of them is left at the system default.
std::optional<std::string> defaultOutput(const std::vector<SoundOutput>& outputs) {
    for (const auto& output : outputs) {
        if (output.isDefault) {
            return output.uid;
        }
    }
    return std::nullopt;
}

// Where a still being read on the model's worker will stand: black, 16:9, with a progress mark.
class PendingStill final : public QWidget {
public:
    PendingStill() {
        setObjectName(QStringLiteral("pendingStill"));
        // The size a 16:9 picture gets when rebuild scales it into 454 by 270, so such a picture
        // takes this widget's place without moving the rows below.
        setFixedSize(454, 255);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        paintPendingMark(painter, QRectF(rect()).center());
    }
};

} // namespace

// MARK: transport

PreviewTransport::PreviewTransport(PreviewPlaying& player, AppModel& model, LibraryServices& services, float volume,
                                   QWidget* parent, std::shared_ptr<QString> soundDevices)
    : QWidget(parent), player_(player), model_(model), services_(services), volume_(volume),
      soundDevices_(soundDevices ? std::move(soundDevices) : std::make_shared<QString>()) {
    // The controls are made once here and refresh rewrites their state. The labels must exist
    // before checkDevices runs, since it ends in refresh, which uses them without a null check.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Wraps in a narrow column, so the trim strip around it can be narrow too.
    auto* buttons = new FlowLayout(8, 8);
    play_ = new CapsButton(QStringLiteral("Play preview"), Icon::Kind::play, ButtonTone::plain, 30, ButtonWidth::natural, [this] {
        player_.isPlaying() ? player_.pause() : player_.play();
    });
    beginning_ = new CapsButton(QStringLiteral("Beginning"), std::nullopt, ButtonTone::plain, 30, ButtonWidth::natural,
                                [this] { player_.seek(0, true); });
    sound_ = new CapsButton(QStringLiteral("Listen on Headphones"), Icon::Kind::headphones, ButtonTone::plain, 30,
                            ButtonWidth::natural, [this] {
                                // The show is read at the moment of the click, so the sound goes
                                // to the Headphones device set now and not to the one known when
                                // the button was made. Without a show the device is left unset.
                                const auto& show = model_.currentShow();
                                player_.setSound(!player_.soundEnabled(),
                                                 show ? show->audio.headphonesDeviceID : std::nullopt, volume_);
                            });
    buttons->addWidget(play_);
    buttons->addWidget(beginning_);
    buttons->addWidget(sound_);
    column->addLayout(buttons);

    auto* playhead = new QHBoxLayout;
    playhead->setSpacing(10);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(QStringLiteral("Preview playhead"));
    // While dragging_ is set, refresh leaves the slider's value alone; otherwise a player change
    // during the drag would pull the handle away from the pointer.
    connect(slider_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    // The drag sends quick seeks (false) so the picture can follow the pointer; the release below
    // settles with one precise seek (true). The slider counts milliseconds, so 12500 seeks to 12.5
    // seconds.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { player_.seek(value / 1000.0, false); });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        dragging_ = false;
        player_.seek(player_.position(), true);
    });
    time_ = new QLabel;
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(libraryFont(12, QFont::Medium, false, true));
    time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    playhead->addWidget(slider_, 1);
    playhead->addWidget(time_);
    column->addLayout(playhead);

    // Makes one wrapping line and adds it to the column. The role is kept as a property on the
    // label, because refresh has to pick the colour again from the palette current at that time.
    const auto line = [&](TextRole role) {
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        label->setFont(libraryFont(12));
        label->setProperty("qrvnRole", int(role));
        column->addWidget(label);
        return label;
    };
    soundLine_ = line(TextRole::muted);
    sharedWarning_ = line(TextRole::warn);
    sharedWarning_->setText(QStringLiteral(
        "Headphones shares the House output. Enabling preview sound will be heard in the room."));
    loading_ = line(TextRole::muted);
    loading_->setText(QStringLiteral("Loading preview…"));
    error_ = line(TextRole::warn);

    // The device check runs before the first paint, and again whenever the show's outputs change.
    checkDevices();
    connect(&model_, &AppModel::showChanged, this, [this] { checkDevices(); });
    refresh();
}

// Works out the name of the Headphones output and whether it is the House output too, then mutes
// if the devices changed. It runs on every showChanged, so the key keeps edits that leave both
// devices alone from asking the services again.
void PreviewTransport::checkDevices() {
    const auto& show = model_.currentShow();
    const std::optional<std::string> headphones = show ? show->audio.headphonesDeviceID : std::nullopt;
    const std::optional<std::string> house = show ? show->audio.houseDeviceID : std::nullopt;
    // An unset device is written as "default": Headphones "A" with no House device gives
    // "A|default".
    const QString key = QString::fromStdString(headphones.value_or("default")) + QLatin1Char('|') +
                        QString::fromStdString(house.value_or("default"));
    if (!deviceCheck_.restart(key)) {
        return;
    }
    const auto defaultUID = defaultOutput(services_.soundOutputs());
    headphonesName_ = QString::fromStdString(services_.outputName(headphones));
    // Qualified because the member function of the same name would hide the free function here.
    sharesHouse_ = Library::sharesHouse(headphones, house, defaultUID);
    // A rebuilt preview sees the same devices: sound that is on stays on.
    const bool devicesChanged = !soundDevices_->isEmpty() && *soundDevices_ != key;
    *soundDevices_ = key;
    // An empty remembered key means no transport has checked yet, so the first check mutes
    // nothing. If "A|default" was remembered and the key is now "B|default", sound that is on goes
    // off, and the user has to turn it on again for the new device.
    if (devicesChanged && player_.soundEnabled()) {
        player_.setSound(false, headphones, 1.0f);
    }
    refresh();
}

// Copies the player's state into the controls and keeps none of it, so it can be called at any
// time and repeatedly. The panel or strip that owns the player calls it from the player's change
// callback.
void PreviewTransport::refresh() {
    const Palette palette = treePalette(this);
    const bool ready = player_.isReady();
    const bool playing = player_.isPlaying();
    play_->setText(playing ? QStringLiteral("Pause preview") : QStringLiteral("Play preview"));
    play_->setIcon(playing ? Icon::Kind::pause : Icon::Kind::play);
    play_->setAccessibleName(play_->text());
    sound_->setText(player_.soundEnabled() ? QStringLiteral("Mute preview") : QStringLiteral("Listen on Headphones"));
    sound_->setIcon(player_.soundEnabled() ? Icon::Kind::mute : Icon::Kind::headphones);
    sound_->setAccessibleName(sound_->text());
    // The casts give the braced list one element type; CapsButton and QSlider pointers mixed would
    // not deduce one.
    for (QWidget* control : {static_cast<QWidget*>(play_), static_cast<QWidget*>(beginning_),
                             static_cast<QWidget*>(sound_), static_cast<QWidget*>(slider_)}) {
        control->setEnabled(ready);
    }
    // The upper end is at least 1, so a player with no known duration still leaves the slider a
    // range that is not empty.
    slider_->setRange(0, std::max(sliderUnits(player_.duration()), 1));
    if (!dragging_) {
        slider_->setValue(sliderUnits(player_.position()));
    }
    // Shown during a drag as well, from the player's position and not the slider's.
    time_->setText(duration(player_.position()) + QStringLiteral(" / ") + duration(player_.duration()));
    soundLine_->setText(player_.soundEnabled()
                            ? QStringLiteral("Preview sound: ") + headphonesName_ + QStringLiteral(".")
                            : QStringLiteral("Preview is muted. Sound uses Headphones when enabled."));
    sharedWarning_->setVisible(sharesHouse_);
    loading_->setVisible(player_.isLoading());
    const auto error = player_.error();
    error_->setVisible(error.has_value());
    error_->setText(error ? QString::fromStdString(*error) : QString());
    // time_ carries no role property; toInt then gives 0, which is TextRole::text, and since only
    // warn is told apart here it comes out muted like the others.
    for (QLabel* label : {soundLine_, sharedWarning_, loading_, error_, time_}) {
        QPalette colours = label->palette();
        const auto role = TextRole(label->property("qrvnRole").toInt());
        colours.setColor(QPalette::WindowText, role == TextRole::warn ? palette.warn : palette.muted);
        label->setPalette(colours);
    }
}

// MARK: picture

VideoFrame::VideoFrame(const PreviewPlaying* player, QWidget* parent) : QWidget(parent), player_(player) {
    // Lets a layout ask for a height to match the width: 454 wide asks for 454 * 9 / 16 = 255,
    // before any maximum height the owner sets.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void VideoFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // A null player or a player without a frame leaves the black rectangle as the whole picture.
    const QImage frame = player_ ? player_->currentFrame() : QImage();
    if (frame.isNull()) {
        return;
    }
    // Scales to the largest size that fits, then centres it. A 1000 by 1000 frame in a 454 by 250
    // widget becomes 250 by 250 with 102 of black on the left and on the right.
    QSizeF fitted = QSizeF(frame.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

// MARK: preview panel

MediaLibraryPreview::MediaLibraryPreview(AppModel& model, LibraryServices& services, Audition& audition, UUID mediaID,
                                         Operations operations, QWidget* parent)
    : QWidget(parent), model_(model), services_(services), audition_(audition), mediaID_(mediaID),
      operations_(std::move(operations)), player_(services.makePreviewPlayer()) {
    // Less the two margins of 18 this leaves 454 for the content, the width the stills are scaled
    // to.
    setFixedWidth(490);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);
    // transport_ and thumbnail_ are tested because the body may be gone or may be of a kind that
    // has neither. The callback adjusts the present controls and does not rebuild, so a player
    // that reports often does not replace buttons under the pointer.
    player_->setOnChange([this] {
        if (transport_) {
            transport_->refresh();
        }
        if (thumbnail_) {
            thumbnail_->setEnabled(!model_.isLocked() && player_->isReady());
        }
        // VideoFrame has no link of its own to the player's changes; the repaint asked for here is
        // what brings a new frame to the screen.
        update();
    });
    connect(&model_, &AppModel::showChanged, this, &MediaLibraryPreview::rebuild);
    connect(&model_, &AppModel::packageChanged, this, &MediaLibraryPreview::rebuild);
    connect(&model_, &AppModel::historyChanged, this, &MediaLibraryPreview::rebuild);
    // A large picture's thumbnail comes from a worker after the first build.
    connect(&model_, &AppModel::thumbnailsChanged, this, [this] {
        // The model sends this signal for other items too, so the panel reacts only while it waits
        // for something. A picture needs a new body, a looked-up file only needs load.
        if (awaitingPicture_) {
            rebuild();
        } else if (awaitingFile_) {
            load();
        }
    });
    rebuild();
}

MediaLibraryPreview::~MediaLibraryPreview() {
    // The callback goes before the stop, since stopping may report a change and the callback
    // captures this panel. The player is shared, so it could also outlive the panel and call into
    // it later.
    loadTask_.cancel();
    player_->setOnChange({});
    player_->stop();
}

QString MediaLibraryPreview::note() const { return note_; }

void MediaLibraryPreview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance when the window is minimised,
    // and playback goes on. Other hides count as closing.
    if (!event->spontaneous()) {
        loadTask_.cancel();
        // Forgotten together with the cancelled load; otherwise the next load could take a pending
        // look-up for one already answered and return early with the player stopped.
        answeredFile_.clear();
        player_->stop();
    }
}

// Brings the player in line with the item's file. The look-up has three outcomes: found, missing
// or still pending. Each gives a different key, so moving from one to another restarts the task
// while a repeated call with the same outcome changes nothing.
void MediaLibraryPreview::load() {
    const auto& show = model_.currentShow();
    const auto& package = model_.currentPackage();
    const auto* item = show ? show->media(mediaID_) : nullptr;
    if (!item) {
        return;
    }
    const bool plays = !item->ndiSource && item->kind != MediaKind::image && item->kind != MediaKind::deck;
    std::optional<std::filesystem::path> url;
    std::optional<std::filesystem::path> missing;
    awaitingFile_ = false;
    // The package is part of the name, so the same file name in another package is a different
    // question: package "/shows/a" with "x.mov" is asked as "/shows/a", a line break, then
    // "x.mov".
    const std::string asked = package ? package->url.string() + '\n' + item->fileName : std::string();
    if (package && plays) {
        // Looked up on the model's worker, never here; anything outside Media counts as missing.
        url = model_.mediaFile(item->fileName);
        awaitingFile_ = !url && model_.isMediaFilePending(item->fileName);
        // A missing file looked for again stays shown as missing until the worker answers.
        if (awaitingFile_ && answeredFile_ == asked) {
            // awaitingFile_ stays true here, so the next thumbnailsChanged calls load again and
            // picks up the answer.
            return;
        }
        answeredFile_ = awaitingFile_ ? std::string() : asked;
        missing = url ? std::nullopt : model_.missingMediaFile(item->fileName);
    }
    // The prefixes keep the outcomes apart. A file goes from "?" plus the question to its plain
    // path once found, or to "!" plus its path if missing; an item that does not play has an empty
    // key.
    const QString key = awaitingFile_ ? QStringLiteral("?") + QString::fromStdString(asked)
                        : url         ? QString::fromStdString(url->string())
                        : missing     ? QStringLiteral("!") + QString::fromStdString(missing->string())
                                      : QString();
    if (!loadTask_.restart(key)) {
        return;
    }
    // From here on the key is new, so the details and note of the file before it no longer apply.
    details_.reset();
    note_.clear();
    if (!plays) {
        return;
    }
    audition_.add(player_);
    if (awaitingFile_) {
        // Whatever the player holds belongs to the former key and must not play on under this item
        // while the look-up runs.
        player_->stop();
        return;
    }
    // Reached for a missing file too, with no url; the player starts at the poster time, or at 0
    // if none is set.
    player_->load(url, item->posterSeconds.value_or(0), item->duration);
    // A missing file's details say why there are none.
    if (const auto detailed = url ? url : missing) {
        // The answer passes through loadTask_.deliver, which ties it to the load now running.
        // Storing it calls rebuild, and rebuild ends in load again: this settles only because
        // restart turns down an unchanged key, without which the details would be asked for
        // endlessly.
        services_.details(*detailed, [done = loadTask_.deliver<std::pair<std::optional<FileDetails>, std::string>>(
                                     this, [this](std::pair<std::optional<FileDetails>, std::string> answer) {
                                         details_ = answer.first;
                                         if (!answer.first) {
                                             note_ = QStringLiteral("File details unavailable: ") +
                                                     QString::fromStdString(answer.second);
                                         }
                                         rebuild();
                                     })](std::optional<FileDetails> details, std::string error) mutable {
            done({std::move(details), std::move(error)});
        });
    }
}

void MediaLibraryPreview::usePlayheadAsThumbnail() {
    const auto& show = model_.currentShow();
    const auto* item = show ? show->media(mediaID_) : nullptr;
    if (!item) {
        return;
    }
    // The edit takes a whole item, so a copy is changed and the item in the show stays as it is
    // until the model accepts the edit.
    auto changed = *item;
    const double playhead = player_->position();
    changed.posterSeconds = services_.posterPosition(playhead, player_->duration());
    // The edit may already set off a rebuild through the model's signals, but the note is not
    // written by then, so another one is made to show it. A refused edit leaves the old note.
    if (model_.edit(QRVNLiveModel::ShowEdit::updateMedia(std::move(changed)))) {
        note_ = QStringLiteral("Thumbnail saved at ") + duration(playhead) + QStringLiteral(".");
        rebuild();
    }
}

// Replaces the whole body instead of updating it, so each state of the item is laid out in one
// place. Playback carries on through it, because the player is a member and the load at the end
// goes no further when the key is unchanged.
void MediaLibraryPreview::rebuild() {
    awaitingPicture_ = false;
    // The constructor set a QVBoxLayout, which this cast relies on.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (body_) {
        // Later: this may run inside one of the body's own buttons.
        transport_ = nullptr;
        layout->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
    }
    const auto& show = model_.currentShow();
    const auto* found = show ? show->media(mediaID_) : nullptr;
    empty_ = found == nullptr;
    if (!found) {
        // The item left the show: nothing is shown and nothing plays.
        loadTask_.cancel();
        answeredFile_.clear();
        player_->stop();
        return;
    }
    // A copy, since the buttons made below capture the item and may be clicked after the show has
    // changed and the pointer from media is stale.
    const MediaItem item = *found;
    const bool locked = model_.isLocked();
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    layout->addWidget(body_);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* name = textLine(titleBeginning(item.name), 22, TextRole::text, QFont::Black);
    // textLine has no choice of width, so the condensed font is put in afterwards.
    name->setFont(libraryFont(22, QFont::Black, true));
    name->setCapitals(true);
    name->setMaximumLines(2);
    names->addWidget(name);
    names->addWidget(textLine(QStringLiteral("Library preview"), 12, TextRole::muted));
    header->addLayout(names, 1);
    header->addWidget(new IconButton(Icon::Kind::close, QStringLiteral("Close preview"), 28, false, [this] {
        // An operation may be left empty, and calling an empty std::function throws, so they are
        // tested before use.
        if (operations_.dismiss) {
            operations_.dismiss();
        }
    }));
    column->addLayout(header);

    const bool playable = !item.ndiSource && (item.kind == MediaKind::video || item.kind == MediaKind::audio);
    if (item.ndiSource) {
        column->addWidget(textLine(QStringLiteral("Live NDI source: ") + titleBeginning(item.ndiSource->name), 14,
                                       TextRole::text));
        column->addWidget(textLine(QStringLiteral("Add a cue to connect this input on GO."), 12, TextRole::muted));
    } else if (playable) {
        if (item.kind == MediaKind::video) {
            auto* frame = new VideoFrame(player_.get());
            frame->setMaximumHeight(250);
            column->addWidget(frame);
        }
        // Each rebuild makes a new transport, and the shared soundDevices_ tells it which devices
        // the one before it saw. Without that it could not notice that the device had changed in
        // between.
        transport_ = new PreviewTransport(*player_, model_, services_, 1.0f, nullptr, soundDevices_);
        column->addWidget(transport_);
        for (const auto& line : metadataLines(details_, item.fileName)) {
            auto* text = textLine(line, 12, TextRole::muted);
            text->setMaximumLines(2);
            column->addWidget(text);
        }
        if (item.kind == MediaKind::video) {
            auto* thumbnail = new CapsButton(QStringLiteral("Use playhead as thumbnail"), Icon::Kind::image, ButtonTone::plain,
                                             30, ButtonWidth::natural, [this] { usePlayheadAsThumbnail(); });
            thumbnail->setEnabled(!locked && player_->isReady());
            thumbnail->setObjectName(QStringLiteral("usePlayhead"));
            // A QPointer, which becomes null by itself when the old body is deleted, so the
            // player's callback does not reach a deleted button.
            thumbnail_ = thumbnail;
            column->addWidget(thumbnail, 0, Qt::AlignLeft);
        }
    } else {
        const auto file = pictureFile(item);
        const QImage picture = file && operations_.thumbnail ? operations_.thumbnail(*file) : QImage();
        // Waiting is only for a picture that is absent and still being read. One that is absent
        // and not pending falls through to the warning.
        awaitingPicture_ = picture.isNull() && file && model_.isThumbnailPending(*file);
        if (awaitingPicture_) {
            // Being read: a place for it, and no warning.
            column->addWidget(new PendingStill);
        } else if (!picture.isNull()) {
            auto* still = new QLabel;
            // Fits the picture into 454 by 270 with its proportions kept: 1920 by 1080 becomes 454
            // by 255, and 1000 by 2000 becomes 135 by 270.
            still->setPixmap(QPixmap::fromImage(picture.scaled(454, 270, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            column->addWidget(still);
            if (const auto line = slideLine(item)) {
                column->addWidget(textLine(*line, 12, TextRole::muted));
            }
        } else {
            auto* missing = textLine(QStringLiteral("The preview is unavailable. Check that the media file is present."), 13,
                                         TextRole::warn);
            missing->setMaximumLines(3);
            column->addWidget(missing);
        }
    }
    if (!note_.isEmpty()) {
        auto* note = textLine(note_, 12, TextRole::muted);
        note->setObjectName(QStringLiteral("note"));
        note->setMaximumLines(3);
        column->addWidget(note);
    }
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Adds the cue first, then turns the window to it: inspector open, its main tab, cues in the
    // centre. The dismissal comes last because it may take this panel away, and nothing after it
    // uses the panel.
    auto* add = new CapsButton(addTitle(item), Icon::Kind::plus, ButtonTone::highlight, 32, ButtonWidth::natural, [this, item] {
        if (operations_.addCue) {
            operations_.addCue(item);
        }
        model_.setShowInspector(true);
        if (model_.inspectorTab() != InspectorTab::main) {
            model_.setInspectorTab(InspectorTab::main);
        }
        model_.setCenter(CenterView::cues);
        if (operations_.dismiss) {
            operations_.dismiss();
        }
    });
    add->setEnabled(!locked);
    actions->addWidget(add);
    if (item.deck) {
        // The id alone is captured, and the editor is opened at index 0.
        auto* slides = new CapsButton(QStringLiteral("Edit slides"), Icon::Kind::slides, ButtonTone::plain, 32,
                                      ButtonWidth::natural, [this, id = item.id] {
                                          if (operations_.openSlideEditor) {
                                              operations_.openSlideEditor(id, 0);
                                          }
                                          if (operations_.dismiss) {
                                              operations_.dismiss();
                                          }
                                      });
        slides->setEnabled(!locked);
        actions->addWidget(slides);
    }
    actions->addStretch();
    column->addLayout(actions);
    if (playable || item.ndiSource) {
        auto* hint = textLine(QStringLiteral("Trim In and Out on the cue. The original Library media stays complete."), 12,
                                  TextRole::muted);
        hint->setMaximumLines(2);
        column->addWidget(hint);
    }
    // Runs after the body is complete, so a change the player reports while loading finds the new
    // transport. A rebuild for a lock change or a new note gets the same key and leaves the player
    // alone.
    load();
}

} // namespace QRVNLive::Library
