/*
 * Offers the colour moods as cards and marks the chosen one. A click goes to the model through
 * setMoodName(), and follow() then reads the stored "live.mood" back to decide which card is
 * marked, so the mark reflects the store and not the click. The cards have no layout: place() sets
 * their geometry from the width of grid_, and an event filter on grid_ calls it at each resize.
 * Each card paints itself completely from its mood's palette.
 */
#include "QRVNLive/Settings/PreferencesView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/SettingsLogic.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace QRVNLive {

namespace {
// The 230 and 180 also stand in MoodCard::sizeHint(), so the two places have to change together.
constexpr int minimumColumn = 230;
constexpr int gap = 14;
constexpr int cardHeight = 180;

// A capitals label on a filled box, as the card's sample chips.
void chip(QPainter& painter, const QString& text, double size, const QColor& ink, const QColor& fill, double x,
          double centreY, double padding, double height, double* right) {
    // The width is measured on the capitals that are drawn, since lower case would give another
    // width. Padding counts on both sides: with 6, the box is the text plus 12. The box starts at
    // x and is centred on centreY. The painter's font and pen are left changed, so callers set
    // their own again before drawing more text.
    const QFont font = capsFont(size);
    const double width = QFontMetricsF(font).horizontalAdvance(text.toUpper()) + 2 * padding;
    const QRectF box(x, centreY - height / 2, width, height);
    // A transparent fill leaves just the text, which is how "On screen" and "2 min behind" are
    // drawn.
    if (fill.alpha() > 0) {
        painter.fillRect(box, fill);
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, text.toUpper());
    if (right) {
        *right = box.right();
    }
}
} // namespace

MoodCard::MoodCard(Mood mood, QWidget* parent) : QAbstractButton(parent), mood_(mood) {
    setAccessibleName(moodTitle(mood));
    // The length is passed along with the data, so the name doesn't depend on a terminating null.
    setObjectName(QString::fromUtf8(rawValue(mood).data(), static_cast<qsizetype>(rawValue(mood).size())));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(cardHeight);
}

// The card isn't a checkable button, so assistive tools learn of the choice from the description
// set here, and the border and check mark from selected_ at the next paint.
void MoodCard::setSelected(bool selected) {
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    update();
}

