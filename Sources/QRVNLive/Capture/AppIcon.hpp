#pragma once

#include <QImage>
#include <QString>

namespace QRVNLive::AppIcon {

// The application's icon: a black rounded tile with a faint rim and the white mark set a little
// right of and below the centre, on a transparent 1024-pixel square, whatever the capture scale.
QImage render();
// Writes the icon as PNG, atomically; false with a line on standard error when it can't.
bool write(const QString& path);

} // namespace QRVNLive::AppIcon
