#pragma once

// "What just happened": the engine's history, newest first, in a popup under the top bar's
// history button.

#include <QWidget>

#include <functional>

class QScrollArea;

namespace QRVNLive {

class AppModel;
class HistoryList;

class HistoryView final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(AppModel& model, QWidget* parent = nullptr);

    // The rows as shown, newest first: time and sentence.
    QStringList rowTexts() const;
    bool showsEmptyNote() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QScrollArea* scroll_;
    HistoryList* list_;
};

// The popup that holds the history view; closing it, however it closes, sets the model's
// showHistory to false. A press on `anchor` closes it without reaching the button again.
class HistoryPopup final : public QWidget {
    Q_OBJECT
public:
    HistoryPopup(AppModel& model, QWidget& anchor);
    void showUnderAnchor();
    HistoryView* view() const { return view_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    AppModel& model_;
    QWidget& anchor_;
    HistoryView* view_;
};

} // namespace QRVNLive
