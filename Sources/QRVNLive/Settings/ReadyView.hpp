#pragma once

// The pre-show checklist: the ready check's items grouped by area with their fixes, the counts
// and the time of the check, and buttons to check again, close and lock the show. It serves as
// the main window's ready sheet and, embedded, as the Settings window's ready page.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"
#include "QRVNSupport/Clock.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace QRVNLive {

class AppModel;
class CapsButton;
class SettingsText;

class ReadyView final : public QWidget {
    Q_OBJECT
public:
    enum class Place { sheet, embedded };
    using OpenSettings = std::function<void(SettingsPage)>;

    ReadyView(AppModel& model, Place place, OpenSettings openSettings, std::function<void()> returnToShow,
              QWidget* parent = nullptr);

    const std::vector<QRVNLiveModel::ReadyItem>& items() const { return items_; }
    QRVNSupport::WallTime checkedAt() const { return checkedAt_; }
    void refresh();
    // Carries out the fix of the row at `position`.
    void fix(std::size_t position);
    // Back to the main window: this window's way back, else the sheet closes.
    void leaveForShow();
    QStringList chipTexts() const;
    QStringList cellHeadings() const;
    QList<CapsButton*> fixButtons() const;
    CapsButton* footerButton(const QString& title) const;
    bool showsRunAnyway() const;
    QSize sizeHint() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QScrollArea* cellsScroll() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void closeSheet();
    int cellsWidth() const;
    void placeCells();

    AppModel& model_;
    Place place_;
    OpenSettings openSettings_;
    std::function<void()> returnToShow_;
    std::vector<QRVNLiveModel::ReadyItem> items_;
    QRVNSupport::WallTime checkedAt_;
    std::optional<QRVNSupport::UUID> showID_;
    bool awaitingFind_ = false;
    SettingsText* checkLine_;
    QWidget* chips_;
    QWidget* cells_;
    QScrollArea* scroll_;
    std::vector<QWidget*> boxes_; // the cells in group order, placed by placeCells
    int placedColumns_ = 0;
    QWidget* footer_;
};

} // namespace QRVNLive
