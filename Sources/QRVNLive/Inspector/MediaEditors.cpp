/*
 * Builds the inspector's editors for slides, video, image and sound cues. Each builder makes its
 * controls from the stored cue, gives them callbacks that commit through CueCommit::payload, and
 * registers with the binding a follower that writes later versions of the cue back into the
 * controls. Callbacks hold the model and the cue's id rather than the cue, so a commit works on
 * what is stored at that moment. Data thus runs in a circle: control, commit, show, refresh,
 * control. Video and sound share TrimControls and the trim strip, and slides and images share the
 * thumbnail frame.
 */
#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PendingMark.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/MediaRules.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::Show;
using namespace QRVNShowStage::FontAliases;

namespace {

// The cue must be of case C, as the pointer is not checked. Followers may rely on it because
// InspectorView refreshes a binding only while the cue's kind is unchanged and builds new editors
// otherwise. Click callbacks have no such promise and test get<C>() themselves.
template <CueKind::Case C> const auto& stored(const Cue& cue) { return *cue.kind.template get<C>(); }

// A seconds field that follows one optional value of the stored cue.
template <class Read>
SecondsField* secondsFollowing(EditorBinding& binding, const Cue& cue, const QString& placeholder,
                               std::function<void(std::optional<double>)> commit, Read read) {
    // The same reader gives the first value and the later ones, so the field cannot start on one
    // value and follow another.
    auto* field = new SecondsField(binding.model(), read(cue), placeholder, std::move(commit));
    binding.onRefresh([field, read](const Show&, const Cue& c) { field->setValue(read(c)); });
    return field;
}

// A library file's thumbnail in a frame 110 points high, fitted on black, with a 1-point border
// inside its edge in the palette's ink at 20 %. It keeps no place while it has no picture; while
// the model's worker reads one, it stands 16:9 with a progress mark, and the picture shows when it
// lands.
class ThumbnailFrame final : public QWidget {
public:
    explicit ThumbnailFrame(AppModel& model) : model_(model) {
        setObjectName(QStringLiteral("thumbnail"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // An explicit hide also keeps the frame hidden when a layout adopts it, until reload()
        // finds something to show.
        setVisible(false);
        // The signal does not say which file changed, so a frame with a file looks its own up
        // again. With the frame as context, the connection ends when the frame is deleted.
        QObject::connect(&model_, &AppModel::thumbnailsChanged, this, [this] {
            if (file_) {
                reload();
            }
        });
    }
    void setFile(std::optional<std::string> file) {
        file_ = std::move(file);
        reload();
    }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!picture_.isNull()) {
            // The picture is scaled by the smaller of the two ratios and centred, so it is never
            // cropped; the black fill shows wherever the frame's rounded width does not match
            // exactly.
            const QSizeF fitted = QSizeF(picture_.size()).scaled(size(), Qt::KeepAspectRatio);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                              picture_);
        } else if (pending_) {
            paintPendingMark(painter, QRectF(rect()).center());
        }
        QColor border = treePalette(this).ink;
        border.setAlphaF(0.2f);
        painter.setPen(QPen(border, 1));
        // A pen 1 wide is centred on its path, so the path lies half a unit inside the edge; on
        // the edge itself, half of the border would be cut off.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    // Picture, pending state, size and visibility are settled together here, for a new file and
    // for a change in the model alike. A file with neither a picture nor a pending read leaves the
    // frame hidden.
    void reload() {
        picture_ = file_ ? model_.thumbnail(*file_) : QImage();
        pending_ = picture_.isNull() && file_ && model_.isThumbnailPending(*file_);
        if (!picture_.isNull()) {
            // The height is taken as at least 1 to avoid dividing by zero, and the width as at
            // least 1 so that a very narrow picture still has a frame: 10 by 4000 would otherwise
            // come out at 0.
            const double width = std::round(height_ * picture_.width() / std::max(picture_.height(), 1));
            setFixedSize(std::max(1, int(width)), height_);
        } else if (pending_) {
            // 110 * 16 / 9 is 195.6, so the waiting frame is 196 wide.
            setFixedSize(int(std::round(height_ * 16.0 / 9.0)), height_);
        }
        setVisible(!picture_.isNull() || pending_);
        update();
    }

