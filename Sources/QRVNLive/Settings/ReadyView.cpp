/*
 * Lists what the ready check found and carries out the fix an item offers. refresh() asks the
 * model for a check, copies the items and the time, and calls rebuild(), which replaces the chips,
 * cells and footer from that copy. Later answers arrive by readyChanged and take the same path
 * when they differ. Each fix button holds an index into items_, so whoever replaces items_ must
 * rebuild the rows as well. fix() then opens something, searches, or sends the user back to the
 * show.
 */
#include "QRVNLive/Settings/ReadyView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/SettingsLogic.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Shell/RaiseMainWindow.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>

namespace QRVNLive {

using namespace SettingsLogic;
using QRVNLiveModel::ReadyItem;

namespace {

constexpr double openAppRefreshSeconds = 2.0;
constexpr QSize sheetSize(920, 620);
constexpr int cellMinimum = 300;
constexpr int cellSpacing = 28;

// Returns a function of the palette instead of a colour, so the choice isn't tied to the mood in
// force when the widget is built. The text role shares the final return, which also covers a value
// outside the enumeration.
ColorRole roleColour(TextRole role) {
    switch (role) {
    case TextRole::warn: return [](const Palette& p) { return p.warn; };
    case TextRole::muted: return [](const Palette& p) { return p.muted; };
    case TextRole::bright: return [](const Palette& p) { return p.bright; };
    case TextRole::text: break;
    }
    return [](const Palette& p) { return p.text; };
}

// Compiles only while the two roles are the same type or convert implicitly, so a split between
// them shows up here.
SettingsText::Role textRole(TextRole role) { return role; }

// One item: its status glyph, title and detail, and its fix button when it offers one.
QWidget* readyRow(const ReadyItem& item, std::function<void()> fix, QWidget* parent) {
    // The status alone decides the glyph, its colour, the title's colour and the tone of the
    // button.
    const auto look = readyRowLook(item.status);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("readyRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QWidget(row);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(12);
    layout->addWidget(new Glyph(look.icon, 18, roleColour(look.iconRole), line));
    auto* texts = new QWidget(line);
    auto* textsLayout = SettingsParts::column(texts, 0, 2);
    textsLayout->setAlignment(Qt::Alignment()); // aligned, a layout takes its size hint and cuts wrapped lines
    textsLayout->addWidget(new SettingsText(titleBeginning(item.title).toUpper(),
                                            SettingsParts::font(17, QFont::ExtraBold, true), textRole(look.titleRole), texts));
    textsLayout->addWidget(
        new SettingsText(textBeginning(item.detail, shownLongTextBytes), SettingsParts::font(12), SettingsText::Role::muted, texts));
    layout->addWidget(texts, 1);
    // An item without a label gets no button, and the callback passed for it is dropped.
    if (item.fixLabel) {
        auto* button = new CapsButton(QString::fromStdString(*item.fixLabel), std::nullopt, look.tone, 32,
                                      ButtonWidth::natural, std::move(fix), line);
        button->setObjectName(QStringLiteral("readyFix"));
        layout->addWidget(button);
    }
    outer->addWidget(line);
    outer->addWidget(new Hairline(LineDirection::horizontal, 0.07, row));
    return row;
}

} // namespace

// Both callbacks may be empty: fix() and leaveForShow() test them and fall back to the model. The
// widgets are built here just once; their changing contents come from the refresh() at the end.
ReadyView::ReadyView(AppModel& model, Place place, OpenSettings openSettings, std::function<void()> returnToShow,
                     QWidget* parent)
    : QWidget(parent), model_(model), place_(place), openSettings_(std::move(openSettings)),
      returnToShow_(std::move(returnToShow)), checkedAt_(model.wallClock().now()) {
    setObjectName(QStringLiteral("readyView"));
    if (place == Place::sheet) {
        // At least the sheet's size; a larger frame (a capture, a roomy window) is filled, not left bare.
        setMinimumSize(sheetSize);
    }
    auto* layout = SettingsParts::column(this, 24, 18);
    // Without an alignment the layout fills the whole view, which lets the scroll area take the
    // spare height through its stretch of 1.
    layout->setAlignment(Qt::Alignment());
    auto* header = new QWidget(this);
    auto* headerLayout = SettingsParts::column(header, 0, 12);
    auto* titles = new QWidget(header);
    auto* titlesLayout = SettingsParts::column(titles, 0, 4);
    titlesLayout->addWidget(new SettingsText(QStringLiteral("READY CHECK"), SettingsParts::headingFont(), SettingsText::Role::text, titles));
    checkLine_ = new SettingsText({}, SettingsParts::font(13), SettingsText::Role::muted, titles);
    titlesLayout->addWidget(checkLine_);
    headerLayout->addWidget(titles);
    chips_ = new QWidget(header);
    auto* chipsLayout = new QHBoxLayout(chips_);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    chipsLayout->setSpacing(8);
    headerLayout->addWidget(chips_);
    layout->addWidget(header);

    cells_ = new QWidget;
    // Other methods cast cells_->layout() back to QGridLayout without a check, so the kind of
    // layout must stay as it is. The same holds for the horizontal layouts of chips_ and footer_.
    new QGridLayout(cells_);
    scroll_ = SettingsParts::scrollPage(cells_, this);
    // The viewport is watched, not the view, because its width also shrinks when a scroll bar
    // appears. scroll_ must be assigned by now, as eventFilter() reads it.
    scroll_->viewport()->installEventFilter(this);
    layout->addWidget(scroll_, 1);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    footer_ = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(footer_);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(10);
    layout->addWidget(footer_);

    connect(&model, &AppModel::showChanged, this, [this] {
        const auto& show = model_.currentShow();
        const std::optional<QRVNSupport::UUID> id = show ? std::optional(show->id) : std::nullopt;
        // Ordinary edits to the same show stop here. Only a different show, or the first change
        // after a search for missing media, asks for a new check.
        if (id != showID_ || awaitingFind_) {
            // Cleared before the refresh, so one search leads to one further check and later edits
            // are ignored again.
            awaitingFind_ = false;
            refresh();
        }
    });
    connect(&model, &AppModel::historyChanged, this, &ReadyView::rebuild); // Show Mode hides the lock button
    // The engine's answer to a change or to a check asked here.
    connect(&model, &AppModel::readyChanged, this, [this] {
        auto items = model_.readyItems();
        // An identical answer leaves the rows alone, so widgets aren't replaced under the pointer
        // for nothing, and the time shown stays that of the earlier result.
        if (items != items_) {
            items_ = std::move(items);
            checkedAt_ = model_.wallClock().now();
            rebuild();
        }
    });
    refresh();
}

QSize ReadyView::sizeHint() const { return place_ == Place::sheet ? sheetSize : QSize(640, 480); }

bool ReadyView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        placeCells();
    }
    return QWidget::eventFilter(watched, event);
}

