/*
 * Builds the default-dissolve form, the searchable action history and the about text, and keeps
 * the first two in step with AppModel through its signals. The dissolve form sends edits through
 * AppModel::edit and reads the stored value back in follow(). The history works from its own copy
 * of the engine's entries, a filter made from that copy when a search needs it, and a map from
 * entry id to row widget. A new engine state is first patched into the existing rows; if it
 * doesn't continue what is shown, the rows are made again. Copy, filter and map have to change
 * together, because the patching works out its additions and removals from them.
 */
#include "QRVNLive/Settings/SettingsPages.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/WebLink.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/HoldingEditor.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace QRVNLive {

using namespace SettingsLogic;

// MARK: general

GeneralSettingsView::GeneralSettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = SettingsParts::column(this, 24, 22);
    layout->addWidget(new SettingsText(QStringLiteral("GENERAL"), SettingsParts::headingFont(), SettingsText::Role::text, this));
    layout->addWidget(new ShowSettingsNotice(model, this));

    // Holds the controls that edit the show, so follow() can disable them with one call while the
    // heading and the notice above stay as they are.
    section_ = new QWidget(this);
    auto* section = SettingsParts::column(section_, 0, 14);
    section->addWidget(new Caps(QStringLiteral("Slide changes"), 13, std::nullopt, section_));
    section->addWidget(new SettingsText(
        QStringLiteral("Default dissolve for slides and song lyrics. A deck can use its own time in the cue inspector."),
        SettingsParts::font(13), SettingsText::Role::muted, section_));

    auto* row = new QWidget(section_);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    const auto& show = model.currentShow();
    field_ = new CommitTextField(
        model, dissolveText(show ? show->slideDissolve : std::nullopt), QStringLiteral("0.15"), FieldFace::mono,
        [](const QString&) { return QStringLiteral("sec"); },
        [this](const QString& text) -> std::optional<QString> {
            // A text such as "12" lies outside 0...10 and gives no value: the refusal appears
            // under the field, goes back to it as the result, and the show is left unedited.
            // error_ is made further down and is reached through this, so it must exist before the
            // first commit.
            const auto seconds = readDissolve(text);
            if (!seconds) {
                error_->setText(dissolveRefusal);
                error_->show();
                return dissolveRefusal;
            }
            error_->hide();
            error_->clear();
            model_.edit(QRVNLiveModel::ShowEdit::setSlideDissolve(*seconds));
            return std::nullopt;
        });
    field_->setFixedWidth(130);
    field_->setAccessibleName(QStringLiteral("Dissolve time"));
    rowLayout->addWidget(new Field(QStringLiteral("Dissolve time"), field_, row));
    auto* side = new QWidget(row);
    auto* sideLayout = SettingsParts::column(side, 0, 6);
    sideLayout->addWidget(new SettingsText(QStringLiteral("0 seconds is a cut."), SettingsParts::font(12),
                                           SettingsText::Role::muted, side));
    reset_ = new CapsButton(QStringLiteral("Reset to 0.15 sec"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                            [this] {
                                // The reset doesn't pass through the field's commit callback, so
                                // it has to take down an earlier refusal itself.
                                error_->hide();
                                error_->clear();
                                model_.edit(QRVNLiveModel::ShowEdit::setSlideDissolve(standardDissolveSeconds));
                                // A refused draft gives way to the stored value, even an unchanged one.
                                field_->setText(QString());
                                // Fills the field just emptied with the stored value here, without
                                // depending on a signal from the edit.
                                follow();
                            },
                            side);
    sideLayout->addWidget(reset_);
    rowLayout->addWidget(side);
    rowLayout->addStretch(1);
    section->addWidget(row);

    // Starts hidden; the hidden state is what refusal() reads as "no refusal".
    error_ = new SettingsText({}, SettingsParts::font(12), SettingsText::Role::warn, section_);
    error_->hide();
    section->addWidget(error_);
    auto* line = new Hairline(LineDirection::horizontal, 0.1, section_);
    section->addSpacing(8);
    section->addWidget(line);
    section->addSpacing(8);
    section->addWidget(new HoldingEditor(model, section_));
    layout->addWidget(section_);

    // follow() reads both the dissolve and the lock from the model, so either signal can bring
    // both up to date.
    connect(&model, &AppModel::showChanged, this, &GeneralSettingsView::follow);
    connect(&model, &AppModel::historyChanged, this, &GeneralSettingsView::follow);
    // Sets the section's first enabled state, which nothing above has done.
    follow();
}

