/*
 * Lets the operator type or paste a song and stores it in the show through the model. Each edit is
 * written to inputs_ first and then refresh() brings the labels, the section list and the Save
 * button into line with it, so inputs_ is what the sheet holds and the widgets only show it.
 * Saving is asynchronous: save() hands over a copy of the song, a timer reports the wait, and the
 * answer either closes the sheet or leaves it open with a sentence. An event filter on the child
 * widgets gives Escape, Return and the arrow keys their meaning wherever the focus is.
 */
#include "QRVNLive/Present/LyricsSheet.hpp"

#include <QPointer>

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace QRVNLive {

using Present::qs;
using QRVNLiveModel::LyricLook;

namespace Present {

// The sections the lyrics give, one painted row each, 33 points high.
class LyricsSectionList final : public QWidget {
public:
    explicit LyricsSectionList(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("lyricsSectionRows"));
        setContentsMargins(0, 0, 12, 0); // the counts stand clear of the settings column's scroll bar
    }
    // The full height of all rows is fixed here, while the scroll area around the list is held to
    // the capped height; that difference is what scrolls. The 33 has to agree with paintEvent()
    // and with listHeightPoints.
    void setRows(std::vector<LyricsRow> rows) {
        rows_ = std::move(rows);
        setFixedHeight(33 * static_cast<int>(rows_.size()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        const QFont code = monoFont(12, QFont::Bold);
        const QFont name = systemFont(13, QFont::Medium);
        const QFont count = systemFont(12);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const QRect row(0, 33 * static_cast<int>(i), width(), 33);
            // Leaves 33 - 6 - 7 = 20 points for the words; the extra point at the bottom is the
            // dividing line's.
            const QRect line = row.adjusted(0, 6, -contentsMargins().right(), -7);
            painter.setPen(palette.text);
            painter.setFont(code);
            painter.drawText(QRect(line.left(), line.top(), 36, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             qs(rows_[i].code));
            // The count is measured and drawn before the name, because its width decides how much
            // room the name has. The font has to be set before fontMetrics() is asked.
            painter.setFont(count);
            painter.setPen(palette.muted);
            const QString slides = qs(rows_[i].slides);
            const int countWidth = painter.fontMetrics().horizontalAdvance(slides);
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, slides);
            painter.setFont(name);
            painter.setPen(palette.text);
            const QRect nameRect(line.left() + 46, line.top(), line.width() - 46 - countWidth - 10, line.height());
            painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(titleBeginning(rows_[i].name), Qt::ElideRight, nameRect.width()));
            // QRect::bottom() is the last row of pixels inside, so the first line lies at y = 32
            // and the next row starts clean at 33.
            painter.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), withOpacity(palette.ink, 0.1));
        }
    }

private:
    std::vector<LyricsRow> rows_;
};

} // namespace Present

namespace {

MoodLabel* label(const QString& text, const QFont& font, MoodLabel::Role role, QWidget* parent) {
    auto* made = new MoodLabel(text, font, role, parent);
    made->setWordWrap(true);
    return made;
}

// The lyrics editor's box: `raised` with a faint inside border.
class EditorFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.raised);
        painter.setPen(withOpacity(palette.ink, 0.16));
        // A one-pixel outline drawn on rect() itself would put its right and bottom edges just
        // outside the widget, so it is pulled in by one.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

// Without a sheet state, or with one that names no song, the sheet opens for a new song.
QWidget* LyricsSheet::make(AppModel& model, QWidget* parent) {
    const auto& sheet = model.sheet();
    return new LyricsSheet(model, sheet ? sheet->lyricsItem : std::nullopt, parent);
}

