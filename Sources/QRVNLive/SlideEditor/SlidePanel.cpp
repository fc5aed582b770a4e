/*
 * Builds a scrolling column of controls that edits one slide and, when a box is selected, that
 * box. The panel works from its own copy of the slide: controls read the copy, and edits go to the
 * model by deck, slide and box ID. A new copy arrives through setSlide, which compares a key of
 * slide, box and imported state. If the key differs, the controls are torn down and built again;
 * otherwise a list of refresher functions, filled while building, brings the existing controls up
 * to date. Drafts in the words and notes editors are committed before a teardown.
 */
#include "QRVNLive/SlideEditor/SlidePanel.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Services/AudienceLayers.hpp"
#include "QRVNLive/SlideEditor/CommitTextEditor.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace QRVNLive {

// Changes the text colour in a copy of the label's palette and sets that back, so the other
// palette roles stay as they were.
void tint(QLabel& label, const QColor& color) {
    QPalette colors = label.palette();
    colors.setColor(QPalette::WindowText, color);
    label.setPalette(colors);
}

using namespace SlideEditing;

namespace {

// A colour square without chrome, outlined in hl while selected.
class Swatch final : public QAbstractButton {
public:
    // The selected function is asked at paint time and no state is stored, so a repaint is enough
    // to follow a change of the slide.
    Swatch(std::int64_t rgb, std::function<bool()> selected, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), rgb_(rgb), selected_(std::move(selected)) {
        setFixedSize(26, 26);
        setAccessibleName(swatchName(rgb));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, std::move(action));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette colors = treePalette(this);
        QPainter painter(this);
        painter.fillRect(rect(), slideColor(rgb_));
        const bool on = selected_();
        // The outline is inset by half its pen width to stay inside the widget. On the 26 pixel
        // square a 2 pixel pen runs along 1 to 25 and covers 0 to 26; a 1 pixel pen runs along 0.5
        // to 25.5.
        painter.setPen(QPen(on ? colors.hl : withOpacity(colors.ink, 0.2), on ? 2 : 1));
        painter.drawRect(QRectF(rect()).adjusted(on ? 1 : 0.5, on ? 1 : 0.5, on ? -1 : -0.5, on ? -1 : -0.5));
    }

private:
    std::int64_t rgb_;
    std::function<bool()> selected_;
};

// "Auto": no colour of the box's own.
class AutoSwatch final : public QAbstractButton {
public:
    // Counterpart of Swatch for a box without a colour; it too asks its selected function on each
    // paint.
    AutoSwatch(std::function<bool()> selected, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), selected_(std::move(selected)) {
        setFixedSize(44, 26);
        setAccessibleName(QStringLiteral("Auto"));
        setToolTip(QStringLiteral("White or black, to suit the background"));
        connect(this, &QAbstractButton::clicked, this, std::move(action));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette colors = treePalette(this);
        const bool on = selected_();
        QPainter painter(this);
        painter.setFont(capsFont(10));
        painter.setPen(on ? colors.hl : colors.bright);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("AUTO"));
        painter.setPen(QPen(on ? colors.hl : withOpacity(colors.ink, 0.2), on ? 2 : 1));
        painter.drawRect(QRectF(rect()).adjusted(on ? 1 : 0.5, on ? 1 : 0.5, on ? -1 : -0.5, on ? -1 : -0.5));
    }

private:
    std::function<bool()> selected_;
};

