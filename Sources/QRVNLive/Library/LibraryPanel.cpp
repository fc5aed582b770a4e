/*
 * Builds and runs the panel that lists a show's media as painted cards, with filter tabs, an
 * import line, built-in backgrounds and a preview popup. Model signals lead to refresh(), which
 * pulls the listed items anew from the app model, hands them to the list model and sets the rest
 * of the panel to match. The delegate paints cards straight from those items and keeps the video
 * posters of the open show. Painting, tooltips, clicks and the rename field share the same card
 * rectangles, and row heights come from the same height function in the delegate and in the panel.
 * A rename lives in the app model rather than in its field, so the field can be taken down and put
 * up again around a refill.
 */
#include "QRVNLive/Library/LibraryPanel.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PendingMark.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/BuiltInBackgroundCard.hpp"
#include "QRVNLive/Library/MediaPreview.hpp"
#include "QRVNLive/Library/NDISourcesView.hpp"
#include "QRVNLive/Library/LibraryText.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QAbstractListModel>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QHelpEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace QRVNLive::Library {

namespace {
constexpr int cardHeight = 58;
constexpr int cardSpacing = 8;
constexpr double buttonSize = 32;

// Card geometry is worked out from the painted card, without the spacing under it. On a card at
// 0,0 that is 58 high, center().y() is 28, so the thumbnail spans 8.5 to 48.5 down and 8 to 80
// across.
QRectF thumbRect(const QRect& card) { return QRectF(card.left() + 8, card.center().y() - 19.5, 72, 40); }
QRectF plusRect(const QRect& card) { return QRectF(card.right() - 8 - buttonSize, card.center().y() - buttonSize / 2 + 0.5, buttonSize, buttonSize); }
// The preview mark sits one button width and a 10 pixel gap left of the plus. On a card 280 wide
// the plus starts at 239 and this one at 197.
QRectF searchRect(const QRect& card) { return plusRect(card).translated(-buttonSize - 10, 0); }
// The width the name and detail lines share on a card that wide.
double textWidthOn(int cardWidth) {
    // The result is the card width less 183: on a card 280 wide the column runs from 90 to 187, so
    // 97 remain. A card too narrow for its thumbnail and buttons gives 0 rather than a negative
    // width.
    const QRect card(0, 0, cardWidth, cardHeight);
    return std::max(searchRect(card).left() - 10 - (thumbRect(card).right() + 10), 0.0);
}
QFont nameFont() { return libraryFont(15, QFont::Black, true); }
QFont detailFont() { return libraryFont(11); }

// The card's name as drawn: one line where it fits, else broken after a word onto a second line
// that is cut at its end, so the operator reads as much of the name's beginning as the card holds.
QStringList nameLines(const MediaItem& item, double width) {
    // Upper-cased before measuring, because capitals are wider and the width that decides the
    // break must be that of the text drawn.
    const QString name = titleBeginning(item.name).toUpper();
    const QFontMetricsF metrics(nameFont());
    if (metrics.horizontalAdvance(name) <= width) {
        return {name};
    }
    QTextLayout layout(name, nameFont());
    QTextOption option;
    // A first word wider than the column is broken inside the word; wrapping at word boundaries
    // alone would let it run over the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only the first line is laid out; how many characters it took tells where the second begins.
    // textLength() has its value only once the line has been given a width.
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int taken = first.textLength();
    // Without a usable break, when the layout takes nothing or the whole name, the result falls
    // back to one shortened line. Callers therefore get at least one line and never more than two.
    if (taken <= 0 || taken >= name.size()) {
        return {metrics.elidedText(name, Qt::ElideRight, width)};
    }
    // The space at the break belongs to neither line; left in, it would indent the second line and
    // count towards its width.
    const QString rest = name.mid(taken).trimmed();
    return {name.left(taken).trimmed(), metrics.horizontalAdvance(rest) <= width ? rest : metrics.elidedText(rest, Qt::ElideRight, width)};
}
double textColumnHeight(int nameLineCount) {
    // The 2 is the gap between the name and the detail line; paint() places the detail line with
    // the same gap, so both must change together.
    return QFontMetricsF(nameFont()).height() * nameLineCount + 2 + QFontMetricsF(detailFont()).height();
}
// A card's height without the spacing under it: taller only for a name on two lines.
int cardHeightFor(const MediaItem& item, int cardWidth) {
    const auto lines = int(nameLines(item, textWidthOn(cardWidth)).size());
    return lines == 1 ? cardHeight : std::max(cardHeight, int(std::ceil(textColumnHeight(lines))) + 16);
}

Icon::Kind kindIcon(MediaKind kind) {
    switch (kind) {
    case MediaKind::video: return Icon::Kind::video;
    case MediaKind::image: return Icon::Kind::image;
    case MediaKind::audio: return Icon::Kind::audio;
    case MediaKind::deck: return Icon::Kind::slides;
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind is not handled.
    return Icon::Kind::video;
}

// One tab of the filter grid: a caption in capitals, highlighted when selected.
class TabButton final : public QAbstractButton {
public:
    TabButton(QString title, std::function<void()> action) {
        setText(std::move(title));
        setAccessibleName(text());
        // A click flips the checked state by itself before the action runs, so clicking the
        // selected tab would clear it. The panel's refresh() sets the state of each tab again from
        // the selection, which is why choosing a tab refreshes even when nothing changed.
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(10, 26);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            action();
        });
    }
    QSize sizeHint() const override { return {60, 26}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        if (isChecked()) {
            painter.fillRect(rect(), palette.hl);
        }
        painter.setFont(capsFont(11));
        painter.setPen(isChecked() ? palette.hlInk : palette.muted);
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter, text().toUpper());
        if (hasFocus()) {
            painter.setPen(QPen(palette.hl, 1));
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

} // namespace

// The show's items, as the panel lists them; the data role carries the item's index in `items`.
class LibraryItemModel final : public QAbstractListModel {
public:
    explicit LibraryItemModel(QObject* parent) : QAbstractListModel(parent) {}

