#pragma once

// The media library column: the show's items as painted cards in a QListView, filtered by kind,
// the built-in backgrounds, the "Add to Library" menu, and imports of files dropped onto it. It
// changes nothing itself: every addition goes through the app model.

#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Library/LibraryLogic.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

class QListView;
class QMenu;
class QMimeData;
class QVBoxLayout;

namespace QRVNLive {
class AppModel;
class CapsButton;
class IconButton;
} // namespace QRVNLive

namespace QRVNLive::Library {

class Audition;
class LibraryItemModel;
class MediaCardDelegate;

// The app-model operations the library calls that the app model offers elsewhere; the
// application wires them when it builds the panel.
struct LibraryOperations {
    std::function<void()> importPanel;
    std::function<void(std::vector<std::filesystem::path>)> importFiles; // into the library, no cues
    std::function<void(const MediaItem&)> addCue;                        // makeCue(for:) + add
    std::function<QImage(const std::string&)> thumbnail;                 // a file relative to Media
    std::function<void(QRVNLiveModel::BuiltInBackdrop, bool asTimer)> addBuiltInBackground;
    std::function<void(const UUID&, int)> openSlideEditor;
    std::function<void(const UUID&)> editLyrics;
    std::function<void()> openNDISources;
    std::function<void()> cancelImport;
};

class LibraryPanel final : public QWidget {
    Q_OBJECT
public:
    LibraryPanel(AppModel& model, std::shared_ptr<LibraryServices> services, Audition& audition,
                 LibraryOperations operations, std::function<void()> dismiss = {}, bool stockOnly = false,
                 QWidget* parent = nullptr);
    ~LibraryPanel() override;

    const Selection& selection() const { return selection_; }
    void choose(Tab tab);
    bool isDropTargeted() const { return dropTargeted_; }
    QListView& list() { return *list_; }
    // Video posters kept, asked for or found unmakeable: the open show's only.
    std::size_t postersHeld() const;
    // The card's context menu, as it would open now.
    std::unique_ptr<QMenu> cardMenuFor(const UUID& itemID);
    // Opens the item's preview in a frameless popup with a new player.
    void openPreview(const UUID& itemID);
    QWidget* openPreviewWidget() const { return preview_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshImport();
    void showAddMenu();
    bool acceptsDrop(const QMimeData* data, std::vector<std::filesystem::path>* files) const;
    void updateRenameEditor();
    void fitCards();

    AppModel& model_;
    std::shared_ptr<LibraryServices> services_;
    Audition& audition_;
    LibraryOperations operations_;
    std::function<void()> dismiss_;
    Selection selection_;
    bool dropTargeted_ = false;
    LibraryItemModel* items_ = nullptr;
    MediaCardDelegate* cards_ = nullptr;
    QListView* list_ = nullptr;
    IconButton* addButton_ = nullptr;
    QWidget* importRow_ = nullptr; // while an import runs: how far it is, and its Cancel
    TextLine* busy_ = nullptr;
    CapsButton* cancelImport_ = nullptr;
    std::vector<std::pair<Tab, QWidget*>> tabs_;
    QWidget* emptyState_ = nullptr;
    CapsButton* importButton_ = nullptr;
    QWidget* backgrounds_ = nullptr;
    QPointer<QWidget> preview_;
    std::optional<UUID> editorFor_;
    // Where the rename field's cursor stood (start and length of the selection) when a refill took it down.
    std::optional<std::pair<int, int>> keptCursor_;
};

} // namespace QRVNLive::Library
