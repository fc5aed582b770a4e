#pragma once

// The slide editor of one deck: the header with the deck's name and slide count, the filmstrip
// with its bar and menus, the canvas and the panel of the current slide, and the Show Mode banner.
// Its current slide follows the app model's remembered selection both ways. Main thread only.

#include "QRVNLive/SlideEditor/SlideEditorLogic.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMenu;

namespace QRVNLiveModel {
struct MediaItem;
}

namespace QRVNLive {

class AppModel;
class CapsButton;
class CommitTextField;
class FilmstripModel;
class SlideCanvas;
class SlidePanel;

class SlideEditorView final : public QWidget {
    Q_OBJECT

public:
    using UUID = QRVNSupport::UUID;
    using MadeSlide = QRVNLiveModel::MadeSlide;

    SlideEditorView(AppModel& model, const UUID& deckID, QWidget* parent = nullptr);
    ~SlideEditorView() override;

    // What "Edit lyrics" opens; nothing until set.
    void setOpenLyrics(std::function<void()> open) { openLyrics_ = std::move(open); }

    const std::optional<UUID>& selectedID() const { return selectedID_; }
    const std::optional<UUID>& selectedBoxID() const { return selectedBoxID_; }
    std::vector<MadeSlide> slides() const;
    std::optional<std::size_t> currentIndex() const;

    // The slide list operations; each runs the pending edit first.
    void addSlide(SlideEditing::NewSlide kind, SlideEditing::Placement placement);
    void move(int offset);
    void deleteSlide();
    void copySlide(std::size_t row);
    void pasteSlide(std::size_t row);
    void showSlideNow(std::size_t row);
    // A row chosen in the filmstrip: the pending edit lands first.
    void chooseRow(std::size_t row);
    void setSelectedID(std::optional<UUID> id);
    void setSelectedBoxID(std::optional<UUID> id);
    // The window closes: typing on the canvas ends and a draft typed in one of its fields is
    // written, as a move of the focus would.
    void finishEditing();

    // For tests: the parts and menus as they are now.
    SlideCanvas* canvas() const;
    SlidePanel* panel() const;
    QListView* filmstrip() const { return filmstrip_; }
    QLabel* countLabel() const { return count_; }
    QWidget* banner() const { return banner_; }
    QWidget* column() const { return column_; }
    CommitTextField* nameField() const { return name_; }
    QLabel* nameRefusal() const { return nameRefusal_; }
    CapsButton* lyricsButton() const { return lyrics_; }
    QWidget* moveDownButton() const { return moveDown_; }
    QWidget* moveUpButton() const { return moveUp_; }
    QWidget* deleteButton() const { return delete_; }
    QWidget* copyButton() const { return copy_; }
    QMenu* makeSlideMenu(std::size_t row);
    QMenu* makeInsertionMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshNow();
    void placeBanner();
    void scrollToCurrent();
    const QRVNLiveModel::MediaItem* item() const;
    void perform(const SlideEditing::MenuEntry& entry, std::optional<std::size_t> row);
    QMenu* menuFrom(const std::vector<SlideEditing::MenuEntry>& entries, std::optional<std::size_t> row);

    AppModel& model_;
    UUID deckID_;
    std::optional<UUID> selectedID_;
    std::optional<UUID> selectedBoxID_;
    std::function<void()> openLyrics_;

    QLabel* gone_;
    QWidget* column_;
    CommitTextField* name_;
    QLabel* nameRefusal_;
    CapsButton* lyrics_;
    QLabel* count_;
    QListView* filmstrip_;
    FilmstripModel* rows_;
    QWidget* moveDown_;
    QWidget* moveUp_;
    QWidget* delete_;
    QWidget* copy_;
    QWidget* right_;
    QPointer<SlideCanvas> canvas_;
    QPointer<SlidePanel> panel_;
    QWidget* banner_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    bool syncingList_ = false;
};

} // namespace QRVNLive