    // The reset drops the view's indexes and open editors, and pointers handed out by item() no
    // longer hold. The panel therefore takes the rename field down before it calls this.
    void setItems(std::vector<MediaItem> items, bool locked) {
        beginResetModel();
        items_ = std::move(items);
        locked_ = locked;
        endResetModel();
    }
    const std::vector<MediaItem>& items() const { return items_; }
    // Gives a pointer into items_, good until the next setItems(), and null for an invalid index
    // or a row past the end. Code that may set off a refill must copy the item first, as paint()
    // does.
    const MediaItem* item(const QModelIndex& index) const {
        return index.isValid() && std::size_t(index.row()) < items_.size() ? &items_[std::size_t(index.row())] : nullptr;
    }
    // Looks an item up by id, since rows shift with each refill and filter. None means the item is
    // not listed now, which does not mean that it has left the show.
    std::optional<QModelIndex> indexOf(const UUID& id) const {
        for (std::size_t row = 0; row < items_.size(); ++row) {
            if (items_[row].id == id) {
                return index(int(row));
            }
        }
        return std::nullopt;
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* found = item(index);
        if (!found) {
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return titleBeginning(found->name);
        }
        if (role == Qt::ToolTipRole) {
            return titleBeginning(found->name).toHtmlEscaped();
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Show Mode: a card offers no drag.
        if (!locked_ && index.isValid()) {
            // The editable flag opens nothing on its own, as the list has no edit triggers; the
            // rename field comes up through updateRenameEditor().
            flags |= Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
        }
        return flags;
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        // Only the first index counts: a payload names a single item. Null tells the view that
        // there is nothing to drag, and otherwise the new object passes to the caller.
        if (indexes.isEmpty() || !item(indexes.front())) {
            return nullptr;
        }
        auto* data = new QMimeData;
        data->setText(dragPayload(item(indexes.front())->id));
        return data;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    std::vector<MediaItem> items_;
    bool locked_ = false;
};

// Paints each card; no widget per card. The rename field is its persistent editor.
class MediaCardDelegate final : public QStyledItemDelegate {
public:
    // Holds references to the services and operations, so what is passed must live as long as the
    // panel: the panel gives its own members. The owner is also the delegate's parent, the source
    // of its palette and the widget repainted when a poster arrives.
    MediaCardDelegate(AppModel& model, LibraryServices& services, const LibraryOperations& operations, QWidget* owner)
        : QStyledItemDelegate(owner), model_(model), services_(services), operations_(operations), owner_(owner) {}

    // Measures with the viewport's width, as fitCards() does, because the width decides whether a
    // name breaks. If the two differed, the summed list height would no longer fit the rows. The
    // spacing is part of the row here and is taken off again wherever a card rectangle is needed.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const int width = view ? view->viewport()->width() : option.rect.width();
        const auto* item = static_cast<const LibraryItemModel*>(index.model())->item(index);
        return {width, (item ? cardHeightFor(*item, width) : cardHeight) + cardSpacing};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* items = static_cast<const LibraryItemModel*>(index.model());
        const auto* listed = items->item(index);
        if (!listed) {
            return;
        }
        // A copy: making the thumbnail can tell the panel of a change, which refills the list's items.
        const MediaItem copy = *listed;
        const MediaItem* item = &copy;
        const Palette palette = treePalette(owner_);
        const QRect card = option.rect.adjusted(0, 0, 0, -cardSpacing);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(withOpacity(palette.ink, 0.12), 1));
        // The half pixel inset puts the one pixel border on pixel centres, so it stays sharp with
        // antialiasing on and inside the card.
        painter->drawRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5));

