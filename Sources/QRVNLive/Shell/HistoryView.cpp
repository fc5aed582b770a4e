/*
 * Shows the engine's history as painted rows in a scroll area, inside a popup placed below an
 * anchor widget. HistoryView::refresh() copies the history into plain rows and hands them to
 * HistoryList, which measures and paints with the same rowHeight(), so the scrolled height and the
 * drawing agree. HistoryPopup refreshes and sizes the view before it shows itself, and tells the
 * model when it hides.
 */
#include "QRVNLive/Shell/HistoryView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/HistoryRows.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace QRVNLive {

namespace {
constexpr int viewWidth = 420;
constexpr int viewHeight = 460;
constexpr int sidePadding = 14;
constexpr int rowPadding = 7;
constexpr int timeWidth = 84;
constexpr int gap = 10;
} // namespace

// The rows painted in one widget, so a 400-entry history costs one widget and lays out only
// the text it wraps.
class HistoryList final : public QWidget {
public:
    // Owns its strings, so a repaint doesn't depend on the engine or its history still being
    // there.
    struct Row {
        QString time;
        QString text;
        QRVNLiveModel::HistoryEntry::Kind kind;
    };

    explicit HistoryList(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The scroll area goes by this flag in the policy when it decides whether to ask
        // heightForWidth().
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setRows(std::vector<Row> rows) {
        rows_ = std::move(rows);
        // Tells the scroll area that the height may have changed; update() is still needed for new
        // rows that come to the same height.
        updateGeometry();
        update();
    }
    const std::vector<Row>& rows() const { return rows_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        if (rows_.empty()) {
            const QFontMetricsF metrics(noteFont());
            // The huge height leaves wrapping bound by width alone: a width of 420 gives the note
            // 420 - 2 * 14 = 392.
            const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width - 2 * sidePadding, 1e6), Qt::TextWordWrap,
                                                       historyEmptyNote);
            return static_cast<int>(std::ceil(bounds.height())) + 2 * sidePadding;
        }
        int total = 0;
        // Nothing is cached, so each call measures the text of all rows again.
        for (const Row& row : rows_) {
            total += rowHeight(row, width);
        }
        return total;
    }
    QSize sizeHint() const override { return {viewWidth, heightForWidth(viewWidth)}; }

protected:
    void paintEvent(QPaintEvent* event) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.fillRect(event->rect(), palette.surface);
        if (rows_.empty()) {
            painter.setFont(noteFont());
            painter.setPen(palette.muted);
            painter.drawText(QRectF(rect()).adjusted(sidePadding, sidePadding, -sidePadding, -sidePadding),
                             Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, historyEmptyNote);
            return;
        }
        const QRect visible = event->rect();
        int y = 0;
        const QFont time = timeFont();
        // Rows differ in height, so y is found by adding them up from the top. Rows above the
        // exposed area are measured but not painted, and the loop ends at the first one past its
        // bottom.
        for (const Row& row : rows_) {
            const int h = rowHeight(row, width());
            if (y + h >= visible.top() && y <= visible.bottom()) {
                const HistoryRowStyle style = historyRowStyle(row.kind, palette);
                painter.setFont(time);
                painter.setPen(palette.muted);
                // The time is set in a smaller font than the text. Placing it by the text font's
                // ascent puts both on the same first baseline.
                const double baseline = y + rowPadding + QFontMetricsF(textFont(style.semibold)).ascent();
                painter.drawText(QPointF(sidePadding, baseline), row.time);
                painter.setFont(textFont(style.semibold));
                painter.setPen(style.color);
                painter.drawText(QRectF(textLeft(), y + rowPadding, textWidth(width()), h - 2 * rowPadding),
                                 Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.text);
            }
            y += h;
            if (y > visible.bottom()) {
                break;
            }
        }
    }

