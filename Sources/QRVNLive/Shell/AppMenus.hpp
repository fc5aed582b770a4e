#pragma once

// The menu bar over the menu model: one QAction per item, with application-wide keys, refreshed
// when the model changes and asked again when triggered.

#include "QRVNLive/Shell/MenuModel.hpp"

#include <QObject>

#include <map>

class QAction;
class QMenu;
class QMenuBar;

namespace QRVNLive {

class AppMenus final : public QObject {
    Q_OBJECT
public:
    AppMenus(AppModel& model, QMenuBar& bar, MenuOperations operations);

    QAction* action(const QString& id) const;
    void refresh();

private:
    void trigger(const QString& id);
    void fill(QMenu& menu, const std::vector<MenuItem>& items);

    AppModel& model_;
    MenuOperations operations_;
    std::map<QString, QAction*> actions_;
    QMenu* editSlides_ = nullptr;
};

} // namespace QRVNLive
