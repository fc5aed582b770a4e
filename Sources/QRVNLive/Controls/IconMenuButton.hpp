#pragma once

#include "QRVNLive/Icons/Icon.hpp"

#include <QAbstractButton>

namespace QRVNLive {

// A menu button without chrome: one glyph in `bright`, centred in its frame, no border and no menu
// indicator. The owner opens its menu on `clicked`.
class IconMenuButton final : public QAbstractButton {
    Q_OBJECT
public:
    IconMenuButton(Icon::Kind icon, double glyphPoints, QSize frame, const QString& name, QWidget* parent = nullptr);
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Icon::Kind icon_;
    double glyph_;
    QSize frame_;
};

} // namespace QRVNLive
