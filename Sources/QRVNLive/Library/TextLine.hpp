#pragma once

// A line of plain text in a palette role, coloured at paint time so it follows the window's
// mood. Text from the show or the network is never read as markup.

#include <QFont>
#include <QLabel>

namespace QRVNLive::Library {

enum class TextRole { text, muted, warn, bright, live, hl };

// The system font at a size in points (pixels at scale 1), as every house view uses it.
QFont libraryFont(double sizePoints, QFont::Weight weight = QFont::Normal, bool condensed = false, bool mono = false);

class TextLine final : public QLabel {
    Q_OBJECT
public:
    TextLine(QString text, double sizePoints, TextRole role, QFont::Weight weight = QFont::Normal,
             QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(QString text);
    void setRole(TextRole role);
    void setMonospaced(bool mono);
    // Wraps onto at most this many lines; one line is cut short with an ellipsis.
    void setMaximumLines(int lines);
    void setCondensedCaps(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFont();

    QString text_;
    double size_;
    TextRole role_;
    QFont::Weight weight_;
    bool mono_ = false;
    bool caps_ = false;
    int maxLines_ = 1;
};

} // namespace QRVNLive::Library
