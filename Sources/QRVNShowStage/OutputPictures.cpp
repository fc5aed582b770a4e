/*
 * Paints test patterns, an identification card and the speaker's stage display. Each public
 * function makes its own BlackCanvas, draws on it through label(), slide() or the painter, and
 * returns what finish() yields, so calls share no changing state. Drawing order matters because
 * later items cover earlier ones. stage() picks one of three layouts, for a deck, a timer alone or
 * neither, and lays the stage message over the result.
 */
#include "QRVNShowStage/OutputPictures.hpp"

#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/PictureCanvas.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QLocale>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>

namespace QRVNShowStage::OutputPictures {

namespace {

using QRVNLiveModel::OutputTestPattern;
using QRVNLiveModel::ScreenRole;

const QSize pictureSize(1920, 1080);
// Tied to pictureSize: 1280 × 1.5 = 1920 and 720 × 1.5 = 1080, so a change to one needs the other.
constexpr double unitsToPixels = 1.5;

// Device RGB with alpha, filled black, drawn in 1280 × 720 units.
class BlackCanvas : public PictureCanvas {
public:
    BlackCanvas() : PictureCanvas(pictureSize, Alpha::transparent, unitsToPixels) { fill(0, 0, 1280, 720, Qt::black); }
};

QString capitals(const QString& text) {
    return QString::fromStdString(QRVNSupport::Unicode::uppercased(text.toStdString()));
}

void label(PictureCanvas& canvas, const QString& text, double size, const QColor& color, Qt::Alignment alignment,
           double x, double y, double width, double height) {
    canvas.text(text, FontAliases::systemFont(size, QFont::DemiBold), color, canvas.rect(x, y, width, height),
                alignment);
}

// Keeps "no value" apart from an empty string, which comes through as an empty QString.
std::optional<QString> text(const std::optional<std::string>& utf8) {
    return utf8 ? std::optional<QString>(QString::fromStdString(*utf8)) : std::nullopt;
}

// A page image scaled to fit the rectangle and centred; a missing or unreadable file leaves it black.
void slide(PictureCanvas& canvas, const std::optional<QString>& path, double x, double y, double width,
           double height) {
    if (!path)
        return;
    // The file is read and decoded on every call, since nothing here keeps the image.
    const QImage image(*path);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    const QRectF area = canvas.rect(x, y, width, height);
    // The smaller ratio keeps the whole page visible. For a 1600 × 1200 page in a 740 × 416 area
    // it is min(0.4625, 0.3467), which gives about 555 × 416 and leaves some 93 free on either
    // side.
    const double scale = std::min(area.width() / image.width(), area.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    canvas.painter().drawImage(QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                      size.width(), size.height()),
                               image);
}

} // namespace

std::optional<QImage> pattern(OutputTestPattern pattern) {
    BlackCanvas canvas;
    switch (pattern) {
    case OutputTestPattern::colorBars: {
        const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
        // Eight bars of 160 units fill the width of 1280 exactly.
        for (int i = 0; i < 8; ++i)
            canvas.fill(160.0 * i, 0, 160, 720, bars[i]);
        break;
    }
    case OutputTestPattern::grid: {
        // The painter is used directly below, so this needs a usable canvas; the break still leads
        // to finish().
        if (!canvas.isValid())
            break;
        QPainterPath lines;
        // Both ends are included: 17 vertical and 10 horizontal lines, bounding 16 × 9 squares.
        for (int x = 0; x <= 1280; x += 80) {
            lines.moveTo(canvas.point(x, 0));
            lines.lineTo(canvas.point(x, 720));
        }
        for (int y = 0; y <= 720; y += 80) {
            lines.moveTo(canvas.point(0, y));
            lines.lineTo(canvas.point(1280, y));
        }
        QPainter& painter = canvas.painter();
        painter.strokePath(lines, QPen(Qt::white, 2));
        painter.setPen(QPen(systemOrange, 5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(canvas.rect(3, 3, 1274, 714));
        // Centred on the picture, as 390 + 250 = 640 and 110 + 250 = 360; equal sides make it a
        // true circle.
        painter.drawEllipse(canvas.rect(390, 110, 500, 500));
        break;
    }
    case OutputTestPattern::white:
        canvas.fill(0, 0, 1280, 720, Qt::white);
        break;
    // The canvas starts out black, so nothing is left to draw.
    case OutputTestPattern::black:
        break;
    }
    return canvas.finish();
}

std::optional<QImage> identify(const QString& name, ScreenRole role) {
    BlackCanvas canvas;
    // The raw value is passed with its length, so no terminating zero is relied on.
    const QString roleText = capitals(QString::fromUtf8(QRVNLiveModel::rawValue(role).data(),
                                                        static_cast<qsizetype>(QRVNLiveModel::rawValue(role).size())));
    label(canvas, roleText, 40, Qt::white, Qt::AlignHCenter, 48, 470, 1184, 90);
    label(canvas, name, 90, Qt::white, Qt::AlignHCenter, 48, 250, 1184, 190);
    label(canvas, QStringLiteral("Quorvane · Screen identification"), 26, Qt::white, Qt::AlignHCenter, 48, 105, 1184, 62);
    return canvas.finish();
}

// Takes the live model's ConfidenceState, whose texts are UTF-8 std::strings converted here, not
// the QString struct of the same name in QRVNShowStage. The section name and small clock are drawn
// in every layout.
std::optional<QImage> stage(const QRVNLiveModel::ConfidenceState& confidence,
                            const std::optional<QRVNLiveModel::TimerState>& timer,
                            const std::optional<QString>& nextCueName, const QDateTime& date) {
    BlackCanvas canvas;
    // A short time: hours and minutes in the locale's form, without seconds.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Turns a format such as "HH:mm:ss" into "HH:mm"; one without seconds passes unchanged.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    const QString clockText = QLocale().toString(date.toLocalTime().time(), format);

    label(canvas, capitals(QString::fromStdString(confidence.sectionName)), 25, Qt::white, Qt::AlignLeft, 32, 648, 780, 40);
    label(canvas, clockText, 30, Qt::white, Qt::AlignRight, 1000, 644, 248, 48);

    QColor timerColor = Qt::white;
    QString timerText;
    if (timer) {
        // Overrun is tested first, so a timer with both flags set shows red, not orange.
        if (timer->isOverrun)
            timerColor = systemRed;
        else if (timer->isWarning)
            timerColor = systemOrange;
        timerText = TimeText::duration(static_cast<double>(TimeText::timerSeconds(timer->value, timer->isCountUp)));
    }

    // A slide number selects the deck layout even while a timer runs; the timer then shrinks to
    // its bare time, without name or status.
    if (confidence.slideNumber) {
        label(canvas,
              QStringLiteral("ON SCREEN · %1 / %2").arg(*confidence.slideNumber).arg(confidence.slideCount.value_or(0)),
              18, Qt::white, Qt::AlignLeft, 32, 602, 750, 28);
        slide(canvas, text(confidence.currentSlide), 32, 164, 740, 416);
        label(canvas, QStringLiteral("NEXT"), 18, Qt::white, Qt::AlignLeft, 808, 602, 440, 28);
        slide(canvas, text(confidence.nextSlide), 808, 345, 440, 247);
        label(canvas, QString::fromStdString(confidence.notes), 23, Qt::white, Qt::AlignLeft, 808, 110, 440, 216);
        if (timer)
            label(canvas, timerText, 48, timerColor, Qt::AlignLeft, 32, 88, 740, 64);
    } else if (timer) {
        label(canvas, capitals(QString::fromStdString(timer->name)), 30, Qt::white, Qt::AlignHCenter, 32, 550, 1216, 56);
        label(canvas, timerText, 210, timerColor, Qt::AlignHCenter, 24, 250, 1232, 254);
        // The first match wins, and the colour was chosen separately: a timer paused after
        // overrunning reads "PAUSED" in red.
        const QString status = timer->isPaused    ? QStringLiteral("PAUSED")
                               : timer->isOverrun ? QStringLiteral("OVER TIME")
                               : timer->isCountUp ? QStringLiteral("ELAPSED")
                                                  : QStringLiteral("REMAINING");
        label(canvas, status, 26, Qt::white, Qt::AlignHCenter, 32, 180, 1216, 56);
    } else {
        label(canvas, clockText, 170, Qt::white, Qt::AlignHCenter, 32, 300, 1216, 220);
        label(canvas, QStringLiteral("UP NEXT"), 22, Qt::white, Qt::AlignHCenter, 32, 244, 1216, 42);
        label(canvas, nextCueName.value_or(QStringLiteral("Standby")), 42, Qt::white, Qt::AlignHCenter, 32, 154, 1216,
              82);
    }

    // Drawn last so that the band lies on top. It covers 0 to 78, and every other label or slide
    // starts at 88 or more, so none is hidden. An empty message draws no band.
    if (confidence.stageMessage && !confidence.stageMessage->empty()) {
        canvas.fill(0, 0, 1280, 78, systemOrange);
        label(canvas, QString::fromStdString(*confidence.stageMessage), 32, Qt::black, Qt::AlignLeft, 32, 15, 1216, 56);
    }
    return canvas.finish();
}

} // namespace QRVNShowStage::OutputPictures
