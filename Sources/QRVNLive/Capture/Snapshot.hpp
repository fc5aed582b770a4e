#pragma once

#include "QRVNLive/Theme/Mood.hpp"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QImage;
class QWidget;

namespace QRVNLive::Snapshot {

// The value of a flag: the argument right after its first whole, exact occurrence, whatever it
// is; none when the flag is absent or last.
std::optional<QString> argument(const QStringList& arguments, const QString& flag);
// A decimal integer: an optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> parseInteger(const QString& text);
// The capture scale from "--scale": 1 when absent or no integer; below 1 becomes 1.
std::int64_t scale(const QStringList& arguments);

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
// The bitmap for a size in points at a scale: whole points times the scale; none when the size
// is not finite or negative or a side does not fit a bitmap.
std::optional<PixelSize> pixelSize(QSizeF points, std::int64_t scale);

struct Settle {
    // How long pending work may run before the picture is taken; 0 runs it until idle.
    double seconds = 0.35;
    // Views ask for their pictures (thumbnails, slide pages) as they are drawn and get them from a
    // worker: when given, the view is drawn once to ask, this waits for that worker, and the
    // pictures land before the picture is taken.
    std::function<void()> awaitPictures = {};
};

// Draws the view in the mood's palette over its backdrop, at exactly `points`, off every
// display, at the "--scale" of the application's arguments, and writes `folder`/`name`.png
// atomically. Returns false, with a sentence on standard error, when no bitmap can be made or
// the file can't be written. The view's parent, geometry and visibility are put back afterwards.
// Main thread only.
bool render(QWidget& view, Mood mood, QSizeF points, const QString& folder, const QString& name,
            Settle settle = {});
// The same at a given scale, without reading the application's arguments.
bool render(QWidget& view, Mood mood, QSizeF points, const QString& folder, const QString& name, Settle settle,
            std::int64_t scale);
// Runs the main thread's pending work for `settle`.
void letPendingWorkRun(Settle settle);
// Writes a picture as PNG, atomically; false with a line on standard error when it fails.
bool writePNG(const QImage& image, const QString& path);

} // namespace QRVNLive::Snapshot