// The width the cells share: the scroll area's viewport once it has been laid out.
int ReadyView::cellsWidth() const {
    const QWidget* viewport = scroll_->viewport();
    // Until its first resize a widget reports a default size that says nothing about the page. The
    // hint less the two side margins of 24 stands in for it: 920 - 48 = 872 for the sheet, room
    // for two cells of 300 with their gap (628) but not for three (956).
    if (viewport->testAttribute(Qt::WA_Resized)) {
        return viewport->width();
    }
    return sizeHint().width() - 48;
}

// Adaptive columns of at least 300 points, 28 apart, each cell at the top of its row.
void ReadyView::placeCells() {
    const int columns = adaptiveColumns(cellsWidth(), cellMinimum, cellSpacing);
    auto* grid = static_cast<QGridLayout*>(cells_->layout());
    // Resizes that keep the column count end here. The second test makes sure that all the boxes
    // are really in the grid.
    if (columns == placedColumns_ && grid->count() == static_cast<int>(boxes_.size())) {
        return;
    }
    placedColumns_ = columns;
    for (QWidget* box : boxes_) {
        // Takes the box out of the grid without deleting it, so it can be added again at its new
        // position.
        grid->removeWidget(box);
    }
    for (int column = 0; column < grid->columnCount(); ++column) {
        // A grid layout never lowers its column count. Going from three columns to two, the third
        // would keep its stretch and claim a share of the width while empty.
        grid->setColumnStretch(column, 0);
    }
    for (int column = 0; column < columns; ++column) {
        grid->setColumnStretch(column, 1);
    }
    for (std::size_t index = 0; index < boxes_.size(); ++index) {
        const int position = static_cast<int>(index);
        // Filled row by row: with two columns, index 3 goes to row 1, column 1.
        grid->addWidget(boxes_[index], position / columns, position % columns, Qt::AlignTop);
    }
}

void ReadyView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window
    // returns. Those don't start a check; being shown by the program does.
    if (!event->spontaneous()) {
        refresh();
    }
}

void ReadyView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

