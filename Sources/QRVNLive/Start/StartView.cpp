/*
 * Builds the start screen: a scrolling main column for starting, continuing or opening a show, and
 * a fixed 360-wide column that lists shows and the status line. The constructor makes the lasting
 * widgets once and connects five model signals to refresh(), which rewrites the status, replaces
 * the continue card and builds the list rows again from the model. Clicks on recent and unsaved
 * shows go through open(), which reports a failure later in a callback; kept copies go to the
 * model's own offer. Mood cards hold no selection of their own but ask the stored mood, so
 * refreshMoods() must follow a change of mood.
 */
#include "QRVNLive/Start/StartView.hpp"

#include "QRVNLive/Brand/QuorLogo.hpp"
#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Start/NewShowView.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QLocale>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace QRVNLive {

namespace {

// Two template cards of 260 and the grid's gap of 12 make 532, so the continue card, the name
// field and the cards line up on both sides.
constexpr int mainWidth = 532;

// A path that ends in a separator has no filename, so its parent is taken first:
// "/shows/Gala.ext/" becomes "/shows/Gala.ext", and the stem is "Gala". Only the last extension is
// dropped, so "Gala.1.ext" gives "Gala.1".
QString packageName(const std::filesystem::path& url) {
    auto path = url.lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    return QString::fromStdString(path.stem().string());
}

QString fileName(const std::filesystem::path& url) {
    auto path = url.lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    return QString::fromStdString(path.filename().string());
}

// The trailing separator must go first here too: the parent of "/shows/Gala.ext/" is
// "/shows/Gala.ext", the show itself, and only the next step up gives "/shows".
QString folderOf(const std::filesystem::path& url) {
    auto path = url.lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    return QString::fromStdString(path.parent_path().string());
}

// A row of the shows column: a name in heavy capitals over one muted line.
class ShowRow final : public QAbstractButton {
public:
    // `secondLines`: the second text wraps onto that many lines at most (a sentence whose end
    // says what to do), the last one shortened.
    ShowRow(QString first, QString second, Qt::TextElideMode elide, QWidget* parent, int secondLines = 1)
        : QAbstractButton(parent), first_(std::move(first)), second_(std::move(second)), elide_(elide),
          secondLines_(std::max(1, secondLines)) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(first_);
        setAccessibleDescription(second_);
        // The text isn't painted from here; it is what text() gives back, and StartView finds and
        // lists its rows by it.
        setText(first_);
        // The height is fixed for the full number of second lines, even when the text needs fewer,
        // so it doesn't depend on the width. It repeats the spacing paintEvent() uses: 10 above, 3
        // between the texts, 10 below.
        setFixedHeight(static_cast<int>(10 + QFontMetricsF(firstFont()).height() + 3 +
                                        secondLines_ * QFontMetricsF(secondFont()).height() + 10));
    }
    QSize sizeHint() const override { return {280, height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        const QFontMetricsF firstMetrics(firstFont());
        painter.setFont(firstFont());
        painter.setPen(palette.text);
        painter.drawText(QRectF(0, 10, width(), firstMetrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(first_.toUpper(), Qt::ElideRight, width()));
        painter.setFont(secondFont());
        painter.setPen(palette.muted);
        const double lineHeight = QFontMetricsF(secondFont()).height();
        // elide_ counts only for a single second line; wrapped text is shortened at its right end
        // whatever elide_ says.
        const auto lines = secondLines_ == 1 ? QStringList{painter.fontMetrics().elidedText(second_, elide_, width())}
                                             : wrappedLines(second_, secondFont(), width(), secondLines_);
        for (qsizetype index = 0; index < lines.size(); ++index) {
            painter.drawText(QRectF(0, 10 + firstMetrics.height() + 3 + static_cast<double>(index) * lineHeight, width(),
                                    lineHeight),
                             Qt::AlignLeft | Qt::TextSingleLine, lines[index]);
        }
        painter.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(palette.ink, 0.1));
        if (hasFocus()) {
            painter.setPen(QPen(palette.hl, 1));
            // The bottom edge is drawn 1.5 up, so the focus frame sits above the separator line
            // instead of covering it.
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5));
        }
    }

