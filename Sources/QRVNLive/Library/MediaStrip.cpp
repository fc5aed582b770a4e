/*
 * Lets the user trim a cue's media by eye and ear, with a preview player of its own. MediaStrip
 * owns the player and lays out picture, transport, waveform and mark buttons; TrimWaveform draws
 * the marks and turns mouse moves into steps for the player and the two callbacks. New marks leave
 * through those callbacks and come back through setInput, which the strip passes on to the
 * waveform. Loading is tied to visibility: showing the strip starts it, hiding it stops the
 * player. While the cue is live, refresh adds a row of buttons that act on the running show and
 * not on the preview.
 */
#include "QRVNLive/Library/MediaStrip.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/MediaPreview.hpp"
#include "QRVNLive/Library/LibraryText.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QBoxLayout>
#include <QHelpEvent>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace QRVNLive::Library {

using QRVNLiveModel::CueKind;

namespace {
// Reaches this far to both sides, so a handle drawn 2 wide can be caught over a width of 44.
constexpr double handleHalfWidth = 22;
// A press that moves less than this still counts as a click, so a slightly unsteady hand does not
// start a drag.
constexpr double dragStart = 2;

// Plays the preview at the cue's own level for video and audio; other kinds have no level here and
// use 1.
float previewVolume(const QRVNLiveModel::Cue& cue) {
    if (const auto* video = cue.kind.get<CueKind::Case::video>()) {
        return float(video->level);
    }
    if (const auto* audio = cue.kind.get<CueKind::Case::audio>()) {
        return float(audio->level);
    }
    return 1;
}
} // namespace

// MARK: waveform strip

TrimWaveform::TrimWaveform(AppModel& model, PreviewPlaying& player, TrimRules rules, QWidget* parent)
    : QWidget(parent), model_(model), player_(player), rules_(std::move(rules)) {
    setFixedHeight(100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Cue trim waveform. Drag In and Out or click to move the preview playhead."));
    // Moves then arrive with no button held as well, which is why mouseMoveEvent tests the buttons
    // first.
    setMouseTracking(true);
    connect(&model_, &AppModel::waveformsChanged, this, qOverload<>(&QWidget::update));
}

// The marks are copied out of the input because the scale, the shapes and the drag work on marks_;
// both copies have to change together.
void TrimWaveform::setInput(const TrimInput& input) {
    input_ = input;
    marks_.inPoint = input.inPoint;
    marks_.outPoint = input.outPoint;
    marks_.durationSeconds = input.durationSeconds;
    update();
}

void TrimWaveform::setCallbacks(std::function<void(double)> setIn, std::function<void(std::optional<double>)> setOut) {
    setIn_ = std::move(setIn);
    setOut_ = std::move(setOut);
}

// Asks trimShapes with the same values as the painting does, so the place to grab follows the
// place drawn. Only x counts; the height of the pointer does not matter.
std::optional<TrimDrag::Handle> TrimWaveform::handleAt(double x) const {
    const auto shapes = trimShapes(scale(), marks_, height(), input_.fadeIn, input_.fadeOut, player_.position());
    // The Out handle is drawn on top, so it wins where the two overlap.
    if (std::abs(x - shapes.outX) <= handleHalfWidth) {
        return TrimDrag::Handle::out;
    }
    if (std::abs(x - shapes.inX) <= handleHalfWidth) {
        return TrimDrag::Handle::in;
    }
    return std::nullopt;
}

QString TrimWaveform::helpAt(const QPointF& point) const {
    if (!rect().contains(point.toPoint())) {
        return {};
    }
    const auto handle = handleAt(point.x());
    if (!handle) {
        return {};
    }
    return *handle == TrimDrag::Handle::in ? QStringLiteral("Drag to set the In point")
                                           : QStringLiteral("Drag to set the Out point");
}

bool TrimWaveform::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Each painted handle has its own help, shown while the pointer rests on that handle.
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            // An ignored event tells Qt that this widget had no tooltip to show at that point.
            event->ignore();
        } else {
            // handleAt has a value here, because a non-empty text means helpAt found a handle at
            // the same x.
            const double x = scale().x(*handleAt(help->pos().x()) == TrimDrag::Handle::in ? marks_.effectiveIn()
                                                                                           : marks_.effectiveOut());
            // The tooltip goes away when the pointer leaves this area. For a handle at 100 it runs
            // from 78 and is 44 wide.
            const QRect area(int(std::floor(x - handleHalfWidth)), 0, int(2 * handleHalfWidth), height());
            QToolTip::showText(help->globalPos(), text, this, area);
        }
        return true;
    }
    return QWidget::event(event);
}