// The order in here matters. inputs_ is filled first, the widgets take their starting values from
// it before any signal is connected, so filling them counts as no edit, and refresh() comes last
// because it touches nearly every widget made above.
LyricsSheet::LyricsSheet(AppModel& model, std::optional<QRVNSupport::UUID> itemID, QWidget* parent)
    : QWidget(parent), model_(model), itemID_(itemID),
      inputs_(Present::LyricsInputs::opening(model.currentShow(), itemID)) {
    setObjectName(QStringLiteral("lyricsSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);

    // One line as tall as its words: a wrapping title took the sheet's spare height as bands.
    auto* title = new MoodLabel(itemID_ ? QStringLiteral("EDIT LYRICS") : QStringLiteral("ADD A SONG"),
                                Present::condensedFont(36, QFont::Black), MoodLabel::Role::text, this);
    title->setObjectName(QStringLiteral("lyricsTitle"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(28);
    column->addLayout(row);

    auto* frame = new EditorFrame(this);
    frame->setFixedSize(420, 400);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    editor_ = new QPlainTextEdit(frame);
    editor_->setObjectName(QStringLiteral("lyricsEditor"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(Present::systemFont(15));
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor_->setPlainText(qs(inputs_.text));
    frameLayout->addWidget(editor_);
    setFocusProxy(editor_); // the sheet host focuses the sheet: typing goes straight into the lyrics
    placeholder_ = label(QStringLiteral("Paste the lyrics here.\n\n[Verse 1]\nA blank line starts a new slide.\n\n"
                                        "[Chorus]\nHeadings can be in brackets or on their own line.\n"
                                        "A heading on its own repeats that section.\n\n"
                                        "Title: Author: Copyright: and CCLI: lines fill in the credits."),
                         Present::systemFont(14), MoodLabel::Role::muted, frame);
    // The hint lies over the editor, so a click on it has to fall through to place the cursor.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Placed by hand and in no layout, so these numbers depend on the frame's fixed 420 × 400: 13
    // left, 394 wide, 13 right, and 8 above and below.
    placeholder_->setGeometry(13, 8, 420 - 26, 400 - 16);
    placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(frame, 0, Qt::AlignTop);

    auto* settingsScroll = new QScrollArea(this);
    settingsScroll->setObjectName(QStringLiteral("lyricsSettings"));
    settingsScroll->setFrameShape(QFrame::NoFrame);
    settingsScroll->setWidgetResizable(true);
    settingsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The bar stands beside the column's 400 points rather than over its fields.
    settingsScroll->setFixedSize(400 + settingsScroll->verticalScrollBar()->sizeHint().width(), 400);
    settingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* settings = new QWidget;
    settings->setAutoFillBackground(false);
    settingsScroll->viewport()->setAutoFillBackground(false);
    auto* settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(16);

    auto* sectionsBox = new QVBoxLayout;
    sectionsBox->setSpacing(6);
    sectionsBox->addWidget(new Caps(QStringLiteral("Sections"), 11, std::nullopt, settings));
    noneYet_ = label(QStringLiteral("None yet"), Present::systemFont(13), MoodLabel::Role::muted, settings);
    sectionsBox->addWidget(noneYet_);
    sectionsScroll_ = new QScrollArea(settings);
    sectionsScroll_->setObjectName(QStringLiteral("lyricsSections"));
    sectionsScroll_->setFrameShape(QFrame::NoFrame);
    sectionsScroll_->setWidgetResizable(true);
    // Its bar only while rows are hidden: inside the settings column's own scrolling, a bar with
    // nothing to scroll reads as a second, nested scroll area.
    sectionsScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sectionsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionsScroll_->viewport()->setAutoFillBackground(false);
    sections_ = new Present::LyricsSectionList(sectionsScroll_);
    sectionsScroll_->setWidget(sections_);
    sectionsBox->addWidget(sectionsScroll_);
    settingsColumn->addLayout(sectionsBox);

    // The field's own callback does nothing; edits arrive through the textEdited connection
    // further down, which can tell typing from text set by code.
    orderField_ = new HouseTextField(QStringLiteral("V1 C V2 C B C"), TextFace::mono, [] {}, settings);
    orderField_->setObjectName(QStringLiteral("orderField"));
    orderField_->setText(qs(inputs_.orderText));
    auto* orderBox = new QWidget(settings);
    auto* orderColumn = new QVBoxLayout(orderBox);
    orderColumn->setContentsMargins(0, 0, 0, 0);
    orderColumn->setSpacing(4);
    orderColumn->addWidget(orderField_);
    notASection_ = label(QString(), Present::systemFont(12), MoodLabel::Role::warn, orderBox);
    orderColumn->addWidget(notASection_);
    settingsColumn->addWidget(new Field(QStringLiteral("Sung in this order"), orderBox, settings));

    std::vector<Segmented::Option> looks;
    for (const auto look : {LyricLook::overBackground, LyricLook::lowerThird, LyricLook::onBlack}) {
        // The option carries the look as its plain number, and the callback below casts it back,
        // so both sides must use the same enum.
        looks.emplace_back(qs(std::string(QRVNLiveModel::name(look))), QVariant(static_cast<int>(look)));
    }
    auto* lookBox = new QWidget(settings);
    auto* lookColumn = new QVBoxLayout(lookBox);
    lookColumn->setContentsMargins(0, 0, 0, 0);
    lookColumn->setSpacing(6);
    // The control asks inputs_ for the chosen look whenever it needs it and keeps none of its own.
    // That is why refresh() only has to call update() on it.
    look_ = new Segmented(
        std::move(looks), [this] { return QVariant(static_cast<int>(inputs_.look)); },
        [this](const QVariant& value) {
            inputs_.look = static_cast<LyricLook>(value.toInt());
            refresh();
        },
        lookBox);
    lookColumn->addWidget(look_, 0, Qt::AlignLeft);
    lookHelp_ = label(QString(), Present::systemFont(12), MoodLabel::Role::muted, lookBox);
    lookColumn->addWidget(lookHelp_);
    settingsColumn->addWidget(new Field(QStringLiteral("Look"), lookBox, settings));

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(24);
    auto* linesBox = new QWidget(settings);
    auto* linesColumn = new QVBoxLayout(linesBox);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(4);
    linesField_ = new HouseTextField(QString(), TextFace::standard, [] {}, linesBox);
    linesField_->setObjectName(QStringLiteral("linesPerSlide"));
    linesField_->setFixedWidth(52);
    linesField_->setText(QString::number(inputs_.linesPerSlide));
    linesColumn->addWidget(linesField_);
    linesProblem_ = label(qs(std::string(Present::linesPerSlideProblem)), Present::systemFont(12),
                          MoodLabel::Role::warn, linesBox);
    linesProblem_->hide();
    linesColumn->addWidget(linesProblem_);
    numbers->addWidget(new Field(QStringLiteral("Lines per slide"), linesBox, settings), 0, Qt::AlignVCenter);
    // The callback stores the new state and sets the toggle itself, so the switch and inputs_
    // change together.
    credits_ = new HouseToggle(QStringLiteral("Show on the first slide"), inputs_.showsCredits,
                               [this](bool on) {
                                   inputs_.showsCredits = on;
                                   credits_->setOn(on);
                                   refresh();
                               },
                               settings);
    credits_->setFixedHeight(34);
    numbers->addWidget(new Field(QStringLiteral("Credits"), credits_, settings), 0, Qt::AlignVCenter);
    numbers->addStretch(1);
    settingsColumn->addLayout(numbers);

    creditLine_ = label(QString(), Present::systemFont(12), MoodLabel::Role::muted, settings);
    settingsColumn->addWidget(creditLine_);
    // Only an existing song can have slide edits to keep, so a new one does not get this note.
    if (itemID_) {
        settingsColumn->addWidget(label(QStringLiteral("Visual slide edits, inserted slides, notes and your manual slide "
                                                       "order are kept when you save lyrics. Unedited words and styles "
                                                       "follow these settings."),
                                        Present::systemFont(12), MoodLabel::Role::muted, settings));
    }
    settingsColumn->addStretch(1);
    settingsScroll->setWidget(settings);
    Present::clearScrollBackground(*settingsScroll);
    Present::clearScrollBackground(*sectionsScroll_);
    row->addWidget(settingsScroll, 0, Qt::AlignTop);
    row->addStretch(1);
    // Together with the title's fixed height this keeps the title and the two columns at the top
    // when the sheet is taller than it needs to be.
    column->addStretch(1); // spare height stays above the footer

    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));

    auto* footer = new QHBoxLayout;
    summary_ = new Caps(QString(), 12, std::nullopt, this);
    footer->addWidget(summary_);
    footer->addSpacing(12);
    problem_ = label(QString(), Present::systemFont(12), MoodLabel::Role::warn, this);
    problem_->setObjectName(QStringLiteral("lyricsProblem"));
    footer->addWidget(problem_, 1);
    cancel_ = new CapsButton(QStringLiteral("Cancel"), std::nullopt, ButtonTone::plain, 40, ButtonWidth::natural,
                             [this] { cancel(); }, this);
    save_ = new CapsButton(itemID_ ? QStringLiteral("Save lyrics") : QStringLiteral("Add song"), std::nullopt,
                           ButtonTone::highlight, 40, ButtonWidth::natural, [this] { save(); }, this);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    column->addLayout(footer);

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const auto text = editor_->toPlainText().toStdString();
        // QPlainTextEdit also sends textChanged when only formatting changes; equal text must not
        // rebuild the order or wipe the failure sentence.
        if (text == inputs_.text) {
            return;
        }
        inputs_.setText(text);
        if (!inputs_.orderTyped) {
            // setText() does not send textEdited, so following the headings does not mark the
            // order as typed. Listening to textChanged on that field instead would freeze the
            // order after the first change of the lyrics.
            orderField_->setText(qs(inputs_.orderText));
        }
        // The last failure was about the lyrics as they were before this edit.
        saveFailure_.clear();
        refresh();
    });
    connect(orderField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        inputs_.setOrderText(text.toStdString());
        refresh();
    });
    connect(linesField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that is no number leaves the last good count in place, so the slides go on being
        // worked out from it while the problem sentence shows.
        if (const auto lines = Present::linesPerSlide(text.toStdString())) {
            inputs_.linesPerSlide = *lines;
        }
        refresh();
    });
    // Once typing ends the field shows what the sheet holds, under its sentence when no number.
    connect(linesField_, &QLineEdit::editingFinished, this, &LyricsSheet::showHeldLines);
    // Whether Save can apply depends on the model as well: a song removed from the show while its
    // sheet is open has to turn Save off without a keystroke.
    connect(&model_, &AppModel::isDirtyChanged, this, &LyricsSheet::refresh);
    connect(&model_, &AppModel::historyChanged, this, &LyricsSheet::refresh);
    connect(&model_, &AppModel::showChanged, this, &LyricsSheet::refresh);
    // The focused child gets a key before the sheet does, so the sheet has to watch each one to
    // act first.
    for (auto* widget : std::initializer_list<QWidget*>{editor_, orderField_, linesField_, look_, credits_, cancel_, save_}) {
        watchKeys(widget);
    }
    refresh();
}