        const QRectF thumb = thumbRect(card);
        painter->fillRect(thumb, Qt::black);
        const QImage picture = thumbnail(*item);
        const PosterState poster = posterState(*item);
        if (!picture.isNull()) {
            painter->save();
            painter->setClipRect(thumb);
            // Expanding fills the thumbnail and lets the surplus fall outside the clip. A 100 by
            // 100 picture becomes 72 by 72 in the 72 by 40 area, so 16 are cut off above and
            // below.
            const QSizeF filled = QSizeF(picture.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            painter->drawImage(QRectF(thumb.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), picture);
            painter->restore();
        } else if (poster == PosterState::loading || isPicturePending(*item)) {
            // A small progress mark while the poster is made or the picture read.
            paintPendingMark(*painter, thumb.center());
        } else {
            // Reached without a picture and with nothing pending. Only a failed poster gets the
            // warning mark; sound files, live sources and decks without pages show the mark of
            // their kind.
            Icon::paint(*painter, poster == PosterState::failed ? Icon::Kind::warning : kindIcon(item->kind),
                        QRectF(thumb.center() - QPointF(9, 9), QSizeF(18, 18)), 18, QColor::fromRgbF(0.7f, 0.7f, 0.7f));
        }

        const double textLeft = thumb.right() + 10;
        const double textRight = searchRect(card).left() - 10;
        const QFontMetricsF nameMetrics(nameFont());
        const QFontMetricsF detailMetrics(detailFont());
        const double textWidth = std::max(textRight - textLeft, 0.0);
        const QStringList lines = nameLines(*item, textWidth);
        // While renaming, the field stands in for a single name line.
        const bool renaming = model_.isRenaming(item->id);
        const auto lineCount = renaming ? 1 : int(lines.size());
        const double top = card.center().y() - textColumnHeight(lineCount) / 2 + 0.5;
        if (!renaming) {
            painter->setFont(nameFont());
            painter->setPen(palette.text);
            for (int line = 0; line < lineCount; ++line) {
                painter->drawText(QRectF(textLeft, top + line * nameMetrics.height(), textWidth, nameMetrics.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter, lines[line]);
            }
        }
        painter->setFont(detailFont());
        painter->setPen(palette.muted);
        painter->drawText(QRectF(textLeft, top + lineCount * nameMetrics.height() + 2, textWidth, detailMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(detail(*item), Qt::ElideRight, textWidth));

        Icon::paint(*painter, Icon::Kind::search, searchRect(card).adjusted(9, 9, -9, -9), 14, palette.bright);
        const bool locked = model_.isLocked();
        // The plus is dimmed while locked, and the panel's eventFilter() refuses its click by the
        // same test; the preview mark stays bright because previews open in Show Mode too.
        Icon::paint(*painter, Icon::Kind::plus, plusRect(card).adjusted(9, 9, -9, -9), 14, locked ? palette.dim : palette.bright);
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* field = new QLineEdit(parent);
        // Filled from the rename under way rather than from the item's name, so a field put up
        // again after a refill shows what was typed so far.
        field->setText(QString::fromStdString(model_.renameText()));
        field->setFont(libraryFont(15, QFont::Black, true));
        // textEdited reports typing only, so the setText() above does not write back to the model.
        // Both connections have the field as context and end with it.
        QObject::connect(field, &QLineEdit::textEdited, field, [this](const QString& text) { model_.setRenameText(text.toStdString()); });
        // Return and loss of focus both end up here and finish the rename. Code that takes the
        // field down without meaning to finish must block its signals first.
        QObject::connect(field, &QLineEdit::editingFinished, field, [this] { model_.finishRename(); });
        return field;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QRect card = option.rect.adjusted(0, 0, 0, -cardSpacing);
        // The field starts where the drawn name would and ends before the preview mark: on a card
        // 280 wide that is 90, with a width of 97. On a 72 high card it sits 6 + (72 - 58) / 2 =
        // 13 below the top.
        const int left = int(thumbRect(card).right()) + 10;
        // A taller card keeps its column centred: the field moves down by half the extra height.
        editor->setGeometry(left, card.top() + 6 + (card.height() - cardHeight) / 2, int(searchRect(card).left()) - 10 - left, 26);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto* item = static_cast<const LibraryItemModel*>(index.model())->item(index);
        if (!item || event->type() != QEvent::ToolTip) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        const QString help = helpText(*item, option.rect.adjusted(0, 0, 0, -cardSpacing), event->pos());
        if (help.isEmpty()) {
            // Over the name and details the base class takes over and shows the model's tooltip,
            // the item's name, which may be cut short on the card.
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        QToolTip::showText(event->globalPos(), help, view->viewport());
        return true;
    }
    // The help of the painted part of the card under `at`; empty over the name and details.
    QString helpText(const MediaItem& item, const QRect& card, QPoint at) const {
        if (searchRect(card).contains(at)) {
            return QStringLiteral("Preview media and details");
        }
        if (plusRect(card).contains(at)) {
            return QStringLiteral("Add a cue after the selected moment and its linked cues");
        }
        if (thumbRect(card).contains(at) && isVideoPoster(item)) {
            return posterState(item) == PosterState::failed
                       ? QStringLiteral("The video preview could not load. Open Preview for details.")
                       : QStringLiteral("Video poster frame");
        }
        return {};
    }
    // Left empty on purpose: the base class would fill the field from the model's edit role, which
    // this model does not answer, and so wipe the text set in createEditor().
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // Escape cancels the rename: the field hears it as its shortcut override, before the operator
    // keys take the key press itself for the panic.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel) &&
            model_.renaming()) {
            // Signals are blocked before the cancel, because a field that loses focus while it is
            // taken down would emit editingFinished and finish the very rename being cancelled.
            object->blockSignals(true);
            model_.cancelRename();
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
    // Writes nothing to the list model, which only mirrors the show; the new name goes through the
    // app model's finishRename().
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    // None is for items without a video poster, and loading covers both the search for the file
    // and the wait for its picture. Failed means no file or no poster from it. Shown means that an
    // answer arrived, even one with an empty picture.
    enum class PosterState { none, loading, failed, shown };
    static bool isVideoPoster(const MediaItem& item) { return item.kind == MediaKind::video && !item.ndiSource; }
    // The file and poster time of a video's poster; empty without a file (or while the model
    // looks for it off this thread).
    QString posterKey(const MediaItem& item) const {
        // For a file clip.mp4 with its poster time at 12 the key ends in "clip.mp4|12", and
        // without a time in "clip.mp4|0". A changed poster time is thus a new key, which leads to
        // a new request instead of the old picture.
        const auto url = model_.mediaFile(item.fileName);
        return url ? QString::fromStdString(url->string()) + QLatin1Char('|') + QString::number(item.posterSeconds.value_or(0))
                   : QString();
    }
    PosterState posterState(const MediaItem& item) const {
        if (!isVideoPoster(item)) {
            return PosterState::none;
        }
        const QString key = posterKey(item);
        // An empty key has two meanings, a file still looked for and no file at all, so the
        // pending test has to come before the one that reports failure.
        if (key.isEmpty() && model_.isMediaFilePending(item.fileName)) {
            return PosterState::loading;
        }
        if (key.isEmpty() || failed_.contains(key)) {
            return PosterState::failed;
        }
        return posters_.contains(key) ? PosterState::shown : PosterState::loading;
    }

    // Video posters load once per file and time; they repaint the list when they arrive. One that
    // can't be made is remembered as failed.
    QImage thumbnail(const MediaItem& item) const {
        if (isVideoPoster(item)) {
            const auto url = model_.mediaFile(item.fileName);
            if (!url) {
                return {};
            }
            const QString key = posterKey(item);
            if (const auto found = posters_.find(key); found != posters_.end()) {
                return found->second;
            }
            // The key goes in before the request, so the many repaints while a poster is made ask
            // only once. It stays there after success or failure, so a failed poster is not tried
            // again until another show is opened.
            if (requested_.insert(key).second) {
                // The panel may be gone when the answer comes. The delegate is the panel's child,
                // so this guarded pointer stands for both, and self is used only after it has been
                // checked.
                QPointer<QWidget> owner(owner_);
                auto* self = const_cast<MediaCardDelegate*>(this);
                services_.poster(*url, item.posterSeconds.value_or(0), [owner, self, key, package = package_](std::optional<QImage> image) {
                    if (!owner) {
                        return;
                    }
                    // Queued onto the panel's thread, whichever thread the service answers on, so
                    // the maps are changed there only. It also keeps an immediate answer from
                    // changing them in the middle of the paint that asked.
                    QMetaObject::invokeMethod(owner.data(), [owner, self, key, image, package] {
                        // A poster of a show closed since is not kept.
                        if (owner && self->package_ == package) {
                            // A poster that decodes to no picture is no failure: the card keeps its
                            // video mark.
                            if (!image) {
                                self->failed_.insert(key);
                            } else {
                                self->posters_[key] = *image;
                            }
                            owner->update();
                            // The cards are drawn on the list's viewport, so updating the panel
                            // alone would not be enough to bring the new poster up.
                            for (auto* child : owner->findChildren<QListView*>()) {
                                child->viewport()->update();
                            }
                        }
                    }, Qt::QueuedConnection);
                });
            }
            return {};
        }
        const auto file = thumbnailFile(item);
        // An unset thumbnail operation gives an empty picture, and the card then falls back to its
        // kind's mark.
        return file && operations_.thumbnail ? operations_.thumbnail(*file) : QImage();
    }
    bool isPicturePending(const MediaItem& item) const {
        const auto file = thumbnailFile(item);
        return file && model_.isThumbnailPending(*file);
    }
    // The posters are the open show's: another show's (a distinct path each) go when it closes,
    // so that going through many shows keeps no pictures of those left. A show opened again asks
    // the library services, which keep recent posters.
    void showPackage(const std::optional<std::filesystem::path>& package) {
        // Runs on each refresh(), so an unchanged show has to return here; otherwise every edit
        // would throw the posters away and ask for them again.
        if (package == package_) {
            return;
        }
        // Answers still on their way carry the package they were asked for and are compared with
        // this one, so clearing the maps is enough and nothing has to be cancelled.
        package_ = package;
        posters_.clear();
        requested_.clear();
        failed_.clear();
    }
    // The files whose posters are kept, asked for or found unmakeable.
    std::size_t postersHeld() const {
        // Joined in a set because the same key usually stands in requested_ as well as in one of
        // the other two, and should count once.
        std::set<QString> keys = requested_;
        keys.insert(failed_.begin(), failed_.end());
        for (const auto& [key, poster] : posters_) {
            keys.insert(key);
        }
        return keys.size();
    }
    static std::optional<std::string> thumbnailFile(const MediaItem& item) {
        // Images, and decks that have at least one page, have a picture file; any other item gives
        // none and is never asked for or reported as pending.
        return item.kind == MediaKind::image || (item.deck && !item.deck->pages.empty()) ? pictureFile(item) : std::nullopt;
    }

private:
    AppModel& model_;
    LibraryServices& services_;
    const LibraryOperations& operations_;
    QWidget* owner_;
    std::optional<std::filesystem::path> package_;
    mutable std::map<QString, QImage> posters_;
    // Keys asked for since the show was opened, answered or not; a key missing from both posters_
    // and failed_ still counts as loading.
    mutable std::set<QString> requested_;
    mutable std::set<QString> failed_;
};

LibraryPanel::LibraryPanel(AppModel& model, std::shared_ptr<LibraryServices> services, Audition& audition,
                           LibraryOperations operations, std::function<void()> dismiss, bool stockOnly, QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)), audition_(audition),
      operations_(std::move(operations)), dismiss_(std::move(dismiss)) {
    // Set before the first refresh(), so a panel opened for the loops shows them at once.
    selection_.stockOnly = stockOnly;
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(54);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new Caps(QStringLiteral("Library"), 14));
    headerRow->addStretch();
    addButton_ = new IconButton(Icon::Kind::plus, QStringLiteral("Add to Library — Import Media, NDI, Spotify, or Apple Music"), 30,
                                false, [this] { showAddMenu(); });
    addButton_->setAccessibleName(QStringLiteral("Add to Library"));
    headerRow->addWidget(addButton_);
    // The close button exists only when the caller gave something to close with.
    if (dismiss_) {
        headerRow->addWidget(new IconButton(Icon::Kind::close, QStringLiteral("Close the library"), 28, false, dismiss_));
    }
    column->addWidget(header);
    importRow_ = new QWidget;
    auto* importRow = new QHBoxLayout(importRow_);
    importRow->setContentsMargins(14, 0, 14, 8);
    importRow->setSpacing(8);
    busy_ = textLine(QStringLiteral("Importing…"), 11, TextRole::muted);
    busy_->setObjectName(QStringLiteral("libraryImportLine"));
    busy_->setElideMode(Qt::ElideMiddle);
    busy_->setFullTextTip(true);
    importRow->addWidget(busy_, 1);
    cancelImport_ = new CapsButton(QStringLiteral("Cancel"), std::nullopt, ButtonTone::plain, 24, ButtonWidth::natural, [this] {
        if (operations_.cancelImport) {
            operations_.cancelImport();
        }
    });
    cancelImport_->setObjectName(QStringLiteral("libraryImportCancel"));
    cancelImport_->setAccessibleName(QStringLiteral("Cancel the import"));
    importRow->addWidget(cancelImport_);
    column->addWidget(importRow_);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(3);
    for (std::size_t i = 0; i < allTabs.size(); ++i) {
        const Tab tab = allTabs[i];
        auto* button = new TabButton(title(tab), [this, tab] { choose(tab); });
        // Three tabs to a row in the order of allTabs: Images has index 4 and lands in row 1,
        // column 1.
        grid->addWidget(button, int(i / 3), int(i % 3));
        tabs_.emplace_back(tab, button);
    }
    column->addLayout(grid);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(10, 10, 10, 10);
    list->setSpacing(8);
    items_ = new LibraryItemModel(this);
    list_ = new QListView;
    list_->setModel(items_);
    // Made after the list model and with the panel as owner; the delegate casts the view's model
    // to LibraryItemModel, so this list must not be given another kind of model.
    cards_ = new MediaCardDelegate(model_, *services_, operations_, this);
    list_->setItemDelegate(cards_);
    list_->setFrameShape(QFrame::NoFrame);
    // The list never scrolls itself: fitCards() makes it as high as its cards, and the surrounding
    // scroll area moves it together with the empty state and the backgrounds.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A card whose name takes two lines is taller than the rest.
    list_->setUniformItemSizes(false);
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);
    // Clicks on the painted buttons and changes of width are caught on the viewport, since the
    // cards have no widgets that could receive them.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const auto* item = items_->item(list_->indexAt(at))) {
            // Only the id is passed on, and the menu copies the item it finds, so a refill while
            // the menu is open does no harm to its actions.
            if (auto menu = cardMenuFor(item->id)) {
                menu->exec(list_->viewport()->mapToGlobal(at));
            }
        }
    });
    list->addWidget(list_);

    emptyState_ = new QWidget;
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(0, 22, 0, 22);
    empty->setSpacing(8);
    auto* drop = textLine(QStringLiteral("Drop files here"), 18, TextRole::muted, QFont::Black);
    empty->addWidget(drop, 0, Qt::AlignHCenter);
    auto* kinds = textLine(QStringLiteral("Videos, images, sound files, PDF, Keynote, or PowerPoint."), 12, TextRole::muted);
    kinds->setMaximumLines(2);
    empty->addWidget(kinds, 0, Qt::AlignHCenter);
    importButton_ = new CapsButton(QStringLiteral("Import media…"), Icon::Kind::folder, ButtonTone::plain, 32, ButtonWidth::natural, [this] {
        if (operations_.importPanel) {
            operations_.importPanel();
        }
    });
    empty->addWidget(importButton_, 0, Qt::AlignHCenter);
    list->addWidget(emptyState_);

    backgrounds_ = new QWidget;
    auto* section = new QVBoxLayout(backgrounds_);
    section->setContentsMargins(0, 6, 0, 6);
    section->setSpacing(8);
    section->addWidget(new Caps(QStringLiteral("Built-in backgrounds"), 12));
    auto* about = textLine(QStringLiteral("Quiet, seamless loops for lyrics, walk-in, or a countdown. Available offline."), 12, TextRole::muted);
    about->setMaximumLines(3);
    section->addWidget(about);
    for (const auto backdrop : allBackdrops) {
        section->addWidget(new BuiltInBackgroundCard(model_, *services_, backdrop, [this](QRVNLiveModel::BuiltInBackdrop chosen, bool asTimer) {
            if (operations_.addBuiltInBackground) {
                operations_.addBuiltInBackground(chosen, asTimer);
            }
        }));
    }
    list->addWidget(backgrounds_);
    list->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    for (auto signal : {&AppModel::showChanged, &AppModel::isImportingChanged, &AppModel::historyChanged}) {
        connect(&model_, signal, this, &LibraryPanel::refresh);
    }
    // Thumbnails land from the model's worker; refilled after any paint under way, never inside it.
    connect(&model_, &AppModel::thumbnailsChanged, this, &LibraryPanel::refresh, Qt::QueuedConnection);
    connect(&model_, &AppModel::renamingChanged, this, &LibraryPanel::updateRenameEditor);
    // Reports come with every page drawn: only the import's own line follows them.
    connect(&model_, &AppModel::importProgressChanged, this, &LibraryPanel::refreshImport);
    // The first fill comes last, because refresh() touches nearly all the widgets made above.
    refresh();
}

