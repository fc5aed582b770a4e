#pragma once

// A grid whose columns follow the width it is given: as many columns of at least `minimumColumn`
// points as fit, `columnSpacing` apart, sharing the width; one column in a narrow frame. Its items
// keep their order row by row, each row as high as its tallest item at the column's width, so a
// narrow frame stacks the items instead of widening the page.

#include <QLayout>

#include <vector>

namespace QRVNLive {

class AdaptiveGridLayout final : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumn, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // The columns a width gives.
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> shown() const;
    // Each shown item's rectangle in a frame of `width` from (0, 0); the total height in `height`.
    std::vector<QRect> place(int width, int* height) const;

    std::vector<QLayoutItem*> items_;
    int minimumColumn_;
    int columnSpacing_;
    int rowSpacing_;
};

} // namespace QRVNLive
