#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

namespace QRVNLive {

// The capitals font: the system font, bold and condensed, spaced by 0.13 of its size.
QFont capsFont(double sizePoints);

// A one-line capitals label; without a colour it draws in the palette's bright.
class Caps final : public QWidget {
    Q_OBJECT
public:
    Caps(QString text, double sizePoints, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(QString text);
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double size_;
    std::optional<QColor> color_;
};

} // namespace QRVNLive
