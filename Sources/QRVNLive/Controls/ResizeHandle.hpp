#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace QRVNLive {

// A drag's arithmetic, apart from pixels: every change measures from the size at the drag's
// first change; the result is held inside the range.
class ResizeDrag {
public:
    enum class Edge { leading, top };

    ResizeDrag(Edge edge, double lowest, double highest) : edge_(edge), lowest_(lowest), highest_(highest) {}

    bool isDragging() const { return start_.has_value(); }
    // Dragging a leading edge left, or a top edge up, makes the panel larger.
    double change(double currentSize, double translationX, double translationY);
    void end() { start_.reset(); }

private:
    Edge edge_;
    double lowest_;
    double highest_;
    std::optional<double> start_;
};

// The strip on a panel's edge that resizes it; a double-click restores the default size.
class ResizeHandle final : public QWidget {
    Q_OBJECT
public:
    using Edge = ResizeDrag::Edge;

    ResizeHandle(Edge edge, std::function<double()> size, std::function<void(double)> setSize, double lowest,
                 double highest, double defaultSize, double strength, QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }
    bool isDragging() const { return drag_.isDragging(); }
    // The grip's thickness and colour as drawn now.
    double gripThickness() const;
    QColor gripColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Edge edge_;
    std::function<double()> size_;
    std::function<void(double)> setSize_;
    double defaultSize_;
    double strength_;
    ResizeDrag drag_;
    std::optional<QPointF> pressedAt_;
    bool hovering_ = false;
};

} // namespace QRVNLive
