/*
 * Measures and positions a grid through one routine: `place` computes the rectangles, and both
 * `heightForWidth` and `setGeometry` rely on it, so the height promised and the positions used
 * follow the same arithmetic. Hidden widgets are filtered out before anything is counted and leave
 * no gap. Nothing is cached; each call works from the items' current size hints.
 */
#include "QRVNLive/Settings/AdaptiveGrid.hpp"

#include "QRVNLive/Settings/SettingsLogic.hpp"

#include <QWidget>

#include <algorithm>

namespace QRVNLive {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent), minimumColumn_(minimumColumn), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, not the widgets inside them; those belong to their parent widget.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    for (QLayoutItem* item : items_) {
        delete item;
    }
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

// Qt walks a layout by raising the index until it gets null, so an index out of range must not
// fail.
QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    // Removed but not deleted: ownership passes to the caller. Later items move down by one index.
    items_.erase(items_.begin() + index);
    return item;
}

std::vector<QLayoutItem*> AdaptiveGridLayout::shown() const {
    std::vector<QLayoutItem*> items;
    for (QLayoutItem* item : items_) {
        // Items without a widget, such as spacers, count as shown. `isHidden` is used because
        // `isVisible` is also false while the window isn't on screen yet, which would make the
        // grid measure as empty.
        if (item->widget() == nullptr || !item->widget()->isHidden()) {
            items.push_back(item);
        }
    }
    return items;
}

int AdaptiveGridLayout::columnsFor(int width) const {
    return SettingsLogic::adaptiveColumns(width, minimumColumn_, columnSpacing_);
}

std::vector<QRect> AdaptiveGridLayout::place(int width, int* height) const {
    const auto items = shown();
    const QMargins margins = contentsMargins();
    // Keeps the width at 1 or more when the margins use up the whole frame.
    const int inner = std::max(1, width - margins.left() - margins.right());
    // The loop below advances by this number, so it must be at least 1.
    const int columns = columnsFor(inner);
    const int columnWidth = SettingsLogic::adaptiveColumnWidth(inner, columns, columnSpacing_);
    std::vector<QRect> rects;
    int top = margins.top();
    for (std::size_t first = 0; first < items.size(); first += static_cast<std::size_t>(columns)) {
        const std::size_t end = std::min(items.size(), first + static_cast<std::size_t>(columns));
        int rowHeight = 0;
        for (std::size_t index = first; index < end; ++index) {
            QLayoutItem* item = items[index];
            const int itemHeight = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, std::max(itemHeight, item->minimumSize().height()));
        }
        for (std::size_t index = first; index < end; ++index) {
            const int column = static_cast<int>(index - first);
            rects.emplace_back(margins.left() + column * (columnWidth + columnSpacing_), top, columnWidth, rowHeight);
        }
        // The gap goes only between rows. Five items in two columns, rows 40 high and 8 apart,
        // give 40 + 8 + 40 + 8 + 40 = 136.
        top += rowHeight + (end < items.size() ? rowSpacing_ : 0);
    }
    if (height) {
        *height = top + margins.bottom();
    }
    return rects;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    int height = 0;
    place(width, &height);
    return height;
}

QSize AdaptiveGridLayout::sizeHint() const {
    // Every item side by side at its preferred width, the columns at least their minimum.
    const auto items = shown();
    int widest = minimumColumn_;
    for (QLayoutItem* item : items) {
        widest = std::max(widest, item->sizeHint().width());
    }
    const QMargins margins = contentsMargins();
    const int count = std::max<int>(1, static_cast<int>(items.size()));
    // Three items, the widest 200, spaced 12 apart, give 3 * 200 + 2 * 12 = 624 plus margins. With
    // no items the count is held at 1, which leaves one minimum column.
    const int width = count * widest + (count - 1) * columnSpacing_ + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::minimumSize() const {
    // One column: no wider than the widest item's own minimum.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : shown()) {
        width = std::max(width, item->minimumSize().width());
        // This is the tallest single item, not the height of the stack; the height a given width
        // needs comes from `heightForWidth`.
        height = std::max(height, item->minimumSize().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that `geometry()` returns.
    QLayout::setGeometry(rect);
    const auto items = shown();
    const auto rects = place(rect.width(), nullptr);
    for (std::size_t index = 0; index < items.size(); ++index) {
        // `place` filters the items the same way, so the indexes match. Its rectangles start at
        // (0, 0) and are moved to the frame's corner here.
        items[index]->setGeometry(rects[index].translated(rect.topLeft()));
    }
}

} // namespace QRVNLive
