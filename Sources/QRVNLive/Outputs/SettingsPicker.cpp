/*
 * Provides a bordered button that opens a menu, and builds on it the pickers for a screen's layers
 * and lyric lines. The button keeps one QMenu and refills it at each opening, so its entries match
 * the state of that moment. Measuring and painting wrap the text through the same faceLines with
 * the same insets, and those numbers have to stay equal or the text will not fit the height asked
 * for. The two selections hand a choice to their Set callback; their face text changes through
 * setLayers and setLines, not through the choice itself.
 */
#include "QRVNLive/Outputs/SettingsPicker.hpp"

#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Outputs/OutputRouting.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace QRVNLive {

namespace {
// Part of the width sums in sizeHint, heightForWidth and paintEvent, so it shifts where the text
// wraps.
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
        // This call lays the line out. Until then the line has no text length, so it must come
        // before the reads below.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the whole remaining text and is then cut to the width, so text
            // long enough for three lines ends in an ellipsis on the second.
            lines.push_back(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

QAction* addPlainAction(QMenu& menu, const std::string& text, std::function<void()> chosen, bool enabled) {
    // QAction reads a single ampersand as a shortcut marker and would drop it from the label.
    // Doubling it makes "Band & Choir" show as written.
    auto* action = menu.addAction(QString::fromStdString(text).replace("&", "&&"));
    action->setEnabled(enabled);
    if (chosen) {
        // The action is also the connection's context, so the handler goes when the menu is
        // cleared. Without a handler the caller can connect by itself, as the layer toggles do to
        // receive the checked state.
        QObject::connect(action, &QAction::triggered, action, [chosen = std::move(chosen)] { chosen(); });
    }
    return action;
}

SettingsPicker::SettingsPicker(QString face, Fill fill, QWidget* parent)
    : QAbstractButton(parent), fill_(std::move(fill)), menu_(new QMenu(this)) {
    setText(face);
    setAccessibleDescription(face);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this flag a layout would not ask heightForWidth, and a face that wraps to two lines
    // would get the height of one.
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
    // A new text can need one line instead of two or the other way round, so the layout has to ask
    // for the size again.
    updateGeometry();
    update();
}

// Clearing first keeps entries from piling up over repeated openings. The filled menu is returned
// without being opened, so its entries can be read without a popup.
QMenu& SettingsPicker::refill() {
    menu_->clear();
    if (fill_) {
        fill_(*menu_);
    }
    return *menu_;
}

void SettingsPicker::open() {
    refill();
    // Not exec: the event loop goes on, and the menu acts through its actions.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

QSize SettingsPicker::sizeHint() const {
    const QFontMetricsF metrics(faceFont());
    // The text counts for at most 260, and insets, gap and chevron add 20 + 8 + 9 = 37. A text 100
    // wide asks for 137, one 400 wide asks for 297 and wraps.
    const double textWidth = std::min(260.0, metrics.horizontalAdvance(text()));
    return {static_cast<int>(std::ceil(textWidth + 20 + 8 + chevronSize)), 34};
}

bool SettingsPicker::hasHeightForWidth() const { return true; }

int SettingsPicker::heightForWidth(int width) const {
    const QFontMetricsF metrics(faceFont());
    // At a width of 150 the text gets 150 - 37 = 113, and never less than 20. With a line spacing
    // of 16, one line needs 16 + 16 = 32 and is raised to 34, while two need 48.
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
    // The half-pixel inset centres the 1-pixel pen on the pixel row, which keeps the border sharp.
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    // These insets are the 20 across and 16 down that sizeHint and heightForWidth count.
    const QRectF content = bounds.adjusted(10, 8, -10, -8);
    const double textWidth = content.width() - 8 - chevronSize;
    const QStringList lines = faceLines(text(), textWidth);
    const QFontMetricsF metrics(faceFont());
    painter.setFont(faceFont());
    painter.setPen(palette.text);
    // Centres the block of lines. Two lines of 16 in a height of 48 start at 24 - 16 = 8.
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

// MARK: layers

LayerSelection::LayerSelection(Set set, QWidget* parent) : QWidget(parent), set_(std::move(set)) {
    picker_ = new SettingsPicker(QString(), [this](QMenu& menu) { fill(menu); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Field("Shows", picker_, this));
}

void LayerSelection::setLayers(const QRVNLiveModel::LayerSet& layers) {
    // Kept for the menu, which takes its check marks from this set and works out each toggle
    // against it.
    layers_ = layers;
    picker_->setFace(QString::fromStdString(LookLogic::layerSummary(layers)));
}

void LayerSelection::fill(QMenu& menu) {
    using QRVNLiveModel::ScreenPreset;
    QPointer self(this);
    // Makes a handler that sends a complete set, replacing whatever layers were on. It holds a
    // QPointer and does nothing once the selection is gone or if no callback was given.
    const auto send = [self](QRVNLiveModel::LayerSet layers) {
        return [self, layers] {
            if (self && self->set_) {
                self->set_(layers);
            }
        };
    };
    for (const auto preset : {ScreenPreset::everything, ScreenPreset::clean, ScreenPreset::overlay, ScreenPreset::backdrop}) {
        addPlainAction(menu, std::string(QRVNLiveModel::name(preset)), send(QRVNLiveModel::layers(preset)));
    }
    addPlainAction(menu, "Lyrics / slides only", send({QRVNLiveModel::LayerKind::slides}));
    menu.addSeparator();
    auto* choose = menu.addMenu("Choose layers");
    for (const auto kind : QRVNLiveModel::defaultLayers()) {
        // Added without a handler because the connection below needs the checked state, which
        // addPlainAction does not pass on.
        auto* toggle = addPlainAction(*choose, std::string(QRVNLiveModel::name(kind)), nullptr);
        toggle->setCheckable(true);
        toggle->setChecked(layers_.contains(kind));
        connect(toggle, &QAction::triggered, this, [this, kind](bool on) {
            // Switching off the last layer sends nothing; the toggle reads on again next time.
            if (const auto next = LookLogic::toggled(layers_, kind, on); next && set_) {
                set_(*next);
            }
        });
    }
}

// MARK: lyric lines

LyricLineSelection::LyricLineSelection(Set set, QWidget* parent) : QWidget(parent), set_(std::move(set)) {
    picker_ = new SettingsPicker(QString(), [this](QMenu& menu) {
        QPointer self(this);
        const auto send = [self](std::optional<std::int64_t> lines) {
            return [self, lines] {
                if (self && self->set_) {
                    self->set_(lines);
                }
            };
        };
        // An empty optional stands for whole slides, while the entries below send a count from 1
        // to 4.
        addPlainAction(menu, "Whole slides", send(std::nullopt));
        for (std::int64_t count = 1; count <= 4; ++count) {
            addPlainAction(menu, LookLogic::lyricLabel(count), send(count));
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Field("Lyrics", picker_, this));
}

void LyricLineSelection::setLines(std::optional<std::int64_t> lines) {
    // The value is not stored, since this menu has no check marks and just the face shows it.
    picker_->setFace(QString::fromStdString(LookLogic::lyricLabel(lines)));
}

} // namespace QRVNLive
