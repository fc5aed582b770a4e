/*
 * Keeps a list of page rows beside one live page and swaps that page when the choice, or the
 * presence of a show, changes. A row press, a call to select() and a request held by the app model
 * all set selection_ and end in rebuild(), which compares what should be on screen with built_ and
 * replaces page_ if they differ. The page makers return either the real page or an explanation for
 * when no show is open, and rebuild() puts the result into contentArea_. The footer follows the
 * model's show separately.
 */
#include "QRVNLive/Settings/SettingsWindow.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/OutputsPage.hpp"
#include "QRVNLive/Settings/AgentSettingsView.hpp"
#include "QRVNLive/Settings/MIDISettingsView.hpp"
#include "QRVNLive/Settings/PreferencesView.hpp"
#include "QRVNLive/Settings/ReadyView.hpp"
#include "QRVNLive/Settings/SettingsPages.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Shell/RaiseMainWindow.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNLive/Settings/SoundSettingsContent.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace QRVNLive {

namespace {

using namespace SettingsLogic;

// One row of the page list: the page's icon and title; arrows move to the next row.
class SidebarRow final : public QAbstractButton {
public:
    // `choose` gets this row's page on a press and a neighbour's page on an arrow key; it is
    // called without a test, so it must not be empty. A press toggles the checked state, as on any
    // checkable button, and SettingsWindow::rebuild() then sets it again from selection_, so
    // pressing the row already chosen leaves it checked.
    SidebarRow(SettingsPage page, std::function<void(SettingsPage)> choose, QWidget* parent)
        : QAbstractButton(parent), page_(page), choose_(std::move(choose)) {
        setText(title(page));
        setAccessibleName(title(page));
        setObjectName(rawValue(page));
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] { choose_(page_); });
    }
    // One line of the 14-point font plus 16 pixels: a font 17 pixels high gives a row of 33. The
    // vertical policy is Fixed, so the layout keeps to this height.
    QSize sizeHint() const override { return {190, QFontMetrics(SettingsParts::font(14)).height() + 10 + 6}; }

protected:
    // In a row 190 wide the highlight starts at x 10 and is 170 wide, the icon starts at 18 and
    // the text at 40 (10 + 8 + 14 + 8). The focus mark is drawn last so that the highlight can't
    // cover it.
    void paintEvent(QPaintEvent*) override {
        const Palette p = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect area = rect().adjusted(10, 1, -10, -1);
        if (isChecked()) {
            painter.fillRect(area, withOpacity(p.ink, 0.12));
        }
        const QColor colour = isChecked() ? p.text : p.textSoft;
        Icon::paint(painter, SettingsLogic::icon(page_), QRectF(area.left() + 8, area.center().y() - 7, 14, 14), 14, colour);
        painter.setFont(SettingsParts::font(14));
        painter.setPen(colour);
        painter.drawText(area.adjusted(8 + 14 + 8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            drawFocusMark(painter, QRectF(area), p);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            // The index is signed: Up on the first row gives -1, which the range check rejects,
            // where an unsigned index would wrap round.
            const auto at = std::find(allPages.begin(), allPages.end(), page_) - allPages.begin();
            const auto next = at + (event->key() == Qt::Key_Up ? -1 : 1);
            if (next >= 0 && next < static_cast<long>(allPages.size())) {
                choose_(allPages[static_cast<std::size_t>(next)]);
            }
            // The key counts as handled even at the ends of the list, so QAbstractButton doesn't
            // apply its own arrow-key focus move.
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    SettingsPage page_;
    std::function<void(SettingsPage)> choose_;
};

// Reads the palette at each paint instead of storing a colour, so a repaint is enough after a
// change of mood.
class Sidebar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), treePalette(this).bg); }
};

} // namespace

SettingsPageFactories SettingsPageFactories::standard() {
    SettingsPageFactories factories;
    // makePage() calls this with a null parent; frame() then takes the widget into its column.
    factories.outputs = [](AppModel& model, QWidget* parent) -> QWidget* {
        return new OutputSettingsContent(model, std::nullopt, parent);
    };
    factories.musicConnections = ShellPanes::standard().musicConnections;
    return factories;
}

