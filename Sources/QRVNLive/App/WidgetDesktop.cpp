/*
 * Builds the application's file panels and message boxes, and passes desktop requests on to the
 * session bus, the process starter and the quit callback. A request for files or a folder makes a
 * FilePanel through one of the small builders here, wraps the caller's callback to fit the panel's
 * list of paths, and opens it without waiting. The files panels share one remembered folder, which
 * a non-empty choice updates before the caller hears of it. Capture mode uses the same builders
 * but stops before opening, so its pictures show the panels operators get.
 */
#include "QRVNLive/App/WidgetDesktop.hpp"

#include "QRVNLive/App/FilePanel.hpp"

#include "QRVNSupport/DetachedProcess.hpp"
#include "QRVNLive/Services/SessionBus.hpp"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace QRVNLive {

namespace {

// Reads the bytes as UTF-8, which is how QString::fromStdString decodes them.
QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

namespace {

using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
using ChosenFiles = std::function<void(std::vector<std::filesystem::path>)>;

// Shared by the real save panel and capture mode's picture of it, so the two titles can't drift
// apart.
QString saveAsTitle() { return QStringLiteral("Save As"); }
// What Import Media's panel asks, for capture mode's picture of it.
QString importMediaMessage() { return QStringLiteral("Choose videos, images, sound files, or presentations"); }

// The one place a panel that chooses one place answers with.
FilePanel::Done one(Chosen done) {
    // The panel answers with a list, and an empty one becomes nullopt. Calling front() on an empty
    // vector would be undefined, so the test comes first. Paths after the first are dropped.
    return [done = std::move(done)](std::vector<std::filesystem::path> chosen) {
        done(chosen.empty() ? std::nullopt : std::optional(std::move(chosen.front())));
    };
}

// The working folder, as Qt's own panel started there; spelled from the process, not the disk.
std::filesystem::path workingFolder() {
    // The error_code overload keeps current_path from throwing, for instance when the working
    // folder has been deleted since the start. The home folder then stands in.
    std::error_code error;
    auto start = std::filesystem::current_path(error);
    if (error) {
        start = QDir::homePath().toStdString();
    }
    return start;
}

FilePanel* showChooser(QWidget* parent, const std::filesystem::path& start, Chosen done) {
    return new FilePanel(FilePanel::Kind::openShow, QStringLiteral("Choose a Quorvane show"), start,
                         one(std::move(done)), parent);
}

// The save panel: the name chosen is the show's folder, ".quorvane" added when it isn't there.
FilePanel* savePanel(QWidget* parent, const QString& title, const std::filesystem::path& startFolder,
                     const std::string& suggestedName, const QString& message, Chosen done) {
    auto* panel = new FilePanel(FilePanel::Kind::save, title, startFolder, one(std::move(done)), parent);
    panel->setMessage(message);
    panel->setName(text(suggestedName));
    return panel;
}

// The message goes in as the panel's title, where the save panel has a title and a message apart.
FilePanel* filesPanel(QWidget* parent, const QString& message, const std::filesystem::path& start,
                      std::vector<std::string> extensions, ChosenFiles done) {
    auto* panel = new FilePanel(FilePanel::Kind::openFiles, message, start, std::move(done), parent);
    panel->setExtensions(std::move(extensions));
    return panel;
}

// Deleting on close belongs here rather than in the builders: an opened panel cleans up after
// itself, while one built for capture is never passed through here and stays with whoever asked
// for it.
void openPanel(FilePanel* panel) {
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
}

} // namespace

// The parent is a function, asked anew for each panel, because the main window is made after this
// object. Until it exists, and in capture mode, the answer is null.
WidgetPanels::WidgetPanels(std::function<QWidget*()> parent)
    : parent_(std::move(parent)), lastFolder_(std::make_shared<std::filesystem::path>()) {}

std::filesystem::path WidgetPanels::filesFolder() const {
    return lastFolder_->empty() ? workingFolder() : *lastFolder_;
}

// The callback holds its own share of the remembered folder and not `this`, so it can still write
// there if the panel outlives this object.
WidgetPanels::ChosenFiles WidgetPanels::rememberingFolder(ChosenFiles done) const {
    // The next files panel opens where the operator last chose from, as Qt's panel did.
    return [last = lastFolder_, done = std::move(done)](std::vector<std::filesystem::path> chosen) {
        // A cancelled panel leaves the remembered folder as it was. Choosing /media/a/clip.mov
        // stores /media/a.
        if (!chosen.empty()) {
            *last = chosen.front().parent_path();
        }
        // Must come after the folder is taken, since the move empties the list.
        done(std::move(chosen));
    };
}

// Starts in the working folder whatever was chosen before; the remembered folder serves only the
// panels that go through filesFolder().
void WidgetPanels::chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)> done) {
    openPanel(showChooser(parent_(), workingFolder(), std::move(done)));
}

void WidgetPanels::chooseSaveDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                                         std::function<void(std::optional<std::filesystem::path>)> done) {
    openPanel(savePanel(parent_(), saveAsTitle(), startFolder, suggestedName, {}, std::move(done)));
}