    static constexpr int height_ = 110;
    AppModel& model_;
    std::optional<std::string> file_;
    QImage picture_;
    bool pending_ = false;
};

// The start slide's page; none past the deck's pages.
std::optional<std::string> startSlidePage(const QRVNLiveModel::MediaItem* item, std::int64_t startSlide) {
    // Start slides count from 0: with three pages, 0 to 2 name a page and 3 does not. A missing
    // item, an item without a deck and a negative slide give nothing too, which hides the
    // thumbnail.
    if (item == nullptr || !item->deck || startSlide < 0 || startSlide >= std::int64_t(item->deck->pages.size())) {
        return std::nullopt;
    }
    return item->deck->pages[std::size_t(startSlide)];
}

} // namespace

// MARK: slides

QWidget* buildSlidesEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto C = CueKind::Case::slides;
    using QRVNLiveModel::SlidesCue;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const SlidesCue& slides = stored<C>(cue);

    auto* deck = new MediaPicker(model, MediaKind::deck, slides.deckID, [&model, id](const QRVNSupport::UUID& chosen) {
        // Another deck opens on its first slide, as the old position means nothing there, while
        // the dissolve is kept. The payload is built anew, so a value not passed to the
        // constructor is not carried over.
        CueCommit::payload<C>(model, id, [&](SlidesCue& p) { p = SlidesCue(chosen, 0, p.dissolve); });
    });
    auto* lyrics = new CapsButton(QStringLiteral("Edit lyrics"), Icon::Kind::pencil, ButtonTone::plain, 32,
                                  ButtonWidth::natural, {});
    // The deck is looked up at the click, since the cue may have been given another one after this
    // button was made. A cue that is gone or of another kind opens nothing.
    QObject::connect(lyrics, &QAbstractButton::clicked, lyrics, [&model, id] {
        if (const auto& current = model.currentShow()) {
            if (const Cue* c = current->cue(id); c != nullptr && c->kind.get<C>() != nullptr) {
                model.setSheet(Sheet::lyrics(c->kind.get<C>()->deckID));
            }
        }
    });
    auto* songField = labelled(QStringLiteral("Song"), lyrics);

    // The slide editor opens on the live slide while this cue is the deck on screen.
    auto* editSlides = new CapsButton(QStringLiteral("Edit slides"), Icon::Kind::slides, ButtonTone::plain, 32,
                                      ButtonWidth::natural, {});
    QObject::connect(editSlides, &QAbstractButton::clicked, editSlides, [&model, id] {
        const auto& current = model.currentShow();
        const Cue* c = current ? current->cue(id) : nullptr;
        if (c == nullptr || c->kind.get<C>() == nullptr) {
            return;
        }
        // Copied, so the deck id and slide do not depend on the stored cue while the editor opens.
        const SlidesCue p = *c->kind.get<C>();
        // The start slide is what remains when there is no engine, when another cue is the active
        // deck, or when no slide is active.
        std::int64_t slide = p.startSlide;
        if (const auto& engine = model.engine()) {
            const auto& state = engine->state();
            if (state.activeDeckCueID == id && state.activeSlide) {
                slide = *state.activeSlide;
            }
        }
        model.openSlideEditor(p.deckID, slide);
    });
    auto* slidesField = labelled(QStringLiteral("Slides"), editSlides);

    // The look belongs to the song: every cue of that song follows it.
    auto* lookNote = new MoodLabel({}, systemFont(12, QFont::Normal), MoodLabel::Role::muted);
    lookNote->setWordWrap(true);
    // The choices and the check mark come from the show as it stands when this runs. A cue whose
    // item is missing or has no song adds no entries.
    auto* look = new SettingsPicker({}, [&model, id](QMenu& menu) {
        const auto& current = model.currentShow();
        const Cue* c = current ? current->cue(id) : nullptr;
        const auto* item = c && c->kind.get<C>() ? current->media(c->kind.get<C>()->deckID) : nullptr;
        if (item == nullptr || !item->song) {
            return;
        }
        for (const auto choice : {QRVNLiveModel::LyricLook::overBackground, QRVNLiveModel::LyricLook::lowerThird,
                                  QRVNLiveModel::LyricLook::onBlack}) {
            // The action carries its own copy of the song, sets the look in it and sends the whole
            // song. This goes to the media item and not through CueCommit, because the look is not
            // part of the cue.
            auto* action = addPlainAction(menu, std::string(QRVNLiveModel::name(choice)),
                                          [&model, itemID = item->id, song = *item->song, choice]() mutable {
                                              song.look = choice;
                                              model.updateSong(itemID, song);
                                          });
            action->setCheckable(true);
            action->setChecked(item->song->look == choice);
        }
    });
    look->setAccessibleName(QStringLiteral("Lyrics look"));
    look->setFixedWidth(190);
    auto* lookColumn = columnOf({look, lookNote}, 6);
    lookColumn->setMaximumWidth(260);
    auto* lookField = labelled(QStringLiteral("Lyrics look"), lookColumn);

    auto* stepper = new QWidget;
    auto* stepRow = new QHBoxLayout(stepper);
    stepRow->setContentsMargins(0, 0, 0, 0);
    stepRow->setSpacing(6);
    auto* position = new MoodLabel({}, systemFont(14, QFont::Medium, Width::standard, Design::monospaced),
                                   MoodLabel::Role::text);
    // Shared by both buttons, which differ only in the direction, -1 or 1. It starts from the
    // stored cue and not from the text on show.
    auto step = [&model, id](int direction) {
        const auto& current = model.currentShow();
        const Cue* c = current ? current->cue(id) : nullptr;
        if (c == nullptr || c->kind.get<C>() == nullptr) {
            return;
        }
        const auto range = SlidesRules::slideRange(*current, *c->kind.get<C>());
        // The cue counts slides from 0 and the person from 1. A stored 4 is shown as 5; one later
        // gives 6, stored as 5. Clamping before the step matters when the deck has become shorter:
        // a stored 11 in a range of 1 to 5 counts as 5, so the first press on "Earlier slide"
        // gives 4 instead of seeming to do nothing.
        const std::int64_t shown = std::clamp<std::int64_t>(c->kind.get<C>()->startSlide + 1, range.low, range.high);
        const std::int64_t next = range.clamp(shown + direction);
        // The lower bound of 0 keeps the stored slide from going negative should the range begin
        // at 0.
        CueCommit::payload<C>(model, id, [&](SlidesCue& p) { p = SlidesCue(p.deckID, std::max<std::int64_t>(next - 1, 0), p.dissolve); });
    };
    auto* down = new IconButton(Icon::Kind::dash, QStringLiteral("Earlier slide"), 24, false, [step] { step(-1); });
    auto* up = new IconButton(Icon::Kind::plus, QStringLiteral("Later slide"), 24, false, [step] { step(1); });
    stepRow->addWidget(position);
    stepRow->addWidget(down);
    stepRow->addWidget(up);

    // Only the dissolve is assigned, so the deck and start slide stay as stored. The placeholder
    // comes from the show, which is why the follower below sets it again.
    auto* dissolve = new SecondsField(model, slides.dissolve, SlidesRules::dissolvePlaceholder(&show),
                                      [&model, id](std::optional<double> seconds) {
                                          CueCommit::payload<C>(model, id, [&](SlidesCue& p) {
                                              p.dissolve = SlidesRules::dissolve(seconds);
                                          });
                                      });
    auto* open = new CapsButton(QStringLiteral("Open in Slides"), Icon::Kind::grid, ButtonTone::plain, 32,
                                ButtonWidth::natural, [&model, id] {
                                    // The deck cue is chosen before the view is switched, so the
                                    // slides view has its cue by the time it comes up.
                                    model.setSlidesDeckCueID(id);
                                    model.setCenter(CenterView::slides);
                                });
    auto* thumbnail = new ThumbnailFrame(model);
    // Captures the control pointers by value; they outlive this function because the layout below
    // gives them parents.
    binding.onRefresh([=](const Show& current, const Cue& c) {
        const SlidesCue& p = stored<C>(c);
        deck->setSelected(p.deckID);
        const QRVNLiveModel::MediaItem* item = current.media(p.deckID);
        const bool song = item != nullptr && item->song.has_value();
        // Song and deck are tested separately, so an item with both shows both buttons. With the
        // item missing from the show, the song, slides and look fields all hide, and the deck
        // picker stays so another can be chosen.
        songField->setVisible(song);
        slidesField->setVisible(item != nullptr && item->deck.has_value());
        lookField->setVisible(song);
        // The look can be read only while the item has a song. Otherwise the field is hidden and
        // its old face does not matter.
        if (song) {
            const auto chosen = item->song->look;
            look->setFace(QString::fromUtf8(QRVNLiveModel::name(chosen).data(), qsizetype(QRVNLiveModel::name(chosen).size())));
            const bool onBlack = chosen == QRVNLiveModel::LyricLook::onBlack;
            lookNote->setText(onBlack ? QStringLiteral("On black covers the background.")
                                      : QStringLiteral("The background shows through this look."));
            lookNote->setRole(onBlack ? MoodLabel::Role::warn : MoodLabel::Role::muted);
        }
        thumbnail->setFile(startSlidePage(item, p.startSlide));
        position->setText(SlidesRules::positionText(current, p));
        dissolve->setValue(p.dissolve);
        // An edit elsewhere in the show can change this text without touching the cue.
        dissolve->field()->lineEdit()->setPlaceholderText(SlidesRules::dissolvePlaceholder(&current));
    });
    // Laid out before the first refresh, which shows fields: a widget shown without a parent
    // would open as a window of its own.
    QWidget* flow = flowOf({labelled(QStringLiteral("Deck"), deck), slidesField, songField, lookField,
                            labelled(QStringLiteral("Opens on slide"), stepper),
                            labelled(QStringLiteral("Slide dissolve"), dissolve), thumbnail, open},
                           28, 16);
    binding.refresh(show, cue);
    return flow;
}

