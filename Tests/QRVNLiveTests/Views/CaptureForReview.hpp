#pragma once

#include <QSizeF>
#include <QString>

class QWidget;

namespace QRVNLive::Testing {

// Renders a view through Snapshot::render in monolith and daylight into $QRVN_CAPTURE_DIR
// (default: captures/ in the build folder) for a person to look at, and checks that each
// picture has the size asked for and is not one flat colour.
void captureForReview(QWidget& view, QSizeF points, const QString& name);

} // namespace QRVNLive::Testing