// The order matters: the check is requested first, so that items already updated by it are the
// ones copied. Should the answer come later, the items held so far are shown and readyChanged
// replaces them. showID_ records which show this check was for.
void ReadyView::refresh() {
    model_.recheckReady();
    items_ = model_.readyItems();
    checkedAt_ = model_.wallClock().now();
    const auto& show = model_.currentShow();
    showID_ = show ? std::optional(show->id) : std::nullopt;
    rebuild();
}

// Redraws from items_ and checkedAt_ without asking for a check, so it can also run when just the
// lock state may have changed, and the time shown stays true.
void ReadyView::rebuild() {
    const auto& show = model_.currentShow();
    const QDateTime checked = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(checkedAt_.time_since_epoch()).count());
    checkLine_->setText(readyCheckLine(show ? std::optional<std::string_view>(show->title) : std::nullopt, checked.time(),
                                       QLocale::system()));

    const auto counts = readyCounts(items_);
    auto* chipsLayout = chips_->layout();
    // Removes the trailing stretch along with the chips, which is why it is added again after the
    // loop.
    SettingsParts::clearLayout(*chipsLayout);
    for (const auto& face : readyChips(counts)) {
        const ColorRole colour = roleColour(face.role);
        auto* chip = new Chip({face.text, colour, false, std::nullopt, colour, 7, nullptr}, nullptr, chips_);
        chip->setObjectName(QStringLiteral("readyChip"));
        chipsLayout->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(chipsLayout)->addStretch(1);

    auto* grid = static_cast<QGridLayout*>(cells_->layout());
    SettingsParts::clearLayout(*grid);
    // The old pointers must go with the cells they name. Setting placedColumns_ to zero keeps
    // placeCells() from returning early when the new cells happen to match the old in number and
    // columns.
    boxes_.clear();
    placedColumns_ = 0;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(cellSpacing);
    grid->setVerticalSpacing(20);
    QPointer<ReadyView> self(this);
    for (const auto& cell : readyCells(items_)) {
        auto* box = new QWidget(cells_);
        box->setObjectName(QStringLiteral("readyCell"));
        auto* boxLayout = SettingsParts::column(box, 0, 0);
        boxLayout->setAlignment(Qt::Alignment()); // the grid holds the cell at the top instead
        auto* heading = new Caps(cell.heading, 13, std::nullopt, box);
        heading->setObjectName(QStringLiteral("readyHeading"));
        boxLayout->addWidget(heading);
        boxLayout->addSpacing(4);
        boxLayout->addWidget(new Hairline(LineDirection::horizontal, 0.16, box));
        for (std::size_t position : cell.rows) {
            // cell.rows holds positions in the whole of items_, not within the cell, so the same
            // number serves to build the row and later to find its fix.
            boxLayout->addWidget(readyRow(items_[position],
                                          [self, position] {
                                              if (self) {
                                                  self->fix(position);
                                              }
                                          },
                                          box));
        }
        boxes_.push_back(box);
    }
    // The boxes enter the grid here, not in the loop above, because their positions depend on the
    // column count.
    placeCells();

    auto* footer = footer_->layout();
    SettingsParts::clearLayout(*footer);
    auto* footerLayout = static_cast<QHBoxLayout*>(footer);
    const auto faces = readyFooter(counts, place_ == Place::embedded, model_.isLocked());
    // Creates a button in the footer's style but leaves adding it to the caller, which decides
    // where it goes and can set a tooltip first.
    const auto button = [this](const QString& title, std::optional<Icon::Kind> icon, std::function<void()> action) {
        return new CapsButton(title, icon, ButtonTone::plain, 40, ButtonWidth::natural, std::move(action), footer_);
    };
    footerLayout->addWidget(button(QStringLiteral("Check again"), std::nullopt, [self] {
        if (self) {
            self->refresh();
        }
    }));
    // Pushes what follows to the right, leaving "Check again" alone at the left.
    footerLayout->addStretch(1);
    if (faces.runAnyway) {
        auto* anyway = new SettingsText(QStringLiteral("You can run the show anyway."), SettingsParts::font(13),
                                        SettingsText::Role::muted, footer_);
        anyway->setObjectName(QStringLiteral("runAnyway"));
        anyway->setWordWrap(false);
        // On the buttons' centre line: the row gives the text their height.
        anyway->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        footerLayout->addWidget(anyway, 0, Qt::AlignVCenter);
    }
    if (faces.close) {
        footerLayout->addWidget(button(QStringLiteral("Close"), std::nullopt, [self] {
            if (self) {
                self->closeSheet();
            }
        }));
    }
    if (faces.lock) {
        auto* lock = button(QStringLiteral("Lock the show"), Icon::Kind::lock, [self] {
            if (!self) {
                return;
            }
            // Place and model are read before locking, because setLocked() may lead through
            // historyChanged to rebuild(), which clears this very button out of the footer. After
            // that call nothing goes through self or the captured state.
            const bool sheet = self->place_ == Place::sheet;
            AppModel& model = self->model_;
            model.setLocked(true);
            if (sheet) {
                model.setSheet(std::nullopt);
            }
        });
        lock->setToolTip(lockHelp);
        footerLayout->addWidget(lock);
    }
}

