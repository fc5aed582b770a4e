#pragma once

#include "QRVNLive/Theme/Mood.hpp"

#include <QObject>
#include <QPointer>

#include <vector>

class QPalette;
class QWidget;

namespace QRVNSupport {
class PreferencesStore;
}

namespace QRVNLive {

// The palette travels down each window tree: a window root names its mood, and every widget
// reads the nearest mood up its parent chain, so one process can draw several moods at once.
void setTreeMood(QWidget& root, Mood mood);
// The mood in effect for a widget: the nearest one written up its parent chain, else monolith.
Mood treeMood(const QWidget* widget);
Palette treePalette(const QWidget* widget);

// Qt's own palette for a mood, so Fusion's standard widgets match the house controls.
QPalette fusionPalette(const Palette& palette);

inline constexpr const char* moodPreferenceKey = "live.mood";
// The stored mood; a value that names no mood gives monolith.
Mood storedMood(const QRVNSupport::PreferencesStore& store);
void storeMood(QRVNSupport::PreferencesStore& store, Mood mood);

// The operator's mood: kept in the preferences, applied to every window that asked for it and to
// the application's Fusion palette. Main thread only.
class MoodKeeper final : public QObject {
    Q_OBJECT
public:
    explicit MoodKeeper(QRVNSupport::PreferencesStore& store, QObject* parent = nullptr);

    Mood mood() const { return mood_; }
    // Writes the preference and repaints every window in the new palette.
    void setMood(Mood mood);
    // The window follows the operator's mood from now on, until it is destroyed.
    void follow(QWidget& window);

signals:
    void moodChanged(QRVNLive::Mood mood);

private:
    void apply();

    QRVNSupport::PreferencesStore& store_;
    Mood mood_;
    std::vector<QPointer<QWidget>> windows_;
};

} // namespace QRVNLive
