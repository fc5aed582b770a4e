#pragma once

// The run of show: the centre column of the main window. A header with the count, the add menu,
// the search field and the library and inspector switches, the column headings, and the list of
// sections (or the empty state). Main thread only.

#include "QRVNLive/RunOfShow/RunOfShowActions.hpp"
#include "QRVNSupport/Calendar.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMenu;

namespace QRVNLive {
namespace RunOfShow {
struct RowColumns;
}

class AppModel;
class CapsButton;
class IconButton;
class RunOfShowList;

class RunOfShowView final : public QWidget {
    Q_OBJECT
public:
    RunOfShowView(AppModel& model, QWidget* parent = nullptr);
    ~RunOfShowView() override;

    void setActions(RunOfShowActions actions);
    // The clock and calendar the add menu's countdown reads.
    void setClock(std::function<QRVNSupport::WallTime()> now, const QRVNSupport::Calendar& calendar);

    RunOfShowList& list() const { return *list_; }
    QLineEdit& searchField() const { return *search_; }
    QLabel& summaryLabel() const { return *summary_; }
    CapsButton& addButton() const { return *add_; }
    IconButton& libraryButton() const { return *library_; }
    IconButton& inspectorButton() const { return *inspector_; }
    // Where the column headings stand, across the view.
    RunOfShow::RowColumns headingColumns() const;
    // The add menu as it opens; its actions carry the items.
    QMenu* makeAddMenu();

private:
    void refresh();
    void choose(int addItem);

    AppModel& model_;
    RunOfShowActions actions_;
    std::function<QRVNSupport::WallTime()> now_;
    const QRVNSupport::Calendar* calendar_;
    QLabel* summary_ = nullptr;
    CapsButton* add_ = nullptr;
    QLineEdit* search_ = nullptr;
    IconButton* library_ = nullptr;
    IconButton* inspector_ = nullptr;
    QWidget* columns_ = nullptr;
    RunOfShowList* list_ = nullptr;
};

} // namespace QRVNLive
