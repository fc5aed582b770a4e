#pragma once

// The open and save panels. Qt's own file dialog looks at the disk on the operator's thread (a
// lookup and a statfs for each key typed, more as it opens and as it accepts), so a folder on a
// share that stopped answering froze the whole window, GO and Panic with it. Here a folder is
// listed on a file thread of its own and lands when it is read; typing and choosing look at
// nothing, and whatever the choice names is looked at later by whoever opens or saves there, off
// this thread as well.

#include "QRVNShowStage/QueuedCall.hpp"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace QRVNLive {

class FilePanel final : public QDialog {
    Q_OBJECT
public:
    // openShow: a ".quorvane" folder to open; anything else is refused inside the panel, which stays
    // open. save: a name in a folder, the place of a new show.
    enum class Kind { openShow, save };
    // Called once: the place chosen, or nothing when the panel was cancelled.
    using Done = std::function<void(std::optional<std::filesystem::path>)>;

    FilePanel(Kind kind, const QString& title, const std::filesystem::path& folder, Done done, QWidget* parent);
    ~FilePanel() override;

    // A message over the fields (the copy for another computer).
    void setMessage(const QString& message);
    // The name offered in the name field.
    void setName(const QString& name);

    // Lists `folder` on its file thread; until it lands the list is empty and says it is read.
    void showFolder(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return folder_; }
    // Whether the folder shown is still being read.
    bool isListing() const { return listing_; }
    // The folder's entries as listed (folders and shows), in the order shown.
    QStringList entries() const;
    QLineEdit* nameField() const { return name_; }
    // What the status line under the list says: the folder being read, or why it couldn't be.
    QString status() const;

    void accept() override;
    void reject() override;

    // The sentence of the open panel's refusal.
    static const QString refusal;

private:
    struct Entry {
        QString name;
        bool folder = false; // a folder that isn't a show
        bool show = false;   // a ".quorvane" folder
    };
    struct Listing;

    void landed(std::uint64_t generation, const std::shared_ptr<const Listing>& listing);
    // The place a text typed or chosen names, spelled from the folder shown.
    std::filesystem::path placeOf(const QString& text) const;
    const Entry* entryNamed(const QString& name) const;
    void activated(QListWidgetItem* item);
    void selected();
    void finish(std::optional<std::filesystem::path> chosen);

    Kind kind_;
    Done done_;
    std::filesystem::path folder_;
    std::uint64_t generation_ = 0;
    bool listing_ = false;
    std::vector<Entry> entries_;
    QLabel* message_ = nullptr;
    QLabel* place_ = nullptr;
    QPushButton* up_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QRVNShowStage::ReturnPath back_;
};

} // namespace QRVNLive