LibraryPanel::~LibraryPanel() {
    // The popup is a child and would otherwise be deleted by the base class, after members such as
    // services_, which its preview was given, have already gone.
    if (preview_) {
        delete preview_.data();
    }
}

void LibraryPanel::choose(Tab tab) {
    selection_ = Library::choose(tab, selection_);
    refresh();
}

// Brings the whole panel in line with the model, and the order matters: the posters are matched to
// the open show first, the rename field comes down before the rows are replaced, the heights
// follow the new rows, and the field goes up again last, when its item can be found.
void LibraryPanel::refresh() {
    const bool locked = model_.isLocked();
    const bool importing = model_.isImporting();
    const auto listed = items(model_.currentShow(), selection_);
    cards_->showPackage(model_.currentPackage() ? std::optional(model_.currentPackage()->url) : std::nullopt);
    // New rows take the rename field down with them: it goes without ending the rename and is
    // put up again with the typed text.
    if (editorFor_) {
        if (const auto index = items_->indexOf(*editorFor_)) {
            if (auto* editor = qobject_cast<QLineEdit*>(list_->indexWidget(*index))) {
                // Blocked so that closing the field does not emit editingFinished, which would
                // finish a half-typed name whenever the show changes.
                editor->blockSignals(true);
                // Kept as start and length: a selection of three characters from position 2 gives
                // (2, 3), and a bare cursor at 4 gives (4, 0).
                keptCursor_ = editor->hasSelectedText() ? std::pair(editor->selectionStart(), editor->selectionLength())
                                                        : std::pair(editor->cursorPosition(), 0);
            }
            list_->closePersistentEditor(*index);
        }
        // With no field on record, updateRenameEditor() below sees a difference and opens it
        // again; left set, it would return early and the field would stay away.
        editorFor_.reset();
    }
    items_->setItems(listed, locked);
    list_->setDragEnabled(!locked);
    const int rows = int(listed.size());
    fitCards();
    list_->setVisible(rows > 0);
    emptyState_->setVisible(showsEmptyState(listed, selection_));
    backgrounds_->setVisible(showsBackgrounds(selection_));
    for (auto& [tab, button] : tabs_) {
        static_cast<QAbstractButton*>(button)->setChecked(isSelected(tab, selection_));
    }
    refreshImport();
    // Adding is off in Show Mode and during an import, the same two states in which acceptsDrop()
    // refuses files.
    addButton_->setEnabled(!locked && !importing);
    importButton_->setEnabled(!locked && !importing);
    updateRenameEditor();
    update();
}