// The last two calls depend on what comes before them: refreshFooter() needs both footer texts,
// and rebuild() needs rows_ filled and contentArea_ with its layout. A request already waiting in
// the model is left for showEvent().
SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent, std::optional<SettingsPage> start,
                               SettingsPageFactories factories)
    : QWidget(parent), model_(model), factories_(std::move(factories)), selection_(start) {
    setObjectName(QStringLiteral("settingsWindow"));
    setMinimumSize(820, 540);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new Sidebar(this);
    sidebar->setFixedWidth(190);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* headingBox = new QWidget(sidebar);
    auto* headingLayout = new QVBoxLayout(headingBox);
    headingLayout->setContentsMargins(20, 24, 20, 18);
    headingLayout->addWidget(new SettingsText(QStringLiteral("SETTINGS"), SettingsParts::font(25, QFont::Black, true),
                                              SettingsText::Role::text, headingBox));
    side->addWidget(headingBox);
    for (SettingsPage page : allPages) {
        // A plain `this` is enough here, because the rows are descendants of the window and go
        // with it.
        auto* row = new SidebarRow(page, [this](SettingsPage chosen) { select(chosen); }, sidebar);
        rows_[page] = row;
        side->addWidget(row);
    }
    side->addStretch(1);
    auto* footer = new QWidget(sidebar);
    auto* footerLayout = SettingsParts::column(footer, 16, 5);
    footerLayout->addWidget(new Hairline(LineDirection::horizontal, 0.1, footer));
    // At most two lines; a longer title ends in "…" where it is cut.
    footerTitle_ = new TextLine({}, SettingsParts::font(12, QFont::Medium), [](const Palette& p) { return p.text; }, footer);
    footerTitle_->setMaximumLines(2);
    footerTitle_->setFullTextTip(true);
    footerNote_ = new SettingsText({}, SettingsParts::font(11), SettingsText::Role::muted, footer);
    footerLayout->addWidget(footerTitle_);
    footerLayout->addWidget(footerNote_);
    side->addWidget(footer);
    layout->addWidget(sidebar);
    layout->addWidget(new Hairline(LineDirection::vertical, 0.1, this));

    contentArea_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(contentArea_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the content all the width the fixed sidebar and the line leave over.
    layout->addWidget(contentArea_, 1);

    connect(&model, &AppModel::settingsRequestChanged, this, &SettingsWindow::takeRequest);
    // Runs for edits of the show too. The footer's title may have changed, while rebuild() leaves
    // the page alone unless its key is different.
    connect(&model, &AppModel::showChanged, this, [this] {
        refreshFooter();
        rebuild();
    });
    refreshFooter();
    rebuild();
}

// Throws std::out_of_range for a page that isn't in allPages.
QWidget* SettingsWindow::row(SettingsPage page) const { return rows_.at(page); }

void SettingsWindow::select(std::optional<SettingsPage> page) {
    selection_ = page;
    rebuild();
}

// The request is copied, then cleared before the page is built. If clearing it makes the model
// signal again, the nested call finds no request and returns.
void SettingsWindow::takeRequest() {
    const auto request = model_.settingsRequest();
    if (!request) {
        return;
    }
    selection_ = *request;
    model_.setSettingsRequest(std::nullopt);
    rebuild();
}

// window() is the top-level widget, which can be one that contains this widget, so the whole
// window closes and not just its content.
void SettingsWindow::returnToShow() {
    window()->close();
    raiseMainWindow();
}

// A request made before this window existed raised a signal nobody here was connected to; it is
// picked up now.
void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeRequest();
}

void SettingsWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

// With no show open, footer() gets an empty optional and supplies the texts for that state.
void SettingsWindow::refreshFooter() {
    const auto& show = model_.currentShow();
    // Only the beginning of a long title: the footer wraps its text at every layout.
    const Footer face = footer(show ? std::optional<std::string>(titleBeginning(show->title).toStdString()) : std::nullopt);
    footerTitle_->setText(face.title);
    footerNote_->setText(face.note);
}

void SettingsWindow::rebuild() {
    const SettingsPage shown = shownPage(selection_);
    // The marks are set before the early return below, because a press on the current row has just
    // toggled its mark although the key stays the same. With no selection no row is marked, yet a
    // page is still shown.
    for (const auto& [page, row] : rows_) {
        static_cast<QAbstractButton*>(row)->setChecked(selection_ && page == *selection_);
    }
    const bool hasShow = model_.currentShow().has_value();
    // The view depends on the page and on whether it may be shown now. For a page that needs a
    // show, opening one turns {page, false} into {page, true}, and the explanation gives way to
    // the real page. An edit within the open show keeps the key, so the live page stays, with its
    // scroll position and focus.
    const std::pair<SettingsPage, bool> key{shown, showsPage(shown, hasShow)};
    // page_ is a QPointer and becomes null if the page was destroyed elsewhere; an equal key must
    // not prevent a new one then.
    if (built_ && *built_ == key && page_) {
        return;
    }
    built_ = key;
    if (page_) {
        // Deleted later: the change may come from a press inside the old page.
        page_->hide();
        page_->deleteLater();
    }
    page_ = key.second ? makePage(shown) : makeNoShowView(shown);
    page_->setObjectName(QStringLiteral("page-") + rawValue(shown));
    // Also makes contentArea_ the parent. The old page can still be in this layout until the event
    // loop deletes it, but being hidden it takes no space.
    contentArea_->layout()->addWidget(page_);
    page_->show();
}

