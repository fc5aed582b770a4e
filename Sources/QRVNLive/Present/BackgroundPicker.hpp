#pragma once

// The presentation background picker: none of its own (background cues show), a solid colour, a
// built-in motion backdrop or a library video or image, for one deck or song. A choice is applied
// at once and closes the picker. Marks compare against the item as it was when the picker opened.
//
// It lives in a frameless tool window anchored under a button, not a Qt::Popup, so it stays open
// while "Import media…" shows its file dialog; a choice, a click outside or Escape closes it.

#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QGridLayout;

namespace QRVNLive {

class AppModel;
class CapsButton;

class PresentationBackgroundPicker final : public QWidget {
    Q_OBJECT
public:
    PresentationBackgroundPicker(AppModel& model, QRVNLiveModel::MediaItem item, std::vector<std::int64_t> colors,
                                 std::function<void()> close, QWidget* parent = nullptr);

    // Every choice's button, for tests: its accessible name, its help, whether marked, and a click.
    struct Choice {
        QString label;
        QString help;
        bool marked = false;
        QWidget* button = nullptr;
    };
    std::vector<Choice> choices() const;
    CapsButton* importButton() const { return import_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildLibrary();
    void choose(const std::optional<QRVNLiveModel::CountdownLook::Backdrop>& background);

    AppModel& model_;
    QRVNLiveModel::MediaItem item_;
    std::function<void()> close_;
    QWidget* libraryCaption_ = nullptr;
    QWidget* libraryGrid_ = nullptr;
    QGridLayout* libraryLayout_ = nullptr;
    CapsButton* import_ = nullptr;
    std::vector<QWidget*> buttons_;
};

// The window that holds a picker under `anchor`. Deleted when it closes.
class BackgroundPickerWindow final : public QWidget {
    Q_OBJECT
public:
    static BackgroundPickerWindow* open(AppModel& model, const QRVNLiveModel::MediaItem& item, QWidget& anchor);
    PresentationBackgroundPicker* picker() const { return picker_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    BackgroundPickerWindow(AppModel& model, const QRVNLiveModel::MediaItem& item, QWidget& anchor);
    PresentationBackgroundPicker* picker_ = nullptr;
};

} // namespace QRVNLive