// Carries out what the trim drag decided, in the order given, as a later step may depend on an
// earlier one such as the pause before a seek.
void TrimWaveform::perform(const std::vector<TrimStep>& steps) {
    using K = TrimStep::Kind;
    for (const auto& step : steps) {
        switch (step.kind) {
        case K::pause: player_.pause(); break;
        case K::seekQuick: player_.seek(step.seconds.value_or(0), false); break;
        case K::seekPrecise: player_.seek(step.seconds.value_or(0), true); break;
        case K::setIn:
            if (setIn_) {
                setIn_(step.seconds.value_or(0));
            }
            break;
        case K::setOut:
            if (setOut_) {
                // Passed on as an optional, unlike the In point: no value is a valid answer here
                // and reaches the callback as such.
                setOut_(step.seconds);
            }
            break;
        }
    }
    update();
}

void TrimWaveform::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    pressAt_ = event->position();
    moved_ = false;
    // The handle is settled at the press and kept until the release, so a drag that crosses the
    // other handle does not switch over to it.
    pressedHandle_ = handleAt(pressAt_.x());
}

void TrimWaveform::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // One pixel from the press does nothing, two start the drag. After that moved_ stays true, so
    // coming back to the starting point does not turn the drag into a click.
    if (!moved_ && QLineF(pressAt_, event->position()).length() < dragStart) {
        return;
    }
    moved_ = true;
    // A drag that began away from both handles does nothing, and since moved_ is set its release
    // is not taken for a click either.
    if (pressedHandle_) {
        perform(drag_.change(*pressedHandle_, event->position().x(), scale(), marks_, model_.isLocked(), rules_));
    }
}

void TrimWaveform::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (moved_ && pressedHandle_) {
        // The last change of a drag was a move; this gives the drag its closing steps.
        perform(drag_.end(*pressedHandle_, marks_, rules_));
    } else if (!moved_) {
        // A click moves the playhead, in Show Mode too.
        player_.seek(scale().seconds(event->position().x()), true);
        update();
    }
    pressedHandle_.reset();
    moved_ = false;
}

