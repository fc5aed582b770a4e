/*
 * Two labelled pickers that turn a menu choice into a call of the owner's Set callback. The owner
 * pushes the current look in through setLayers() and setLines(), which set the picker's face; a
 * choice alone doesn't change the face. LayerSelection also keeps the last layers it was given, as
 * the base for its toggles.
 */
#include "QRVNLive/Outputs/LayerSelection.hpp"

#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Outputs/OutputRouting.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

// MARK: layers

LayerSelection::LayerSelection(Set set, QWidget* parent) : QWidget(parent), set_(std::move(set)) {
    picker_ = new SettingsPicker(QString(), [this](QMenu& menu) { fill(menu); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Field("Shows", picker_, this));
}

void LayerSelection::setLayers(const QRVNLiveModel::LayerSet& layers) {
    // Kept because fill() ticks the toggles from it and each toggle works out its next set from
    // it.
    layers_ = layers;
    picker_->setFace(QString::fromStdString(LookLogic::layerSummary(layers)));
}

void LayerSelection::fill(QMenu& menu) {
    using QRVNLiveModel::ScreenPreset;
    // The menu's actions hold a guarded pointer, so one triggered after this widget is gone does
    // nothing.
    QPointer self(this);
    const auto send = [self](QRVNLiveModel::LayerSet layers) {
        // The layers are copied into the action, so each entry sends the set it was built with.
        return [self, layers] {
            if (self && self->set_) {
                self->set_(layers);
            }
        };
    };
    for (const auto preset : {ScreenPreset::everything, ScreenPreset::clean, ScreenPreset::overlay, ScreenPreset::backdrop}) {
        addPlainAction(menu, std::string(QRVNLiveModel::name(preset)), send(QRVNLiveModel::layers(preset)));
    }
    addPlainAction(menu, "Lyrics / slides only", send({QRVNLiveModel::LayerKind::slides}));
    menu.addSeparator();
    auto* choose = menu.addMenu("Choose layers");
    for (const auto kind : QRVNLiveModel::defaultLayers()) {
        // Given no action of its own, because the handler connected below needs the checked state
        // that triggered carries.
        auto* toggle = addPlainAction(*choose, std::string(QRVNLiveModel::name(kind)), nullptr);
        toggle->setCheckable(true);
        toggle->setChecked(layers_.contains(kind));
        connect(toggle, &QAction::triggered, this, [this, kind](bool on) {
            // Switching off the last layer sends nothing; the toggle reads on again next time.
            if (const auto next = LookLogic::toggled(layers_, kind, on); next && set_) {
                set_(*next);
            }
        });
    }
}

// MARK: lyric lines

LyricLineSelection::LyricLineSelection(Set set, QWidget* parent) : QWidget(parent), set_(std::move(set)) {
    picker_ = new SettingsPicker(QString(), [this](QMenu& menu) {
        QPointer self(this);
        // An empty value stands for whole slides; 1 to 4 is the number of lines shown at a time.
        const auto send = [self](std::optional<std::int64_t> lines) {
            return [self, lines] {
                if (self && self->set_) {
                    self->set_(lines);
                }
            };
        };
        addPlainAction(menu, "Whole slides", send(std::nullopt));
        for (std::int64_t count = 1; count <= 4; ++count) {
            addPlainAction(menu, LookLogic::lyricLabel(count), send(count));
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Field("Lyrics", picker_, this));
}

// Changes the face without calling set_, so an update from the owner doesn't come back as a
// choice.
void LyricLineSelection::setLines(std::optional<std::int64_t> lines) {
    picker_->setFace(QString::fromStdString(LookLogic::lyricLabel(lines)));
}

} // namespace QRVNLive
