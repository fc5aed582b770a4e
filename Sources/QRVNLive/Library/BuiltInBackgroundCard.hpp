#pragma once

// One built-in moving background: its drawn still (or the loop's first frame once the movie
// exists), name, description, and buttons that add it as a background cue or a countdown.

#include "QRVNLive/Library/KeyedTask.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"

#include "QRVNLiveModel/Show/TimerCue.hpp"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace QRVNLive {
class AppModel;
class CapsButton;
} // namespace QRVNLive

namespace QRVNLive::Library {

class BuiltInBackgroundCard final : public QWidget {
    Q_OBJECT
public:
    using Add = std::function<void(QRVNLiveModel::BuiltInBackdrop, bool asTimer)>;
    BuiltInBackgroundCard(AppModel& model, LibraryServices& services, QRVNLiveModel::BuiltInBackdrop backdrop, Add add,
                          QWidget* parent = nullptr);

    const QImage& thumbnail() const { return thumbnail_; }
    std::unique_ptr<QMenu> contextMenu();
    QSize sizeHint() const override { return {260, 116}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void loadThumbnail();

    AppModel& model_;
    LibraryServices& services_;
    QRVNLiveModel::BuiltInBackdrop backdrop_;
    Add add_;
    QImage thumbnail_;
    KeyedTask thumbnailTask_;
    CapsButton* background_ = nullptr;
    CapsButton* timer_ = nullptr;
};

} // namespace QRVNLive::Library
