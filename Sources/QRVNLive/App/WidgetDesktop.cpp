#include "QRVNLive/App/WidgetDesktop.hpp"

#include "QRVNLive/Services/DetachedProcess.hpp"
#include "QRVNLive/Services/SessionBus.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace QRVNLive {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
std::filesystem::path path(const QString& value) { return value.toStdString(); }

} // namespace

namespace {

// The open panel: a choice that is not a show package is refused inside it, which stays open.
// Qt's own dialog, since a native one never asks us before it closes.
class ShowOpenDialog final : public QFileDialog {
public:
    explicit ShowOpenDialog(QWidget* parent) : QFileDialog(parent, QStringLiteral("Choose a Quorvane show")) {
        setOption(QFileDialog::DontUseNativeDialog);
    }
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !chosen.front().endsWith(QStringLiteral(".quorvane"))) {
            auto* refusal = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"),
                                            QStringLiteral("Choose a Quorvane show (a .quorvane file)."), QMessageBox::Ok,
                                            this);
            refusal->setAttribute(Qt::WA_DeleteOnClose);
            refusal->open();
            return;
        }
        QFileDialog::accept();
    }
};

// A save panel; a message, when given, stands over its fields.
QFileDialog* saveDialog(QWidget* parent, const QString& title, const std::filesystem::path& startFolder,
                        const std::string& suggestedName, const QString& message,
                        std::function<void(std::optional<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(parent, title, text(startFolder.string()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!message.isEmpty()) {
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* label = new QLabel(message, dialog);
            label->setObjectName(QStringLiteral("panelMessage"));
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            // Qt's panel is one grid: its rows move down one to free the top row for the message.
            struct Placed {
                QLayoutItem* item;
                int row, column, rowSpan, columnSpan;
            };
            std::vector<Placed> placed;
            while (grid->count() > 0) {
                Placed one{};
                grid->getItemPosition(0, &one.row, &one.column, &one.rowSpan, &one.columnSpan);
                one.item = grid->takeAt(0);
                placed.push_back(one);
            }
            for (int row = grid->rowCount() - 1; row >= 0; --row) {
                grid->setRowStretch(row + 1, grid->rowStretch(row));
            }
            grid->setRowStretch(0, 0);
            for (const Placed& one : placed) {
                grid->addItem(one.item, one.row + 1, one.column, one.rowSpan, one.columnSpan);
            }
            grid->addWidget(label, 0, 0, 1, grid->columnCount());
        }
    }
    dialog->selectFile(text(suggestedName));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& file) {
        auto chosen = path(file);
        if (chosen.extension() != ".quorvane") {
            chosen += ".quorvane";
        }
        done(chosen);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] { done(std::nullopt); });
    return dialog;
}

} // namespace

void WidgetPanels::chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)> done) {
    auto* dialog = new ShowOpenDialog(parent_());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& file) {
        const auto chosen = path(file);
        done(chosen);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] { done(std::nullopt); });
    dialog->open();
}

void WidgetPanels::chooseSaveDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                                         std::function<void(std::optional<std::filesystem::path>)> done) {
    saveDialog(parent_(), QStringLiteral("Save As"), startFolder, suggestedName, {}, std::move(done))->open();
}

void WidgetPanels::chooseCopyDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                                         const std::string& title, const std::string& message,
                                         std::function<void(std::optional<std::filesystem::path>)> done) {
    saveDialog(parent_(), text(title), startFolder, suggestedName, text(message), std::move(done))->open();
}

void WidgetPanels::chooseFolder(const std::string& message, std::function<void(std::optional<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(parent_(), text(message));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& file) { done(path(file)); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] { done(std::nullopt); });
    dialog->open();
}

void WidgetPanels::chooseFiles(const std::string& message, std::function<void(std::vector<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(parent_(), text(message));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) {
        std::vector<std::filesystem::path> chosen;
        for (const auto& file : files) {
            chosen.push_back(path(file));
        }
        done(std::move(chosen));
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] { done({}); });
    dialog->open();
}

void WidgetPanels::chooseFilesOfTypes(const std::string& message, const std::vector<std::string>& extensions,
                                      std::function<void(std::vector<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(parent_(), text(message));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList patterns;
    for (const auto& extension : extensions) {
        patterns << QStringLiteral("*.") + text(extension);
    }
    dialog->setNameFilter(QStringLiteral("Presentations (") + patterns.join(u' ') + u')');
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) {
        std::vector<std::filesystem::path> chosen;
        for (const auto& file : files) {
            chosen.push_back(path(file));
        }
        done(std::move(chosen));
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] { done({}); });
    dialog->open();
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
    std::vector<QAbstractButton*> added;
    for (const auto& title : buttons) {
        added.push_back(box->addButton(text(title), QMessageBox::AcceptRole));
    }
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
    box->addButton(QMessageBox::Cancel);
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
    return QRVNLive::startDetached(program, arguments);
}

void SessionDesktop::quitApplication() {
    if (quit_) {
        quit_();
    }
}

} // namespace QRVNLive
