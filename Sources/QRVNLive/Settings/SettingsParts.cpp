/*
 * Supplies the settings pages with fonts, padded columns, a scrolling page, a way to empty a
 * layout, a text label coloured by role and a painted notice about the show's lock. Colours come
 * from treePalette(), which is asked with a widget: the label asks again when it is shown, moved
 * to another parent or given a role, while the page surface and the notice ask at each paint.
 * Wrapped text makes heights depend on widths, so the label, the scrolling page and the notice
 * each handle height for width in their own way.
 */
#include "QRVNLive/Settings/SettingsParts.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

namespace SettingsParts {

QFont font(double sizePoints, QFont::Weight weight, bool condensed, bool mono) {
    using namespace QRVNShowStage::FontAliases;
    return systemFont(sizePoints, weight, condensed ? Width::condensed : Width::standard,
                      mono ? Design::monospaced : Design::standard);
}

QFont headingFont() { return font(34, QFont::Black, true); }

namespace {
// Fills its area with the palette's surface colour.
class Surface final : public QWidget {
public:
    using QWidget::QWidget;

    // A page of wrapping text needs its height for the width it is given, which the scroll area
    // asks for itself. The layout's own minimum adds up each text's preferred wrap, narrower and
    // taller, and would call a scroll bar for a page that fits.
    QSize minimumSizeHint() const override {
        QSize size = QWidget::minimumSizeHint();
        // Gives up only the height and keeps the width; a page without wrapping content keeps its
        // full minimum.
        if (layout() && layout()->hasHeightForWidth()) {
            size.setHeight(0);
        }
        return size;
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), treePalette(this).surface); }
};
} // namespace

QScrollArea* scrollPage(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the view's width and, with the horizontal bar off, text wraps to it instead
    // of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* surface = new Surface;
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Takes the spare height of a tall window, so short content stays at its own height at the
    // top.
    layout->addStretch(1);
    // The layout has to be on the surface before this call, which also hands the surface to the
    // scroll area.
    scroll->setWidget(surface);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Top alignment keeps the column at the height it needs when the owner is taller. A page with a
// part that should grow clears it, as the history page does.
QVBoxLayout* column(QWidget* owner, int padding, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// Items are deleted at once but widgets later, since the call may come from an event one of them
// is still handling. Taking away the parent removes a widget from its old owner's children
// immediately, so a findChild() there can't meet a row that awaits deletion.
void clearLayout(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace SettingsParts

// MARK: text

SettingsText::SettingsText(const QString& text, const QFont& font, Role role, QWidget* parent)
    : QLabel(parent), role_(role) {
    // Set before the text, so an entry containing something like "<b>" shows as typed and is not
    // read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Kept height-for-width, as word wrap makes it: else a narrow column cuts the wrapped lines off.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SettingsText::setRole(Role role) {
    role_ = role;
    recolour();
}

void SettingsText::setSelectable() {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void SettingsText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Another parent can mean another palette, so the colour is looked up again.
    if (event->type() == QEvent::ParentChange) {
        recolour();
    }
}

// A text may be built before its parents are in their final tree; colouring before the base call
// settles it by the time it appears.
void SettingsText::showEvent(QShowEvent* event) {
    recolour();
    QLabel::showEvent(event);
}

void SettingsText::recolour() {
    // Asks from the parent, where the surrounding palette applies, or from the label itself when
    // it has none.
    const Palette p = treePalette(parentWidget() ? parentWidget() : this);
    QColor colour = p.text;
    switch (role_) {
    case Role::text: colour = p.text; break;
    case Role::muted: colour = p.muted; break;
    case Role::warn: colour = p.warn; break;
    case Role::bright: colour = p.bright; break;
    }
    QPalette palette = this->palette();
    // setPalette() sends a change event and repaints, so an unchanged colour, common when a page
    // is merely shown again, is left alone.
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        setPalette(palette);
    }
}

// MARK: notice

ShowSettingsNotice::ShowSettingsNotice(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), notice_(SettingsLogic::notice(model.isLocked())) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(notice_.text);
    // The text is painted, not held in a label, so the accessible name must be renewed by hand. A
    // new text can also need another height, hence the geometry update beside the repaint.
    const auto follow = [this] {
        notice_ = SettingsLogic::notice(model_.isLocked());
        setAccessibleName(notice_.text);
        updateGeometry();
        update();
    };
    connect(&model, &AppModel::historyChanged, this, follow);
    connect(&model, &AppModel::showChanged, this, follow);
}

QString ShowSettingsNotice::text() const { return notice_.text; }

namespace {
constexpr int lockSide = 15;
constexpr int noticeGap = 8;
} // namespace

// Must measure as paintEvent() draws, with the same font, wrapping and lock offset, or lines get
// cut off. At width 300 with the lock, the text has 300 - 23 = 277 to wrap in; the floor of 40
// keeps that positive for tiny widths, and the result is never below the lock's 15.
int ShowSettingsNotice::heightForWidth(int width) const {
    const int textWidth = std::max(40, width - (notice_.lock ? lockSide + noticeGap : 0));
    const QFontMetrics metrics(SettingsParts::font(12));
    return std::max(notice_.lock ? lockSide : 0,
                    metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, notice_.text).height());
}

QSize ShowSettingsNotice::sizeHint() const { return {480, heightForWidth(480)}; }

void ShowSettingsNotice::paintEvent(QPaintEvent*) {
    const Palette p = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Text starts at the left edge, or at 15 + 8 = 23 when the lock is drawn.
    int x = 0;
    if (notice_.lock) {
        Icon::paint(painter, Icon::Kind::lock, QRectF(0, 0, lockSide, lockSide), lockSide, p.muted);
        x = lockSide + noticeGap;
    }
    painter.setFont(SettingsParts::font(12));
    painter.setPen(p.muted);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, notice_.text);
}

} // namespace QRVNLive