// MARK: video and image

namespace {

// "Starts at", "Ends at", the fades, level and loop toggles, shared by video and sound cues.
template <CueKind::Case C> struct TrimControls {
    SecondsField* startsAt;
    SecondsField* endsAt;
    SecondsField* fadeIn;
    SecondsField* fadeOut;
    LevelSlider* level;
    HouseToggle* loops;
    HouseToggle* crossfade;

    // The controls are made without a parent, and the builder that owns this struct has to place
    // them in its layout. The struct itself is gone when the builder returns; the widgets and
    // their callbacks stay.
    TrimControls(EditorBinding& binding, const Cue& cue) {
        AppModel& model = binding.model();
        const QRVNSupport::UUID id = binding.cueID();
        // The entry is checked against the other mark and the length of the file the cue names at
        // the commit, all read inside the change. Values captured when the editor was built could
        // be out of date by then.
        startsAt = secondsFollowing(
            binding, cue, QStringLiteral("e.g. 10"),
            [&model, id](std::optional<double> entry) {
                CueCommit::payload<C>(model, id, [&](auto& p) {
                    p.inPoint = MediaRules::inPoint(entry, p.outPoint, MediaRules::duration(model, p.mediaID));
                });
            },
            [](const Cue& c) { return std::optional<double>(stored<C>(c).inPoint); });
        // The end is optional in the cue itself, so it is read without wrapping: a cue with no end
        // leaves the field empty and its "End" placeholder shows. The start is a plain number and
        // always has a value to show.
        endsAt = secondsFollowing(
            binding, cue, QStringLiteral("End"),
            [&model, id](std::optional<double> entry) {
                CueCommit::payload<C>(model, id, [&](auto& p) {
                    p.outPoint = MediaRules::outPoint(entry, p.inPoint, MediaRules::duration(model, p.mediaID));
                });
            },
            [](const Cue& c) { return stored<C>(c).outPoint; });
        // An emptied fade is stored as 0 by EditorRules::fade, so the refresh after the commit
        // puts a 0 in the field.
        fadeIn = secondsFollowing(
            binding, cue, QStringLiteral("e.g. 10"),
            [&model, id](std::optional<double> entry) {
                CueCommit::payload<C>(model, id, [&](auto& p) { p.fadeIn = EditorRules::fade(entry); });
            },
            [](const Cue& c) { return std::optional<double>(stored<C>(c).fadeIn); });
        fadeOut = secondsFollowing(
            binding, cue, QStringLiteral("e.g. 10"),
            [&model, id](std::optional<double> entry) {
                CueCommit::payload<C>(model, id, [&](auto& p) { p.fadeOut = EditorRules::fade(entry); });
            },
            [](const Cue& c) { return std::optional<double>(stored<C>(c).fadeOut); });
        // The second argument is left empty; the level reaches the cue only through the last
        // callback.
        level = new LevelSlider(stored<C>(cue).level, {}, [&model, id](double value) {
            CueCommit::payload<C>(model, id, [&](auto& p) { p.level = value; });
        });
        loops = new HouseToggle(QStringLiteral("Loop until stopped"), stored<C>(cue).loops, [&model, id](bool on) {
            CueCommit::payload<C>(model, id, [&](auto& p) { p.loops = on; });
        });
        // Switching on also switches on the loop that the crossfade needs. Switching off removes
        // the field instead of storing false, and leaves the loop as it was. A cue without the
        // field reads as off.
        crossfade = new HouseToggle(QStringLiteral("Crossfade the loop"), stored<C>(cue).crossfadesLoop.value_or(false),
                                    [&model, id](bool on) {
                                        CueCommit::payload<C>(model, id, [&](auto& p) {
                                            if (on) {
                                                p.crossfadesLoop = true;
                                                p.loops = true;
                                            } else {
                                                p.crossfadesLoop.reset();
                                            }
                                        });
                                    });
        // Copies the three pointers instead of capturing this, because the struct is a local of
        // the builder and is gone when a refresh comes.
        binding.onRefresh([level = level, loops = loops, crossfade = crossfade](const Show&, const Cue& c) {
            const auto& p = stored<C>(c);
            level->setValue(p.level);
            loops->setOn(p.loops);
            crossfade->setOn(p.crossfadesLoop.value_or(false));
            // Turning the loop off only disables this toggle. The stored crossfade stays, so
            // turning the loop on again brings it back.
            crossfade->setEnabled(p.loops);
        });
    }
};

// The library's trim strip over the fields, for an item with a length; its marks go through the
// same rules as "Starts at" and "Ends at".
template <CueKind::Case C> QWidget* trimStrip(EditorBinding& binding, const Show& show, const Cue& cue) {
    // Null means no strip, which withStrip accepts. That is the answer when the view was given no
    // maker, and the fields then work alone.
    if (!binding.trimStrip()) {
        return nullptr;
    }
    const auto& payload = stored<C>(cue);
    const auto* item = show.media(payload.mediaID);
    // The form !(x > 0) turns away NaN as well as zero and negative lengths, and the last test
    // turns away infinity.
    if (item == nullptr || !item->duration || !(*item->duration > 0) || !std::isfinite(*item->duration)) {
        return nullptr;
    }
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const QRVNSupport::UUID mediaID = payload.mediaID;
    TrimStrip strip = binding.trimStrip()(
        cue, item->fileName, *item->duration,
        [&model, id](double seconds) {
            // The length is looked up again for the item the cue names now, in place of the one
            // passed to the strip when it was made.
            CueCommit::payload<C>(model, id, [&](auto& p) {
                p.inPoint = MediaRules::inPoint(seconds, p.outPoint, MediaRules::duration(model, p.mediaID));
            });
        },
        [&model, id](std::optional<double> seconds) {
            CueCommit::payload<C>(model, id, [&](auto& p) {
                p.outPoint = MediaRules::outPoint(seconds, p.inPoint, MediaRules::duration(model, p.mediaID));
            });
        });
    if (strip.widget == nullptr) {
        return nullptr;
    }
    // Another file is another strip: the editor is rebuilt when the item changes.
    binding.onRefresh([update = strip.update, widget = strip.widget, mediaID](const Show& current, const Cue& c) {
        // The strip shows only while the cue names the item it was made for and that item has a
        // length. Otherwise it is hidden and not updated, so the marks of one file are not drawn
        // over another. The length is passed on from the current show, as it can change while the
        // item stays the same.
        const auto& p = stored<C>(c);
        const auto* now = current.media(p.mediaID);
        const bool same = p.mediaID == mediaID && now != nullptr && now->duration && *now->duration > 0;
        widget->setVisible(same);
        if (same && update) {
            update(c, *now->duration);
        }
    });
    return strip.widget;
}

// The strip takes the whole width over the fields, so its waveform is in view in a short inspector.
QWidget* withStrip(QWidget* column, QWidget* strip) {
    // The cast is unchecked, so the column must have a box layout. Inserting the strip also makes
    // it a child of the column; without a strip the column is returned as it came.
    if (strip != nullptr) {
        static_cast<QBoxLayout*>(column->layout())->insertWidget(0, strip);
    }
    return column;
}

} // namespace

