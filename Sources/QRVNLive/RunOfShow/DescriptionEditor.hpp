#pragma once

// The popover in which the operator writes a cue's own one-line description. It writes only when
// the text changed since it opened, once, so opening and closing never overwrites a description
// another writer changed meanwhile.

#include "QRVNSupport/UUID.hpp"

#include <QFrame>

class QLineEdit;

namespace QRVNLive {
class AppModel;
}

namespace QRVNLive::RunOfShow {

class DescriptionEditor final : public QFrame {
    Q_OBJECT
public:
    DescriptionEditor(AppModel& model, const QRVNSupport::UUID& cueID, QWidget* parent);

    const QRVNSupport::UUID& cueID() const { return cueID_; }
    QLineEdit* field() const { return field_; }
    // Saves (once) and closes.
    void finish();
    void resetToAutomatic();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void save();

    AppModel& model_;
    QRVNSupport::UUID cueID_;
    QString opened_;
    QLineEdit* field_ = nullptr;
    bool finished_ = false;
};

} // namespace QRVNLive::RunOfShow