// Paints from back to front: waveform, shading of the trimmed parts, fades, playhead, handles and
// the border. Later parts cover earlier ones, so the order decides what stays readable where they
// meet.
void TrimWaveform::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    const double W = width();
    const double H = height();
    const TrimScale scale = this->scale();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette.raised);

    const auto found = model_.waveforms().find(input_.fileName);
    if (found != model_.waveforms().end()) {
        const auto bars = waveformBars(found->second, scale.usable(), H);
        // The bars are computed from 0 over the usable width, so they are shifted by the inset to
        // line up with the scale. The restore takes back the shift and the switched-off smoothing
        // before the shapes are drawn.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.translate(TrimScale::inset, 0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.bright, 0.7));
        painter.drawRects(bars);
        painter.restore();
    }
    const auto shapes = trimShapes(scale, marks_, H, input_.fadeIn, input_.fadeOut, player_.position());
    // 0.55 * 255 is 140.25, rounded to an alpha of 140, so the waveform still shows through the
    // trimmed parts.
    const QColor shade(0, 0, 0, int(std::lround(0.55 * 255)));
    painter.fillRect(QRectF(0, 0, shapes.headWidth, H), shade);
    painter.fillRect(QRectF(shapes.tailX, 0, shapes.tailWidth, H), shade);
    QPen fade(withOpacity(palette.hl, 0.9), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(fade);
    if (shapes.fadeIn) {
        painter.drawLine(*shapes.fadeIn);
    }
    if (shapes.fadeOut) {
        painter.drawLine(*shapes.fadeOut);
    }
    painter.fillRect(QRectF(shapes.playheadLeft, 0, 2, H), palette.hl);

    // Draws a line of width 2 centred on x with a flag on top, made 10 wider than its label. A
    // label 14 wide at x = 100 gets a flag from 88 to 112.
    const auto handle = [&](const QString& label, double x) {
        painter.fillRect(QRectF(x - 1, 0, 2, H), palette.hl);
        const QFont font = capsFont(10);
        const QFontMetricsF metrics(font);
        const double flagWidth = metrics.horizontalAdvance(label) + 10;
        const QRectF flag(x - flagWidth / 2, 0, flagWidth, 22);
        painter.fillRect(flag, palette.hl);
        painter.setFont(font);
        painter.setPen(palette.hlInk);
        painter.drawText(flag, Qt::AlignCenter, label);
    };
    handle(QStringLiteral("IN"), shapes.inX);
    // Drawn after In and therefore above it, which handleAt follows by testing Out first.
    handle(QStringLiteral("OUT"), shapes.outX);
    painter.setPen(QPen(withOpacity(palette.ink, 0.2), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel offset puts a line of width 1 exactly on the outermost pixels; on whole
    // coordinates it would be smeared over two.
    painter.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
}

// MARK: strip

MediaStrip::MediaStrip(AppModel& model, LibraryServices& services, Audition& audition, TrimInput input,
                       std::function<void(double)> setIn, std::function<void(std::optional<double>)> setOut, QWidget* parent)
    : QWidget(parent), model_(model), services_(services), audition_(audition), input_(std::move(input)),
      rules_(services.trimRules()), setIn_(std::move(setIn)), setOut_(std::move(setOut)),
      player_(services.makePreviewPlayer()) {
    // The order of the rows matters to other methods: layoutPicture expects the group as the
    // second item, and refresh expects the stretch to be the last.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new Caps(QStringLiteral("Cue trim · preview"), 12));
    header->addStretch();
    header_ = textLine({}, 12, TextRole::muted, QFont::Medium);
    header_->setFont(libraryFont(12, QFont::Medium, false, true));
    header_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(header_);
    column->addLayout(header);

    auto* group = new QBoxLayout(QBoxLayout::TopToBottom);
    group->setSpacing(10);
    if (input_.cue.kind.kind() == CueKind::Case::video) {
        // Made for a video cue only, so picture_ is null for the others and is tested wherever it
        // is used.
        picture_ = new VideoFrame(player_.get());
        group->addWidget(picture_, 0, Qt::AlignTop | Qt::AlignLeft);
    }
    auto* trimColumn = new QVBoxLayout;
    trimColumn->setSpacing(10);
    transport_ = new PreviewTransport(*player_, model_, services_, previewVolume(input_.cue));
    trimColumn->addWidget(transport_);
    waveform_ = new TrimWaveform(model_, *player_, rules_);
    waveform_->setCallbacks(setIn_, setOut_);
    trimColumn->addWidget(waveform_);
    // The buttons wrap onto a further row where the column is narrow.
    auto* buttons = new FlowLayout(8, 8);
    setInButton_ = new CapsButton(QStringLiteral("Set In at playhead"), std::nullopt, ButtonTone::plain, 30, ButtonWidth::natural, [this] {
        if (setIn_) {
            // The playhead goes through the trim rules together with the other mark and the
            // duration, so a mark set by button follows the same rules as a dragged one.
            setIn_(rules_.inPoint(player_->position(), input_.outPoint, input_.durationSeconds));
        }
    });
    setOutButton_ = new CapsButton(QStringLiteral("Set Out at playhead"), std::nullopt, ButtonTone::plain, 30, ButtonWidth::natural, [this] {
        if (setOut_) {
            setOut_(rules_.outPoint(player_->position(), input_.inPoint, input_.durationSeconds));
        }
    });
    goToIn_ = new CapsButton(QStringLiteral("Go to In"), std::nullopt, ButtonTone::plain, 30, ButtonWidth::natural,
                             [this] { player_->seek(input_.inPoint, true); });
    buttons->addWidget(setInButton_);
    buttons->addWidget(setOutButton_);
    buttons->addWidget(goToIn_);
    trimColumn->addLayout(buttons);
    auto* hint = textLine(QStringLiteral("Drag IN and OUT, or move the preview playhead and set a mark. Shaded areas are trimmed out."),
                              12, TextRole::muted);
    hint->setMaximumLines(2);
    trimColumn->addWidget(hint);
    group->addLayout(trimColumn, 1);
    column->addLayout(group);
    // Room the strip does not need stays below it, never between its rows.
    column->addStretch(1);

    // One callback serves the transport, the waveform with its playhead, the picture and the
    // strip's own buttons, as the player takes a single listener here.
    player_->setOnChange([this] {
        transport_->refresh();
        waveform_->update();
        if (picture_) {
            picture_->update();
        }
        refresh();
    });
    connect(&model_, &AppModel::historyChanged, this, &MediaStrip::refresh);
    connect(&model_, &AppModel::engineStateChanged, this, &MediaStrip::refresh);
    connect(&model_, &AppModel::engineChanged, this, &MediaStrip::refresh);
    // A hidden strip loads nothing; it loads when it comes on screen again.
    connect(&model_, &AppModel::packageChanged, this, [this] {
        if (isVisible()) {
            load();
        }
    });
    connect(&model_, &AppModel::thumbnailsChanged, this, [this] {
        // This signal also tells that a file look-up has been answered, but it comes for other
        // files too, so it counts only while this strip waits.
        if (awaitingFile_ && isVisible()) {
            load();
        }
    });
    waveform_->setInput(input_);
    // Nothing is loaded yet; the first show event does that.
    refresh();
}

MediaStrip::~MediaStrip() {
    // The callback reaches into the child widgets, so it is taken off before the stop can report a
    // change.
    loadTask_.cancel();
    player_->setOnChange({});
    player_->stop();
}

void MediaStrip::setInput(TrimInput input) {
    // Compared before the input is overwritten. Moving a mark keeps the file name and so does not
    // reload, which would otherwise interrupt the preview on every step of a drag.
    const bool otherFile = input.fileName != input_.fileName;
    input_ = std::move(input);
    waveform_->setInput(input_);
    refresh();
    if (otherFile && isVisible()) {
        load();
    }
}

void MediaStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void MediaStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window hidden by the window system keeps its preview; the strip being put away does not.
    if (event->spontaneous()) {
        return;
    }
    loadTask_.cancel();
    // Cleared so that the load at the next show does not mistake a new pending look-up for one
    // whose answer is already on screen.
    answeredFile_.clear();
    player_->stop();
}

void MediaStrip::load() {
    // Looked up on the model's worker, never here: the file may be on a share that stopped answering.
    const auto& package = model_.currentPackage();
    const auto url = package ? model_.mediaFile(input_.fileName) : std::nullopt;
    // Typical course: the first call finds the look-up pending, uses the "?" key and stops the
    // player. When the worker answers, load runs again, finds the url, gets a new key and loads
    // the file.
    awaitingFile_ = !url && model_.isMediaFilePending(input_.fileName);
    const std::string asked = package ? package->url.string() + '\n' + input_.fileName : std::string();
    // A missing file looked for again stays shown as missing until the worker answers.
    if (awaitingFile_ && answeredFile_ == asked) {
        return;
    }
    answeredFile_ = awaitingFile_ ? std::string() : asked;
    const auto missing = url ? std::nullopt : model_.missingMediaFile(input_.fileName);
    const QString key = awaitingFile_ ? QStringLiteral("?") + QString::fromStdString(asked)
                        : url         ? QString::fromStdString(url->string())
                        : missing     ? QStringLiteral("!") + QString::fromStdString(missing->string())
                                      : QString();
    if (!loadTask_.restart(key)) {
        return;
    }
    audition_.add(player_);
    // Asked for even while the file is pending, and again under the new key once it is found. The
    // result arrives through waveformsChanged, which repaints the waveform.
    model_.loadWaveform(input_.fileName);
    if (awaitingFile_) {
        player_->stop();
        return;
    }
    // A missing file is passed on without a url. The preview starts at the In point; that point is
    // not part of the key, so later changes to it do not load again.
    player_->load(url, input_.inPoint, input_.durationSeconds);
}

void MediaStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPicture();
}