private:
    static QFont timeFont() { return shellFont(12, QFont::Medium, true); }
    static QFont textFont(bool semibold) { return shellFont(13, semibold ? QFont::DemiBold : QFont::Normal); }
    static QFont noteFont() { return shellFont(13, QFont::Normal); }
    static int textLeft() { return sidePadding + timeWidth + gap; }
    // textLeft() is 14 + 84 + 10 = 108, so a width of 420 leaves 420 - 108 - 14 = 298 for the
    // text. The floor of 1 keeps a very narrow widget from giving a zero or negative width.
    static int textWidth(int width) { return std::max(1, width - textLeft() - sidePadding); }
    int rowHeight(const Row& row, int width) const {
        // Only the weight affects the height, so a default palette will do and no theme is looked
        // up. It must be the same weight that paintEvent() uses, or wrapped lines would be cut.
        const bool semibold = historyRowStyle(row.kind, Palette{}).semibold;
        const QFontMetricsF metrics(textFont(semibold));
        const QRectF bounds =
            metrics.boundingRect(QRectF(0, 0, textWidth(width), 1e6), Qt::TextWordWrap | Qt::AlignLeft, row.text);
        // An empty text still gets one line of height. Rounding up keeps the last line whole:
        // bounds of 16.2 give 17 + 14 = 31.
        return static_cast<int>(std::ceil(std::max(bounds.height(), metrics.height()))) + 2 * rowPadding;
    }

    std::vector<Row> rows_;
};

HistoryView::HistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedSize(viewWidth, viewHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(sidePadding, sidePadding, sidePadding, sidePadding);
    headerLayout->addWidget(new Caps(historyTitle, 13, std::nullopt, header));
    headerLayout->addStretch(1);
    layout->addWidget(header);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the wrapping and the
    // height of the rows.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    list_ = new HistoryList(scroll_);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);
    connect(&model, &AppModel::engineStateChanged, this, &HistoryView::refresh);
    connect(&model, &AppModel::engineChanged, this, &HistoryView::refresh);
    refresh();
}

void HistoryView::refresh() {
    std::vector<HistoryList::Row> rows;
    // Without an engine `rows` stays empty, and the list then paints its note.
    if (const auto& engine = model_.engine()) {
        const QLocale locale = QLocale::system();
        const auto entries = historyRows(engine->state().history);
        rows.reserve(entries.size());
        for (const auto* entry : entries) {
            // The entry's time is taken as milliseconds since the epoch, which QDateTime turns
            // into local time.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(entry->time.time_since_epoch());
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms.count());
            rows.push_back({historyTime(time.time(), locale), textBeginning(entry->text, shownLongTextBytes), entry->kind});
        }
    }
    list_->setRows(std::move(rows));
}

QStringList HistoryView::rowTexts() const {
    QStringList texts;
    for (const auto& row : list_->rows()) {
        texts << row.time + QLatin1Char(' ') + row.text;
    }
    return texts;
}

bool HistoryView::showsEmptyNote() const { return list_->rows().empty(); }

// The surface colour behind the header has to come from here, as the header is a plain widget that
// paints nothing itself.
void HistoryView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

// As a child of the anchor the popup is deleted with it, so the anchor_ reference stays valid for
// the popup's life.
HistoryPopup::HistoryPopup(AppModel& model, QWidget& anchor)
    : QWidget(&anchor, Qt::Popup), model_(model), anchor_(anchor) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new HistoryView(model, this);
    layout->addWidget(view_);
    setAccessibleName(historyTitle);
}

void HistoryPopup::showUnderAnchor() {
    // The order matters: adjustSize() gives the popup its final size, and the position below is
    // worked out from width(). The position is in global coordinates because a popup is a window
    // of its own.
    view_->refresh();
    adjustSize();
    QPoint below = anchor_.mapToGlobal(QPoint(anchor_.width() / 2 - width() / 2, anchor_.height() + 4));
    // The button sits near the window's right edge: centred under it, the popup would run past
    // the window and its lines would be cut there. It keeps inside the window instead.
    const QWidget* host = anchor_.window();
    const QRect inside(host->mapToGlobal(QPoint(0, 0)), host->size());
    constexpr int margin = 8;
    // With a window from x = 0 to 999 and a popup 420 wide, the largest x is 999 + 1 - 8 - 420 =
    // 572, so a centred 700 becomes 572. The outer max comes last, so in a window too narrow for
    // the popup the left edge wins.
    below.setX(std::max(inside.left() + margin, std::min(below.x(), inside.right() + 1 - margin - width())));
    move(below);
    show();
}

void HistoryPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.setShowHistory(false);
}

void HistoryPopup::mousePressEvent(QMouseEvent* event) {
    // A press on the button that opened the popup only closes it: replayed, the button would
    // open it again at once.
    const QPoint global = event->globalPosition().toPoint();
    const QRect anchorRect(anchor_.mapToGlobal(QPoint(0, 0)), anchor_.size());
    // An open popup also receives presses outside its own rectangle, so the anchor is tested in
    // global coordinates. The attribute has to be set before the base handler, which closes the
    // popup on such a press.
    if (!rect().contains(event->position().toPoint()) && anchorRect.contains(global)) {
        setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

} // namespace QRVNLive
