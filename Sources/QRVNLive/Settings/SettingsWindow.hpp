#pragma once

// The Settings window's content: the page list on the left, the chosen page on the right. It
// takes the app model's page requests, shows a short explanation in place of a show's page
// while no show is open, and leads back to the main window.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

namespace QRVNLive {

class AppModel;
class SettingsText;
class TextLine;

// Pages whose content other views build. Until they plug in, a named placeholder stands in.
struct SettingsPageFactories {
    PaneFactory outputs;          // the outputs page's content, under "OUTPUTS" and the notice
    PaneFactory musicConnections; // one panel for every music application

    static SettingsPageFactories standard();
};

class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(AppModel& model, QWidget* parent, std::optional<SettingsPage> start = SettingsPage::general,
                   SettingsPageFactories factories = SettingsPageFactories::standard());

    std::optional<SettingsPage> selection() const { return selection_; }
    // Shows the page (none shows General); a new page view each time the page changes.
    void select(std::optional<SettingsPage> page);
    // Moves to the page the app model asks for and clears the request.
    void takeRequest();
    // Closes this window, then brings the main window forward.
    void returnToShow();
    QWidget* page() const { return page_; }
    QWidget* row(SettingsPage page) const;
    TextLine* footerTitle() const { return footerTitle_; }
    QSize sizeHint() const override { return {980, 640}; }
    QSize minimumSizeHint() const override { return {820, 540}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void refreshFooter();
    QWidget* makePage(SettingsPage page);
    QWidget* makeNoShowView(SettingsPage page);
    QWidget* makeMusicAppsPage();
    QWidget* frame(const QString& title, QWidget* content);

    AppModel& model_;
    SettingsPageFactories factories_;
    std::optional<SettingsPage> selection_;
    std::optional<std::pair<SettingsPage, bool>> built_;
    std::map<SettingsPage, QWidget*> rows_;
    QWidget* contentArea_;
    QPointer<QWidget> page_;
    TextLine* footerTitle_;
    SettingsText* footerNote_;
};

} // namespace QRVNLive
