#pragma once

// A row layout that wraps: children keep their ideal size, left to right, onto further rows
// when the width runs out; the first child of a row stays on it even when wider than the row,
// unless it can shrink to the row.

#include <QLayout>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace QRVNLive {

namespace FlowArithmetic {
// The size the children take for a proposed width (none: unlimited).
QSize measure(const std::vector<QSize>& sizes, std::optional<int> width, int spacing, int rowSpacing);
// Each child's rectangle inside the bounds.
std::vector<QRect> place(const std::vector<QSize>& sizes, const QRect& bounds, int spacing, int rowSpacing);
} // namespace FlowArithmetic

class FlowLayout final : public QLayout {
public:
    FlowLayout(int spacing, int rowSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> shown() const;
    // Each child's ideal size; within `width`, a child that can shrink is no wider than it.
    std::vector<QSize> sizes(std::optional<int> width = std::nullopt) const;
    std::vector<QLayoutItem*> items_;
    int spacing_;
    int rowSpacing_;
};

} // namespace QRVNLive