// Two groups share the card: the sample rows run down from the top by way of y, while the name and
// description are measured up from the bottom. At the fixed height of 180 the inner area spans 14
// to 166, which puts the rows at 14, 44 and 72. Larger fonts would push the groups towards each
// other.
void MoodCard::paintEvent(QPaintEvent*) {
    // The card's own mood, whatever mood the window is in.
    const Palette p = QRVNLive::palette(mood_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, p.bg);
    const QRectF inner = area.adjusted(14, 14, -14, -14);
    double y = inner.top();
    // Row 1: the word mark, the Show chip, the Go chip at the right.
    const QFont mark = SettingsParts::font(13, QFont::Black, true);
    painter.setFont(mark);
    painter.setPen(p.text);
    const double rowHeight = 20;
    const QString word = QStringLiteral("QUOR\u2013VANE");
    painter.drawText(QRectF(inner.left(), y, inner.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter, word);
    const double afterMark = inner.left() + QFontMetricsF(mark).horizontalAdvance(word) + 6;
    chip(painter, QStringLiteral("Show"), 10, Qt::white, p.liveFill, afterMark, y + rowHeight / 2, 6, 18, nullptr);
    // The 20 is twice the padding of 10 passed to chip() below. The two have to agree for the
    // chip's right edge to land on the inner edge.
    const double goWidth = QFontMetricsF(capsFont(11)).horizontalAdvance(QStringLiteral("GO")) + 20;
    chip(painter, QStringLiteral("Go"), 11, p.hlInk, p.hl, inner.right() - goWidth, y + rowHeight / 2, 10, 20, nullptr);
    y += rowHeight + 10;
    // Row 2: the live bar, the deck's name, "On screen".
    painter.fillRect(QRectF(inner.left(), y, 3, 18), p.live);
    const QFont deck = SettingsParts::font(13, QFont::ExtraBold, true);
    painter.setFont(deck);
    painter.setPen(p.text);
    painter.drawText(QRectF(inner.left() + 9, y, inner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("KEYNOTE DECK"));
    // No allowance for padding here, because this chip is drawn with none.
    const double onWidth = QFontMetricsF(capsFont(9)).horizontalAdvance(QStringLiteral("ON SCREEN"));
    chip(painter, QStringLiteral("On screen"), 9, p.live, Qt::transparent, inner.right() - onWidth, y + 9, 0, 18, nullptr);
    y += 18 + 10;
    // Row 3: the warning dot and "2 min behind".
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.warn);
    // The dot spans 6 to 12 below y, so its centre is at y + 9, the same line the text beside it
    // is centred on.
    painter.drawEllipse(QRectF(inner.left(), y + 6, 6, 6));
    chip(painter, QStringLiteral("2 min behind"), 10, p.warn, Qt::transparent, inner.left() + 12, y + 9, 0, 18, nullptr);
    // At the bottom: the name, the check when chosen, the description in two lines at most.
    const QFont descriptionFont = SettingsParts::font(11);
    const QFontMetricsF descriptionMetrics(descriptionFont);
    const double descriptionHeight = descriptionMetrics.lineSpacing() * 2;
    const QRectF description(inner.left(), inner.bottom() - descriptionHeight, inner.width(), descriptionHeight);
    const QFont nameFont = SettingsParts::font(20, QFont::Black, true);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const QRectF name(inner.left(), description.top() - 10 - nameHeight, inner.width(), nameHeight);
    painter.setFont(nameFont);
    painter.setPen(p.text);
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, SettingsLogic::moodCardTitle(mood_));
    if (selected_) {
        Icon::paint(painter, Icon::Kind::check, QRectF(name.right() - 16, name.center().y() - 8, 16, 16), 16, p.hl);
    }
    painter.setFont(descriptionFont);
    painter.setPen(p.muted);
    const QString text = moodDescription(mood_);
    QString shown = text;
    // Measures the wrapped text first and shortens it only when it needs more than two lines; the
    // extra 1 absorbs rounding.
    if (descriptionMetrics.boundingRect(description, Qt::TextWordWrap, text).height() > descriptionHeight + 1) {
        // elidedText() works on a single line, so it gets the length of two lines less 12, a
        // reserve for the room that wrapping leaves at the end of the first. A card 230 wide has
        // 202 inside, which gives 392.
        shown = descriptionMetrics.elidedText(text, Qt::ElideRight, description.width() * 2 - 12);
    }
    painter.drawText(description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    // The border inside the edge: the highlight when chosen.
    painter.setBrush(Qt::NoBrush);
    if (selected_) {
        painter.setPen(QPen(p.hl, 2));
        // Inset by half the pen width, 1 here and 0.5 for the thin border, because a stroke is
        // centred on its rectangle and its outer half would otherwise be clipped.
        painter.drawRect(area.adjusted(1, 1, -1, -1));
    } else {
        painter.setPen(QPen(withOpacity(p.ink, 0.16), 1));
        painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (hasFocus()) {
        // Drawn last, over the border, and in the palette of the surrounding window instead of the
        // card's mood.
        drawFocusMark(painter, area, treePalette(this));
    }
}

PreferencesView::PreferencesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    auto* layout = SettingsParts::column(column, 24, 18);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(new SettingsText(QStringLiteral("COLOR MOODS"), SettingsParts::headingFont(), SettingsText::Role::text, column));
    layout->addWidget(new SettingsText(
        QStringLiteral("Every mood is a tested pair \u2014 a background and a highlight. Red always means live and amber "
                       "always means something needs you. Stage Display stays black in every mood."),
        SettingsParts::font(13), SettingsText::Role::muted, column));
    grid_ = new QWidget(column);
    grid_->installEventFilter(this); // the cards follow the width the column gives the grid
    for (Mood mood : allMoods) {
        auto* card = new MoodCard(mood, grid_);
        connect(card, &QAbstractButton::clicked, this, [this, mood] {
            // follow() is called directly after this, so the marks are right whether or not the
            // model emits moodNameChanged for the choice.
            model_.setMoodName(std::string(rawValue(mood)));
            follow();
        });
        cards_.push_back(card);
    }
    layout->addWidget(grid_);
    outer->addWidget(SettingsParts::scrollPage(column, this));
    connect(&model, &AppModel::moodNameChanged, this, &PreferencesView::follow);
    follow();
    // Gives the cards a first geometry and the grid a height without waiting for a resize event.
    place();
}

void PreferencesView::follow() {
    const auto chosen = SettingsLogic::selectedMood(model_.defaults().value("live.mood"));
    for (MoodCard* card : cards_) {
        card->setSelected(chosen == card->mood());
    }
}

bool PreferencesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::Resize) {
        // place() sets the grid's height, which can bring another resize here. That settles by
        // itself, since the result depends on the width alone. The event is passed on, not
        // consumed.
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// Adaptive columns of at least 230 points, one at the least, 14 points apart, in the grid's own
// width: the page's width less its margins and whatever the scroll bar takes.
void PreferencesView::place() {
    // Keeps the width positive even if the grid has none yet.
    const int available = std::max(1, grid_->width());
    const int columns = SettingsLogic::adaptiveColumns(available, minimumColumn, gap);
    const int cardWidth = SettingsLogic::adaptiveColumnWidth(available, columns, gap);
    // Rounds up, so a partly filled last row counts: 7 cards in 3 columns make (7 + 2) / 3 = 3
    // rows. The card at index 4 then goes to row 1, column 1, with its top at 194.
    const int rows = (static_cast<int>(cards_.size()) + columns - 1) / columns;
    for (std::size_t index = 0; index < cards_.size(); ++index) {
        const int row = static_cast<int>(index) / columns;
        const int col = static_cast<int>(index) % columns;
        cards_[index]->setGeometry(col * (cardWidth + gap), row * (cardHeight + gap), cardWidth, cardHeight);
    }
    // With no layout to report a size, the grid's height must be set for the page to scroll
    // properly. Gaps lie between rows only, so 3 rows take 3 * 180 + 2 * 14 = 568.
    grid_->setFixedHeight(rows * cardHeight + (rows - 1) * gap);
}

} // namespace QRVNLive
