#pragma once

// The preview slot: what GO puts up next (the Next cue's still, or a card with its glyph and
// name) or, on its second tab, the Stage Display picture with its routing menu.

#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"

#include <QImage>

#include <cstdint>

namespace QRVNLive {

class ConfidenceView;
class ScaledPictures;
class PaintedButton;
class StageRoutingMenu;

class PreviewPanel final : public SlotPanel {
    Q_OBJECT
public:
    PreviewPanel(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state) override;
    void setFrame(bool large, double pictureHeight) override;

    PaintedButton& previewTab() const { return *previewTab_; }
    PaintedButton& stageTab() const { return *stageTab_; }
    QWidget& band() const { return *band_; }
    const std::optional<QImage>& standby() const { return standby_; }
    // The standby picture as scaled for the band.
    ScaledPictures& scaledStandby() const { return *scaled_; }
    bool showsStageDisplay() const;
    bool showsRoutingMenu() const;
    QString stageTabTitle() const;

private:
    void lookUpStandby();
    void refreshTabs();
    void paintPicture(QPainter& painter, const QRectF& area);

    AppModel& model_;
    QRVNLiveModel::EngineState state_;
    double pictureHeight_ = 88;
    PaintedButton* previewTab_;
    PaintedButton* stageTab_;
    StageRoutingMenu* routing_;
    QWidget* band_;
    ConfidenceView* confidence_;
    std::optional<QImage> standby_;
    ScaledPictures* scaled_;
    // The Next cue the picture belongs to, as it was when asked for: an edit asks again.
    std::optional<QRVNLiveModel::Cue> standbyKey_;
    std::uint64_t lookup_ = 0;
};

} // namespace QRVNLive
