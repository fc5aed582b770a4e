/*
 * Renders a widget once per mood, saves each picture as a PNG and reads the file back, so the
 * checks cover what landed on disk rather than an image in memory. The folder is settled first,
 * from the environment or the build default. A fatal check leaves captureForReview early, skipping
 * the remaining moods, but the calling test goes on.
 */
#include "CaptureForReview.hpp"

#include "QRVNLive/Capture/Snapshot.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cmath>

namespace QRVNLive::Testing {

namespace {

QString captureFolder() {
    // A variable that is set but empty counts as unset.
    const QByteArray configured = qgetenv("QRVN_CAPTURE_DIR");
    return configured.isEmpty() ? QStringLiteral(QRVN_CAPTURE_DEFAULT_DIR) : QString::fromLocal8Bit(configured);
}

bool isFlat(const QImage& image) {
    // Needs an image with at least one pixel; the caller rules out a null one first.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void captureForReview(QWidget& view, QSizeF points, const QString& name, std::function<void()> awaitPictures) {
    const QString folder = captureFolder();
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    for (Mood mood : {Mood::monolith, Mood::daylight}) {
        const QString file = name + QStringLiteral("-") + moodTitle(mood).toLower();
        ASSERT_TRUE(Snapshot::render(view, mood, points, folder, file, Snapshot::Settle{0, awaitPictures}, 1)) << file.toStdString();
        const QImage image(QDir(folder).filePath(file + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // Fractional sizes are cut, not rounded: 320.8 points must give 320 pixels at scale 1.
        EXPECT_EQ(image.size(), QSize(static_cast<int>(std::trunc(points.width())), static_cast<int>(std::trunc(points.height()))))
            << file.toStdString();
        EXPECT_FALSE(isFlat(image)) << file.toStdString() << " is one flat colour";
    }
}

} // namespace QRVNLive::Testing