void ReadyView::closeSheet() { model_.setSheet(std::nullopt); }

void ReadyView::leaveForShow() {
    // An owner that passed a callback decides how to get back to the show; otherwise the sheet is
    // closed. The main window is raised last in both cases, so it ends up in front.
    if (returnToShow_) {
        returnToShow_();
    } else {
        closeSheet();
    }
    raiseMainWindow();
}

void ReadyView::fix(std::size_t position) {
    // A callback can hold a position from an earlier, longer list; such a press does nothing.
    if (position >= items_.size()) {
        return;
    }
    // The kind tells which optional is filled: app for openApp, id for findMedia, page for
    // openPage. The branches dereference them unchecked, so readyAction() has to keep to that
    // pairing.
    const auto action = readyAction(items_[position].fix);
    switch (action.kind) {
    case ReadyAction::Kind::none: return;
    case ReadyAction::Kind::openApp: {
        model_.setupServices().openMusicApp(*action.app);
        // Checked again once the application had time to start; nothing once the view is gone.
        QPointer<ReadyView> self(this);
        model_.executor().schedule(QRVNSupport::duration(openAppRefreshSeconds), [self] {
            if (self) {
                self->refresh();
            }
        });
        return;
    }
    case ReadyAction::Kind::findMedia:
        // Set before the search starts, since findMissing() may change the show before it returns
        // and that change would otherwise go unnoticed. The refresh below shows the present state;
        // the awaited change brings the next one.
        awaitingFind_ = true;
        model_.findMissing(*action.id);
        refresh();
        return;
    case ReadyAction::Kind::editCue:
        // The cue, the inspector and the centre are all set before leaving, so the main window
        // comes forward already showing the cue to mend.
        model_.setSelectedCueID(action.id);
        model_.setShowInspector(true);
        model_.setCenter(CenterView::cues);
        leaveForShow();
        return;
    case ReadyAction::Kind::openPage:
        // Neither branch leaves this view, so the list is still there when the settings have been
        // dealt with.
        if (openSettings_) {
            openSettings_(*action.page);
        } else {
            model_.setSettingsRequest(*action.page);
        }
        return;
    case ReadyAction::Kind::showLibrary:
        model_.setShowLibrary(true);
        leaveForShow();
        return;
    }
}

QStringList ReadyView::chipTexts() const {
    QStringList texts;
    for (auto* chip : chips_->findChildren<Chip*>(QStringLiteral("readyChip"))) {
        texts << chip->face().text;
    }
    return texts;
}

QStringList ReadyView::cellHeadings() const {
    QStringList headings;
    // Goes through the grid instead of searching for children, which yields just the cells now
    // placed, in the order placeCells() added them.
    auto* grid = static_cast<QGridLayout*>(cells_->layout());
    for (int index = 0; index < grid->count(); ++index) {
        if (auto* heading = grid->itemAt(index)->widget()->findChild<Caps*>(QStringLiteral("readyHeading"))) {
            headings << heading->text();
        }
    }
    return headings;
}

QList<CapsButton*> ReadyView::fixButtons() const {
    QList<CapsButton*> buttons;
    auto* grid = static_cast<QGridLayout*>(cells_->layout());
    for (int index = 0; index < grid->count(); ++index) {
        // Buttons come cell by cell. Items without a fix contribute none, so a position in this
        // list is not a position in items_.
        buttons << grid->itemAt(index)->widget()->findChildren<CapsButton*>(QStringLiteral("readyFix"));
    }
    return buttons;
}

CapsButton* ReadyView::footerButton(const QString& title) const {
    for (auto* button : footer_->findChildren<CapsButton*>()) {
        // The title must match exactly, capitals included. The result is null while the footer
        // doesn't offer that button, as with the lock button when readyFooter() leaves it out, and
        // the pointer is good only until the next rebuild().
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

bool ReadyView::showsRunAnyway() const { return footer_->findChild<QWidget*>(QStringLiteral("runAnyway")) != nullptr; }

} // namespace QRVNLive