std::size_t LibraryPanel::postersHeld() const { return cards_->postersHeld(); }

void LibraryPanel::refreshImport() {
    const bool importing = model_.isImporting();
    importRow_->setVisible(importing);
    busy_->setText(importLine(model_.importProgress(), model_.isCancelingImport()));
    const auto name = importFileName(model_.importProgress(), model_.isCancelingImport());
    // Set after the text, because the position and length refer to that very line; a length of -1
    // means that it names no file.
    busy_->setShortenedPart(name.from, name.length);
    // Offered only when the model says that this import can be cancelled and the caller supplied a
    // way to do it, so the button never stands there without effect.
    cancelImport_->setVisible(importing && model_.canCancelImport() && operations_.cancelImport);
}

void LibraryPanel::updateRenameEditor() {
    std::optional<UUID> wanted;
    // A rename whose item the chosen tab does not list goes on without a field; the field returns
    // when a later refresh lists the item again.
    if (const auto& renaming = model_.renaming(); renaming && items_->indexOf(renaming->id)) {
        wanted = renaming->id;
    }
    // Taken out before the early return, so a kept cursor serves one refill at most and cannot
    // turn up in the field of a later rename.
    const auto keptCursor = std::exchange(keptCursor_, std::nullopt);
    // Nothing to do when the right field is already open; opening it again would lose the cursor
    // and the focus.
    if (wanted == editorFor_) {
        return;
    }
    if (editorFor_) {
        if (const auto index = items_->indexOf(*editorFor_)) {
            list_->closePersistentEditor(*index);
        }
    }
    editorFor_ = wanted;
    if (wanted) {
        const auto index = *items_->indexOf(*wanted);
        list_->openPersistentEditor(index);
        if (auto* editor = list_->indexWidget(index)) {
            // Put up again after a refill: where the operator was typing, not all selected.
            if (auto* line = qobject_cast<QLineEdit*>(editor); line && keptCursor) {
                // For a kept selection (2, 3) the cursor goes to 5 and characters 2 to 4 are
                // selected again; for (4, 0) it is simply put at 4.
                line->setCursorPosition(keptCursor->first + keptCursor->second);
                if (keptCursor->second > 0) {
                    line->setSelection(keptCursor->first, keptCursor->second);
                }
            }
            editor->setFocus();
        }
    }
    list_->viewport()->update();
}

