/*
 * Checks the geometry of the quorum-style mark path and the icon image built around it. The mark
 * is measured through path bounding rectangles, while the icon is rendered once and sampled pixel
 * by pixel. The two meet where the white pixels of the icon are compared with the bounds that
 * QuorMark::path gives for the same frame. The last test writes the icon to a temporary folder and
 * reads it back.
 */
#include "QRVNLive/Brand/QuorMark.hpp"
#include "QRVNLive/Capture/AppIcon.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace QRVNLive {
namespace {

TEST(QuorMarkTest, FitsTheCentredSquareOfAnyRectangle) {
    const QRectF square = QuorMark::path(QRectF(0, 0, 100, 100)).boundingRect();
    // The largest centred square in 200 by 100 is 100 wide and starts at (200 - 100) / 2 = 50.
    const QRectF wide = QuorMark::path(QRectF(0, 0, 200, 100)).boundingRect();
    // The same mark, moved 50 points in.
    EXPECT_NEAR(wide.left() - square.left(), 50, 1e-6);
    EXPECT_NEAR(wide.top(), square.top(), 1e-6);
    EXPECT_NEAR(wide.width(), square.width(), 1e-6);
    // Broad strokes reach half their width past the square; the cap pokes just above it.
    EXPECT_NEAR(square.left(), 8 - 9.5 / 2, 0.01);
    EXPECT_LT(square.top(), 0);
    EXPECT_GT(square.top(), -10);
    EXPECT_DOUBLE_EQ(QuorMark::broadWidth(100), 9.5);
    EXPECT_DOUBLE_EQ(QuorMark::thinWidth(100), 5);
    EXPECT_EQ(QuorMark::path(QRectF(0, 0, 100, 100)).fillRule(), Qt::WindingFill);
}

TEST(AppIconTest, ATransparentMarginABlackTileAFaintRimAndTheMarkOffCentre) {
    const QImage icon = AppIcon::render().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(1024, 1024));
    // On the middle row and column, 99 and 924 are still clear, so the tile can cover at most
    // pixels 100 to 923.
    for (QPoint p : {QPoint(0, 0), QPoint(1023, 1023), QPoint(99, 512), QPoint(512, 99), QPoint(924, 512),
                     QPoint(512, 924), QPoint(130, 130) /* beyond the rounded corner */}) {
        EXPECT_EQ(qAlpha(icon.pixel(p)), 0) << p.x() << "," << p.y();
    }
    const QColor rim = icon.pixelColor(102, 512);
    EXPECT_EQ(rim.alpha(), 255);
    EXPECT_GT(rim.red(), 20);
    EXPECT_LT(rim.red(), 60);
    EXPECT_EQ(icon.pixelColor(112, 512), QColor(Qt::black));
    EXPECT_EQ(icon.pixelColor(512, 900), QColor(Qt::black));

    // The white mark fills a 560-point frame moved 34 right and 14 down from the centre.
    QRect white;
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // The threshold of 128 keeps the rim out of the bounds, as its red was found to be
            // below 60.
            if (qRed(icon.pixel(x, y)) > 128) {
                white |= QRect(x, y, 1, 1);
            }
        }
    }
    // A centred frame would start at (1024 - 560) / 2 = 232; 232 + 34 = 266 and 232 + 14 = 246.
    const QRectF expected = QuorMark::path(QRectF(266, 246, 560, 560)).boundingRect();
    EXPECT_NEAR(white.left(), expected.left(), 1.5);
    EXPECT_NEAR(white.top(), expected.top(), 1.5);
    // QRect::right() is the last pixel inside, one less than the edge that QRectF reports.
    EXPECT_NEAR(white.right() + 1, expected.right(), 1.5);
    EXPECT_NEAR(white.bottom() + 1, expected.bottom(), 1.5);
}

TEST(AppIconTest, WritesA1024PixelPNGAndReportsAnUnwritablePath) {
    QRVNTestSupport::TemporaryFolder folder;
    const QString path = QString::fromStdString((folder / "icon.png").string());
    ASSERT_TRUE(AppIcon::write(path));
    EXPECT_EQ(QImage(path).size(), QSize(1024, 1024));
    ASSERT_TRUE(AppIcon::write(path)); // replaced
    EXPECT_FALSE(AppIcon::write(QString::fromStdString((folder / "missing" / "icon.png").string())));
}

} // namespace
} // namespace QRVNLive
