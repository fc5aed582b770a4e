#pragma once

// The drop-down faces of the settings pages: `SettingsPicker` draws its text on up to two lines
// with a chevron and opens a menu it fills afresh on each press, so entries follow the show of
// that moment. `LayerSelection` and `LyricLineSelection` are the two pickers of a screen's look;
// they keep no state and hand each choice to their owner. Main thread only.

#include "QRVNLiveModel/Show/LayerKind.hpp"

#include <QAbstractButton>

#include <cstdint>
#include <functional>
#include <optional>

class QMenu;

namespace QRVNLive {

// A menu entry whose text is plain: "&" stays "&".
QAction* addPlainAction(QMenu& menu, const std::string& text, std::function<void()> chosen, bool enabled = true);

class SettingsPicker final : public QAbstractButton {
    Q_OBJECT
public:
    using Fill = std::function<void(QMenu&)>;
    SettingsPicker(QString face, Fill fill, QWidget* parent = nullptr);

    void setFace(const QString& face);
    QString face() const { return text(); }
    // The menu as it was last filled; filled again on every opening.
    QMenu& menu() const { return *menu_; }
    // Fills the menu without showing it (tests read its entries).
    QMenu& refill();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();

    Fill fill_;
    QMenu* menu_;
};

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
