#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <filesystem>

// A PDF of `pages` thin strip pages, quick to draw, written by Qt's PDF writer; each draws
// 1920 × 54 pixels.
inline std::filesystem::path stripDeck(const std::filesystem::path& file, int pages)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(320, 9), QPageSize::Point));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.fillRect(QRectF(0, 0, 320, 9), QColor(20, 40, 60));
    }
    painter.end();
    return file;
}