QWidget* buildVideoEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto C = CueKind::Case::video;
    using QRVNLiveModel::VideoMusicRule;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const auto& video = stored<C>(cue);
    auto* picker = new MediaPicker(model, MediaKind::video, video.mediaID, [&model, id](const QRVNSupport::UUID& chosen) {
        // Only the file is replaced; the layer, marks, fades and level stay as stored.
        CueCommit::payload<C>(model, id, [&](auto& p) { p.mediaID = chosen; });
    });
    // The picker reads its value through a function, so the value lives in a shared box that both
    // the picker and the follower hold. The follower writes the box and then calls update() to
    // have the picker drawn again. The box starts with the stored layer because it may be read
    // before the first refresh. The music rule below works the same way.
    auto shownLayer = std::make_shared<QRVNLiveModel::LayerKind>(video.layer);
    auto* layer = makeLayerPicker([shownLayer] { return *shownLayer; }, [&model, id](QRVNLiveModel::LayerKind chosen) {
        CueCommit::payload<C>(model, id, [&](auto& p) { p.layer = chosen; });
    });
    TrimControls<C> trim(binding, cue);
    // The control shows the rule in effect, which may come from more than the stored field, while
    // a click stores the chosen rule outright.
    auto rule = std::make_shared<VideoMusicRule>(video.effectiveMusicRule());
    auto* music = new Segmented(
        {{QStringLiteral("Fade out"), static_cast<int>(VideoMusicRule::fadeOut)},
         {QStringLiteral("Dip"), static_cast<int>(VideoMusicRule::dip)},
         {QStringLiteral("Leave"), static_cast<int>(VideoMusicRule::leave)}},
        [rule] { return QVariant(static_cast<int>(*rule)); },
        [&model, id](const QVariant& value) {
            CueCommit::payload<C>(model, id, [&](auto& p) { p.musicRule = static_cast<VideoMusicRule>(value.toInt()); });
        });
    music->setToolTip(QStringLiteral("If this video has sound: fade out the music, dip it until the video ends, or leave it"));
    QWidget* handoff = buildMusicHandoffField(binding, cue);
    auto* hold = new HouseToggle(QStringLiteral("Hold the last frame"), video.holdLastFrame, [&model, id](bool on) {
        CueCommit::payload<C>(model, id, [&](auto& p) { p.holdLastFrame = on; });
    });
    auto* indented = new QWidget;
    auto* indent = new QHBoxLayout(indented);
    // Sets the crossfade toggle in by 20 under the loop toggle it depends on.
    indent->setContentsMargins(20, 0, 0, 0);
    indent->addWidget(trim.crossfade);
    binding.onRefresh([=](const Show&, const Cue& c) {
        const auto& p = stored<C>(c);
        picker->setSelected(p.mediaID);
        *rule = p.effectiveMusicRule();
        *shownLayer = p.layer;
        music->update();
        layer->update();
        // The choice between crossfade and hard cut is offered only when the video fades the music
        // out; with "Dip" or "Leave" the field is hidden and its stored value untouched.
        handoff->setVisible(p.effectiveMusicRule() == VideoMusicRule::fadeOut);
        hold->setOn(p.holdLastFrame);
    });
    binding.refresh(show, cue);
    // The upper flow says what plays, where and between which marks; the lower one says how it
    // sounds and how it ends.
    QWidget* first = flowOf({labelled(QStringLiteral("Video"), picker), labelled(QStringLiteral("Layer"), layer),
                             labelled(QStringLiteral("Starts at"), trim.startsAt),
                             labelled(QStringLiteral("Ends at"), trim.endsAt)});
    QWidget* second = flowOf({labelled(QStringLiteral("Fade in"), trim.fadeIn), labelled(QStringLiteral("Fade out"), trim.fadeOut),
                              labelled(QStringLiteral("Sound level"), trim.level),
                              labelled(QStringLiteral("Music when this plays"), music), handoff,
                              columnOf({trim.loops, indented, hold}, 8)});
    // The strip registers its follower here, after the refresh above. InspectorView refreshes the
    // binding again once the whole tab is built, and that call reaches the strip too.
    return withStrip(columnOf({first, second}, 16), trimStrip<C>(binding, show, cue));
}

