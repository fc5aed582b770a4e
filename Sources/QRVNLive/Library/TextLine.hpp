#pragma once

// A line of plain text in a palette role, painted with QPainter at paint time so it follows the
// window's mood. Text from the show or the network is never read as markup.

#include <QWidget>

namespace QRVNLive::Library {

enum class TextRole { text, muted, warn, bright, live, hl };

class TextLine final : public QWidget {
    Q_OBJECT
public:
    TextLine(QString text, double sizePoints, TextRole role, QFont::Weight weight = QFont::Normal,
             QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(QString text);
    void setRole(TextRole role);
    void setMonospaced(bool mono);
    // Wraps onto at most this many lines (1: elided at the end).
    void setMaximumLines(int lines);
    void setCondensedCaps(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont lineFont() const;

    QString text_;
    double size_;
    TextRole role_;
    QFont::Weight weight_;
    bool mono_ = false;
    bool caps_ = false;
    int maxLines_ = 1;
};

} // namespace QRVNLive::Library