// 920 for the content and 32 of margin on either side make 984; the height is left to the layout.
QSize LyricsSheet::sizeHint() const { return QSize(920 + 64, QWidget::sizeHint().height()); }

void LyricsSheet::watchKeys(QWidget* widget) { widget->installEventFilter(this); }

// One line has room for one sentence, so the most pressing wins: a reason that blocks saving, then
// the wait of a running save, then the last failure.
QString LyricsSheet::problem() const {
    Present::LyricsSaveContext context;
    context.locked = model_.isLocked();
    context.hasShowAndPackage = model_.currentShow() && model_.currentPackage();
    context.itemID = itemID_;
    // Points into the model's own show and is used only within this call; it must not be kept, as
    // the model may replace the show.
    context.show = model_.currentShow() ? &*model_.currentShow() : nullptr;
    if (const auto reason = Present::saveBlockedReason(context)) {
        return qs(*reason);
    }
    if (saving_ && !waiting_.isEmpty()) {
        return waiting_;
    }
    return saveFailure_;
}

bool LyricsSheet::canSave() const {
    Present::LyricsSaveContext context;
    context.locked = model_.isLocked();
    context.hasShowAndPackage = model_.currentShow() && model_.currentPackage();
    context.itemID = itemID_;
    context.show = model_.currentShow() ? &*model_.currentShow() : nullptr;
    // A running save, lyrics without any section and a blocked model each turn Save off. save()
    // asks this again, since Return reaches it without the button.
    return !saving_ && derived().canSave() && !Present::saveBlockedReason(context);
}