QWidget* buildImageEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto C = CueKind::Case::image;
    using QRVNLiveModel::ImageCue;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const auto& image = stored<C>(cue);
    auto* picker = new MediaPicker(model, MediaKind::image, image.mediaID, [&model, id](const QRVNSupport::UUID& chosen) {
        // The three callbacks of this editor each rebuild the payload, replacing one value and
        // passing on the other two. A value left out of the constructor call would be lost on the
        // next edit.
        CueCommit::payload<C>(model, id, [&](ImageCue& p) { p = ImageCue(chosen, p.layer, p.fadeIn); });
    });
    auto shownLayer = std::make_shared<QRVNLiveModel::LayerKind>(image.layer);
    auto* layer = makeLayerPicker([shownLayer] { return *shownLayer; }, [&model, id](QRVNLiveModel::LayerKind chosen) {
        CueCommit::payload<C>(model, id, [&](ImageCue& p) { p = ImageCue(p.mediaID, chosen, p.fadeIn); });
    });
    auto* fadeIn = secondsFollowing(
        binding, cue, QStringLiteral("e.g. 10"),
        [&model, id](std::optional<double> entry) {
            // An emptied field stores 0, which is then what the field shows.
            CueCommit::payload<C>(model, id, [&](ImageCue& p) { p = ImageCue(p.mediaID, p.layer, entry.value_or(0)); });
        },
        [](const Cue& c) { return std::optional<double>(stored<C>(c).fadeIn); });
    auto* preview = new ThumbnailFrame(model);
    // The frame is given the item's own file, where the slides editor gives it a page of the deck.
    // A missing item clears it and so hides it.
    binding.onRefresh([=](const Show& current, const Cue& c) {
        picker->setSelected(stored<C>(c).mediaID);
        *shownLayer = stored<C>(c).layer;
        layer->update();
        const auto* item = current.media(stored<C>(c).mediaID);
        preview->setFile(item != nullptr ? std::optional(item->fileName) : std::nullopt);
    });
    QWidget* flow = flowOf({labelled(QStringLiteral("Image"), picker), labelled(QStringLiteral("Layer"), layer),
                            labelled(QStringLiteral("Fade in"), fadeIn), preview});
    binding.refresh(show, cue);
    return flow;
}

