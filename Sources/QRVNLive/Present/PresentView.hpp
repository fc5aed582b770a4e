#pragma once

// The centre view "Present": the playlist column of the show's decks and songs in run-of-show order
// beside the slides browser. Choosing a row pins that deck; rows drag, and move through their menu,
// to reorder whole moments of the run of show. "Playlist" here is this view's own word for the
// column (`PresentList`), nothing to do with playlist cues. The column can collapse to a strip;
// the choice is kept in the preferences as "live.present.playlist".

#include "QRVNLive/Present/PresentLogic.hpp"

#include <QWidget>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace QRVNSupport {
class PreferencesStore;
}

namespace QRVNLive {

class AppModel;
class SlidesView;

namespace Present {

inline constexpr const char* showsPlaylistKey = "live.present.playlist";
bool storedShowsPlaylist(const QRVNSupport::PreferencesStore& store);
void storeShowsPlaylist(QRVNSupport::PreferencesStore& store, bool shows);

class PresentRow;
class PresentEndZone;

// The playlist column: header, rows, end zone.
class PresentList final : public QWidget {
    Q_OBJECT
public:
    PresentList(AppModel& model, std::function<void()> collapse, QWidget* parent);

    const std::vector<Cue>& items() const { return items_; }
    // The rows in order, each a PresentRow.
    const std::vector<QWidget*>& rows() const { return rowWidgets_; }
    QWidget* endZone() const;
    QWidget* emptyNote() const { return emptyNote_; }
    QWidget* addButton() const { return add_; }

    const std::optional<UUID>& dropCueID() const { return dropCueID_; }
    bool dropAtEnd() const { return dropAtEnd_; }
    void setDropCueID(std::optional<UUID> id);
    // Clears the mark only when this row holds it.
    void clearDropCueID(const UUID& rowID);
    void setDropAtEnd(bool on);

    // A drop of `dropped` before `before` (none: the end); true when taken.
    bool move(const std::vector<std::string>& dropped, const std::optional<UUID>& before);
    QMenu* makeRowMenu(const Cue& cue, QWidget* parent);
    QMenu* makeAddMenu(QWidget* parent);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    std::vector<Cue> items_;
    bool builtLocked_ = false;
    std::optional<UUID> dropCueID_;
    bool dropAtEnd_ = false;
    QWidget* add_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
    PresentEndZone* endZone_ = nullptr;
    QWidget* emptyNote_ = nullptr;
};

} // namespace Present

class PresentView final : public QWidget {
    Q_OBJECT
public:
    PresentView(AppModel& model, QWidget* parent = nullptr);

    bool showsPlaylist() const { return showsPlaylist_; }
    void setShowsPlaylist(bool shows);
    Present::PresentList* list() const { return list_; }
    QWidget* collapsedStrip() const { return strip_; }
    SlidesView* slides() const { return slides_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    AppModel& model_;
    bool showsPlaylist_ = true;
    Present::PresentList* list_ = nullptr;
    QWidget* strip_ = nullptr;
    SlidesView* slides_ = nullptr;
};

} // namespace QRVNLive
