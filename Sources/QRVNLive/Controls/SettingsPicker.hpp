#pragma once

// The drop-down face of the settings pages: `SettingsPicker` draws its text on up to two lines
// with a chevron and opens a menu it fills afresh on each press, so entries follow the show of
// that moment. Main thread only.

#include "QRVNLive/Controls/PlainMenuText.hpp"

#include <QAbstractButton>

#include <functional>
#include <string>

class QMenu;

namespace QRVNLive {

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

} // namespace QRVNLive