// isHidden() looks at the label's own hidden flag, so a refusal still reads back while the page or
// its window isn't on screen.
QString GeneralSettingsView::refusal() const { return error_->isHidden() ? QString() : error_->text(); }

// Carries the model's state to the widgets. Without a show, or with no dissolve stored in it, the
// field reads 0.15; a locked show disables the whole section.
void GeneralSettingsView::follow() {
    const auto& show = model_.currentShow();
    field_->setText(dissolveText(show ? show->slideDissolve : std::nullopt));
    section_->setEnabled(!model_.isLocked());
}

// MARK: history

namespace {

// One history row: its time in a fixed column, then its selectable text.
QWidget* historyRow(const QRVNLiveModel::HistoryEntry& entry, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* line = new QWidget(row);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 9, 0, 9);
    lineLayout->setSpacing(12);
    // The entry's time is cut to whole milliseconds since the epoch, which Qt turns into local
    // time, so the row shows the computer's own clock time.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.time.time_since_epoch()).count());
    auto* time = new SettingsText(historyTimeText(when.time(), QLocale::system()), SettingsParts::font(12, QFont::Medium),
                                  SettingsText::Role::muted, line);
    // A fixed width lines the entry texts up from row to row. Wrapping is turned off because
    // SettingsText turns it on for itself.
    time->setFixedWidth(84);
    time->setWordWrap(false);
    lineLayout->addWidget(time, 0, Qt::AlignTop);
    auto* text = new SettingsText(textBeginning(entry.text, shownLongTextBytes), SettingsParts::font(13),
                                  historyTextRole(entry.kind) == TextRole::warn ? SettingsText::Role::warn
                                                                                 : SettingsText::Role::text,
                                  line);
    // The time beside it is a SettingsText too; this name is how rowText() and shownTexts() find
    // the right one.
    text->setObjectName(QStringLiteral("historyText"));
    text->setSelectable();
    lineLayout->addWidget(text, 1);
    layout->addWidget(line);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.07, row));
    return row;
}

} // namespace

SettingsHistoryView::SettingsHistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = SettingsParts::column(this, 24, 16);
    // column() aligns its layout to the top, which would hold it at its preferred height. Clearing
    // that lets the scroll area take the rest of the page.
    layout->setAlignment(Qt::Alignment());
    layout->addWidget(new SettingsText(QStringLiteral("HISTORY"), SettingsParts::headingFont(), SettingsText::Role::text, this));
    layout->addWidget(new SettingsText(
        QStringLiteral("Recent actions from this session, newest first. The live History shortcut shows the same record."),
        SettingsParts::font(13), SettingsText::Role::muted, this));
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Find an action"));
    search_->setAccessibleName(QStringLiteral("Find a history action"));
    search_->setClearButtonEnabled(false);
    layout->addWidget(search_);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    // Made without a parent: scrollPage() puts it in a layout, which gives it one.
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->setAlignment(Qt::AlignTop);
    scroll_ = SettingsParts::scrollPage(list_, this);
    layout->addWidget(scroll_, 1);

    connect(search_, &QLineEdit::textChanged, this, &SettingsHistoryView::refilter);
    // Rows stay while their entries do, so a selection in one survives the engine's publishes.
    connect(&model, &AppModel::engineStateChanged, this, &SettingsHistoryView::reread);
    // This signal skips the matching in follow() and makes the rows again from the engine the
    // model has now.
    connect(&model, &AppModel::engineChanged, this, &SettingsHistoryView::rebuild);
    rebuild();
}

void SettingsHistoryView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

namespace {

const std::vector<QRVNLiveModel::HistoryEntry>& engineHistory(const AppModel& model) {
    // Static, so the reference returned when there is no engine stays valid after the call.
    static const std::vector<QRVNLiveModel::HistoryEntry> none;
    const auto& engine = model.engine();
    return engine ? engine->state().history : none;
}

} // namespace

// Starts over from the model's history. The filter must go before refilter(), which makes one only
// when there is none and would otherwise list the old entries again.
void SettingsHistoryView::rebuild() {
    history_ = engineHistory(model_);
    filter_.reset();
    refilter();
}

// An unchanged history costs one comparison and touches no widget. Otherwise follow() tries to
// keep the rows, and a false from it leads to a full rebuild.
void SettingsHistoryView::reread() {
    const auto& history = engineHistory(model_);
    if (history == history_) {
        return;
    }
    if (!follow(history)) {
        rebuild();
    }
}

