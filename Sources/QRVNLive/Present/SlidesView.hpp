#pragma once

// The slides browser: the grid of the pinned, live, selected or first deck cue. A click on a card
// pins and selects the deck and shows that slide; the header offers the background, the lyrics and
// the presentation actions; the stage notes sit under the grid. The grid is one QListView in icon
// mode with a painted card delegate, so a deck of hundreds of pages costs no widget per card.

#include "QRVNLive/Present/PresentLogic.hpp"

#include <QPointer>
#include <QWidget>

class QListView;
class QStackedLayout;

namespace QRVNLive {

class AppModel;
class BackgroundPickerWindow;
class PresentationBackgroundPicture;

namespace Present {
class SlideGrid;
class SlideGridModel;
class SlidesHeader;
class SlidesNotes;
}

class SlidesView final : public QWidget {
    Q_OBJECT
public:
    SlidesView(AppModel& model, QWidget* parent = nullptr);
    ~SlidesView() override;

    // What the view shows now: none for the empty state.
    const std::optional<Present::ResolvedDeck>& shown() const { return shown_; }
    std::optional<std::int64_t> activeIndex() const { return activeIndex_; }
    QListView* grid() const;
    bool hasTile() const;
    // The grid cell of slide `index` (after the tile, when there is one).
    int rowOfSlide(std::int64_t index) const;
    Present::SlidesHeader* header() const { return header_; }
    Present::SlidesNotes* notes() const { return notes_; }
    QWidget* emptyState() const { return empty_; }

    void clickCell(int row);
    // The context menu of a cell as built now (the caller owns it).
    class QMenu* makeCellMenu(int row, QWidget* parent);
    void insertBlackSlide(const QRVNSupport::UUID& itemID, std::int64_t index);
    void openBackgroundPicker();
    BackgroundPickerWindow* backgroundPicker() const;

private:
    void refresh();

    AppModel& model_;
    std::optional<Present::ResolvedDeck> shown_;
    std::optional<std::int64_t> activeIndex_;
    QStackedLayout* stack_ = nullptr;
    QWidget* deckPage_ = nullptr;
    QWidget* empty_ = nullptr;
    Present::SlidesHeader* header_ = nullptr;
    Present::SlideGrid* grid_ = nullptr;
    Present::SlideGridModel* cells_ = nullptr;
    Present::SlidesNotes* notes_ = nullptr;
    PresentationBackgroundPicture* deckBackground_ = nullptr;
    QPointer<BackgroundPickerWindow> picker_;
};

} // namespace QRVNLive
