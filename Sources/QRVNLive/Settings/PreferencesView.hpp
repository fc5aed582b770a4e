#pragma once

// The colour-mood chooser: one card per mood, each drawn in its own mood's palette. A click
// stores the mood's raw name under "live.mood" through the app model.

#include "QRVNLive/Theme/Mood.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace QRVNLive {

class AppModel;

class MoodCard final : public QAbstractButton {
    Q_OBJECT
public:
    MoodCard(Mood mood, QWidget* parent = nullptr);
    Mood mood() const { return mood_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {230, 180}; }
    QSize minimumSizeHint() const override { return {200, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mood mood_;
    bool selected_ = false;
};

class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(AppModel& model, QWidget* parent = nullptr);
    const std::vector<MoodCard*>& cards() const { return cards_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    AppModel& model_;
    QWidget* grid_;
    std::vector<MoodCard*> cards_;
};

} // namespace QRVNLive