bool SettingsHistoryView::follow(const std::vector<QRVNLiveModel::HistoryEntry>& history) {
    // The engine appends at the end and lets the oldest go from the front: what is shown must
    // reappear whole as a run of the new history, followed only by new entries.
    std::size_t kept = 0;
    // Example: with entries 1, 2, 3, 4 shown and 3, 4, 5 arriving, first points at 3, dropped is 2
    // and kept is 2, so rows 1 and 2 go and entry 5 is added. If nothing was held before, kept
    // stays 0 and each entry counts as new.
    if (!history_.empty()) {
        const auto first = std::find_if(history_.begin(), history_.end(), [&](const auto& entry) {
            return !history.empty() && entry.id == history.front().id;
        });
        // The new history is empty or begins with an entry not held here, so there is no overlap.
        // No member or row has changed by either false return, which leaves rebuild() a consistent
        // state.
        if (first == history_.end()) {
            return false;
        }
        const auto dropped = static_cast<std::size_t>(first - history_.begin());
        kept = history_.size() - dropped;
        // The size test must come first: std::equal reads kept entries from the new history and
        // would run past the end of a shorter one. Comparing whole entries also catches one that
        // kept its id but changed its content.
        if (kept > history.size() || !std::equal(first, history_.end(), history.begin())) {
            return false;
        }
        for (auto entry = history_.begin(); entry != first; ++entry) {
            // An entry the search left out has no row, so a missing id is normal here. Erasing the
            // id matters as much as removing the widget, since the empty line is decided by
            // whether the map is empty.
            if (const auto row = rowsByID_.find(entry->id); row != rowsByID_.end()) {
                rows_->removeWidget(row->second);
                row->second->hide();
                row->second->deleteLater();
                rowsByID_.erase(row);
            }
        }
    }
    history_ = history;
    filter_.reset(); // folded again when the search changes
    // Arrivals go on top: a list scrolled away from its top keeps the rows in view where they are,
    // so what the operator reads or selected doesn't slide away. The top row still in view is
    // held in place once the rows are laid out again.
    QScrollBar* bar = scroll_->verticalScrollBar();
    QWidget* held = nullptr;
    int heldAt = 0;
    // At the very top nothing is held, so new rows come into view as they arrive.
    if (bar->value() > 0) {
        for (int index = 0; index < rows_->count() && !held; ++index) {
            QWidget* row = rows_->itemAt(index)->widget();
            if (row && row->isVisibleTo(list_) && list_->y() + row->geometry().bottom() >= bar->value()) {
                held = row;
                // The row's top measured from the top of the view, negative when it is partly
                // scrolled off. With the row at 300 and the bar at 320 this is -20; if 80 of new
                // rows land above, the row moves to 380 and the bar is set to 400, which shows it
                // at -20 again.
                heldAt = list_->y() + row->y() - bar->value();
            }
        }
    }
    const QString search = search_->text();
    // Goes from older to newer and puts each row at index 0, so the newest ends on top: entry 5
    // goes in first, then 6 above it.
    for (std::size_t index = kept; index < history_.size(); ++index) {
        const auto& entry = history_[index];
        // Tests one entry by the filter's rule, so an arrival doesn't need the whole history
        // folded again.
        if (!HistoryFilter::matches(entry, search)) {
            continue;
        }
        QWidget* row = historyRow(entry, list_);
        rows_->insertWidget(0, row);
        row->show(); // now, not on the layout's queued show, so it takes its room at once
        rowsByID_[entry.id] = row;
    }
    // Comes after both removals and additions, when the map tells what is really shown.
    showEmptyLine(rowsByID_.empty());
    if (held) {
        // The rows' layout asks the page's, which asks the scroll area through its viewport to size
        // the page and its scroll bar; all three now, so the held row has its new place.
        for (QObject* waiting : std::initializer_list<QObject*>{list_, scroll_->widget(), scroll_->viewport()}) {
            QCoreApplication::sendPostedEvents(waiting, QEvent::LayoutRequest);
        }
        bar->setValue(list_->y() + held->y() - heldAt);
    }
    return true;
}

