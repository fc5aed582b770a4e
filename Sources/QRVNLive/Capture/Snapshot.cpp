/*
 * Turns a widget into a PNG file. The view is borrowed from its window, placed in a host kept off
 * the screen, given a mood, left to settle, painted into a scaled bitmap and then put back. The
 * scale comes from the command line unless the caller passes one, and sizes a bitmap can't hold
 * are refused before the view is touched. Settling runs the event loop, so other queued work of
 * the application can run in the middle of a capture.
 */
#include "QRVNLive/Capture/Snapshot.hpp"

#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNSupport/AtomicFile.hpp"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace QRVNLive::Snapshot {

std::optional<QString> argument(const QStringList& arguments, const QString& flag) {
    const qsizetype index = arguments.indexOf(flag);
    if (index < 0 || index + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return arguments.at(index + 1);
}

std::optional<std::int64_t> parseInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Refuses an empty text and a lone sign.
    if (i == text.size()) {
        return std::nullopt;
    }
    // Gathered as a negative number so the lowest value fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tests before multiplying, so nothing overflows. The division rounds towards zero: at
        // -922337203685477580 a next digit 8 still passes and reaches the lowest value exactly,
        // while 9 is refused.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 is accepted only
        // with a minus sign.
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// After "--scale --scale 3" the value is the second "--scale", which is no integer, so the result
// is 1; so it is for 0 or -3.
std::int64_t scale(const QStringList& arguments) {
    const std::optional<QString> text = argument(arguments, QStringLiteral("--scale"));
    const std::optional<std::int64_t> value = text ? parseInteger(*text) : std::nullopt;
    return value && *value > 1 ? *value : 1;
}

std::optional<PixelSize> pixelSize(QSizeF points, std::int64_t scale) {
    if (!std::isfinite(points.width()) || !std::isfinite(points.height()) || points.width() < 0 ||
        points.height() < 0 || scale < 1) {
        return std::nullopt;
    }
    // QImage keeps its sides and its byte count in int-sized values.
    constexpr double limit = std::numeric_limits<int>::max();
    // Fractions are dropped before scaling: 1280.7 points at scale 2 give 2560 pixels, not 2561.
    // Working in double keeps the byte count from overflowing before it is compared; 32768 x 16384
    // at four bytes a pixel is one byte over the limit.
    const double width = std::trunc(points.width()) * static_cast<double>(scale);
    const double height = std::trunc(points.height()) * static_cast<double>(scale);
    if (width > limit || height > limit || width * height * 4 > limit) {
        return std::nullopt;
    }
    return PixelSize{static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
}

void letPendingWorkRun(Settle settle) {
    if (settle.seconds > 0) {
        QEventLoop loop;
        // Rounded up, so a wait shorter than a millisecond still lasts one.
        QTimer::singleShot(static_cast<int>(std::ceil(settle.seconds * 1000)), &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    // Until idle: each pass may post more work (layout requests, queued calls, deferred deletes).
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::sendPostedEvents();
        // Deferred deletes are sent explicitly because processEvents alone can leave them pending.
        // The fixed number of passes means work that keeps posting more can't hold the capture up
        // for ever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool writePNG(const QImage& image, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Coded in memory first, so a picture that can't be coded leaves an existing file at the path
    // as it was.
    if (!image.save(&buffer, "PNG") || bytes.isEmpty()) {
        std::cerr << "The picture " << path.toStdString() << " couldn't be coded as PNG.\n";
        return false;
    }
    try {
        QRVNSupport::writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), bytes.size()));
    } catch (const QRVNSupport::AtomicFileError& error) {
        std::cerr << "The picture " << path.toStdString() << " couldn't be written: " << error.what() << '\n';
        return false;
    }
    return true;
}

bool render(QWidget& view, Mood mood, QSizeF points, const QString& folder, const QString& name, Settle settle) {
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
    return render(view, mood, points, folder, name, settle, scale(arguments));
}

bool render(QWidget& view, Mood mood, QSizeF points, const QString& folder, const QString& name, Settle settle,
            std::int64_t factor) {
    const std::int64_t usedScale = std::max<std::int64_t>(factor, 1);
    const std::optional<PixelSize> pixels = pixelSize(points, usedScale);
    if (!pixels) {
        std::cerr << "The capture " << name.toStdString() << " is too large for a picture.\n";
        return false;
    }
    // Cut to whole points just as pixelSize does, so host and bitmap agree: 1020.5 points become a
    // 1020-point host and, at scale 2, 2040 pixels.
    const QSize frame(static_cast<int>(std::trunc(points.width())), static_cast<int>(std::trunc(points.height())));

    // Where the view lived, to put it back.
    const QPointer<QWidget> oldParent = view.parentWidget();
    const Qt::WindowFlags oldFlags = view.windowFlags();
    const QRect oldGeometry = view.geometry();
    const bool wasHidden = view.isHidden();
    // A window root names its own mood; the capture's mood wins while it is drawn.
    const QVariant oldMood = view.property("qrvnMood");
    // Tells a palette of the view's own from an inherited one. Putting an inherited one back as
    // its own would stop it following its parent.
    const bool hadPalette = view.testAttribute(Qt::WA_SetPalette);
    const QPalette oldPalette = view.palette();
    // The window or layout that placed the view: taking it out drops it from them, and without
    // them it keeps its old size when the window is resized afterwards.
    const QPointer<QMainWindow> centralOf = [&view, &oldParent]() -> QMainWindow* {
        auto* window = qobject_cast<QMainWindow*>(oldParent.data());
        return window && window->centralWidget() == &view ? window : nullptr;
    }();
    const QPointer<QBoxLayout> oldLayout = oldParent && !centralOf ? qobject_cast<QBoxLayout*>(oldParent->layout()) : nullptr;
    const int oldIndex = oldLayout ? oldLayout->indexOf(&view) : -1;
    const int oldStretch = oldIndex >= 0 ? oldLayout->stretch(oldIndex) : 0;
    const Qt::Alignment oldAlignment = oldIndex >= 0 ? oldLayout->itemAt(oldIndex)->alignment() : Qt::Alignment();

    // A frameless host off every display: the backdrop in the mood's bg behind the view.
    QWidget host(nullptr, Qt::FramelessWindowHint);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setAttribute(Qt::WA_ShowWithoutActivating);
    host.setAutoFillBackground(true);
    setTreeMood(host, mood);
    host.setFixedSize(frame);
    host.move(-30000, -30000);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // This reparents the view, so its old place must have been recorded by now.
    layout->addWidget(&view);
    setTreeMood(view, mood);
    view.show();
    host.show();
    layout->activate();
    letPendingWorkRun(settle);
    if (settle.awaitPictures) {
        // A throwaway drawing whose only use is to make the views request their pictures.
        QImage asking(frame, QImage::Format_ARGB32_Premultiplied);
        asking.fill(Qt::transparent);
        host.render(&asking);
        settle.awaitPictures();
        letPendingWorkRun(Settle{0});
    }
    // Monitors compose, and large pictures are scaled, on workers: the picture waits for them.
    for (ScaledPictures* pictures : view.findChildren<ScaledPictures*>())
        pictures->finish();
    // findChildren leaves out the view itself, so a view that is a monitor is waited for
    // separately.
    if (auto* monitor = qobject_cast<MonitorView*>(&view))
        monitor->waitForPicture();
    for (MonitorView* monitor : view.findChildren<MonitorView*>())
        monitor->waitForPicture();

    bool written = false;
    QImage image(static_cast<int>(pixels->width), static_cast<int>(pixels->height), QImage::Format_ARGB32_Premultiplied);
    // A side of zero also gives a null image, but passes on to writePNG, which reports that it
    // can't be coded.
    if (image.isNull() && pixels->width > 0 && pixels->height > 0) {
        std::cerr << "The capture " << name.toStdString() << " couldn't be given a bitmap.\n";
    } else {
        // Lets the host paint in points while filling all the pixels: 1020 x 700 points at scale 2
        // cover 2040 x 1400.
        image.setDevicePixelRatio(static_cast<double>(usedScale));
        image.fill(palette(mood).bg);
        host.render(&image);
        written = writePNG(image, QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    host.hide();
    layout->removeWidget(&view);
    // The view must leave the host before this function returns, because the host would delete it
    // as its child.
    view.setParent(oldParent, oldFlags);
    view.setGeometry(oldGeometry);
    if (centralOf) {
        centralOf->setCentralWidget(&view);
    } else if (oldLayout && oldIndex >= 0) {
        // Capped because the layout may have lost items meanwhile.
        oldLayout->insertWidget(std::min(oldIndex, oldLayout->count()), &view, oldStretch, oldAlignment);
    }
    // Comes after the reparenting, which hides the view.
    view.setHidden(wasHidden);
    // If the view had no such property, the invalid value removes it again.
    view.setProperty("qrvnMood", oldMood);
    view.setPalette(hadPalette ? oldPalette : QPalette());
    return written;
}

} // namespace QRVNLive::Snapshot
