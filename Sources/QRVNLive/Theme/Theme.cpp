/*
 * Spreads a mood over widget trees and keeps the operator's choice between runs. A window root
 * carries its mood as a dynamic property, and widgets find it by walking up their parents, so no
 * widget needs its own copy. MoodKeeper loads the stored mood, writes changes back, and pushes
 * each new mood to the application palette and the windows that follow it.
 */
#include "QRVNLive/Theme/Theme.hpp"

#include "QRVNSupport/PreferencesStore.hpp"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <string>

namespace QRVNLive {

namespace {

constexpr const char* moodProperty = "qrvnMood";

// findChildren descends through all levels. Descendants look the mood up rather than being told,
// so each must be asked to repaint.
void repaintTree(QWidget& root) {
    root.update();
    for (QWidget* child : root.findChildren<QWidget*>()) {
        child->update();
    }
}

} // namespace

void setTreeMood(QWidget& root, Mood mood) {
    // Set before the palette, because setPalette sends change events at once and a handler asking
    // treeMood must already get the new mood.
    root.setProperty(moodProperty, static_cast<int>(mood));
    root.setPalette(fusionPalette(palette(mood)));
    repaintTree(root);
}

Mood treeMood(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const QVariant value = widget->property(moodProperty);
        if (value.isValid()) {
            const int index = value.toInt();
            // An out-of-range number is skipped and the walk goes on to the parent, so the index
            // below is valid.
            if (index >= 0 && index < static_cast<int>(allMoods.size())) {
                return allMoods[static_cast<std::size_t>(index)];
            }
        }
    }
    return defaultMood;
}

Palette treePalette(const QWidget* widget) { return palette(treeMood(widget)); }

QPalette fusionPalette(const Palette& p) {
    QPalette q;
    q.setColor(QPalette::Window, p.bg);
    q.setColor(QPalette::WindowText, p.text);
    q.setColor(QPalette::Base, p.raised);
    q.setColor(QPalette::AlternateBase, p.surface);
    q.setColor(QPalette::ToolTipBase, p.menu);
    q.setColor(QPalette::ToolTipText, p.text);
    q.setColor(QPalette::PlaceholderText, p.muted);
    q.setColor(QPalette::Text, p.text);
    q.setColor(QPalette::Button, p.raised);
    q.setColor(QPalette::ButtonText, p.bright);
    q.setColor(QPalette::BrightText, p.live);
    q.setColor(QPalette::Highlight, p.hl);
    q.setColor(QPalette::HighlightedText, p.hlInk);
    q.setColor(QPalette::Link, p.hl);
    q.setColor(QPalette::Light, p.menu);
    q.setColor(QPalette::Midlight, p.raised);
    q.setColor(QPalette::Mid, p.dim);
    q.setColor(QPalette::Dark, p.surface);
    q.setColor(QPalette::Shadow, p.bg);
    // The two-argument setColor above writes all colour groups, so the disabled shades must come
    // after it or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        q.setColor(QPalette::Disabled, role, p.dim);
    }
    return q;
}

Mood storedMood(const QRVNSupport::PreferencesStore& store) {
    const std::optional<std::string> text = store.value(moodPreferenceKey);
    if (!text) {
        return defaultMood;
    }
    // The value is JSON text; wrapped in a list so a bare string parses.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(*text) + "]");
    // Stored text "harbor" with its quotes becomes ["harbor"] and passes; without quotes it fails
    // to parse, and empty text gives an empty list. Both end in the default.
    if (!document.isArray() || document.array().size() != 1 || !document.array().at(0).isString()) {
        return defaultMood;
    }
    return moodFromRaw(document.array().at(0).toString().toStdString()).value_or(defaultMood);
}

void storeMood(QRVNSupport::PreferencesStore& store, Mood mood) {
    // The raw names hold no character that JSON must escape, so adding quotes is enough.
    store.setValue(moodPreferenceKey, "\"" + std::string(rawValue(mood)) + "\"");
}

// No window follows yet, so this first apply only reaches the application palette, and no signal
// is sent.
MoodKeeper::MoodKeeper(QRVNSupport::PreferencesStore& store, QObject* parent)
    : QObject(parent), store_(store), mood_(storedMood(store)) {
    apply();
}

void MoodKeeper::setMood(Mood mood) {
    // Written even when the mood is unchanged: after a fallback to the default, the store may
    // still hold no usable value.
    storeMood(store_, mood);
    if (mood == mood_) {
        return;
    }
    mood_ = mood;
    apply();
    // Sent after apply, so listeners find the followed windows already switched.
    emit moodChanged(mood);
}

void MoodKeeper::follow(QWidget& window) {
    // Held through QPointer, which turns null when the window is destroyed; the keeper does not
    // own it.
    windows_.emplace_back(&window);
    setTreeMood(window, mood_);
}

void MoodKeeper::apply() {
    // The cast gives null without a QApplication, and then only the windows are updated.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setPalette(fusionPalette(palette(mood_)));
    }
    // Destroyed windows must go first, because the loop dereferences every remaining pointer.
    std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    for (const QPointer<QWidget>& window : windows_) {
        setTreeMood(*window, mood_);
    }
}

} // namespace QRVNLive