private:
    static QFont firstFont() { return shellFont(20, QFont::ExtraBold, false, true); }
    static QFont secondFont() { return shellFont(12, QFont::Normal); }

    // `text` broken at word boundaries into lines of `width`, at most `most`, the last shortened.
    static QStringList wrappedLines(const QString& text, const QFont& font, int width, int most) {
        QStringList lines;
        QTextLayout layout(text, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's start and length are read, since it
            // decides how much text the line takes.
            line.setLineWidth(width);
            // This is the last line allowed: it takes all the text that is left, not just what the
            // layout put on it, so elidedText() shows an ellipsis when more follows. With most at
            // 3, it is reached once two lines are in the list. Shorter text runs out of layout
            // lines before that and is returned whole.
            if (lines.size() + 1 == most) {
                lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
                break;
            }
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines;
    }

    QString first_;
    QString second_;
    Qt::TextElideMode elide_;
    int secondLines_;
};

// The latest show on the highlight.
class ContinueCard final : public QAbstractButton {
public:
    ContinueCard(QString name, QWidget* parent) : QAbstractButton(parent), name_(std::move(name)) {
        setFixedSize(mainWidth, 64);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Continue ") + name_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.hl);
        painter.setRenderHint(QPainter::Antialiasing);
        Icon::paint(painter, Icon::Kind::play, QRectF(18, (height() - 14) / 2.0, 14, 14), 14, palette.hlInk);
        // The text starts after the left margin of 18, the icon of 14 and a gap of 12, at 44. With
        // 18 kept free on the right, a card 532 wide leaves 470 for the name before it is
        // shortened.
        const double x = 18 + 14 + 12;
        const QFont caps = capsFont(12);
        const QFont name = shellFont(22, QFont::ExtraBold, false, true);
        const double capsHeight = QFontMetricsF(caps).height();
        const double nameHeight = QFontMetricsF(name).height();
        // Centers the two lines, with their gap of 2, as one block.
        const double top = (height() - capsHeight - 2 - nameHeight) / 2;
        painter.setPen(palette.hlInk);
        painter.setFont(caps);
        painter.drawText(QRectF(x, top, width() - x - 18, capsHeight), Qt::AlignLeft, QStringLiteral("CONTINUE"));
        painter.setFont(name);
        painter.drawText(QRectF(x, top + capsHeight + 2, width() - x - 18, nameHeight), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(name_.toUpper(), Qt::ElideRight, static_cast<int>(width() - x - 18)));
        if (hasFocus()) {
            painter.setPen(QPen(palette.hlInk, 1));
            painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
        }
    }

private:
    QString name_;
};

