#pragma once

#include <QSizeF>
#include <QString>

#include <functional>

class QWidget;

namespace QRVNLive::Testing {

// Renders a view through Snapshot::render in monolith and daylight into $QRVN_CAPTURE_DIR
// (default: captures/ in the build folder) for a person to look at, and checks that each
// picture has the size asked for and is not one flat colour. Views that read their pictures on a
// worker are drawn once to ask for them, then `awaitPictures` lets them land, as capture mode does.
void captureForReview(QWidget& view, QSizeF points, const QString& name, std::function<void()> awaitPictures = {});

} // namespace QRVNLive::Testing
