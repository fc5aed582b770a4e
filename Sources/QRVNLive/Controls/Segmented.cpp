/*
 * Shows a row of titled options and lets mouse or arrow keys choose one. It stores no selection:
 * painting and key handling ask the `selection` callback, and a choice goes out through `select`,
 * followed by a repaint that asks again. Painting, hit testing and the size hint share the same
 * measured widths, so they agree on where each option lies.
 */
#include "QRVNLive/Controls/Segmented.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numeric>

namespace QRVNLive {

namespace {
constexpr double titleSize = 13;
constexpr int padding = 13;
constexpr int rowHeight = 32;
} // namespace

Segmented::Segmented(std::vector<Option> options, std::function<QVariant()> selection,
                     std::function<void(const QVariant&)> select, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selection_(std::move(selection)), select_(std::move(select)) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QStringList titles;
    for (const Option& option : options_) {
        titles << option.first;
    }
    setAccessibleName(titles.join(QStringLiteral(", ")));
}

// Measures the upper-case title because that is what gets painted. An advance of 41.3 is rounded
// up to 42 and padded by 13 on both sides, giving 68.
std::vector<int> Segmented::widths() const {
    const QFontMetricsF metrics(capsFont(titleSize));
    std::vector<int> result;
    for (const Option& option : options_) {
        result.push_back(static_cast<int>(std::ceil(metrics.horizontalAdvance(option.first.toUpper()))) + 2 * padding);
    }
    return result;
}

QSize Segmented::sizeHint() const {
    const std::vector<int> w = widths();
    return {std::accumulate(w.begin(), w.end(), 0), rowHeight};
}

// The left edge is the sum of the widths before it: with widths 60, 70 and 80, index 2 starts at
// 130. An index past the end gives an empty rectangle.
QRect Segmented::optionRect(std::size_t index) const {
    const std::vector<int> w = widths();
    if (index >= w.size()) {
        return {};
    }
    const int x = std::accumulate(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(index), 0);
    return {x, 0, w[index], rowHeight};
}

// Without a selection callback nothing is selected; options with equal values are selected
// together.
bool Segmented::isSelected(std::size_t index) const {
    return index < options_.size() && selection_ && options_[index].second == selection_();
}

void Segmented::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setFont(capsFont(titleSize));
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const QRect r = optionRect(i);
        const bool selected = isSelected(i);
        if (selected) {
            painter.fillRect(r, palette.hl);
        }
        painter.setPen(selected ? palette.hlInk : palette.muted);
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, options_[i].first.toUpper());
    }
    // The border comes after the fills, or the selected option's highlight would cover part of it.
    painter.setPen(QPen(withOpacity(palette.ink, 0.18), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        drawFocusMark(painter, QRectF(rect()), palette);
    }
}

void Segmented::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
        if (optionRect(i).contains(event->position().toPoint())) {
            if (select_) {
                select_(options_[i].second);
            }
            update();
            return;
        }
    }
}

void Segmented::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0 || options_.empty()) {
        // Other keys go to the base class, which leaves them for the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    // From the first selected option; with none selected, from before the first or after the last.
    int current = step > 0 ? -1 : static_cast<int>(options_.size());
    for (std::size_t i = 0; i < options_.size(); ++i) {
        if (isSelected(i)) {
            current = static_cast<int>(i);
            break;
        }
    }
    // With three options and none selected, Right gives -1 + 1 = 0 and Left gives 3 - 1 = 2. Right
    // on the last gives 3, which is out of range, so the selection stops at the ends and does not
    // wrap.
    const int next = current + step;
    if (next >= 0 && next < static_cast<int>(options_.size()) && select_) {
        select_(options_[static_cast<std::size_t>(next)].second);
        update();
    }
    // Accepted even at an end of the row, so that the arrow key does not travel on to the parent.
    event->accept();
}

} // namespace QRVNLive