// MARK: sound file

QWidget* buildAudioEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto C = CueKind::Case::audio;
    using QRVNLiveModel::AudioBus;
    using QRVNLiveModel::SoundRole;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const auto& audio = stored<C>(cue);
    auto* picker = new MediaPicker(model, MediaKind::audio, audio.mediaID, [&model, id](const QRVNSupport::UUID& chosen) {
        // As with video, a new file keeps the marks, fades, level, bus and role.
        CueCommit::payload<C>(model, id, [&](auto& p) { p.mediaID = chosen; });
    });
    TrimControls<C> trim(binding, cue);
    // Bus and role are shared boxes read by the two segmented controls and written by the
    // follower, like the layer of a video cue.
    auto bus = std::make_shared<AudioBus>(audio.bus);
    auto* through = new Segmented({{QStringLiteral("House"), static_cast<int>(AudioBus::house)},
                                   {QStringLiteral("Headphones"), static_cast<int>(AudioBus::headphones)}},
                                  [bus] { return QVariant(static_cast<int>(*bus)); },
                                  [&model, id](const QVariant& value) {
                                      CueCommit::payload<C>(model, id, [&](auto& p) { p.bus = static_cast<AudioBus>(value.toInt()); });
                                  });
    // The show works out the role, also for a cue that stores none; without an answer it counts as
    // music. Only a click on the control stores a role in the cue.
    auto role = std::make_shared<SoundRole>(show.soundRole(cue).value_or(SoundRole::music));
    auto* playsAs = new Segmented({{QStringLiteral("Music"), static_cast<int>(SoundRole::music)},
                                   {QStringLiteral("Effect"), static_cast<int>(SoundRole::effect)}},
                                  [role] { return QVariant(static_cast<int>(*role)); },
                                  [&model, id](const QVariant& value) {
                                      CueCommit::payload<C>(model, id, [&](auto& p) { p.role = static_cast<SoundRole>(value.toInt()); });
                                  });
    playsAs->setToolTip(QStringLiteral("Music plays one at a time \u2014 a new Music cue replaces it. Effects play on top of everything."));
    // "Automatic" means that the cue stores no role of its own. The first choice in the control
    // stores one, and the follower then takes the word away.
    auto* roleField = labelled(audio.role ? QStringLiteral("Plays as") : QStringLiteral("Plays as \u00B7 automatic"), playsAs);
    QWidget* handoff = buildMusicHandoffField(binding, cue);
    binding.onRefresh([=](const Show& current, const Cue& c) {
        const auto& p = stored<C>(c);
        picker->setSelected(p.mediaID);
        *bus = p.bus;
        through->update();
        *role = current.soundRole(c).value_or(SoundRole::music);
        // The field's label is found by its type among the children, so roleField must contain a
        // Caps for the text to follow; without one the text just stays.
        if (auto* label = roleField->findChild<Caps*>()) {
            label->setText(p.role ? QStringLiteral("Plays as") : QStringLiteral("Plays as \u00B7 automatic"));
        }
        playsAs->update();
        // Follows the role worked out by the show and not the stored one, so an automatic cue that
        // counts as music offers the field too. An effect has no use for it.
        handoff->setVisible(*role == SoundRole::music);
    });
    binding.refresh(show, cue);
    QWidget* first = flowOf({labelled(QStringLiteral("Sound file"), picker), labelled(QStringLiteral("Starts at"), trim.startsAt),
                             labelled(QStringLiteral("Ends at"), trim.endsAt),
                             labelled(QStringLiteral("Plays through"), through), roleField, handoff});
    // Loop and crossfade stand side by side as items of the flow here, without the column and
    // indent of the video editor.
    QWidget* second = flowOf({labelled(QStringLiteral("Fade in"), trim.fadeIn), labelled(QStringLiteral("Fade out"), trim.fadeOut),
                              labelled(QStringLiteral("Level"), trim.level), trim.loops, trim.crossfade});
    // As for video, the strip is added last and gets its first refresh from InspectorView.
    return withStrip(columnOf({first, second}, 16), trimStrip<C>(binding, show, cue));
}

} // namespace QRVNLive