void WidgetPanels::chooseCopyDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                                         const std::string& title, const std::string& message,
                                         std::function<void(std::optional<std::filesystem::path>)> done) {
    openPanel(savePanel(parent_(), text(title), startFolder, suggestedName, text(message), std::move(done)));
}

// Starts from the remembered folder but doesn't change it: the answer goes through one(), not
// rememberingFolder().
void WidgetPanels::chooseFolder(const std::string& message, std::function<void(std::optional<std::filesystem::path>)> done) {
    openPanel(new FilePanel(FilePanel::Kind::chooseFolder, text(message), filesFolder(), one(std::move(done)),
                            parent_()));
}

void WidgetPanels::chooseFiles(const std::string& message, std::function<void(std::vector<std::filesystem::path>)> done) {
    openPanel(filesPanel(parent_(), text(message), filesFolder(), {}, rememberingFolder(std::move(done))));
}

void WidgetPanels::chooseFilesOfTypes(const std::string& message, const std::vector<std::string>& extensions,
                                      std::function<void(std::vector<std::filesystem::path>)> done) {
    openPanel(filesPanel(parent_(), text(message), filesFolder(), extensions, rememberingFolder(std::move(done))));
}

void WidgetPanels::alert(const std::string& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), text(message), QMessageBox::Ok, parent_());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void WidgetPanels::report(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
                          std::function<void(int)> done) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvane"), text(message), QMessageBox::NoButton, parent_());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(text(detail));
    // Kept in the order of `buttons`, so a position here is the index the caller gets back.
    std::vector<QAbstractButton*> added;
    for (const auto& title : buttons) {
        added.push_back(box->addButton(text(title), QMessageBox::AcceptRole));
    }
    // The first button leaves things as they are (Cancel, Done, OK): Escape answers it, as closing
    // the panel does.
    if (!added.empty()) {
        box->setEscapeButton(added.front());
    }
    // Answers with the index of the clicked button: for Cancel, Replace, Keep Both, a click on
    // Keep Both gives 2. A click that matches none of them gives 0, the same as the first button.
    // The box is still alive here, because deletion on close waits for the event loop.
    QObject::connect(box, &QMessageBox::finished, box, [box, added, done](int) {
        const auto found = std::find(added.begin(), added.end(), box->clickedButton());
        done(found == added.end() ? 0 : static_cast<int>(found - added.begin()));
    });
    box->open();
}

void WidgetPanels::confirm(const std::string& message, const std::string& detail, const std::string& confirmTitle,
                           std::function<void(bool)> done) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), text(message), QMessageBox::NoButton, parent_());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(text(detail));
    auto* yes = box->addButton(text(confirmTitle), QMessageBox::DestructiveRole);
    // The other button drops what the user has: Return never chooses it.
    auto* cancel = box->addButton(QMessageBox::Cancel);
    // Return therefore lands on Cancel. Escape does too, as QMessageBox takes its Cancel button
    // for the escape button.
    box->setDefaultButton(cancel);
    // Only a click on the confirming button gives true; every other way of ending the box gives
    // false.
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, done](int) { done(box->clickedButton() == static_cast<QAbstractButton*>(yes)); });
    box->open();
}

void SessionDesktop::beep() { QApplication::beep(); }

void SessionDesktop::reveal(const std::vector<std::filesystem::path>& paths) { SessionBus::reveal(paths); }

std::optional<std::uint32_t> SessionDesktop::inhibitSleep(const std::string& reason) {
    return SessionBus::inhibitSleep(reason);
}

void SessionDesktop::uninhibitSleep(std::uint32_t cookie) { SessionBus::uninhibitSleep(cookie); }

bool SessionDesktop::startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    return QRVNSupport::startDetached(program, arguments);
}

void SessionDesktop::quitApplication() {
    // Calling an empty std::function would throw, so without a quit callback the request does
    // nothing.
    if (quit_) {
        quit_();
    }
}

Snapshot::FilePanelView filePanelForCapture(Snapshot::FilePanelKind kind, const std::filesystem::path& folder,
                                            const QString& name) {
    // The panels need a callback, but a picture has no one to answer.
    const Chosen nobody = [](std::optional<std::filesystem::path>) {};
    FilePanel* panel = nullptr;
    switch (kind) {
    case Snapshot::FilePanelKind::openShow: panel = showChooser(nullptr, folder, nobody); break;
    case Snapshot::FilePanelKind::save:
        panel = savePanel(nullptr, saveAsTitle(), folder, name.toStdString(), {}, nobody);
        break;
    case Snapshot::FilePanelKind::importMedia:
        panel = filesPanel(nullptr, importMediaMessage(), folder, {}, [](std::vector<std::filesystem::path>) {});
        break;
    }
    // The second part is polled: nullopt means the panel is still listing or has been deleted,
    // while a finished listing of an empty folder gives an empty list. The QPointer makes the call
    // harmless after the panel is gone. The panel has no parent, so nothing here deletes it.
    return {panel, [panel = QPointer<FilePanel>(panel)]() -> std::optional<QStringList> {
                if (!panel || panel->isListing()) {
                    return std::nullopt;
                }
                return panel->entries();
            }};
}

} // namespace QRVNLive
