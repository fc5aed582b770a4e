#pragma once

// The model's panels and desktop on Qt Widgets and the session bus. Panels open window-modal and
// answer through their callback; none runs an event loop of its own.

#include "QRVNLive/Capture/CaptureRoutines.hpp"
#include "QRVNLive/Services/AppServices.hpp"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace QRVNLive {

class WidgetPanels final : public Panels {
public:
    explicit WidgetPanels(std::function<QWidget*()> parent);
    void chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)> done) override;
    void chooseSaveDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                               std::function<void(std::optional<std::filesystem::path>)> done) override;
    void chooseFolder(const std::string& message, std::function<void(std::optional<std::filesystem::path>)> done) override;
    void chooseFiles(const std::string& message, std::function<void(std::vector<std::filesystem::path>)> done) override;
    void chooseFilesOfTypes(const std::string& message, const std::vector<std::string>& extensions,
                            std::function<void(std::vector<std::filesystem::path>)> done) override;
    void alert(const std::string& message) override;
    void chooseCopyDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                               const std::string& title, const std::string& message,
                               std::function<void(std::optional<std::filesystem::path>)> done) override;
    void report(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
                std::function<void(int)> done) override;
    void confirm(const std::string& message, const std::string& detail, const std::string& confirmTitle,
                 std::function<void(bool)> done) override;

private:
    using ChosenFiles = std::function<void(std::vector<std::filesystem::path>)>;
    // Where a files or folder panel opens: the folder last chosen from, else the working folder.
    std::filesystem::path filesFolder() const;
    ChosenFiles rememberingFolder(ChosenFiles done) const;

    std::function<QWidget*()> parent_;
    std::shared_ptr<std::filesystem::path> lastFolder_;
};

// The show chooser, the save panel and the files panel as WidgetPanels opens them (the save panel
// as Save As, the files panel as Import Media), over `folder`, not yet shown and answering nobody:
// capture mode's pictures of them.
Snapshot::FilePanelView filePanelForCapture(Snapshot::FilePanelKind kind, const std::filesystem::path& folder,
                                            const QString& name);

class SessionDesktop final : public Desktop {
public:
    explicit SessionDesktop(std::function<void()> quit) : quit_(std::move(quit)) {}
    void beep() override;
    void reveal(const std::vector<std::filesystem::path>& paths) override;
    std::optional<std::uint32_t> inhibitSleep(const std::string& reason) override;
    void uninhibitSleep(std::uint32_t cookie) override;
    bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override;
    void quitApplication() override;

private:
    std::function<void()> quit_;
};

} // namespace QRVNLive
