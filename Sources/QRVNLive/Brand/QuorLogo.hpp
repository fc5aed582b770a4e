#pragma once

#include <QWidget>

namespace QRVNLive {

// The mark beside the wordmark "QUOR–VANE", both in the palette's text colour; every measure
// follows the wordmark's height. Always its natural width.
class QuorLogo final : public QWidget {
    Q_OBJECT
public:
    explicit QuorLogo(double heightPoints, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QString wordmark();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double height_;
};

// The mark alone in a square of `sidePoints`.
class QuorMarkView final : public QWidget {
    Q_OBJECT
public:
    explicit QuorMarkView(double sidePoints, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace QRVNLive
