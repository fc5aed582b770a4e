/*
 * Turns clicks on a timer's look controls into complete new looks for the owner. A click copies
 * look_, changes one part and passes the copy to hand(). After construction look_ changes only in
 * setLook(), so the selection marks move when the owner calls back with a look, not at the click
 * itself. setLook() also looks the media and logo names up again, which is how the faces follow a
 * changed library. The label and menu rules are free functions that accept a null show, apart from
 * the widgets that display their results.
 */
#include "QRVNLive/Inspector/CountdownLookEditor.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace QRVNLive {

using QRVNLiveModel::BuiltInBackdrop;
using QRVNLiveModel::CountdownBackdrop;
using QRVNLiveModel::CountdownLayout;
using QRVNLiveModel::CountdownLook;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::Show;

namespace CountdownLookRules {

// Takes one byte per channel, red highest: 0x0B1633 gives 11, 22, 51. The masks drop bits above
// the low 24, so the channels stay within 0 to 255.
QColor color(std::int64_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 255), static_cast<int>((rgb >> 8) & 255), static_cast<int>(rgb & 255));
}

QString builtInHelp(BuiltInBackdrop backdrop) {
    return QString::fromStdString(std::string(QRVNLiveModel::name(backdrop))) +
           QStringLiteral(" \u2014 a slow built-in moving background");
}

// Falls back in three cases: the backdrop is not media, no show is open, or the library no longer
// holds the item. The last case still counts as a media backdrop, so setLook() highlights the
// button although it shows the fallback text.
QString mediaLabel(const Show* show, const CountdownLook& look) {
    const auto* media = std::get_if<CountdownBackdrop::Media>(&look.backdrop.value);
    const QRVNLiveModel::MediaItem* item = media != nullptr && show != nullptr ? show->media(media->mediaID) : nullptr;
    return item != nullptr ? titleBeginning(item->name) : mediaFallback;
}

QString logoLabel(const Show* show, const CountdownLook& look) {
    const QRVNLiveModel::MediaItem* item = look.logoID && show != nullptr ? show->media(*look.logoID) : nullptr;
    return item != nullptr ? titleBeginning(item->name) : noLogo;
}

// Sounds and other kinds are left out, since only a video or an image can fill the picture.
std::vector<MenuEntry> backgroundMenu(const Show* show) {
    std::vector<MenuEntry> entries;
    if (show != nullptr) {
        for (const auto& item : show->library) {
            if (item.kind == MediaKind::video || item.kind == MediaKind::image) {
                entries.push_back({QString::fromStdString(item.name), item.id, true});
            }
        }
    }
    // The placeholder has acts set to false, which makes LookMenuButton::makeMenu() disable it, so
    // the menu explains itself instead of opening empty.
    if (entries.empty()) {
        entries.push_back({noMedia, std::nullopt, false});
    }
    return entries;
}

// The first entry has no id but does act: picking it hands back a look with an empty logoID, which
// is how a logo is removed. It is there even without a show.
std::vector<MenuEntry> logoMenu(const Show* show) {
    std::vector<MenuEntry> entries{{noLogo, std::nullopt, true}};
    if (show != nullptr) {
        for (const auto& item : show->library) {
            if (item.kind == MediaKind::image) {
                entries.push_back({QString::fromStdString(item.name), item.id, true});
            }
        }
    }
    return entries;
}

} // namespace CountdownLookRules

// MARK: swatch