void LibraryPanel::showAddMenu() {
    QMenu menu(this);
    using A = AddMenuEntry::Action;
    for (const auto& entry : addMenu()) {
        if (entry.action == A::divider) {
            menu.addSeparator();
            continue;
        }
        // The action is captured by value and runs while exec() below is still waiting, so the
        // menu can live on the stack.
        menu.addAction(entry.text, this, [this, action = entry.action] {
            switch (action) {
            case A::importMedia:
                if (operations_.importPanel) {
                    operations_.importPanel();
                }
                break;
            case A::ndiSources:
                if (operations_.openNDISources) {
                    operations_.openNDISources();
                } else {
                    // Without an operation from the caller the sources open in a window of their
                    // own, so this entry works either way.
                    openNDISourcesWindow(model_, *services_);
                }
                break;
            case A::spotify: model_.showSpotifyPicker(); break;
            case A::appleMusic: model_.addAppleMusicCue(); break;
            case A::divider: break;
            }
        });
    }
    // Opens at the button's lower left corner, in screen coordinates.
    menu.exec(addButton_->mapToGlobal(QPoint(0, addButton_->height())));
}

// Gives null when no show is open or the item has left it. The caller owns the menu; the panel is
// its parent as well, and deleting the menu first takes it off the panel's list of children.
std::unique_ptr<QMenu> LibraryPanel::cardMenuFor(const UUID& itemID) {
    const auto& show = model_.currentShow();
    const auto* found = show ? show->media(itemID) : nullptr;
    if (!found) {
        return nullptr;
    }
    const MediaItem item = *found;
    auto menu = std::make_unique<QMenu>(this);
    using A = MenuEntry::Action;
    // Captures a copy of the item, since the show can change between opening the menu and choosing
    // from it.
    const auto run = [this, item](const MenuEntry& entry) {
        switch (entry.action) {
        case A::preview: openPreview(item.id); break;
        case A::addCue:
            if (operations_.addCue) {
                operations_.addCue(item);
            }
            break;
        case A::addToPlaylist:
            if (entry.playlistCueID) {
                model_.addSong(item.id, *entry.playlistCueID);
            }
            break;
        case A::newPlaylist: model_.addPlaylist({item.id}); break;
        case A::editSlides:
            if (operations_.openSlideEditor) {
                operations_.openSlideEditor(item.id, 0);
            }
            break;
        case A::editLyrics:
            if (operations_.editLyrics) {
                operations_.editLyrics(item.id);
            }
            break;
        case A::rename: {
            const UUID id = item.id;
            // The callback holds only the id, so the new name goes to the item with that id
            // however the list has changed by the time the rename ends.
            model_.beginRename(id, item.name, [this, id](const std::string& name) { model_.renameMedia(id, name); });
            break;
        }
        case A::safeSlide: model_.useAsSafeSlide(item.id); break;
        case A::remove: model_.edit(QRVNLiveModel::ShowEdit::removeMedia(item.id)); break;
        case A::divider: break;
        }
    };
    // Calls itself for submenus, so entries may nest to any depth. It is used only inside this
    // function and may capture by reference, while the actions outlive the call and copy run and
    // their entry.
    const std::function<void(QMenu&, const std::vector<MenuEntry>&)> fill = [&](QMenu& into, const std::vector<MenuEntry>& entries) {
        for (const auto& entry : entries) {
            if (entry.action == A::divider) {
                into.addSeparator();
            } else if (!entry.submenu.empty()) {
                fill(*into.addMenu(entry.text), entry.submenu);
            } else {
                into.addAction(entry.text, &into, [run, entry] { run(entry); });
            }
        }
    };
    // The edit entries depend on the lock as it is when the menu is built; a menu already open
    // does not follow a later change.
    fill(*menu, cardMenu(item, model_.isLocked(), model_.playlistCues()));
    return menu;
}

