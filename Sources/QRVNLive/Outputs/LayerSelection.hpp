#pragma once

// The two pickers of a screen's look. They keep no state and hand each choice to their owner.
// Main thread only.

#include "QRVNLiveModel/Show/LayerKind.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QMenu;

namespace QRVNLive {

class SettingsPicker;

class LayerSelection final : public QWidget {
    Q_OBJECT
public:
    using Set = std::function<void(const QRVNLiveModel::LayerSet&)>;
    LayerSelection(Set set, QWidget* parent = nullptr);
    void setLayers(const QRVNLiveModel::LayerSet& layers);
    SettingsPicker& picker() const { return *picker_; }

private:
    void fill(QMenu& menu);

    Set set_;
    QRVNLiveModel::LayerSet layers_;
    SettingsPicker* picker_;
};

class LyricLineSelection final : public QWidget {
    Q_OBJECT
public:
    using Set = std::function<void(std::optional<std::int64_t>)>;
    LyricLineSelection(Set set, QWidget* parent = nullptr);
    void setLines(std::optional<std::int64_t> lines);
    SettingsPicker& picker() const { return *picker_; }

private:
    Set set_;
    SettingsPicker* picker_;
};

} // namespace QRVNLive
