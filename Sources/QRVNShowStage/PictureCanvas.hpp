#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace QRVNShowStage {

// A bitmap for the pictures drawn in code, addressed as the pictures are specified: rectangles
// (x, y, width, height) with the origin at the lower-left and y growing upward, in a drawing
// space that may be scaled onto the pixels (1280 × 720 units onto 1920 × 1080 pixels).
class PictureCanvas {
public:
    enum class Alpha { transparent, opaque };

    PictureCanvas(QSize pixels, Alpha alpha, double unitsToPixels = 1);
    ~PictureCanvas();
    PictureCanvas(const PictureCanvas&) = delete;
    PictureCanvas& operator=(const PictureCanvas&) = delete;

    // False when the bitmap could not be made; then nothing draws and finish() gives no picture.
    bool isValid() const { return painter_ != nullptr; }
    QPainter& painter() { return *painter_; }
    double width() const { return width_; }
    double height() const { return height_; }

    // A rectangle of the drawing space in the painter's (y-down) coordinates.
    QRectF rect(double x, double y, double width, double height) const;
    QPointF point(double x, double y) const { return QPointF(x, height_ - y); }

    void fill(double x, double y, double width, double height, const QColor& color);
    // Text drawn from the top of its rectangle, wrapped at words onto as many lines as the
    // rectangle holds, the last one cut at the tail with an ellipsis when more is left; nothing
    // outside the rectangle.
    void text(const QString& text, const QFont& font, const QColor& color, const QRectF& rect,
              Qt::Alignment horizontal);
    // The lines `text` draws in a rectangle of that size.
    static QStringList lines(const QString& text, const QFont& font, QSizeF size);

    // Ends drawing and hands over the picture (no value when the bitmap could not be made).
    std::optional<QImage> finish();

private:
    QImage image_;
    std::unique_ptr<QPainter> painter_;
    double width_ = 0;
    double height_ = 0;
};

// A grey level with alpha, as the cards name their colours.
inline QColor grey(double level, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(alpha));
}

} // namespace QRVNShowStage