void LibraryPanel::openPreview(const UUID& itemID) {
    // Only one preview is open at a time, so an earlier one goes before the next is made.
    if (preview_) {
        delete preview_.data();
    }
    auto* popup = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    // The popup deletes itself when it closes, by a click outside or by the preview's own close
    // operation, which captures it. The preview lies inside the popup, so that pointer lasts as
    // long as its user.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    setTreeMood(*popup, treeMood(this));
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    MediaLibraryPreview::Operations operations{operations_.addCue, operations_.openSlideEditor, operations_.thumbnail,
                                               [popup] { popup->close(); }};
    layout->addWidget(new MediaLibraryPreview(model_, *services_, audition_, itemID, std::move(operations)));
    // Sized before it is placed: the position depends on the popup's final size, both for centring
    // on the card and for choosing the side with room.
    popup->adjustSize();
    // Anchored to the item's card when it is listed, else to the panel.
    QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    if (const auto index = items_->indexOf(itemID)) {
        const QRect card = list_->visualRect(*index).adjusted(0, 0, 0, -cardSpacing);
        anchor = QRect(list_->viewport()->mapToGlobal(card.topLeft()), card.size());
    }
    const QScreen* screen = this->screen();
    // Without a screen the area is just the popup's size at the anchor's top left corner, which
    // leaves the popup that one place.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(anchor.topLeft(), popup->size());
    popup->move(popoverPosition(anchor, popup->size(), area));
    preview_ = popup;
    popup->show();
}

