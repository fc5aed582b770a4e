/*
 * Draws the rail's 16:9 preview area, which shows either the picture of the cue GO puts up next or
 * the Stage Display view, with two tabs to choose between them. The choice lives in the model: a
 * tab click sets it there, and the model's signal brings refreshTabs, which resizes the tabs and
 * shows or hides the views. Engine states and show changes lead to lookUpStandby, which asks the
 * outputs for the next cue's picture and repaints the band when the answer comes. Until then
 * paintPicture draws the cue's icon and name.
 */
#include "QRVNLive/Rail/PreviewPanel.hpp"

#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/StageDisplay.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

using RailLogic::Face;

namespace {

// Shared by the painting and the measuring in refreshTabs, so the tab widths match the text drawn.
QFont tabFont(const RailLogic::PreviewTabs& tabs) {
    auto font = RailLogic::railFont(tabs.fontSize, QFont::Black, Face::condensed);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tabs.letterSpacing);
    return font;
}

// The black band with the 16:9 picture centred in it.
class PictureBand final : public QWidget {
public:
    PictureBand(std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {}
    std::function<double()> pictureHeight;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), Qt::black);
        const double h = height();
        const double w = h * 16 / 9;
        // Height sets the width: a band 200 wide and 90 high gives a 160 wide area starting at x
        // 20. In a band narrower than 16:9 the start is negative, and the clip below cuts both
        // sides evenly.
        const QRectF area((width() - w) / 2, 0, w, h);
        p.save();
        p.setClipRect(area.intersected(QRectF(rect())));
        paint_(p, area);
        p.restore();
        // Drawn after restore, so the border runs round the whole band and not just the clipped
        // picture. The half-pixel inset keeps the 1 wide line inside the widget.
        p.setPen(QPen(withOpacity(treePalette(this).ink, 0.3), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

} // namespace

PreviewPanel::PreviewPanel(AppModel& model, QWidget* parent)
    : SlotPanel(parent), model_(model), scaled_(new ScaledPictures(2, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new RailGrip(model_, RailPanel::preview, this));
    const auto makeTab = [this](bool speaker) {
        auto* tab = new PaintedButton(
            QSize(60, 22),
            [this, speaker](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
                // Read at each paint, so the button keeps no copy of the selection or the size; an
                // update is enough to bring it up to date.
                const auto tabs = RailLogic::previewTabs(pictureHeight_);
                const bool selected = model_.previewShowsSpeaker() == speaker;
                p.setFont(tabFont(tabs));
                p.setPen(selected ? palette.text : palette.muted);
                const QString title = (speaker ? tabs.stageTitle : QString("Preview")).toUpper();
                const QFontMetricsF metrics(p.font());
                const double baseline = (b.height() - metrics.height()) / 2 - 2;
                p.drawText(QRectF(0, baseline, b.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
                if (selected) {
                    // The underline sits 2 below the text box but never past the button's bottom
                    // edge. With metrics 14 high in a 22 high tab, the text starts at 2 and the
                    // line at 18.
                    p.fillRect(QRectF(0, std::min(baseline + metrics.height() + 4 - 2, b.height() - 2),
                                      metrics.horizontalAdvance(title), 2),
                               palette.hl);
                }
            },
            [this, speaker] { model_.setPreviewShowsSpeaker(speaker); }, this);
        tab->setHelp(speaker ? "Show Stage Display here" : "Show what GO puts up next");
        tab->setAccessibleName(speaker ? "Stage Display" : "Preview");
        return tab;
    };
    previewTab_ = makeTab(false);
    stageTab_ = makeTab(true);
    header->addWidget(previewTab_);
    header->addWidget(stageTab_);
    header->addStretch(1);
    routing_ = new StageRoutingMenu(model_, this);
    header->addWidget(routing_);
    column->addLayout(header);

    auto* band = new PictureBand([this](QPainter& p, const QRectF& area) { paintPicture(p, area); }, this);
    band_ = band;
    connect(scaled_, &ScaledPictures::ready, band_, qOverload<>(&QWidget::update));
    // A child of the band outside any layout, so refreshTabs sets its geometry by hand.
    confidence_ = new ConfidenceView(model_, band_);
    column->addWidget(band_);

    connect(&model_, &AppModel::previewShowsSpeakerChanged, this, &PreviewPanel::refreshTabs);
    connect(&model_, &AppModel::showChanged, this, &PreviewPanel::lookUpStandby);
    // A new engine answers afresh; what the old one still sends is dropped.
    connect(&model_, &AppModel::engineChanged, this, [this] {
        // Counted here too, because lookUpStandby returns early without a new token when there is
        // no next cue, and the old engine's answer would then still match.
        ++lookup_;
        standbyKey_.reset();
        standby_.reset();
        lookUpStandby();
    });
    refreshTabs();
    lookUpStandby();
}

void PreviewPanel::setState(const QRVNLiveModel::EngineState& state) {
    state_ = state;
    lookUpStandby();
    // A hidden view is not refreshed; refreshTabs does that when it is shown again.
    if (showsStageDisplay()) {
        confidence_->refresh();
    }
    band_->update();
}

void PreviewPanel::setFrame(bool, double pictureHeight) {
    pictureHeight_ = pictureHeight;
    band_->setFixedHeight(int(std::round(pictureHeight)));
    refreshTabs();
}

void PreviewPanel::refreshTabs() {
    const bool speaker = model_.previewShowsSpeaker();
    const auto tabs = RailLogic::previewTabs(pictureHeight_);
    const QFontMetricsF metrics(tabFont(tabs));
    previewTab_->setFixedSize(int(std::ceil(metrics.horizontalAdvance("PREVIEW"))) + 2, int(std::ceil(metrics.height())) + 8);
    stageTab_->setFixedSize(int(std::ceil(metrics.horizontalAdvance(tabs.stageTitle.toUpper()))) + 2,
                            int(std::ceil(metrics.height())) + 8);
    routing_->setVisible(speaker);
    confidence_->setVisible(speaker);
    if (speaker) {
        const double h = pictureHeight_;
        const double w = h * 16 / 9;
        confidence_->setGeometry(QRectF((band_->width() - w) / 2, 0, w, h).toRect());
        confidence_->refresh();
    }
    band_->setToolTip(speaker ? "The current Stage Display picture; use its routing menu to choose where it goes"
                              : "What GO will put up next");
    previewTab_->update();
    stageTab_->update();
    band_->update();
}

void PreviewPanel::lookUpStandby() {
    const auto* show = model_.currentShow() ? &*model_.currentShow() : nullptr;
    const auto* cue = RailLogic::nextCue(show, state_);
    std::optional<QRVNLiveModel::Cue> key = cue ? std::optional(*cue) : std::nullopt;
    // The key is a copy of the whole cue, not just its id, so an edited cue is looked up again
    // while repeated states with the same cue cost no request. The first call always passes, as no
    // lookup has been counted yet.
    if (key == standbyKey_ && lookup_ != 0 && (key || !standby_)) {
        return;
    }
    standbyKey_ = std::move(key);
    standby_.reset();
    // Taken before the early return, so losing the next cue also outdates a pending answer. If cue
    // A was asked for with token 4 and B with 5, A's late picture is dropped.
    const auto token = ++lookup_;
    band_->update();
    auto* outputs = model_.liveOutputs();
    if (!outputs || !cue) {
        return;
    }
    // A result for a Next cue that has since changed, or been edited, is dropped.
    outputs->standbyImage(cue->id, [self = QPointer(this), token](std::optional<QImage> picture) {
        if (!self || token != self->lookup_) {
            return;
        }
        self->standby_ = std::move(picture);
        self->band_->update();
    });
}

bool PreviewPanel::showsStageDisplay() const {
    return model_.previewShowsSpeaker();
}

bool PreviewPanel::showsRoutingMenu() const {
    // isHidden reports the menu's own setting, so the answer holds even while the window around it
    // is not shown.
    return !routing_->isHidden();
}

QString PreviewPanel::stageTabTitle() const {
    return RailLogic::previewTabs(pictureHeight_).stageTitle;
}

void PreviewPanel::paintPicture(QPainter& p, const QRectF& area) {
    if (model_.previewShowsSpeaker()) {
        return; // the Stage Display view covers the area
    }
    if (standby_ && !standby_->isNull()) {
        // Fits the whole picture without cropping: 1024 by 768 in a 320 by 180 area becomes 240 by
        // 180, with 40 of black at each side.
        const QSizeF fitted = QSizeF(standby_->size()).scaled(area.size(), Qt::KeepAspectRatio);
        // A large picture's scaled copy may still be on its way: the cue's name stands in.
        if (scaled_->draw(p,
                          QRectF(area.center().x() - fitted.width() / 2,
                                 area.center().y() - fitted.height() / 2, fitted.width(), fitted.height()),
                          *standby_)) {
            return;
        }
    }
    const auto* show = model_.currentShow() ? &*model_.currentShow() : nullptr;
    const auto* cue = RailLogic::nextCue(show, state_);
    if (!cue) {
        return;
    }
    const QFont nameFont = RailLogic::railFont(12, QFont::ExtraBold, Face::condensed);
    const QFontMetricsF metrics(nameFont);
    // Icon, gap and name are centred as one block: with a 15 high name it is 40 high and starts 20
    // above the centre, the name 25 below its top.
    const double height = 20 + 5 + metrics.height();
    const double top = area.center().y() - height / 2;
    p.setRenderHint(QPainter::Antialiasing);
    Icon::paint(p, Icon::forCue(cue->kind.kind()), QRectF(area.center().x() - 10, top, 20, 20), 20, QColor::fromRgbF(0.7, 0.7, 0.7));
    p.setFont(nameFont);
    p.setPen(QColor(255, 255, 255, 191));
    const QRectF line(area.left() + 8, top + 25, area.width() - 16, metrics.height());
    p.drawText(line, Qt::AlignCenter, metrics.elidedText(titleBeginning(cue->name).toUpper(), Qt::ElideRight, line.width()));
}

} // namespace QRVNLive
