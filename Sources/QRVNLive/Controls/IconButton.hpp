#pragma once

#include "QRVNLive/Icons/Icon.hpp"

#include <QAbstractButton>

#include <functional>

namespace QRVNLive {

// A square button showing one glyph; `help` is its tooltip and accessible name.
class IconButton final : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(Icon::Kind icon, QString help, double sizePoints, bool active, std::function<void()> action,
               QWidget* parent = nullptr);

    Icon::Kind icon() const { return icon_; }
    void setIcon(Icon::Kind icon);
    bool isActive() const { return active_; }
    void setActive(bool active);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Icon::Kind icon_;
    double size_;
    bool active_;
};

} // namespace QRVNLive
