#pragma once

// The slides view's pieces: the grid's cells as a list model, the grid with its adaptive columns,
// the header over it and the stage notes under it.

#include "QRVNLive/Present/PresentLogic.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace QRVNLive {

class AppModel;
class CapsButton;
class IconButton;
class TextLine;
class PresentationBackgroundPicture;

namespace Present {

enum CellRole {
    cellValueRole = Qt::UserRole + 1, // the accessible value: "Live", the note, both, or empty
    cellIsTileRole,
    cellIsLiveRole,
};

struct SlideCell {
    bool isTile = false;
    std::int64_t index = 0; // the slide, counted from 0 (the tile: 0)
    std::string page;       // relative to Media
    std::string note;
    bool isLive = false;
    bool drawsBackground = false;
    friend bool operator==(const SlideCell&, const SlideCell&) = default;
};

// The tile (when the deck has a background) and one card per page.
std::vector<SlideCell> slideCells(const DeckInfo& deck, const QRVNSupport::UUID& cueID,
                                  const std::optional<std::int64_t>& activeIndex, const EngineState* state);

class SlideGridModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setCells(std::vector<SlideCell> cells);
    const std::vector<SlideCell>& cells() const { return cells_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<SlideCell> cells_;
};

class SlideGrid final : public QListView {
public:
    SlideGrid(AppModel& model, PresentationBackgroundPicture& background, QWidget* parent);
    int cellWidth() const { return cellWidth_; }
    // Columns of 210 to 330 points with 12 between them, as many as fit.
    static int columnsFor(int widthPoints);
    static int cellWidthFor(int widthPoints);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells();
    int cellWidth_ = 210;
};

class SlidesHeader final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openPicker;
    };
    SlidesHeader(AppModel& model, Actions actions, QWidget* parent);
    void show(const ResolvedDeck& deck, const std::vector<Cue>& deckCues, const std::optional<std::int64_t>& activeIndex);
    CapsButton* backgroundButton() const { return background_; }
    CapsButton* lyricsButton() const { return lyrics_; }
    IconButton* actionsButton() const { return actions_; }
    QString titleHelp() const;
    const TextLine& title() const { return *title_; }
    std::vector<CapsButton*> sectionButtons() const { return sections_; }
    // The presentation actions menu as built now (the caller owns it).
    class QMenu* makeActionsMenu(QWidget* parent);

private:
    AppModel& model_;
    Actions callbacks_;
    std::optional<ResolvedDeck> deck_;
    std::vector<Cue> deckCues_;
    std::optional<std::int64_t> activeIndex_;
    TextLine* title_ = nullptr;
    CapsButton* background_ = nullptr;
    CapsButton* lyrics_ = nullptr;
    IconButton* actions_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QHBoxLayout* stripRow_ = nullptr;
    std::vector<CapsButton*> sections_;
};

class SlidesNotes final : public QWidget {
    Q_OBJECT
public:
    explicit SlidesNotes(QWidget* parent);
    void show(const DeckInfo& deck, const std::optional<std::int64_t>& activeIndex);
    bool isOpen() const { return open_; }
    void toggle();
    QWidget* row() const { return row_; }
    QString panelText() const;
    const std::string& note() const { return note_; }
    const std::optional<std::int64_t>& activeIndex() const { return active_; }

private:
    bool open_ = false;
    QWidget* row_ = nullptr;
    QScrollArea* panel_ = nullptr;
    QLabel* panelLabel_ = nullptr;
    std::string note_;
    std::optional<std::int64_t> active_;
};

} // namespace Present
} // namespace QRVNLive