// The one place where widgets are brought into line with inputs_, the model and a running save. It
// may be called at any time and any number of times, as it changes none of them.
void LyricsSheet::refresh() {
    const auto now = derived();
    placeholder_->setVisible(inputs_.text.empty());
    noneYet_->setVisible(now.rows.empty());
    sections_->setRows(now.rows);
    // Without sections the height is 0, so the list takes no room under "None yet".
    sectionsScroll_->setFixedHeight(now.listHeightPoints);
    notASection_->setText(qs(now.notASection));
    notASection_->setVisible(!now.notASection.empty());
    lookHelp_->setText(qs(std::string(Present::lookHelp(inputs_.look))));
    lookHelp_->setRole(Present::lookHelpWarns(inputs_.look) ? MoodLabel::Role::warn : MoodLabel::Role::muted);
    look_->update();
    // Judged by the field's own text and not by inputs_, which still holds the last good number
    // and would hide the problem.
    linesProblem_->setVisible(!Present::linesPerSlide(linesField_->text().toStdString()));
    creditLine_->setText(qs(now.creditLine));
    creditLine_->setVisible(!now.creditLine.empty());
    summary_->setText(qs(now.summary));
    const QString why = problem();
    problem_->setText(why);
    problem_->setVisible(!why.isEmpty());
    save_->setEnabled(canSave());
}

// Text that reads as a number is replaced by the number held, so "07" becomes "7". Text that does
// not is left standing, so the operator can see what the problem sentence is about.
void LyricsSheet::showHeldLines() {
    if (Present::linesPerSlide(linesField_->text().toStdString())) {
        linesField_->setText(QString::number(inputs_.linesPerSlide));
    }
}