LookSwatch::LookSwatch(Face face, std::int64_t rgb, BuiltInBackdrop builtIn, QWidget* parent)
    : QAbstractButton(parent), face_(face), rgb_(rgb), builtIn_(builtIn) {
    setFixedSize(28, 28);
    // Tab reaches the swatch, but a mouse click does not move keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void LookSwatch::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

// The face decides which value counts: rgb_ is read for a plain color and builtIn_ for a moving
// background. The caller still has to pass both to the constructor, and the unused one has no
// effect.
void LookSwatch::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, 28, 28);
    switch (face_) {
    case Face::none:
        painter.fillRect(square, Qt::black);
        painter.setPen(QPen(palette.muted, 1.5));
        painter.drawLine(QPointF(4, 24), QPointF(24, 4));
        break;
    case Face::color: painter.fillRect(square, CountdownLookRules::color(rgb_)); break;
    case Face::builtIn: {
        // A moving background is drawn as a still gradient that fades from its still color to 40%
        // of that opacity, so the swatch needs no timer.
        const QColor still = CountdownLookRules::color(QRVNLiveModel::stillColor(builtIn_));
        QLinearGradient gradient(square.topLeft(), square.bottomRight());
        gradient.setColorAt(0, still);
        gradient.setColorAt(1, withOpacity(still, 0.4));
        painter.fillRect(square, gradient);
        break;
    }
    }
    // The border lies inside the square's edge.
    const double width = selected_ ? 2 : 1;
    painter.setPen(QPen(selected_ ? palette.hl : withOpacity(palette.ink, 0.2), width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centered on its line, so the rectangle moves in by half the width. At width 2 it is
    // inset by 1 and covers pixels 0 to 2; at width 1 it is inset by 0.5 and covers 0 to 1.
    // Without this the outer half would be clipped.
    painter.drawRect(square.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    if (hasFocus()) {
        drawFocusMark(painter, square, palette);
    }
}

// MARK: menu button

LookMenuButton::LookMenuButton(std::function<std::vector<CountdownLookRules::MenuEntry>()> entries,
                               std::function<void(const CountdownLookRules::MenuEntry&)> onPick, QWidget* parent)
    : QAbstractButton(parent), entries_(std::move(entries)), onPick_(std::move(onPick)) {
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = makeMenu();
        // The menu is a child of the button, so without this attribute each click would leave
        // another closed menu alive until the button goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

// Does nothing when text and highlight are both unchanged, which spares a new layout at each
// setLook(). Otherwise the text must be set before the size is fixed, because sizeHint() measures
// the current text.
void LookMenuButton::setFace(const QString& text, bool highlighted) {
    if (text == this->text() && highlighted == highlighted_) {
        return;
    }
    setText(text);
    setAccessibleDescription(text);
    highlighted_ = highlighted;
    updateGeometry();
    setFixedSize(sizeHint());
    update();
}

QSize LookMenuButton::sizeHint() const {
    const QFontMetricsF metrics(capsFont(11));
    // The 16 is the 8 pixel margin on each side that paintEvent() leaves. Rounding up keeps a text
    // of 80.3 pixels from being cut: it gives 81 + 16 = 97. The measure uses capitals because the
    // face is drawn in them.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text().toUpper()))) + 16, 28};
}

// Asks entries_ each time, so the menu shows the library as it is now. The button owns the result;
// a caller other than the click handler has to delete it or leave it to the button.
QMenu* LookMenuButton::makeMenu() {
    auto* menu = new QMenu(this);
    for (const auto& entry : entries_()) {
        QAction* action = menu->addAction(plainMenuText(entry.text));
        if (!entry.acts) {
            action->setEnabled(false);
            continue;
        }
        // The entry is captured by value because the list from entries_() is gone before the
        // operator picks anything.
        connect(action, &QAction::triggered, this, [this, entry] {
            if (onPick_) {
                onPick_(entry);
            }
        });
    }
    return menu;
}

void LookMenuButton::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setPen(QPen(highlighted_ ? palette.hl : withOpacity(palette.ink, 0.2), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(capsFont(11));
    painter.setPen(highlighted_ ? palette.hl : palette.bright);
    const QRectF textRect(8, 0, width() - 16, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text().toUpper(), Qt::ElideRight, static_cast<int>(textRect.width())));
    if (hasFocus()) {
        drawFocusMark(painter, QRectF(rect()), palette);
    }
}

// MARK: editor

CountdownLookEditor::CountdownLookEditor(AppModel& model, Look look, std::function<void(const Look&)> onChange)
    : model_(model), look_(std::move(look)), onChange_(std::move(onChange)) {
    // The control reads the layout from look_ through a callback and keeps the editor's value as
    // the single source.
    layout_ = new Segmented({{QStringLiteral("Corner"), static_cast<int>(CountdownLayout::corner)},
                             {QStringLiteral("Full screen"), static_cast<int>(CountdownLayout::fullScreen)}},
                            [this] { return QVariant(static_cast<int>(look_.layout)); },
                            [this](const QVariant& value) {
                                Look changed = look_;
                                changed.layout = static_cast<CountdownLayout>(value.toInt());
                                hand(std::move(changed));
                            });
    layoutRow_ = labelled(QStringLiteral("On the audience screen"), layout_);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    // Adds a swatch to the row and to swatches_. Its position there is its identity in setLook(),
    // so the calls below and the walk there must change together. The backdrop is captured by
    // value, as the parameter does not outlive this call.
    auto addSwatch = [&](LookSwatch* swatch, const QString& help, CountdownBackdrop backdrop) {
        swatch->setToolTip(help);
        swatch->setAccessibleName(help);
        connect(swatch, &QAbstractButton::clicked, this, [this, backdrop] {
            Look changed = look_;
            changed.backdrop = backdrop;
            hand(std::move(changed));
        });
        rowLayout->addWidget(swatch, 0, Qt::AlignVCenter);
        swatches_.push_back(swatch);
    };
    addSwatch(new LookSwatch(LookSwatch::Face::none, 0, BuiltInBackdrop::drift), CountdownLookRules::noBackground,
              CountdownBackdrop::none());
    for (const std::int64_t rgb : CountdownLookRules::solidColors) {
        addSwatch(new LookSwatch(LookSwatch::Face::color, rgb, BuiltInBackdrop::drift), CountdownLookRules::solidHelp,
                  CountdownBackdrop::color(rgb));
    }
    // The index is cast straight to the enum, which relies on BuiltInBackdrop's values running
    // from 0 in the order of rawValues.
    for (std::size_t i = 0; i < QRVNLiveModel::RawEnum<BuiltInBackdrop>::rawValues.size(); ++i) {
        const auto builtIn = static_cast<BuiltInBackdrop>(i);
        addSwatch(new LookSwatch(LookSwatch::Face::builtIn, 0, builtIn), CountdownLookRules::builtInHelp(builtIn),
                  CountdownBackdrop::builtIn(builtIn));
    }
    media_ = new LookMenuButton(
        [this] {
            const auto& show = model_.currentShow();
            return CountdownLookRules::backgroundMenu(show ? &*show : nullptr);
        },
        [this](const CountdownLookRules::MenuEntry& entry) {
            // The placeholder entry carries no id, and without this check it would be
            // dereferenced.
            if (entry.id) {
                Look changed = look_;
                changed.backdrop = CountdownBackdrop::media(*entry.id);
                hand(std::move(changed));
            }
        });
    media_->setToolTip(CountdownLookRules::mediaHelp);
    rowLayout->addWidget(media_, 0, Qt::AlignVCenter);
    backgroundRow_ = labelled(QStringLiteral("Background"), row);

    logo_ = new LookMenuButton(
        [this] {
            const auto& show = model_.currentShow();
            return CountdownLookRules::logoMenu(show ? &*show : nullptr);
        },
        [this](const CountdownLookRules::MenuEntry& entry) {
            Look changed = look_;
            // Assigned even when empty, unlike the background menu, because no id here means no
            // logo.
            changed.logoID = entry.id;
            hand(std::move(changed));
        });
    logoRow_ = labelled(QStringLiteral("Logo"), logo_);
    // The background row now owns the editor, so deleting that row ends both. Nobody else may
    // delete the editor's row and go on using the editor.
    setParent(backgroundRow_);
    // Comes last because it touches every swatch, both menu buttons and, through setShown(), all
    // three rows.
    setLook(look_);
}

// Leaves look_ as it was. An owner that refuses the change simply does not call setLook(), and the
// controls keep the old state.
void CountdownLookEditor::hand(Look changed) {
    // Every click hands a look back, also one equal to the shown look.
    if (onChange_) {
        onChange_(changed);
    }
}

void CountdownLookEditor::setLook(const Look& look) {
    look_ = look;
    layout_->update();
    const CountdownBackdrop& backdrop = look_.backdrop;
    // Walks swatches_ in the order the constructor filled it: 0 is no background, 1 to 6 are the
    // six solid colors, and the built-in backgrounds start at 7. With a media backdrop none of
    // them is selected and the media button is highlighted instead.
    std::size_t index = 0;
    swatches_[index++]->setSelected(backdrop.kind() == CountdownBackdrop::Case::none);
    for (const std::int64_t rgb : CountdownLookRules::solidColors) {
        swatches_[index++]->setSelected(backdrop == CountdownBackdrop::color(rgb));
    }
    for (std::size_t i = 0; i < QRVNLiveModel::RawEnum<BuiltInBackdrop>::rawValues.size(); ++i) {
        swatches_[index++]->setSelected(backdrop == CountdownBackdrop::builtIn(static_cast<BuiltInBackdrop>(i)));
    }
    const auto& show = model_.currentShow();
    const Show* open = show ? &*show : nullptr;
    media_->setFace(CountdownLookRules::mediaLabel(open, look_), backdrop.kind() == CountdownBackdrop::Case::media);
    logo_->setFace(CountdownLookRules::logoLabel(open, look_), false);
    // The new look may have another layout, so the logo row's visibility is worked out again from
    // the remembered wish.
    setShown(shown_);
}

// Keeps the owner's wish apart from what is visible. With shown true and the corner layout, the
// logo row stays hidden, yet look_.logoID is kept, so going back to full screen brings the same
// logo back.
void CountdownLookEditor::setShown(bool shown) {
    shown_ = shown;
    layoutRow_->setVisible(shown);
    backgroundRow_->setVisible(shown);
    logoRow_->setVisible(shown && look_.layout == CountdownLayout::fullScreen);
}

} // namespace QRVNLive
