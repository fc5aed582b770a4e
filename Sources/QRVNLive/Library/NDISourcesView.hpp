#pragma once

// The NDI source browser: scans the local network for senders and turns one into a library
// item with a video cue. It never connects to a source; the cue does when it runs.

#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Library/KeyedTask.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"

#include <QWidget>

#include <memory>

namespace QRVNLive {
class AppModel;
class CapsButton;
struct RunOfShowActions;
} // namespace QRVNLive

namespace QRVNLive::Library {

class NDISourcesView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double scanSeconds = 2.0;
    static inline const QString startMessage = QStringLiteral("Find cameras, computers and video sources on your local network.");

    NDISourcesView(AppModel& model, LibraryServices& services, QWidget* parent = nullptr);

    // One scan; returns at once when one is running.
    void scan();
    bool isScanning() const { return scanning_; }
    const QString& message() const { return message_; }
    const std::vector<NDIFound>& sources() const { return sources_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    LibraryServices& services_;
    KeyedTask scanTask_;
    std::uint64_t scans_ = 0;
    bool scanned_ = false;
    bool scanning_ = false;
    QString message_ = startMessage;
    std::vector<NDIFound> sources_;
    CapsButton* refresh_ = nullptr;
    TextLine* status_ = nullptr;
    QWidget* rows_ = nullptr;
};

// Brings the visible browser window forward, or makes a new one (680 × 480, its mood from the
// preferences) and keeps it in the app model. A closed window is hidden, then replaced.
QWidget* openNDISourcesWindow(AppModel& model, LibraryServices& services);
// The run of show's add menu item "NDI source" opens this browser.
void wireNDISources(RunOfShowActions& actions, AppModel& model, std::shared_ptr<LibraryServices> services);

} // namespace QRVNLive::Library
