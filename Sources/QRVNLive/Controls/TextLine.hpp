#pragma once

// The house's line of plain text: drawn in a colour of the palette read at paint time, so it
// follows its window's mood; text from the show or the network is never read as markup. One
// line cut at its width, or wrapped over a few lines with the last one cut.

#include "QRVNLive/Theme/Mood.hpp"

#include <QWidget>

class QFontMetricsF;

#include <functional>
#include <optional>

namespace QRVNLive {

using TextColor = std::function<QColor(const Palette&)>;

class TextLine final : public QWidget {
    Q_OBJECT
public:
    TextLine(QString text, const QFont& font, TextColor color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(TextColor color);
    QColor shownColor() const;
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }
    // None keeps the whole text and the control as wide as the text.
    void setElideMode(Qt::TextElideMode mode);
    // Only these characters shorten, in the elide mode (or `mode`), the rest stays whole (a count
    // that moves stays readable beside a long file name); wrapped lines shorten them as far as
    // the lines need. None: the whole line.
    void setShortenedPart(qsizetype from, qsizetype length, std::optional<Qt::TextElideMode> mode = std::nullopt);
    // Wraps at words onto at most this many lines.
    void setMaximumLines(int lines);
    // Shrinks the font down to this share of its size before cutting.
    void setMinimumScale(double scale);
    // Draws the text in capitals; the accessible name keeps it as written.
    void setCapitals(bool on);
    // The full text as tooltip and description, for a line that may be cut.
    void setFullTextTip(bool on);
    // The text as drawn now, cut or wrapped, one entry per line, and the font it is drawn in.
    QStringList shownLines() const;
    QFont shownFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return lines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString shownText() const;
    QStringList linesFor(const QFont& font, double width) const;
    QStringList wrappedLines(const QString& shown, const QFont& font, double width) const;
    // The text with its shortened part cut to `room` points.
    QString withPartShortened(const QString& shown, const QFontMetricsF& metrics, double room) const;
    bool hasShortenedPart(const QString& shown) const;
    // The font shrunk as far as the width needs, never below the minimum scale.
    QFont fittedFont(double width) const;
    void applyPolicy();
    void refreshTip();

    QString text_;
    TextColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elide_ = Qt::ElideRight;
    int lines_ = 1;
    qsizetype shortenedFrom_ = 0;
    qsizetype shortenedLength_ = -1;
    std::optional<Qt::TextElideMode> shortenedMode_;
    double minimumScale_ = 1;
    bool capitals_ = false;
    bool fullTextTip_ = false;
};

} // namespace QRVNLive
