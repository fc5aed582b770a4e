#pragma once

// The safe slide's title, subtitle and image. Each change starts from the safe slide the show
// holds when the change is applied, so a title committed late keeps an image chosen meanwhile.
// The General page and the outputs sheet embed it.

#include <QWidget>

class QMenu;

namespace QRVNLive {

class AppModel;
class CommitTextField;
class SettingsPicker;

class HoldingEditor final : public QWidget {
    Q_OBJECT
public:
    explicit HoldingEditor(AppModel& model, QWidget* parent = nullptr);

    CommitTextField& titleField() const { return *title_; }
    CommitTextField& subtitleField() const { return *subtitle_; }
    SettingsPicker& imagePicker() const { return *image_; }

private:
    void follow();
    void fillMenu(QMenu& menu);

    AppModel& model_;
    CommitTextField* title_;
    CommitTextField* subtitle_;
    SettingsPicker* image_;
};

} // namespace QRVNLive