// A menu shown as a plain face: its text, a chevron, a thin outline.
class MenuFace final : public QAbstractButton {
public:
    enum class Look { plain, caps };
    // The text and highlight functions are called afresh when painting or measuring, so the face
    // holds no copy of the slide's values. An empty highlight function is allowed and means never
    // highlighted.
    MenuFace(Look look, std::function<QString()> text, std::function<bool()> highlighted,
             std::function<QMenu*(QWidget*)> makeMenu, QWidget* parent)
        : QAbstractButton(parent), look_(look), text_(std::move(text)), highlighted_(std::move(highlighted)),
          makeMenu_(std::move(makeMenu)) {
        setFixedHeight(look == Look::plain ? 30 : 26);
        setFocusPolicy(Qt::StrongFocus);
        if (look == Look::caps) {
            // A long image name shortens within the panel rather than widen it under its scroll bar.
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        connect(this, &QAbstractButton::clicked, this, [this] {
            // A new menu is made per click so that its entries match the slide and library of that
            // moment. exec() blocks until the menu closes, and only then is the menu given up for
            // deletion.
            QMenu* menu = makeMenu_(this);
            menu->exec(mapToGlobal(QPoint(0, height())));
            menu->deleteLater();
        });
    }
    QSize sizeHint() const override {
        if (look_ == Look::plain) {
            return {200, 30};
        }
        // The 16 pixels are the 8 pixel margins left and right that paintEvent takes off again.
        return {QFontMetrics(capsFont(11)).horizontalAdvance(text_().toUpper()) + 16, 26};
    }
    QSize minimumSizeHint() const override {
        if (look_ == Look::plain) {
            return sizeHint();
        }
        // The face may shrink to the width of "IMAGE…" plus margins, but its minimum never exceeds
        // its own hint. If that word takes 45 pixels, a face that would like 180 can go down to
        // 61, and paintEvent then shortens the name in the middle.
        return {std::min(sizeHint().width(), QFontMetrics(capsFont(11)).horizontalAdvance(QStringLiteral("IMAGE…")) + 16), 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette colors = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = highlighted_ && highlighted_();
        painter.setPen(QPen(on ? colors.hl : withOpacity(colors.ink, 0.2), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        if (look_ == Look::plain) {
            QFont font = this->font();
            font.setPixelSize(13);
            painter.setFont(font);
            painter.setPen(colors.text);
            // The 28 pixels kept free on the right hold the chevron. At a width of 200 the text
            // ends at 172 and the 9 pixel chevron spans 181 to 190.
            painter.drawText(rect().adjusted(10, 0, -28, 0), Qt::AlignLeft | Qt::AlignVCenter, text_());
            Icon::paint(painter, Icon::Kind::chevronDown, QRectF(width() - 19, (height() - 9) / 2.0, 9, 9), 9,
                        colors.muted);
        } else {
            painter.setFont(capsFont(11));
            painter.setPen(on ? colors.hl : colors.bright);
            const QRect room = rect().adjusted(8, 0, -8, 0);
            const QString shown = painter.fontMetrics().elidedText(text_().toUpper(), Qt::ElideMiddle, room.width());
            painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
    }

private:
    Look look_;
    std::function<QString()> text_;
    std::function<bool()> highlighted_;
    std::function<QMenu*(QWidget*)> makeMenu_;
};

QLabel* plainText(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    // Wrapping matters because the panel has no horizontal scroll bar: a long line would otherwise
    // push the content wider than what can be seen.
    label->setWordWrap(true);
    return label;
}


// A missing font is a real choice and reads "System"; the font menu uses the same titles as the
// face.
QString fontTitle(const std::optional<std::string>& font) {
    return font ? QString::fromStdString(*font) : QStringLiteral("System");
}

} // namespace

SlidePanel::SlidePanel(AppModel& model, const UUID& deckID, const MadeSlide& slide, BoxSelection selection,
                       QWidget* parent)
    : QScrollArea(parent), model_(model), deckID_(deckID), slide_(slide), selection_(std::move(selection)) {
    setObjectName(QStringLiteral("slidePanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Engine changes matter although they leave the slide alone: the colour of the transparency
    // explanation depends on whether the engine shows a background layer.
    connect(&model_, &AppModel::engineStateChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::engineChanged, this, [this] { refresh(); });
    rebuild();
}

// Names what decides which controls exist. New text in the same box leaves the key equal and needs
// a refresh; another box, another slide or a switch to an imported page changes it and needs a
// rebuild, since the controls' callbacks have box and slide IDs built in.
SlidePanel::Key SlidePanel::key() const {
    const auto shown = box();
    return Key{slide_.id, shown ? std::optional<UUID>(shown->id) : std::nullopt, slide_.importedPage.has_value()};
}

void SlidePanel::setSlide(const MadeSlide& slide) {
    // The copy is stored first because key() and the refreshers read it.
    slide_ = slide;
    if (built_ != key()) {
        rebuild();
    } else {
        refresh();
    }
}

// Sends the unchanged slide through setSlide again, so a new selection shows up as a different key
// and rebuilds the panel.
void SlidePanel::selectionChanged() { setSlide(slide_); }

// Edits the model's slide by ID and does not write slide_ here; the panel's copy is replaced in
// setSlide.
void SlidePanel::changeSlide(const SlideChange& change) { SlideEditing::changeSlide(model_, deckID_, slide_.id, change); }

void SlidePanel::change(const UUID& boxID, const BoxChange& change) {
    changeSlide([&](MadeSlide& slide) { SlideEditing::changeBox(slide, boxID, change, Clamp::no); });
}

void SlidePanel::addBox() {
    const TextBox box = newTextBox(UUID::random());
    // The box is added before it is selected, so the selection names a box that has already been
    // handed to the slide. The ID is made beforehand to serve both steps.
    changeSlide([&](MadeSlide& slide) { appendBox(slide, box); });
    selection_.set(box.id);
}

bool SlidePanel::backgroundLayerShows() const {
    // A null engine and an engine that does not implement AudienceLayers both give a null cast,
    // and so count as showing no background layer.
    const auto* layers = dynamic_cast<const AudienceLayers*>(model_.engine().get());
    return layers && layers->showsBackgroundLayer();
}

// The refreshers hold raw pointers to controls, so the list has to be emptied whenever those
// controls are dropped, as rebuild does.
void SlidePanel::refresh() {
    for (const auto& refresher : refreshers_) {
        refresher();
    }
}

void SlidePanel::rebuild() {
    // A draft goes to the box or slide it was typed for before the editors go.
    const auto generation = ++rebuilds_;
    // The braces copy both pointers before the first commit. Should that commit rebuild the panel,
    // words_ and notes_ already point to new editors, but this loop still reaches the old ones,
    // which are alive because the old content is removed with deleteLater().
    for (auto* editor : {words_, notes_}) {
        if (editor) {
            editor->commitIfChanged();
        }
    }
    // Example: this call raised the counter from 4 to 5, and a commit led back into rebuild, which
    // made it 6. Since 5 is not 6, this outer call stops and leaves the newer controls in place.
    if (generation != rebuilds_) {
        return; // the commit's own change rebuilt the panel already
    }
    // From here on nothing may reach the old controls, so the refreshers and the remembered
    // pointers go before the content does.
    refreshers_.clear();
    words_ = nullptr;
    notes_ = nullptr;
    size_ = nullptr;
    sizeRefusal_ = nullptr;
    explanation_ = nullptr;
    // takeWidget() hands ownership back to the panel. Deleting later lets a control whose own
    // handler led here finish first, and hiding keeps the old content off the screen meanwhile.
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    built_ = key();
    content_ = new QWidget;
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(18);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    buildFirstBlock(*layout);
    buildSlideSection(*layout);
    layout->addStretch(1);
    // The layout is complete before setWidget(), which takes ownership of the content. A widget
    // put into a scroll area that is already visible stays hidden until shown, hence the show()
    // after it.
    setWidget(content_);
    content_->show();
}

// Adds one of three blocks: a note for an imported page, a row for adding a box when none is
// selected, or the full set of box controls. The first two return early and register no
// refreshers.
void SlidePanel::buildFirstBlock(QVBoxLayout& layout) {
    QWidget* parent = content_;
    if (slide_.importedPage) {
        layout.addWidget(new Caps(QStringLiteral("Imported page"), 12, std::nullopt, parent));
        auto* note = plainText(QStringLiteral("The page keeps its original appearance. Use + or right-click the "
                                              "filmstrip to insert an editable slide or a black slide around it."),
                               13, parent);
        tint(*note, treePalette(this).muted);
        layout.addWidget(note);
        layout.addWidget(new Hairline(LineDirection::horizontal, 0.1, parent));
        return;
    }
    const auto shown = box();
    if (!shown) {
        auto* row = new QWidget(parent);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(new CapsButton(QStringLiteral("Add text box"), Icon::Kind::plus, ButtonTone::plain, 32,
                                            ButtonWidth::natural, [this] { addBox(); }, row));
        // It wraps rather than widening the panel's content past the panel.
        auto* hint = plainText(QStringLiteral("or click a box on the slide"), 12, row);
        hint->setWordWrap(true);
        tint(*hint, treePalette(this).muted);
        rowLayout->addWidget(hint, 1);
        layout.addWidget(row);
        return;
    }
    const UUID boxID = shown->id;
    // Looks the box up in slide_ on each call, so controls see the latest values. Once the box is
    // gone it yields a default TextBox, which lets a repaint or refresh that comes before the
    // rebuild run without a box.
    const auto current = [this, boxID]() -> TextBox {
        const auto found = selectedBox(slide_, boxID);
        return found ? *found : TextBox();
    };
    layout.addWidget(new Caps(QStringLiteral("Text box"), 12, std::nullopt, parent));

    // Words: committed only to the box they were typed for.
    words_ = new CommitTextEditor(
        model_, QString::fromStdString(shown->text), QStringLiteral("Type here"), 70,
        [model = &model_, deckID = deckID_, slideID = slide_.id, boxID](const QString& text) {
            // The IDs are captured by value instead of going through the panel's changeSlide. When
            // setSlide brings another slide, slide_ is already replaced by the time rebuild
            // commits the draft, and slide_.id would send the words to the wrong slide.
            SlideEditing::changeSlide(*model, deckID, slideID, [&](MadeSlide& slide) {
                SlideEditing::changeBox(slide, boxID, [&](TextBox& b) { b.text = text.toStdString(); }, Clamp::no);
            });
        },
        parent);
    words_->setObjectName(QStringLiteral("slidePanelWords"));
    layout.addWidget(new Field(QStringLiteral("Words"), words_, parent));
    refreshers_.push_back([this, current] {
        if (words_) {
            words_->setText(QString::fromStdString(current().text));
        }
    });

    auto* fontFace = new MenuFace(
        MenuFace::Look::plain, [current] { return fontTitle(current().font); }, {},
        [this](QWidget*) { return makeFontMenu(); }, parent);
    fontFace->setObjectName(QStringLiteral("slidePanelFont"));
    layout.addWidget(new Field(QStringLiteral("Font"), fontFace, parent));
    refreshers_.push_back([fontFace] { fontFace->update(); });

    // Size, Bold, Points, aligned at their bottoms.
    auto* row = new QWidget(parent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* sizeColumn = new QWidget(row);
    auto* sizeLayout = new QVBoxLayout(sizeColumn);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(4);
    size_ = new CommitTextField(model_, QString::number(displayedSize(shown->size)), QString(), FieldFace::standard, {},
                                {}, sizeColumn);
    size_->setObjectName(QStringLiteral("slidePanelSize"));
    size_->setFixedWidth(64);
    sizeRefusal_ = plainText(QString(), 11, sizeColumn);
    sizeRefusal_->setWordWrap(true);
    sizeRefusal_->hide();
    tint(*sizeRefusal_, treePalette(this).warn);
    // Shared by typing and the arrow keys. Both work in the displayed number: displayedSize
    // converts on the way out and committedSize on the way in.
    const auto commitSize = [this, boxID](std::int64_t value) {
        change(boxID, [value](TextBox& b) { b.size = committedSize(value); });
    };
    // The returned text tells the field that the entry was refused; an empty result means it was
    // accepted.
    size_->setCommit([this, commitSize](const QString& typed) -> std::optional<QString> {
        const auto value = typedSize(typed);
        if (!value) {
            // The typed text stays, and the reason shows under it.
            sizeRefusal_->setText(QString::fromLatin1(SlideEditing::sizeRefusal));
            sizeRefusal_->show();
            return QString::fromLatin1(SlideEditing::sizeRefusal);
        }
        sizeRefusal_->hide();
        commitSize(*value);
        return std::nullopt;
    });
    size_->setArrowKeys([current, commitSize](int direction) {
        // Steps from the box's stored size, not from text still being typed, and stops at the
        // limits: a displayed 48 with direction 1 becomes 49, while sizeHigh stays sizeHigh.
        commitSize(std::clamp<std::int64_t>(displayedSize(current().size) + direction, sizeLow, sizeHigh));
    });
    refreshers_.push_back([this, current] {
        if (size_) {
            size_->setText(QString::number(displayedSize(current().size)));
        }
    });
    sizeLayout->addWidget(new Field(QStringLiteral("Size"), size_, sizeColumn));
    sizeLayout->addWidget(sizeRefusal_);
    rowLayout->addWidget(sizeColumn, 0, Qt::AlignBottom);
    auto* bold = new HouseToggle(QStringLiteral("Bold"), shown->bold,
                                 [this, boxID](bool on) { change(boxID, [on](TextBox& b) { b.bold = on; }); }, row);
    auto* points = new HouseToggle(QStringLiteral("Points"), shown->bullets, [this, boxID](bool on) {
        change(boxID, [on](TextBox& b) { b.bullets = on; });
    }, row);
    rowLayout->addWidget(bold, 0, Qt::AlignBottom);
    rowLayout->addWidget(points, 0, Qt::AlignBottom);
    rowLayout->addStretch(1);
    layout.addWidget(row);
    refreshers_.push_back([bold, points, current] {
        bold->setOn(current().bold);
        points->setOn(current().bullets);
    });

    using Align = TextBox::Align;
    // The alignment travels through QVariant as an int, so the cast when reading the choice must
    // mirror the casts in this list.
    auto* align = new Segmented(
        {{QStringLiteral("Left"), QVariant::fromValue(static_cast<int>(Align::left))},
         {QStringLiteral("Center"), QVariant::fromValue(static_cast<int>(Align::center))},
         {QStringLiteral("Right"), QVariant::fromValue(static_cast<int>(Align::right))}},
        [current] { return QVariant::fromValue(static_cast<int>(current().align)); },
        [this, boxID](const QVariant& value) {
            change(boxID, [&](TextBox& b) { b.align = static_cast<Align>(value.toInt()); });
        },
        parent);
    auto* alignRow = new QWidget(parent);
    auto* alignLayout = new QHBoxLayout(alignRow);
    alignLayout->setContentsMargins(0, 0, 0, 0);
    alignLayout->addWidget(align);
    alignLayout->addStretch(1);
    layout.addWidget(new Field(QStringLiteral("Align"), alignRow, parent));
    refreshers_.push_back([align] { align->update(); });

    auto* colors = new QWidget(parent);
    auto* flow = new FlowLayout(6, 6, colors);
    flow->setContentsMargins(0, 0, 0, 0);
    // Auto is the absence of a colour: choosing it resets the optional, and an empty optional
    // equals none of the swatches below. A colour outside the list leaves every swatch and Auto
    // unmarked.
    auto* automatic = new AutoSwatch([current] { return !current().color; },
                                     [this, boxID] { change(boxID, [](TextBox& b) { b.color.reset(); }); }, colors);
    flow->addWidget(automatic);
    for (const auto rgb : textColors) {
        flow->addWidget(new Swatch(rgb, [current, rgb] { return current().color == rgb; },
                                   [this, boxID, rgb] { change(boxID, [rgb](TextBox& b) { b.color = rgb; }); }, colors));
    }
    layout.addWidget(new Field(QStringLiteral("Color"), colors, parent));
    // Repainting the container repaints the swatches inside it, and they ask again whether they
    // are selected.
    refreshers_.push_back([colors] { colors->update(); });

    auto* actions = new QWidget(parent);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(8);
    actionsLayout->addWidget(new CapsButton(
        QStringLiteral("Duplicate"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
        [this, current] {
            // The copy is taken from the panel's current slide at the time of the click and gets
            // its own ID, so later edits by ID reach one box and not the other.
            const TextBox copy = duplicatedBox(current(), UUID::random());
            changeSlide([&](MadeSlide& slide) { appendBox(slide, copy); });
            selection_.set(copy.id);
        },
        actions));
    actionsLayout->addWidget(new CapsButton(QStringLiteral("Delete"), Icon::Kind::close, ButtonTone::plain, 28,
                                            ButtonWidth::natural,
                                            [this, boxID] {
                                                // The box is removed by the ID captured at build
                                                // time; clearing the selection afterwards leaves it
                                                // from pointing at a box that no longer exists.
                                                changeSlide([&](MadeSlide& slide) { removeBox(slide, boxID); });
                                                selection_.set(std::nullopt);
                                            },
                                            actions));
    actionsLayout->addStretch(1);
    layout.addWidget(actions);
    layout.addWidget(new Hairline(LineDirection::horizontal, 0.1, parent));
}

// An imported page gets nothing here but the stage notes. This part is built last because it ends
// with the first refresh, which covers the refreshers of the box block too.
void SlidePanel::buildSlideSection(QVBoxLayout& layout) {
    QWidget* parent = content_;
    if (!slide_.importedPage) {
        layout.addWidget(new Caps(QStringLiteral("Slide"), 12, std::nullopt, parent));
        // An unset isClear counts as off, here and in the refresher.
        auto* transparent = new HouseToggle(QStringLiteral("Transparent background"), slide_.isClear.value_or(false),
                                            [this](bool on) {
                                                changeSlide([on](MadeSlide& slide) { setTransparent(slide, on); });
                                            },
                                            parent);
        layout.addWidget(transparent);
        explanation_ = plainText(QString(), 12, parent);
        layout.addWidget(explanation_);
        // Text and colour are worked out together, as both depend on the slide and the colour on
        // the engine as well. The label was created empty and gets its first text from the refresh
        // at the end of this method.
        refreshers_.push_back([this, transparent] {
            transparent->setOn(slide_.isClear.value_or(false));
            explanation_->setText(transparencyExplanation(slide_));
            const Palette colors = treePalette(this);
            tint(*explanation_, explanationWarns(slide_, backgroundLayerShows()) ? colors.warn : colors.muted);
        });

        auto* templateFace = new MenuFace(
            MenuFace::Look::plain, [] { return QStringLiteral("Apply a template…"); }, {},
            [this](QWidget*) { return makeTemplateMenu(); }, parent);
        templateFace->setToolTip(QStringLiteral("Rearranges this slide's boxes; your words carry over"));
        layout.addWidget(new Field(QStringLiteral("Template"), templateFace, parent));

        auto* backgrounds = new QWidget(parent);
        auto* flow = new FlowLayout(6, 6, backgrounds);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto rgb : backgroundColors) {
            flow->addWidget(new Swatch(rgb, [this, rgb] { return backgroundSelected(slide_, rgb); },
                                       [this, rgb] {
                                           changeSlide([rgb](MadeSlide& slide) { chooseBackgroundColor(slide, rgb); });
                                       },
                                       backgrounds));
        }
        auto* imageFace = new MenuFace(
            MenuFace::Look::caps,
            [this]() -> QString {
                // A slide can carry an image ID while no show is open or the library has no such
                // item; the face then falls back to "Image…" but stays highlighted, because the
                // highlight looks at the ID alone.
                if (slide_.imageID && model_.currentShow()) {
                    if (const auto* item = model_.currentShow()->media(*slide_.imageID)) {
                        return QString::fromStdString(item->name);
                    }
                }
                return QStringLiteral("Image…");
            },
            [this] { return slide_.imageID.has_value(); }, [this](QWidget*) { return makeImageMenu(); }, backgrounds);
        imageFace->setObjectName(QStringLiteral("slidePanelImage"));
        flow->addWidget(imageFace);
        layout.addWidget(new Field(QStringLiteral("Background"), backgrounds, parent));
        // A new image name changes the face's size hint, so the flow layout has to be told; a
        // repaint alone would draw the new name at the old width.
        refreshers_.push_back([backgrounds, imageFace] {
            imageFace->updateGeometry();
            backgrounds->update();
        });
    }
    notes_ = new CommitTextEditor(
        model_, QString::fromStdString(slide_.notes), QStringLiteral("Shown on Stage Display"), 70,
        [model = &model_, deckID = deckID_, slideID = slide_.id](const QString& text) {
            // Bound to the slide ID of build time for the same reason as the words: the draft may
            // be committed after slide_ has moved on.
            SlideEditing::changeSlide(*model, deckID, slideID,
                                      [&](MadeSlide& slide) { slide.notes = text.toStdString(); });
        },
        parent);
    notes_->setObjectName(QStringLiteral("slidePanelNotes"));
    layout.addWidget(new Field(QStringLiteral("Stage notes"), notes_, parent));
    refreshers_.push_back([this] {
        if (notes_) {
            notes_->setText(QString::fromStdString(slide_.notes));
        }
    });
    refresh();
}

QMenu* SlidePanel::makeFontMenu() {
    auto* menu = new QMenu(this);
    const auto shown = box();
    // Without a selected box the menu stays empty, so there is no entry that could act on a
    // missing box.
    if (!shown) {
        return menu;
    }
    const UUID boxID = shown->id;
    for (const auto& font : QRVNShowStage::SlideMaker::fonts()) {
        // The box ID is fixed when the menu is made, so the choice goes to the box the menu was
        // opened for even if the selection moves.
        menu->addAction(fontTitle(font), this, [this, boxID, font] { change(boxID, [&](TextBox& b) { b.font = font; }); });
    }
    return menu;
}

QMenu* SlidePanel::makeTemplateMenu() {
    auto* menu = new QMenu(this);
    for (const auto slideTemplate : templates) {
        menu->addAction(templateTitle(slideTemplate), this, [this, slideTemplate] {
            changeSlide([slideTemplate](MadeSlide& slide) { applyTemplate(slide, slideTemplate); });
            // The template rearranges the boxes, so the old selection is dropped instead of being
            // carried over to the new arrangement.
            selection_.set(std::nullopt);
        });
    }
    return menu;
}

QMenu* SlidePanel::makeImageMenu() {
    auto* menu = new QMenu(this);
    bool anyImage = false;
    if (const auto& show = model_.currentShow()) {
        for (const auto& item : show->library) {
            if (item.kind != QRVNLiveModel::MediaKind::image) {
                continue;
            }
            anyImage = true;
            // Library names are plain text: "&" is no mnemonic.
            addPlainAction(*menu, item.name, [self = QPointer(this), id = item.id] {
                if (self) {
                    self->changeSlide([&](MadeSlide& slide) { chooseImage(slide, id); });
                }
            });
        }
    }
    if (!anyImage) {
        // Covers both a missing show and a library holding no images; the disabled entry keeps the
        // menu from opening blank.
        menu->addAction(QStringLiteral("Import an image first"))->setEnabled(false);
    }
    // Removing is offered whenever the slide carries an image ID, even if the library no longer
    // lists any image.
    if (slide_.imageID) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("No image"), this, [this] { changeSlide([](MadeSlide& slide) { clearImage(slide); }); });
    }
    return menu;
}

} // namespace QRVNLive