// The list shows every card without scrolling: its height is the sum of its cards' heights, which
// follow its width where a name breaks onto a second line.
void LibraryPanel::fitCards() {
    const int width = list_->viewport()->width();
    int height = 0;
    for (int row = 0; row < items_->rowCount({}); ++row) {
        const auto* item = items_->item(items_->index(row, 0));
        // Must give the same height as the delegate's sizeHint(). Cards of 58, 72 and 58 with 8
        // under each make 66 + 80 + 66 = 212, and an empty list makes 0.
        height += (item ? cardHeightFor(*item, width) : cardHeight) + cardSpacing;
    }
    list_->setFixedHeight(height);
    // Laid out anew because the rows' heights may have changed with the width even where the
    // list's own height did not.
    list_->doItemsLayout();
}

bool LibraryPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only a change of width counts: fitCards() sets the height itself, and answering that resize
    // as well would start the work over again.
    if (watched == list_->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->oldSize().width() != static_cast<QResizeEvent*>(event)->size().width()) {
        fitCards();
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        const auto* item = items_->item(index);
        if (item && mouse->button() == Qt::LeftButton) {
            const QRect card = list_->visualRect(index).adjusted(0, 0, 0, -cardSpacing);
            // Tested before the card, which contains it. In Show Mode a click on the plus does
            // nothing at all rather than falling through to the preview.
            if (plusRect(card).contains(mouse->position())) {
                if (!model_.isLocked() && operations_.addCue) {
                    operations_.addCue(*item);
                }
            } else if (card.contains(mouse->position().toPoint())) {
                openPreview(item->id);
            }
            // A left release on a row ends here, even one on the spacing under the card, which
            // does nothing. Other buttons and empty space go on to the list.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryPanel::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.surface);
    // The tint is nearly clear and lies over the surface colour, so it has to be painted after it.
    if (dropTargeted_) {
        painter.fillRect(rect(), withOpacity(palette.hl, 0.06));
    }
}

bool LibraryPanel::acceptsDrop(const QMimeData* data, std::vector<std::filesystem::path>* files) const {
    // Show Mode and a running import refuse a drop outright, so nothing is accepted and lost; only
    // local files are taken, and a drop holding anything else is refused whole: nothing is downloaded.
    if (!data || !data->hasUrls() || model_.isLocked() || model_.isImporting() || !model_.currentPackage()) {
        return false;
    }
    // Gathered apart from the result, so a refused drop leaves the caller's list untouched. The
    // drag only wants the answer and passes null for the files.
    std::vector<std::filesystem::path> local;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return false;
        }
        local.emplace_back(url.toLocalFile().toStdString());
    }
    if (local.empty()) {
        return false;
    }
    if (files) {
        *files = std::move(local);
    }
    return true;
}

void LibraryPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrop(event->mimeData(), nullptr)) {
        dropTargeted_ = true;
        event->acceptProposedAction();
        update();
    } else {
        event->ignore();
    }
}

void LibraryPanel::dragLeaveEvent(QDragLeaveEvent* event) {
    dropTargeted_ = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void LibraryPanel::dropEvent(QDropEvent* event) {
    // The highlight goes first, whatever becomes of the drop, because no leave event follows one.
    dropTargeted_ = false;
    update();
    std::vector<std::filesystem::path> files;
    // Checked again at the drop: Show Mode or an import may have begun since the drag entered.
    // Without an import operation the drop is turned down instead of being accepted and lost.
    if (!acceptsDrop(event->mimeData(), &files) || !operations_.importFiles) {
        event->ignore();
        return;
    }
    operations_.importFiles(std::move(files));
    event->acceptProposedAction();
}

} // namespace QRVNLive::Library
