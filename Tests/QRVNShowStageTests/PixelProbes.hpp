#pragma once

#include <QImage>
#include <QRect>

#include <functional>

// Pixel probes for pictures whose geometry is given with y growing upward from the bottom.
inline QColor pixelUp(const QImage& image, int x, int yUp) {
    return image.pixelColor(x, image.height() - 1 - yUp);
}

// The bounding box (in the image's own y-down pixels) of the pixels in `area` that `matches`.
inline QRect inkBounds(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& matches) {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (matches(image.pixelColor(x, y)))
                bounds = bounds.united(QRect(x, y, 1, 1));
        }
    }
    return bounds;
}

inline bool isBright(const QColor& color) {
    return color.alpha() > 200 && color.red() > 200 && color.green() > 200 && color.blue() > 200;
}