// Can be called repeatedly with the same value: a line already there stays and one already gone is
// left alone. The wording is fixed when the line is made, so a changed search needs a new line,
// which refilter() brings about by clearing empty_ first.
void SettingsHistoryView::showEmptyLine(bool shown) {
    if (!shown) {
        if (empty_) {
            rows_->removeWidget(empty_);
            empty_->hide();
            empty_->deleteLater();
            empty_ = nullptr;
        }
        return;
    }
    if (!empty_) {
        empty_ = new SettingsText(historyEmptyLine(search_->text()), SettingsParts::font(13), SettingsText::Role::muted,
                                  list_);
        empty_->setObjectName(QStringLiteral("historyEmpty"));
        empty_->setContentsMargins(0, 16, 0, 16);
        rows_->insertWidget(0, empty_);
    }
}

// Throws away the shown rows and makes them again for the present search, so a text selection in a
// row is lost. The history itself is not read from the engine here.
void SettingsHistoryView::refilter() {
    SettingsParts::clearLayout(*rows_);
    rowsByID_.clear();
    // The line sat in the layout just cleared and is already waiting for deletion; keeping the
    // pointer would make showEmptyLine() believe it is still shown.
    empty_ = nullptr;
    // Missing after rebuild() or follow(); further keystrokes reuse the one made here.
    if (!filter_) {
        filter_ = std::make_unique<HistoryFilter>(history_);
    }
    const QString search = search_->text();
    // Matches come newest first, so rows are appended here, while follow() inserts its arrivals at
    // the top.
    for (const auto* entry : filter_->matching(search)) {
        QWidget* row = historyRow(*entry, list_);
        rows_->addWidget(row);
        rowsByID_[entry->id] = row;
    }
    showEmptyLine(rowsByID_.empty());
}

// Gives null for an entry the search hides as well as for an unknown id.
QLabel* SettingsHistoryView::rowText(const QRVNSupport::UUID& entryID) const {
    const auto row = rowsByID_.find(entryID);
    return row == rowsByID_.end() ? nullptr : row->second->findChild<SettingsText*>(QStringLiteral("historyText"));
}

QStringList SettingsHistoryView::shownTexts() const {
    QStringList texts;
    // Walks the layout because the map is ordered by id, not by place on the page.
    for (int index = 0; index < rows_->count(); ++index) {
        QWidget* widget = rows_->itemAt(index)->widget();
        if (!widget) {
            continue;
        }
        // The cast relies on showEmptyLine() giving this name to a SettingsText and to nothing
        // else in the list.
        if (widget->objectName() == QLatin1String("historyEmpty")) {
            texts << static_cast<SettingsText*>(widget)->text();
        } else if (auto* text = widget->findChild<SettingsText*>(QStringLiteral("historyText"))) {
            texts << text->text();
        }
    }
    return texts;
}

// MARK: about

#ifndef QRVN_PROJECT_VERSION
#define QRVN_PROJECT_VERSION ""
#endif

// An empty build version is passed on as no value, which aboutVersionLine() words as
// "Development".
QString AboutSettingsView::versionLine() {
    const QString built = QStringLiteral(QRVN_PROJECT_VERSION);
    return aboutVersionLine(built.isEmpty() ? std::nullopt : std::optional<QString>(built));
}

// Takes no model and connects no signals: its texts are settled when it is built.
AboutSettingsView::AboutSettingsView(QWidget* parent) : QWidget(parent) {
    auto* layout = SettingsParts::column(this, 24, 18);
    layout->addWidget(new SettingsText(QStringLiteral("QUORVANE"), SettingsParts::font(40, QFont::Black, true),
                                       SettingsText::Role::text, this));
    layout->addWidget(new SettingsText(versionLine(), SettingsParts::font(14), SettingsText::Role::text, this));
    layout->addWidget(new SettingsText(
        QStringLiteral("Native show control for slides, video, sound, lyrics, timers, and the people running them."),
        SettingsParts::font(14), SettingsText::Role::muted, this));
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    layout->addWidget(new Caps(QStringLiteral("Network video"), 13, std::nullopt, this));
    auto* link = new WebLink(QStringLiteral("NDI\u00AE"), QUrl(QStringLiteral("https://ndi.video/")),
                             SettingsParts::font(14, QFont::Medium), this);
    link->setObjectName(QStringLiteral("ndiLink"));
    layout->addWidget(link);
    layout->addWidget(new SettingsText(QStringLiteral("NDI\u00AE is a registered trademark of Vizrt NDI AB"),
                                       SettingsParts::font(12), SettingsText::Role::muted, this));
}

} // namespace QRVNLive