// Both callers pass `content` without a parent. The column takes it over and the scroll page holds
// the column, so the whole tree is deleted with the page.
QWidget* SettingsWindow::frame(const QString& title, QWidget* content) {
    auto* column = new QWidget;
    auto* layout = SettingsParts::column(column, 24, 22);
    layout->addWidget(new SettingsText(title.toUpper(), SettingsParts::headingFont(), SettingsText::Role::text, column));
    layout->addWidget(new ShowSettingsNotice(model_, column));
    content->setParent(column);
    layout->addWidget(content);
    return SettingsParts::scrollPage(column, contentArea_);
}

// The switch has no default, which lets a compiler warn about a page added to the enum but not
// handled here; a value outside the enum ends in the explanation view. Each call builds a new
// view, so whatever the old one held outside the model is gone.
QWidget* SettingsWindow::makePage(SettingsPage page) {
    switch (page) {
    case SettingsPage::general: return SettingsParts::scrollPage(new GeneralSettingsView(model_), contentArea_);
    case SettingsPage::moods: return new PreferencesView(model_, contentArea_);
    // Unlike musicConnections, this factory is called without a test, so custom factories must set
    // it.
    case SettingsPage::outputs: return frame(QStringLiteral("Outputs"), factories_.outputs(model_, nullptr));
    case SettingsPage::sound: return frame(QStringLiteral("Sound"), new SoundSettingsContent(model_));
    case SettingsPage::musicApps: return makeMusicAppsPage();
    case SettingsPage::midi: return new MIDISettingsView(model_, contentArea_);
    case SettingsPage::agent: return new AgentSettingsView(model_, contentArea_);
    case SettingsPage::ready: {
        // The callbacks hold a QPointer because they are stored outside this window. Choosing a
        // page from the view replaces that same view while its callback is still running, which
        // works because rebuild() defers the deletion.
        QPointer<SettingsWindow> self(this);
        auto* view = new ReadyView(
            model_, ReadyView::Place::embedded,
            [self](SettingsPage chosen) {
                if (self) {
                    self->select(chosen);
                }
            },
            [self] {
                if (self) {
                    self->returnToShow();
                }
            },
            contentArea_);
        return view;
    }
    case SettingsPage::history: return new SettingsHistoryView(model_, contentArea_);
    case SettingsPage::about: return SettingsParts::scrollPage(new AboutSettingsView, contentArea_);
    }
    return makeNoShowView(page);
}

QWidget* SettingsWindow::makeNoShowView(SettingsPage page) {
    auto* view = new QWidget(contentArea_);
    auto* layout = SettingsParts::column(view, 24, 16);
    // The stretch keeps the column at the top. An aligned layout would be laid out at its size
    // hint, and the button, as a plain item, would hold the texts to its own width.
    layout->setAlignment({});
    layout->addWidget(new SettingsText(noShowHeading(page), SettingsParts::headingFont(), SettingsText::Role::text, view));
    layout->addWidget(new SettingsText(noShowExplanation(page), SettingsParts::font(14), SettingsText::Role::muted, view));
    QPointer<SettingsWindow> self(this);
    // AlignLeft keeps the button at its natural width instead of stretching it across the column.
    layout->addWidget(new CapsButton(QStringLiteral("Return to Quorvane"), std::nullopt, ButtonTone::plain, 40,
                                     ButtonWidth::natural,
                                     [self] {
                                         if (self) {
                                             self->returnToShow();
                                         }
                                     },
                                     view),
                      0, Qt::AlignLeft);
    layout->addStretch(1);
    return view;
}

// Builds its column directly instead of through frame(), so this page carries no show-settings
// notice.
QWidget* SettingsWindow::makeMusicAppsPage() {
    auto* column = new QWidget;
    auto* layout = SettingsParts::column(column, 24, 22);
    layout->addWidget(new SettingsText(QStringLiteral("MUSIC APPS"), SettingsParts::headingFont(), SettingsText::Role::text, column));
    layout->addWidget(new SettingsText(
        QStringLiteral("Set up Spotify or Apple Music when you need them. Local files work offline without either app."),
        SettingsParts::font(13), SettingsText::Role::muted, column));
    // An empty factory is allowed here and leaves the page with its heading and text.
    if (factories_.musicConnections) {
        layout->addWidget(factories_.musicConnections(model_, column));
    }
    return SettingsParts::scrollPage(column, contentArea_);
}

} // namespace QRVNLive
