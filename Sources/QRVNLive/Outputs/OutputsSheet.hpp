#pragma once

// The Outputs and sound sheet of the main window: the outputs page, the sound page and the safe
// slide editor on one scrolling page with Done, which Return also presses. It carries the
// main-screen question the destination menu asks. Main thread only.

#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace QRVNLive {

class AppModel;
class CapsButton;
class OutputSettingsContent;
class ShowSettingsNotice;

// The settings pages the sheet embeds: the sound settings and the safe slide editor; tests may swap them.
using SheetPageFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
struct OutputsSheetPages {
    SheetPageFactory sound;
    SheetPageFactory safeSlide;
};
OutputsSheetPages& outputsSheetPages();

class OutputsSheet final : public QWidget {
    Q_OBJECT
public:
    OutputsSheet(AppModel& model, QWidget* parent = nullptr);
    OutputsSheet(AppModel& model, std::optional<std::vector<QRVNLiveModel::DisplayInfo>> previewDisplays, QWidget* parent);
    ~OutputsSheet() override;

    // True when the operator lets show output cover this computer's main screen. The question is a
    // modal message box; tests replace it.
    static bool confirmMainScreen();
    static void setMainScreenQuestion(std::function<bool()> ask);

    // Runs what is being typed, then closes the sheet.
    void done();
    OutputSettingsContent& outputs() const { return *outputs_; }
    QWidget& safeSlide() const { return *safeSlide_; }
    CapsButton& doneButton() const { return *done_; }

    QSize sizeHint() const override { return {920, 620}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshLock();

    AppModel& model_;
    OutputSettingsContent* outputs_;
    QWidget* safeSlide_;
    ShowSettingsNotice* notice_;
    CapsButton* done_;
};

} // namespace QRVNLive
