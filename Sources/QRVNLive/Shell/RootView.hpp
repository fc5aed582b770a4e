#pragma once

// The main window's content: the start screen while no show is open, the shell once one is; the
// sheet the model asks for as an overlay over the dimmed window; the Settings window when the
// model asks for a page.

#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/Theme/Mood.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace QRVNLive {

class AppModel;
class ShellView;

class RootView final : public QWidget {
    Q_OBJECT
public:
    RootView(AppModel& model, ShellPanes panes, QWidget* parent = nullptr);

    // The start screen or the shell.
    QWidget* content() const { return content_; }
    ShellView* shell() const;
    // The sheet's content while one is up.
    QWidget* sheet() const { return sheet_; }
    QWidget* settingsWindow() const { return settings_; }
    // Opens the Settings window on the page the model asks for, else as it was (its default page
    // the first time), and brings it forward.
    void openSettings();
    const ShellPanes& panes() const { return panes_; }
    // Called with every window the root opens (Settings), so it follows the operator's mood.
    void setWindowHook(std::function<void(QWidget&)> hook) { windowHook_ = std::move(hook); }
    // How the start screen's mood cards change the operator's mood; without one, this window's.
    void setMoodHook(std::function<void(Mood)> hook) { moodHook_ = std::move(hook); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showContent();
    void showSheet();
    void placeSheet();

    AppModel& model_;
    ShellPanes panes_;
    QWidget* content_ = nullptr;
    bool contentIsShell_ = false;
    QWidget* overlay_ = nullptr;
    QWidget* sheet_ = nullptr;
    QPointer<QWidget> settings_;
    std::function<void(QWidget&)> windowHook_;
    std::function<void(Mood)> moodHook_;
};

} // namespace QRVNLive
