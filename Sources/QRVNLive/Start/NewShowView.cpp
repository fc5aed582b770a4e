/*
 * Draws the form that names a new show and the bordered template cards, and turns a chosen
 * template and a name into calls on the model. In the form, a template button goes through
 * choose(), which keeps the choice and updates the buttons and the summary to match; Return or the
 * Create button then goes through create(). create() and cancel() share one flag, so the first of
 * them to run decides the outcome and closes the sheet. A card keeps no such flag: it runs its
 * owner's action on each click.
 */
#include "QRVNLive/Start/NewShowView.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace QRVNLive {

QString templateTitle(QRVNLiveModel::ShowTemplate showTemplate) {
    return QString::fromUtf8(QRVNLiveModel::ShowTemplates::name(showTemplate));
}

QString templateSummary(QRVNLiveModel::ShowTemplate showTemplate) {
    return QString::fromUtf8(QRVNLiveModel::ShowTemplates::summary(showTemplate));
}

// The center view changes after newShow() has returned, and only if the model then holds a show,
// so the present view isn't asked for with nothing open.
void createShow(AppModel& model, QRVNLiveModel::ShowTemplate showTemplate, const QString& title) {
    model.newShow(showTemplate, title.toStdString());
    if (showTemplate == QRVNLiveModel::ShowTemplate::presentation && model.currentShow()) {
        model.setCenter(CenterView::present);
    }
}

NewShowView::NewShowView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(560);
    setAccessibleName(QStringLiteral("New show"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    auto* heading = shellLine(shellFont(34, QFont::Black, false, true), [](const Palette& p) { return p.text; },
                                 Qt::ElideNone, this);
    heading->setText(QStringLiteral("NEW SHOW"));
    layout->addWidget(heading);
    auto* field = new HouseTextField(QStringLiteral("Show name"), TextFace::standard, [this] { create(); });
    name_ = field;
    layout->addWidget(new Field(QStringLiteral("Name"), field, this));
    auto* grid = new QWidget;
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setVerticalSpacing(8);
    int index = 0;
    for (const auto showTemplate : allTemplates) {
        auto* button = new CapsButton(templateTitle(showTemplate), std::nullopt,
                                      showTemplate == template_ ? ButtonTone::highlight : ButtonTone::plain, 32,
                                      ButtonWidth::fill, [this, showTemplate] { choose(showTemplate); }, grid);
        button->setMinimumWidth(150);
        // Pushed in allTemplates order, because templateButton() and choose() match a button to
        // its template by index alone.
        templateButtons_.push_back(button);
        // Three to a row: the fifth template, index 4, lands in row 1, column 1.
        gridLayout->addWidget(button, index / 3, index % 3);
        ++index;
    }
    layout->addWidget(new Field(QStringLiteral("Start from"), grid, this));
    summary_ = shellLine(shellFont(13, QFont::Normal), [](const Palette& p) { return p.muted; }, Qt::ElideRight, this);
    layout->addWidget(summary_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new CapsButton(QStringLiteral("Cancel"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                             [this] { cancel(); }, this);
    create_ = new CapsButton(QStringLiteral("Create"), std::nullopt, ButtonTone::highlight, 32, ButtonWidth::natural,
                             [this] { create(); }, this);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    layout->addLayout(buttons);
    // Has to come after the buttons and summary_ exist, since it writes to both; it also gives the
    // summary its first text.
    choose(template_);
    setFocusProxy(name_);
}

CapsButton* NewShowView::templateButton(QRVNLiveModel::ShowTemplate showTemplate) const {
    for (std::size_t i = 0; i < allTemplates.size(); ++i) {
        if (allTemplates[i] == showTemplate) {
            return templateButtons_[i];
        }
    }
    return nullptr;
}

QAbstractButton* NewShowView::createButton() const { return create_; }
QAbstractButton* NewShowView::cancelButton() const { return cancel_; }
QString NewShowView::summaryText() const { return summary_->text(); }

// Sets the tone of every button, so the earlier choice loses its highlight without having to be
// remembered.
void NewShowView::choose(QRVNLiveModel::ShowTemplate showTemplate) {
    template_ = showTemplate;
    for (std::size_t i = 0; i < allTemplates.size(); ++i) {
        templateButtons_[i]->setTone(allTemplates[i] == template_ ? ButtonTone::highlight : ButtonTone::plain);
    }
    summary_->setText(templateSummary(template_));
}

void NewShowView::create() {
    // Return in the field and the Create button may both arrive; one show is made.
    if (finished_) {
        return;
    }
    // Set before the model is called, so a second create() or a cancel() that arrives while the
    // show is being made returns at once.
    finished_ = true;
    createShow(model_, template_, name_->text());
    model_.setSheet(std::nullopt);
}

// Does nothing once create() has run, and once this has run create() makes no show.
void NewShowView::cancel() {
    if (finished_) {
        return;
    }
    finished_ = true;
    model_.setSheet(std::nullopt);
}

void NewShowView::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad's key. Both keys end here; other keys go to QWidget, which leaves
    // them for the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        create();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewShowView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

TemplateCard::TemplateCard(QRVNLiveModel::ShowTemplate showTemplate, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), template_(showTemplate) {
    setFixedSize(260, 118);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(templateTitle(showTemplate));
    setAccessibleDescription(templateSummary(showTemplate));
    // The action is run unchecked, so the owner must pass a callable one.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void TemplateCard::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    const QRectF inner = QRectF(rect()).adjusted(16, 16, -16, -16);
    const QFont titleFont = shellFont(24, QFont::ExtraBold, false, true);
    painter.setFont(titleFont);
    painter.setPen(palette.text);
    const QFontMetricsF titleMetrics(titleFont);
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, templateTitle(template_).toUpper());
    painter.setFont(shellFont(13, QFont::Normal));
    painter.setPen(palette.muted);
    // The summary starts 6 below the title line and wraps in whatever is left of the inner area,
    // which is 228 by 86 for a card of 260 by 118.
    const double top = inner.top() + titleMetrics.height() + 6;
    painter.drawText(QRectF(inner.left(), top, inner.width(), inner.bottom() - top),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, templateSummary(template_));
    painter.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
    painter.setBrush(Qt::NoBrush);
    // Drawn half a unit in, a pen 1 wide covers exactly the card's outer edge. The focus frame at
    // 1.5 covers the ring just inside it, so the two don't overlap.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        painter.setPen(QPen(palette.hl, 1));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

} // namespace QRVNLive
