#pragma once

#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Theme/Mood.hpp"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace QRVNLive {

enum class ButtonTone { plain, highlight, live, warn };

// A tone's colours in a palette; no background is a transparent colour.
struct ToneColors {
    QColor foreground;
    QColor background;
    QColor border;
};
ToneColors toneColors(ButtonTone tone, const Palette& palette);

enum class ButtonWidth { natural, fill };

// A square push button with a capitals title, an optional glyph before it and a one-point border.
class CapsButton final : public QAbstractButton {
    Q_OBJECT
public:
    CapsButton(QString title, std::optional<Icon::Kind> icon, ButtonTone tone, double heightPoints,
               ButtonWidth width, std::function<void()> action, QWidget* parent = nullptr);

    ButtonTone tone() const { return tone_; }
    void setTone(ButtonTone tone);
    std::optional<Icon::Kind> icon() const { return icon_; }
    void setIcon(std::optional<Icon::Kind> icon);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<Icon::Kind> icon_;
    ButtonTone tone_;
    double height_;
};

} // namespace QRVNLive
