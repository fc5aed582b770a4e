#include "QRVNLive/Settings/SettingsParts.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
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

void raiseMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("main")) {
            widget->show();
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
}

namespace {
// Fills its area with the palette's surface colour.
class Surface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), treePalette(this).surface); }
};
} // namespace

QScrollArea* scrollPage(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* surface = new Surface;
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    layout->addStretch(1);
    scroll->setWidget(surface);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QVBoxLayout* column(QWidget* owner, int padding, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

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
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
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
    if (event->type() == QEvent::ParentChange) {
        recolour();
    }
}

void SettingsText::showEvent(QShowEvent* event) {
    recolour();
    QLabel::showEvent(event);
}

void SettingsText::recolour() {
    const Palette p = treePalette(parentWidget() ? parentWidget() : this);
    QColor colour = p.text;
    switch (role_) {
    case Role::text: colour = p.text; break;
    case Role::muted: colour = p.muted; break;
    case Role::warn: colour = p.warn; break;
    case Role::bright: colour = p.bright; break;
    }
    QPalette palette = this->palette();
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
    int x = 0;
    if (notice_.lock) {
        Icon::paint(painter, Icon::Kind::lock, QRectF(0, 0, lockSide, lockSide), lockSide, p.muted);
        x = lockSide + noticeGap;
    }
    painter.setFont(SettingsParts::font(12));
    painter.setPen(p.muted);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, notice_.text);
}

// MARK: picker

SettingsMenuPicker::SettingsMenuPicker(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), menu_(new QMenu(this)) {
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        setTreeMood(*menu_, treeMood(this));
        menu_->popup(mapToGlobal(QPoint(0, height())));
    });
}

void SettingsMenuPicker::setLabel(const QString& text) {
    setText(text);
    setAccessibleDescription(text);
    updateGeometry();
    update();
}

QSize SettingsMenuPicker::sizeHint() const {
    const QFontMetrics metrics(SettingsParts::font(13, QFont::Medium));
    return {std::max(160, metrics.horizontalAdvance(text()) + 20 + 8 + 9), std::max(34, metrics.height() + 16)};
}

QSize SettingsMenuPicker::minimumSizeHint() const { return {80, 34}; }

void SettingsMenuPicker::paintEvent(QPaintEvent*) {
    const Palette p = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(withOpacity(p.ink, 0.16));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QRect inner = rect().adjusted(10, 8, -10, -8);
    const QRect textRect = inner.adjusted(0, 0, -(9 + 8), 0);
    painter.setFont(SettingsParts::font(13, QFont::Medium));
    painter.setPen(p.text);
    const QFontMetrics metrics(painter.font());
    // At most two lines, the second cut short.
    QString shown = text();
    if (metrics.boundingRect(textRect, Qt::TextWordWrap, shown).height() > 2 * metrics.lineSpacing()) {
        shown = metrics.elidedText(shown, Qt::ElideRight, textRect.width() * 2 - metrics.averageCharWidth() * 2);
    }
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, shown);
    Icon::paint(painter, Icon::Kind::chevronDown, QRectF(inner.right() - 9, inner.center().y() - 4.5, 9, 9), 9, p.bright);
    if (hasFocus()) {
        drawFocusMark(painter, QRectF(rect()), p);
    }
}

} // namespace QRVNLive
