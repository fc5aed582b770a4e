/*
 * Lays children out in wrapping rows. The arithmetic is apart from the layout class: measure gives
 * the total size and place the rectangles, and both must wrap by the same rule or the reserved
 * height would not fit the rows drawn. The layout feeds them the sizes of its unhidden children,
 * in insertion order, through shown and sizes. Qt asks heightForWidth for the height and later
 * hands the final rectangle to setGeometry.
 */
#include "QRVNLive/Inspector/FlowLayout.hpp"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace QRVNLive {

namespace FlowArithmetic {

QSize measure(const std::vector<QSize>& sizes, std::optional<int> width, int spacing, int rowSpacing) {
    // Sums run in 64 bits, so adding to a row cannot overflow when the limit is the largest int.
    const long long limit = width ? *width : std::numeric_limits<int>::max();
    long long x = 0;
    long long y = 0;
    long long rowHeight = 0;
    long long widest = 0;
    for (const QSize& size : sizes) {
        // With width 100 and spacing 10, children of 40 and 50 fill the row exactly, and a third
        // of 30 wraps. The test for x lets a row's first child stay however wide it is.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + rowSpacing;
            x = 0;
            rowHeight = 0;
        }
        x += size.width() + spacing;
        rowHeight = std::max<long long>(rowHeight, size.height());
        // x already includes the gap after this child, which is no part of the row's width.
        widest = std::max(widest, x - spacing);
    }
    return {static_cast<int>(std::min(limit, widest)), static_cast<int>(y + rowHeight)};
}

std::vector<QRect> place(const std::vector<QSize>& sizes, const QRect& bounds, int spacing, int rowSpacing) {
    std::vector<QRect> rects;
    rects.reserve(sizes.size());
    const int minX = bounds.x();
    const int maxX = bounds.x() + bounds.width();
    int x = minX;
    int y = bounds.y();
    int rowHeight = 0;
    for (const QSize& size : sizes) {
        if (x > minX && x + size.width() > maxX) {
            y += rowHeight + rowSpacing;
            x = minX;
            rowHeight = 0;
        }
        rects.emplace_back(QPoint(x, y), size);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return rects;
}

} // namespace FlowArithmetic

FlowLayout::FlowLayout(int spacing, int rowSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items. Deleting a widget's item leaves the widget itself to its parent.
FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : items_) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so an index past the end is an
    // ordinary question.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership of the item passes to the caller; the destructor no longer reaches it.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

std::vector<QLayoutItem*> FlowLayout::shown() const {
    // A hidden child takes no place and no spacing.
    std::vector<QLayoutItem*> items;
    for (QLayoutItem* item : items_) {
        // Items without a widget, such as spacers and nested layouts, always count. isHidden is
        // asked rather than isVisible, so children still count before their window is shown.
        if (item->widget() == nullptr || !item->widget()->isHidden()) {
            items.push_back(item);
        }
    }
    return items;
}

std::vector<QSize> FlowLayout::sizes(std::optional<int> width) const {
    std::vector<QSize> sizes;
    for (QLayoutItem* item : shown()) {
        QSize size = item->sizeHint();
        // A child that can shrink (a long name that shortens) keeps to the row rather than reach past it.
        if (width && size.width() > *width) {
            // For a width of 100, a child that wants 160 gets 100 if its minimum is 80, but 120 if
            // its minimum is 120.
            size.setWidth(std::max(*width, item->minimumSize().width()));
        }
        sizes.push_back(size);
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    return FlowArithmetic::measure(sizes(width), width, spacing_, rowSpacing_).height();
}

QSize FlowLayout::sizeHint() const { return FlowArithmetic::measure(sizes(), std::nullopt, spacing_, rowSpacing_); }

// The largest single child in each direction, so the layout may be narrowed until every row holds
// one child.
QSize FlowLayout::minimumSize() const {
    QSize smallest;
    for (QLayoutItem* item : shown()) {
        smallest = smallest.expandedTo(item->minimumSize());
    }
    return smallest;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> items = shown();
    // Sizes come from the same shown list in the same order, so items and rects match index by
    // index.
    const std::vector<QRect> rects = FlowArithmetic::place(sizes(rect.width()), rect, spacing_, rowSpacing_);
    for (std::size_t index = 0; index < items.size(); ++index) {
        items[index]->setGeometry(rects[index]);
    }
}

} // namespace QRVNLive