// A swatch of a mood's own background and highlight, with its name; the chosen one is framed.
class MoodCard final : public QAbstractButton {
public:
    // The card asks selected each time it paints or refreshes and keeps no answer, so cards can't
    // disagree with what the callback reads. The callback must be callable.
    MoodCard(Mood mood, std::function<bool()> selected, QWidget* parent)
        : QAbstractButton(parent), mood_(mood), selected_(std::move(selected)) {
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(moodDescription(mood));
        setAccessibleName(moodTitle(mood) + QStringLiteral(" color mood"));
        // With so small a minimum, the layout can share the column's width evenly among the cards
        // instead of letting a long mood name widen it.
        setMinimumWidth(10);
        // Matches paintEvent(): the swatch takes 34, a gap of 6 follows, and the name is drawn
        // from 40 down.
        setFixedHeight(34 + 6 + static_cast<int>(QFontMetricsF(shellFont(10, QFont::Medium)).height()) + 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Called after the mood may have changed. The spoken description is stored on the widget, so
    // it has to be set again; the frame only needs a repaint.
    void refresh() {
        setAccessibleDescription(selected_() ? QStringLiteral("Selected") : QString());
        update();
    }
    bool isChosen() const { return selected_(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette current = treePalette(this);
        // The swatch uses the card's own mood, while the frame, name and focus ring use the mood
        // now in force, so they stay in keeping with the rest of the window.
        const Palette own = QRVNLive::palette(mood_);
        QPainter painter(this);
        const QRectF swatch(0, 0, width(), 34);
        painter.fillRect(QRectF(0, 0, width() - 18, 34), own.bg);
        painter.fillRect(QRectF(width() - 18, 0, 18, 34), own.hl);
        if (selected_()) {
            painter.setPen(QPen(current.hl, 2));
            painter.drawRect(swatch.adjusted(1, 1, -1, -1));
        } else {
            painter.setPen(QPen(withOpacity(current.ink, 0.2), 1));
            painter.drawRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter.setFont(shellFont(10, QFont::Medium));
        painter.setPen(current.bright);
        painter.drawText(QRectF(0, 40, width(), height() - 40), Qt::AlignHCenter | Qt::AlignTop, moodTitle(mood_));
        if (hasFocus()) {
            painter.setPen(QPen(current.hl, 1));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    Mood mood_;
    std::function<bool()> selected_;
};

// The content follows the viewport's width, so it scrolls up and down only. The scroll area takes
// ownership of the content, which is why callers may create it without a parent.
QScrollArea* scrollArea(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

class Surface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), treePalette(this).surface); }
};

} // namespace

StartView::StartView(AppModel& model, const ShellPanes& panes, QWidget* parent, ChooseMood chooseMood)
    : QWidget(parent), model_(model), chooseMood_(std::move(chooseMood)) {
    // Without a chooser from the caller, a mood is stored first and then applied to the whole
    // window. The window is looked up at the click, not here, because the view may not be in its
    // final window yet. A caller's own chooser must store the mood too: the cards frame whatever
    // storedMood() returns.
    if (!chooseMood_) {
        chooseMood_ = [this](Mood mood) {
            storeMood(model_.defaults(), mood);
            setTreeMood(*window(), mood);
        };
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* main = new QWidget;
    auto* mainOuter = new QHBoxLayout(main);
    mainOuter->setContentsMargins(40, 40, 40, 40);
    auto* mainInner = new QWidget(main);
    mainInner->setFixedWidth(mainWidth);
    mainColumn_ = new QVBoxLayout(mainInner);
    mainColumn_->setContentsMargins(0, 0, 0, 0);
    mainColumn_->setSpacing(28);
    // Equal stretches on both sides keep the fixed-width column centered as the window grows.
    mainOuter->addStretch(1);
    mainOuter->addWidget(mainInner, 0, Qt::AlignTop);
    mainOuter->addStretch(1);

    // Brand.
    auto* brand = new QWidget(mainInner);
    auto* brandLayout = new QVBoxLayout(brand);
    brandLayout->setContentsMargins(0, 0, 0, 0);
    brandLayout->setSpacing(8);
    brandLayout->addWidget(new QuorLogo(72, brand), 0, Qt::AlignLeft);
    auto* tagline = shellLine(shellFont(17, QFont::Medium), [](const Palette& p) { return p.bright; }, Qt::ElideNone, brand);
    tagline->setText(QStringLiteral("Cue. Present. Perform."));
    brandLayout->addWidget(tagline);
    // This button only ever opens the setup section; the disclosure button further down both opens
    // and closes it.
    auto* setUp = new CapsButton(QStringLiteral("Set up music & mood"), Icon::Kind::gear, ButtonTone::plain, 28,
                                 ButtonWidth::natural, [this] { setPersonalizationShown(true); }, brand);
    setUp->setToolTip(QStringLiteral("Optional setup — choose a color mood and check music apps"));
    setUp->setObjectName(QStringLiteral("setUpMusicAndMood"));
    brandLayout->addWidget(setUp, 0, Qt::AlignLeft);
    mainColumn_->addWidget(brand);

    // The continue card goes in at index 1 when there are recents (refresh).
    auto* nameBlock = new QWidget(mainInner);
    auto* nameLayout = new QVBoxLayout(nameBlock);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(5);
    nameLabel_ = new Caps(QString(), 11, std::nullopt, nameBlock);
    auto* field = new HouseTextField(QStringLiteral("Show name"));
    field->setParent(nameBlock);
    field->setFixedWidth(mainWidth);
    name_ = field;
    nameLayout->addWidget(nameLabel_);
    nameLayout->addWidget(field);
    mainColumn_->addWidget(nameBlock);

    auto* templates = new QWidget(mainInner);
    auto* templatesLayout = new QVBoxLayout(templates);
    templatesLayout->setContentsMargins(0, 0, 0, 0);
    templatesLayout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(new Caps(QStringLiteral("Start from"), 12, std::nullopt, templates));
    header->addStretch(1);
    auto* note = shellLine(shellFont(12, QFont::Normal), [](const Palette& p) { return p.muted; }, Qt::ElideNone, templates);
    note->setText(QStringLiteral("Everything in a template can be changed later"));
    header->addWidget(note);
    templatesLayout->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const auto showTemplate : allTemplates) {
        // The name is read at the click, so the card uses whatever is in the field at that moment,
        // empty or not.
        auto* card = new TemplateCard(showTemplate, [this, showTemplate] { createShow(model_, showTemplate, name_->text()); },
                                      templates);
        templateCards_.push_back(card);
        // Two to a row: the fifth card, index 4, stands alone in row 2, column 0.
        grid->addWidget(card, index / 2, index % 2, Qt::AlignLeft);
        ++index;
    }
    templatesLayout->addLayout(grid);
    mainColumn_->addWidget(templates);

    auto* openShow = new CapsButton(QStringLiteral("Open a show…"), Icon::Kind::folder, ButtonTone::plain, 40,
                                    ButtonWidth::natural, [this] { model_.openPanel(); }, mainInner);
    openShow->setObjectName(QStringLiteral("openAShow"));
    mainColumn_->addWidget(openShow, 0, Qt::AlignLeft);

    personalization_ = new QWidget(mainInner);
    personalization_->setObjectName(QStringLiteral("personalization"));
    auto* personalLayout = new QVBoxLayout(personalization_);
    personalLayout->setContentsMargins(0, 0, 0, 0);
    personalLayout->setSpacing(0);
    // The click handler uses personalizationContent_, which is made just below; it is read through
    // this when clicked, by which time it is set. isHidden() tells whether the section itself was
    // hidden, so the toggle doesn't depend on whether the view around it is on screen.
    auto* disclosure = new CapsButton(QStringLiteral("Personalize Quorvane · optional"), Icon::Kind::chevronRight,
                                      ButtonTone::plain, 28, ButtonWidth::natural,
                                      [this] { setPersonalizationShown(personalizationContent_->isHidden()); },
                                      personalization_);
    disclosure->setObjectName(QStringLiteral("personalizeDisclosure"));
    personalLayout->addWidget(disclosure, 0, Qt::AlignLeft);
    personalizationContent_ = new QWidget(personalization_);
    auto* contentLayout = new QVBoxLayout(personalizationContent_);
    contentLayout->setContentsMargins(0, 12, 0, 0);
    contentLayout->setSpacing(14);
    contentLayout->addWidget(new Caps(QStringLiteral("Choose a color mood"), 12, std::nullopt, personalizationContent_));
    auto* moods = new QHBoxLayout;
    moods->setSpacing(8);
    for (const Mood mood : allMoods) {
        auto* card = new MoodCard(
            mood, [this, mood] { return storedMood(model_.defaults()) == mood; }, personalizationContent_);
        // The mood must be chosen before the cards refresh, because each card compares itself with
        // the stored mood.
        QObject::connect(card, &QAbstractButton::clicked, this, [this, mood] {
            chooseMood_(mood);
            refreshMoods();
        });
        // moodCard() uses the mood's numeric value as an index here, so allMoods must list the
        // moods in the order of their values, starting at 0.
        moodCards_.push_back(card);
        moods->addWidget(card, 1);
    }
    contentLayout->addLayout(moods);
    auto* moodNote = new QLabel(QStringLiteral("You can change the mood later in Settings. Local media needs no account or connection."),
                                personalizationContent_);
    moodNote->setWordWrap(true);
    moodNote->setFont(shellFont(12, QFont::Normal));
    moodNote->setForegroundRole(QPalette::PlaceholderText);
    contentLayout->addWidget(moodNote);
    QWidget* music = panes.musicConnections(model, personalizationContent_);
    music->setObjectName(QStringLiteral("musicConnections"));
    music->setMinimumHeight(90);
    contentLayout->addWidget(music);
    // An explicit hide keeps the section closed when the view is first shown; otherwise it would
    // appear along with its parent.
    personalizationContent_->hide();
    personalLayout->addWidget(personalizationContent_);
    mainColumn_->addWidget(personalization_);
    mainColumn_->addStretch(1);

    auto* mainScroll = scrollArea(main, this);
    mainScroll->setObjectName(QStringLiteral("mainColumn"));
    row->addWidget(mainScroll, 1);
    row->addWidget(new Hairline(LineDirection::vertical, 0.1, this));

    auto* shows = new Surface;
    showsLayout_ = new QVBoxLayout(shows);
    // Margins of 40 on each side of the 360-wide column leave 280 for a row, the width ShowRow
    // gives as its hint.
    showsLayout_->setContentsMargins(40, 40, 40, 40);
    showsLayout_->setSpacing(12);
    showsColumn_ = new QWidget(shows);
    auto* listLayout = new QVBoxLayout(showsColumn_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    showsLayout_->addWidget(showsColumn_);
    showsLayout_->addStretch(1);
    // The column is narrow: a sentence takes a few lines, and only a path it names shortens.
    status_ = new TextLine({}, shellFont(12, QFont::Normal), [](const Palette& p) { return p.muted; }, shows);
    status_->setMaximumLines(4);
    status_->setFullTextTip(true);
    status_->setObjectName(QStringLiteral("statusLine"));
    showsLayout_->addWidget(status_);
    auto* showsScroll = scrollArea(shows, this);
    showsScroll->setObjectName(QStringLiteral("showsColumn"));
    showsScroll->setFixedWidth(360);
    // The scroll area moves into this surface, whose layout makes it fill the column, so the
    // surface color lies behind the whole height of the list.
    auto* showsBackground = new Surface(this);
    auto* backgroundLayout = new QVBoxLayout(showsBackground);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    showsScroll->setParent(showsBackground);
    backgroundLayout->addWidget(showsScroll);
    showsBackground->setFixedWidth(360);
    row->addWidget(showsBackground);

    // All five signals lead to the same full refresh, so no handler has to know which part of the
    // screen a change touches.
    connect(&model, &AppModel::recentsChanged, this, &StartView::refresh);
    connect(&model, &AppModel::unsavedShowsChanged, this, &StartView::refresh);
    connect(&model, &AppModel::keptCopiesChanged, this, &StartView::refresh);
    connect(&model, &AppModel::statusChanged, this, &StartView::refresh);
    connect(&model, &AppModel::showChanged, this, &StartView::refresh);
    // Comes last, since refresh() writes to the status line, the name label, both columns and the
    // mood cards.
    refresh();
}

// Brings the screen in line with the model and can be run any number of times: whatever an earlier
// run added is removed before it is added again. With no recent shows there is no continue card,
// and the name label drops its "or".
void StartView::refresh() {
    showStatusText(*status_, QString::fromStdString(model_.status()),
                   QString::fromStdString(model_.statusShortenedPart()));
    const auto& recents = model_.recents();
    nameLabel_->setText(recents.empty() ? QStringLiteral("Name your show") : QStringLiteral("Or start a new show — name it"));
    delete continue_;
    continue_ = nullptr;
    if (!recents.empty()) {
        const auto url = recents.front();
        auto* card = new ContinueCard(packageName(url), mainColumn_->parentWidget());
        card->setToolTip(QStringLiteral("Open ") + fileName(url));
        card->setObjectName(QStringLiteral("continue"));
        connect(card, &QAbstractButton::clicked, this, [this, url] { open(url); });
        continue_ = card;
        // Index 0 is the brand block, so the card lands between it and the name block.
        mainColumn_->insertWidget(1, card);
    }

    // The shows column is made again from the lists.
    auto* list = showsColumn_->layout();
    // takeAt() hands over the layout item but not the widget, so each is disposed of separately. A
    // row may be the very button whose click led here, so its deletion waits for the event loop;
    // it is hidden now so it doesn't show among the new rows until then.
    while (auto* item = list->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old rows are about to be deleted, so these lists must drop them before row() or the row
    // name lists read them again.
    unsavedRows_.clear();
    recentRows_.clear();
    keptRows_.clear();
    // Changes a show's disk couldn't take, kept on this computer: offered first, each once.
    const auto kept = model_.keptCopies();
    if (!kept.empty()) {
        list->addWidget(new Caps(QStringLiteral("Kept on this computer"), 12, std::nullopt, showsColumn_));
        for (const auto& copy : kept) {
            const auto when = QLocale::system().toString(QDateTime::fromSecsSinceEpoch(copy.keptAt), QLocale::ShortFormat);
            // If a copy is marked both held and deleted, held decides the wording.
            const auto why = copy.held      ? QStringLiteral("as another program or computer saved it")
                             : copy.deleted ? QStringLiteral("as its folder was deleted")
                                            : QStringLiteral("as its disk couldn't take them");
            auto* row = new ShowRow(titleBeginning(copy.title),
                                    QStringLiteral("Changes kept %1, %2 — open or discard them").arg(when, why),
                                    Qt::ElideRight, showsColumn_, 3);
            row->setToolTip(QString::fromStdString(copy.from.string()));
            // The slot is copied into the handler, because the list this loop walks is gone by the
            // time of a click.
            connect(row, &QAbstractButton::clicked, this, [this, slot = copy.slot] { model_.offerKeptCopy(slot); });
            keptRows_.push_back(row);
            list->addWidget(row);
        }
        auto* space = new QWidget(showsColumn_);
        space->setFixedHeight(12);
        list->addWidget(space);
    }
    const auto unsaved = model_.unsavedShows();
    if (!unsaved.empty()) {
        list->addWidget(new Caps(QStringLiteral("Not saved yet"), 12, std::nullopt, showsColumn_));
        for (const auto& show : unsaved) {
            auto* row = new ShowRow(titleBeginning(show.title),
                                    QStringLiteral("Kept automatically — open it and choose Save As to name and place it"),
                                    Qt::ElideRight, showsColumn_);
            const auto url = show.url;
            connect(row, &QAbstractButton::clicked, this, [this, url] { open(url); });
            unsavedRows_.push_back(row);
            list->addWidget(row);
        }
        auto* space = new QWidget(showsColumn_);
        space->setFixedHeight(12);
        list->addWidget(space);
    }
    // Unlike the two groups above, this heading is shown even when its list is empty, with a hint
    // in place of the rows.
    list->addWidget(new Caps(QStringLiteral("Recent shows"), 12, std::nullopt, showsColumn_));
    if (recents.empty()) {
        auto* empty = shellLine(shellFont(14, QFont::Normal), [](const Palette& p) { return p.muted; },
                                   Qt::ElideRight, showsColumn_);
        empty->setText(QStringLiteral("Shows you open or save appear here."));
        list->addWidget(empty);
    }
    // The first show appears here as well as on the continue card. Its folder is shortened in the
    // middle, so both the start and the end of a long path stay readable.
    for (const auto& url : recents) {
        auto* row = new ShowRow(packageName(url), folderOf(url), Qt::ElideMiddle, showsColumn_);
        connect(row, &QAbstractButton::clicked, this, [this, url] { open(url); });
        recentRows_.push_back(row);
        list->addWidget(row);
    }
    refreshMoods();
}

void StartView::refreshMoods() {
    for (auto* card : moodCards_) {
        static_cast<MoodCard*>(card)->refresh();
    }
}

// Starts opening a show and returns without a result; the callback acts only on a failure. It
// holds the view through a QPointer, which turns null if the view is destroyed first, and then
// nothing is reported.
void StartView::open(const std::filesystem::path& url) {
    QPointer<StartView> view(this);
    model_.beginOpenShow(url, [view](const AppModel::OpenOutcome& outcome) {
        if (!view || outcome.kind != AppModel::OpenOutcome::Case::failed) {
            return;
        }
        const QString sentence = QString::fromStdString(outcome.sentence);
        // The sentence also goes to the status, so it can still be read after the message box is
        // closed.
        view->model_.setStatus(outcome.sentence);
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), sentence, QMessageBox::Ok, view->window());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setObjectName(QStringLiteral("openFailure"));
        // open() doesn't wait for an answer, so the box must outlive this callback; it is on the
        // heap and deletes itself when closed.
        alert->open();
    });
}

QString StartView::nameLabel() const { return nameLabel_->text(); }

QStringList StartView::unsavedRows() const {
    QStringList rows;
    for (auto* row : unsavedRows_) {
        rows << row->text();
    }
    return rows;
}

QStringList StartView::keptRows() const {
    QStringList rows;
    for (auto* row : keptRows_) {
        rows << row->text();
    }
    return rows;
}

QStringList StartView::recentRows() const {
    QStringList rows;
    for (auto* row : recentRows_) {
        rows << row->text();
    }
    return rows;
}

// Finds a row by its exact first text, in the case it was given rather than the capitals it is
// painted in. Groups are searched in the order they appear on screen, so a show listed as both
// kept and recent gives the kept row. Returns null when no row matches, and a row found is good
// only until the next refresh().
QAbstractButton* StartView::row(const QString& firstLine) const {
    for (const auto* rows : {&keptRows_, &unsavedRows_, &recentRows_}) {
        for (auto* row : *rows) {
            if (row->text() == firstLine) {
                return row;
            }
        }
    }
    return nullptr;
}

// Cards are numbered in allTemplates order, so 0 is the blank template; a negative or too large
// index gives null.
QAbstractButton* StartView::templateCard(int index) const {
    return index >= 0 && index < static_cast<int>(templateCards_.size()) ? templateCards_[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// The index isn't checked, so the mood must be one that has a card.
QAbstractButton* StartView::moodCard(Mood mood) const { return moodCards_[static_cast<std::size_t>(mood)]; }

// When the section opens, the main column scrolls to bring it into view, since it lies at the
// bottom and could otherwise open out of sight. The scroll area is found by the object name the
// constructor gave it, so the two names must stay the same.
void StartView::setPersonalizationShown(bool shown) {
    personalizationContent_->setVisible(shown);
    if (shown) {
        if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("mainColumn"))) {
            scroll->ensureWidgetVisible(personalization_, 0, 0);
        }
    }
}

QString StartView::statusText() const { return status_->text(); }

void StartView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).bg); }

} // namespace QRVNLive