// Puts the picture beside the controls from a width of 740 and above them below that. Width 800
// gives a picture of 256 by 144, width 1100 would give 352 and is held at 340 by 191, and a narrow
// strip uses 240 by 135.
void MediaStrip::layoutPicture() {
    if (!picture_) {
        return;
    }
    const double available = width();
    const bool wide = available >= 740;
    const int pictureWidth = wide ? int(std::min(0.32 * available, 340.0)) : 240;
    picture_->setFixedSize(pictureWidth, pictureWidth * 9 / 16);
    // The rows are rearranged only when the width crosses the limit, not at every step of a
    // resize.
    if (wide != wide_) {
        wide_ = wide;
        // Item 0 is the header and item 1 the group. The live row goes in further down, so this
        // index holds with and without it.
        auto* group = static_cast<QBoxLayout*>(static_cast<QBoxLayout*>(layout())->itemAt(1)->layout());
        group->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        group->setSpacing(wide ? 16 : 10);
    }
}

// Brings the header, the mark buttons and the live row up to date. It runs on player changes as
// well as on history and engine signals, so it has to be cheap when nothing but the time has
// moved.
void MediaStrip::refresh() {
    header_->setText(trimHeader(input_.inPoint, input_.outPoint, input_.durationSeconds));
    const bool ready = player_->isReady();
    const bool locked = model_.isLocked();
    setInButton_->setEnabled(ready && !locked);
    setOutButton_->setEnabled(ready && !locked);
    // Going to the In point changes nothing in the show, so it stays available while the show is
    // locked.
    goToIn_->setEnabled(ready);

    const auto& engine = model_.engine();
    const auto run = liveRun(engine ? &engine->state() : nullptr, input_.cue.id);
    // The row is kept as long as the run and its pause state are the same; a pause, a new run or a
    // missing row makes it anew.
    const bool sameButtons = run && shownRun_ && live_ && run->id == shownRun_->id && run->isPaused == shownRun_->isPaused;
    shownRun_ = run;
    if (sameButtons) {
        // Only the time moved: the buttons stay, so a click in progress is never lost.
        liveElapsed_->setText(liveElapsed(*run));
        return;
    }
    if (live_) {
        live_->hide();
        // Deleted later, because a click on one of these buttons can change the engine and lead
        // back here while that button's handler is still running.
        live_->deleteLater();
        live_ = nullptr;
        liveElapsed_ = nullptr;
    }
    if (!run) {
        return;
    }
    live_ = new QWidget(this);
    live_->setObjectName(QStringLiteral("liveControls"));
    auto* column = new QVBoxLayout(live_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1));
    column->addWidget(new Caps(QStringLiteral("Live transport · the room hears these controls"), 11, treePalette(this).live));
    auto* row = new FlowLayout(8, 8);
    const auto buttons = liveButtons(*run);
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        const auto& button = buttons[index];
        std::optional<Icon::Kind> icon;
        if (button.glyph == LiveButton::Glyph::pause) {
            icon = Icon::Kind::pause;
        } else if (button.glyph == LiveButton::Glyph::play) {
            icon = Icon::Kind::play;
        }
        // The command is worked out from the state last drawn, at the moment of the click.
        row->addWidget(new CapsButton(button.title, icon, ButtonTone::plain, 30, ButtonWidth::natural, [this, index] {
            // The index has to mean the same button as when the row was made. This holds as long
            // as the list from liveButtons changes its make-up only with the run or its pause
            // state, the two things that rebuild the row.
            if (shownRun_) {
                model_.perform(liveButtons(*shownRun_)[index].command);
            }
        }));
    }
    liveElapsed_ = textLine(liveElapsed(*run), 12, TextRole::muted, QFont::Medium);
    liveElapsed_->setFont(libraryFont(12, QFont::Medium, false, true));
    liveElapsed_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(liveElapsed_);
    column->addLayout(row);
    auto* strip = static_cast<QVBoxLayout*>(layout());
    // The last item is the stretch, so the row goes just above it: with header, group and stretch
    // the count is 3 and the row becomes item 2.
    strip->insertWidget(strip->count() - 1, live_);
}

} // namespace QRVNLive::Library
