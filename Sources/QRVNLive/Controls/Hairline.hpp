#pragma once

#include <QWidget>

namespace QRVNLive {

enum class LineDirection { horizontal, vertical };

// A one-point line in the palette's ink at the given opacity.
class Hairline final : public QWidget {
    Q_OBJECT
public:
    Hairline(LineDirection direction, double strength, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double strength_;
};

} // namespace QRVNLive