void LyricsSheet::save() {
    // Return saves without ending the field's typing, and a save that fails leaves the sheet open.
    showHeldLines();
    // Also stops a second Return while a save is running, which would otherwise store the song
    // twice.
    if (!canSave()) {
        refresh();
        return;
    }
    // A copy taken now: what is typed during the wait changes inputs_ but not the song being
    // stored.
    const auto song = derived().song;
    // Kept to tell a sentence that this save brings about from one that was already there.
    const auto statusBefore = model_.status();
    // The slides are drawn off the main thread; the sheet waits for them with Save off, saying
    // how far they came and, while the disk is silent, what they wait on.
    saving_ = true;
    waiting_.clear();
    // Made at the first save and used again after a failed one.
    if (!waitLook_) {
        waitLook_ = new QTimer(this);
        waitLook_->setInterval(250);
    }
    // Drops the connection of an earlier attempt. Without this, each further save would add
    // another handler, and the old ones would go on writing waiting_ from their own outdated
    // watch.
    waitLook_->disconnect(this);
    // The watch is kept inside the handler and passed on from tick to tick, which is why the
    // lambda is mutable. Every quarter second the sentence is asked for again and shown through
    // problem().
    connect(waitLook_, &QTimer::timeout, this, [this, watch = model_.slidesWatch()]() mutable {
        waiting_ = qs(model_.slidesWaitSentence(watch));
        refresh();
    });
    waitLook_->start();
    // Turns Save off at once instead of at the first tick.
    refresh();
    // The sheet can be cancelled while the song is being stored, so the answer may find it gone.
    // The QPointer is then null and nothing is touched.
    auto stored = [sheet = QPointer<LyricsSheet>(this), statusBefore](std::optional<QRVNLiveModel::MediaItem> item) {
        if (!sheet) {
            return;
        }
        sheet->saving_ = false;
        sheet->waitLook_->stop();
        sheet->waiting_.clear();
        if (item) {
            // Closes the sheet, which may take this object with it, so the handler returns without
            // touching it again.
            sheet->model_.setSheet(std::nullopt);
            return;
        }
        // Stays open with everything typed; the model's own sentence says why.
        const auto status = sheet->model_.status();
        // The model's status counts only if it changed and says something. If it read "Ready"
        // before and still does, it explains nothing, and the general sentence is shown.
        sheet->saveFailure_ = status != statusBefore && !status.empty() ? qs(status)
                                                                        : QStringLiteral("The song couldn't be saved.");
        sheet->refresh();
    };
    // The saving state is complete before either call, so an answer that came during the call
    // itself would still find the timer and flags to clear.
    if (itemID_) {
        model_.updateSong(*itemID_, song, std::move(stored));
    } else {
        model_.addSong(song, std::move(stored));
    }
}

// Puts the sheet into its waiting look without storing anything or starting the timer, so the
// sentence stays as given and Save stays off. An empty sentence shows the last failure, if there
// is one.
void LyricsSheet::showWaiting(const QString& waiting) {
    saving_ = true;
    waiting_ = waiting;
    refresh();
}

// Closes without asking; whatever was typed goes with the sheet.
void LyricsSheet::cancel() { model_.setSheet(std::nullopt); }

// Returning true keeps the key from the child. All other events and keys go on to it unchanged.
bool LyricsSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        // In the editor a plain Return has to stay a new line, so only Ctrl+Return saves there. In
        // the other watched widgets Return alone is enough.
        if (isReturn && (watched != editor_ || key->modifiers().testFlag(Qt::ControlModifier))) {
            save();
            return true;
        }
        if (watched == linesField_ && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const auto step = key->key() == Qt::Key_Up ? 1 : -1;
            // Steps from the number held, not from the text in the field, and stops at the ends:
            // Up at 8 stays 8, Down at 1 stays 1. A field with unreadable text gets a number again
            // this way.
            inputs_.linesPerSlide = std::clamp<std::int64_t>(inputs_.linesPerSlide + step, 1, 8);
            // Text set by code sends no textEdited, so inputs_ is changed above and refresh()
            // called below by hand.
            linesField_->setText(QString::number(inputs_.linesPerSlide));
            refresh();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes the keys when the sheet itself gets them, for instance from a child that is not watched
// and left them unhandled.
void LyricsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LyricsSheet::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    // The editor's words follow the mood of the window the sheet is in.
    if (editor_->palette().color(QPalette::Text) != palette.text) {
        QPalette words = editor_->palette();
        words.setColor(QPalette::Text, palette.text);
        // A see-through base lets the frame's raised colour show behind the words.
        words.setColor(QPalette::Base, Qt::transparent);
        editor_->setPalette(words);
    }
    QPainter(this).fillRect(rect(), palette.surface);
}

} // namespace QRVNLive
