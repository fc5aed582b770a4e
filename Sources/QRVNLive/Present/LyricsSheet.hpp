#pragma once

// The lyrics sheet: paste or edit a song's lyrics, see its sections and slide counts at once, and
// save it as a new song (no item) or as the new lyrics of the song item `itemID`. It is content
// for the main window's sheet host and closes itself with `model.setSheet(std::nullopt)`.
//
// Escape is Cancel; Return adds a line in the lyrics editor and is Save elsewhere; Ctrl+Return
// saves from anywhere. Save stays disabled, with the reason under it, while it cannot apply, and
// the sheet closes only once the song is stored, so typed lyrics are never lost; while its slides
// are drawn the footer says how far they came and what they wait on.

#include "QRVNLive/Present/LyricsDerivation.hpp"

#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QTimer;
class QScrollArea;

namespace QRVNLive {

class AppModel;
class Caps;
class CapsButton;
class HouseTextField;
class HouseToggle;
class MoodLabel;
class Segmented;

namespace Present {
class LyricsSectionList;
}

class LyricsSheet final : public QWidget {
    Q_OBJECT
public:
    LyricsSheet(AppModel& model, std::optional<QRVNSupport::UUID> itemID, QWidget* parent = nullptr);
    // For the sheet host: the song named by `model.sheet()`.
    static QWidget* make(AppModel& model, QWidget* parent);

    const Present::LyricsInputs& inputs() const { return inputs_; }
    Present::LyricsDerived derived() const { return Present::derive(inputs_); }
    // What the footer says under Save: why it can't apply, or why the last save failed.
    QString problem() const;
    bool canSave() const;

    QPlainTextEdit* lyricsEditor() const { return editor_; }
    HouseTextField* orderField() const { return orderField_; }
    HouseTextField* linesField() const { return linesField_; }
    CapsButton* saveButton() const { return save_; }
    CapsButton* cancelButton() const { return cancel_; }

    void save();
    void cancel();
    // The footer as it stands while the slides are drawn, saying `waiting` (what the drawing waits
    // on), Save off: capture mode's picture of a sheet waiting, without a drawing that waits.
    void showWaiting(const QString& waiting);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void watchKeys(QWidget* widget);
    // A number held to the range shows as held (12 reads 8); text that is no number stays.
    void showHeldLines();

    AppModel& model_;
    std::optional<QRVNSupport::UUID> itemID_;
    Present::LyricsInputs inputs_;
    QString saveFailure_;
    bool saving_ = false; // while its slides are drawn
    // While saving: how far the slides came and what the drawing waits on, looked at each moment.
    QString waiting_;
    QTimer* waitLook_ = nullptr;

    QPlainTextEdit* editor_ = nullptr;
    MoodLabel* placeholder_ = nullptr;
    Present::LyricsSectionList* sections_ = nullptr;
    QScrollArea* sectionsScroll_ = nullptr;
    MoodLabel* noneYet_ = nullptr;
    HouseTextField* orderField_ = nullptr;
    MoodLabel* notASection_ = nullptr;
    Segmented* look_ = nullptr;
    MoodLabel* lookHelp_ = nullptr;
    HouseTextField* linesField_ = nullptr;
    MoodLabel* linesProblem_ = nullptr;
    HouseToggle* credits_ = nullptr;
    MoodLabel* creditLine_ = nullptr;
    Caps* summary_ = nullptr;
    MoodLabel* problem_ = nullptr;
    CapsButton* cancel_ = nullptr;
    CapsButton* save_ = nullptr;
};

} // namespace QRVNLive
