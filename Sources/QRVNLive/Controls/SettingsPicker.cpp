/*
 * Draws a drop-down field with wrapped text and a chevron, and pops up a menu below it when
 * clicked. A click leads to open(), which has the fill callback rebuild the menu before showing
 * it; choosing an entry changes the face only if the owner calls setFace(). Layout and painting
 * break the text with the same helper, so the height reserved matches the lines drawn. An
 * accessibility interface reports the face as the control's value and routes its actions through
 * click().
 */
#include "QRVNLive/Controls/SettingsPicker.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace QRVNLive {

namespace {
constexpr double chevronSize = 9;

QFont faceFont() { return QRVNShowStage::FontAliases::systemFont(13, QFont::Medium); }

// The face text on at most two lines, the second cut with an ellipsis.
QStringList faceLines(const QString& text, double width) {
    const QFontMetricsF metrics(faceFont());
    QTextLayout layout(text, faceFont());
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes all the text that remains, not just what wrapped there, so the
            // ellipsis appears whenever something is left over.
            lines.push_back(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The field's label is the name and the face the value, so a screen reader says both.
class PickerAccessible final : public QAccessibleWidget {
public:
    explicit PickerAccessible(SettingsPicker* picker) : QAccessibleWidget(picker, QAccessible::ButtonMenu) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return static_cast<SettingsPicker*>(widget())->face();
        }
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        // A disabled picker offers no actions, and doAction() checks again before it clicks.
        return widget()->isEnabled() ? QStringList{showMenuAction(), pressAction()} : QStringList();
    }
    void doAction(const QString& name) override {
        if (widget()->isEnabled() && (name == showMenuAction() || name == pressAction())) {
            static_cast<SettingsPicker*>(widget())->click();
        }
    }
};

// Qt asks this with the class name from the meta-object, so the string must follow any change of
// class name or namespace. Returning null leaves other classes to other factories.
QAccessibleInterface* pickerAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QRVNLive::SettingsPicker") && object && object->isWidgetType()) {
        return new PickerAccessible(static_cast<SettingsPicker*>(object));
    }
    return nullptr;
}

} // namespace

SettingsPicker::SettingsPicker(QString face, Fill fill, QWidget* parent)
    : QAbstractButton(parent), fill_(std::move(fill)), menu_(new QMenu(this)) {
    // A static initialiser runs once, so the factory is installed by the first picker made and not
    // again for each one.
    static const bool installed = [] {
        QAccessible::installFactory(pickerAccessible);
        return true;
    }();
    (void)installed;
    setText(face);
    setAccessibleDescription(face);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets a layout ask heightForWidth(), so that a narrow picker can grow to two lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, &SettingsPicker::open);
}

void SettingsPicker::setFace(const QString& face) {
    if (face == text()) {
        return;
    }
    setText(face);
    setAccessibleDescription(face);
    if (QAccessible::isActive()) {
        // Sent after the text has changed, so a screen reader that queries the value in response
        // gets the new face.
        QAccessibleValueChangeEvent event(this, face);
        QAccessible::updateAccessibility(&event);
    }
    // A new text may need a different number of lines, and so another height.
    updateGeometry();
    update();
}

QMenu& SettingsPicker::refill() {
    // clear() deletes the actions the menu owns, so pointers to entries must not be kept across a
    // refill.
    menu_->clear();
    if (fill_) {
        fill_(*menu_);
    }
    return *menu_;
}

void SettingsPicker::open() {
    refill();
    // Applied on each opening, so the menu follows the mood the picker has at that moment.
    setTreeMood(*menu_, treeMood(this));
    // Not exec: the event loop goes on, and the menu acts through its actions.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

// Adds 20 for the side margins, 8 for the gap and 9 for the chevron: a text 100 wide asks for 137,
// and the cap of 260 limits the hint to 297.
QSize SettingsPicker::sizeHint() const {
    const QFontMetricsF metrics(faceFont());
    const double textWidth = std::min(260.0, metrics.horizontalAdvance(text()));
    return {static_cast<int>(std::ceil(textWidth + 20 + 8 + chevronSize)), 34};
}

bool SettingsPicker::hasHeightForWidth() const { return true; }

// The text gets the width less 37, exactly as in paintEvent(); the two must change together. At a
// width of 200 that leaves 163. With a line spacing of 16, one line needs 32 and is raised to 34,
// while two lines need 48.
int SettingsPicker::heightForWidth(int width) const {
    const QFontMetricsF metrics(faceFont());
    const auto lines = std::max<qsizetype>(1, faceLines(text(), std::max(20.0, width - 20 - 8 - chevronSize)).size());
    return static_cast<int>(std::ceil(std::max(34.0, lines * metrics.lineSpacing() + 16)));
}

QSize SettingsPicker::minimumSizeHint() const { return {60, 34}; }

void SettingsPicker::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF bounds(rect());
    painter.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF content = bounds.adjusted(10, 8, -10, -8);
    const double textWidth = content.width() - 8 - chevronSize;
    const QStringList lines = faceLines(text(), textWidth);
    const QFontMetricsF metrics(faceFont());
    painter.setFont(faceFont());
    painter.setPen(palette.text);
    // Centres the block of lines: two lines of 16 in a height of 48 start at 24 - 16 = 8.
    double y = content.center().y() - lines.size() * metrics.lineSpacing() / 2;
    for (const auto& line : lines) {
        painter.drawText(QRectF(content.left(), y, textWidth, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
    Icon::paint(painter, Icon::Kind::chevronDown,
                QRectF(content.right() - chevronSize, content.center().y() - chevronSize / 2, chevronSize, chevronSize),
                chevronSize, palette.bright);
    if (hasFocus()) {
        drawFocusMark(painter, bounds, palette);
    }
}

} // namespace QRVNLive
