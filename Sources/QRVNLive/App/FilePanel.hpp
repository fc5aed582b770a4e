#pragma once

// Every file panel the application opens: a show to open, the place to save one, files to import,
// a folder. Qt's own file dialog looks at the disk on the operator's thread (a lookup and a statfs
// for each key typed, more as it opens and as it accepts), so a folder on a share that stopped
// answering froze the whole window, GO and Panic with it. Here a folder is listed on a file thread
// of its own and lands when it is read; typing looks at nothing, and a name the listing can't
// answer for (a path typed into another folder) is looked at on a file thread too.

#include "QRVNShowStage/QueuedCall.hpp"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace QRVNLive {

// The words and names of the panels, apart from the widgets.
namespace FilePanelText {
// The names in a name field: several as a selection writes them ("a.mp4" "b.mp4"), else the one
// name as typed, trimmed.
QStringList typedNames(const QString& typed);
// The name field's text for the names selected.
QString fieldText(const QStringList& names);
// How much of a name is selected when a panel offers it: all but its extension.
qsizetype stemLength(const QString& name);
// Whether a file panel asking for `extensions` (no dot, any case; none: every file) lists `name`.
bool offers(const QString& name, const std::vector<std::string>& extensions);
// The place of a show a save panel's name gives: ".quorvane" added when it isn't there.
std::filesystem::path showPlace(const std::filesystem::path& chosen);
// The question before a save replaces what is at `place`, and what it tells.
QString replaceQuestion(const std::filesystem::path& place);
QString replaceDetail(const std::filesystem::path& place);
} // namespace FilePanelText

class FilePanel final : public QDialog {
    Q_OBJECT
public:
    // openShow: a ".quorvane" folder to open; anything else is refused inside the panel, which stays
    // open. save: a name in a folder, the place of a new show (".quorvane" added), asking before it
    // replaces what is there. openFiles: one file or several. chooseFolder: a folder.
    enum class Kind { openShow, save, openFiles, chooseFolder };
    // Called once: the places chosen (one but for openFiles), or none when the panel was cancelled.
    using Done = std::function<void(std::vector<std::filesystem::path>)>;

    FilePanel(Kind kind, const QString& title, const std::filesystem::path& folder, Done done, QWidget* parent);
    ~FilePanel() override;

    // A message over the fields (the copy for another computer).
    void setMessage(const QString& message);
    // The name offered in the name field, selected but for its extension, so keys typed replace it.
    void setName(const QString& name);
    // The files an openFiles panel lists (no dot, any case); none lists every file.
    void setExtensions(std::vector<std::string> extensions);

    // Lists `folder` on its file thread; until it lands the list is empty and says it is read.
    void showFolder(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return folder_; }
    // Whether the folder shown is still being read.
    bool isListing() const { return listing_; }
    // Whether a name chosen is being looked at on a file thread before the panel answers.
    bool isLooking() const { return looking_ != 0; }
    // The folder's entries as listed (folders, shows and the files offered), in the order shown.
    QStringList entries() const;
    QLineEdit* nameField() const { return name_; }
    // What the status line under the list says: the folder being read, or why it couldn't be.
    QString status() const;

    void accept() override;
    void reject() override;

    // The sentence of the open panel's refusal.
    static const QString refusal;

protected:
    // While shown, keys the window system gives the window under the panel come to the panel: it
    // hands a panel the keyboard only a moment after it opens.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Entry {
        QString name;
        bool folder = false; // a folder that isn't a show
        bool show = false;   // a ".quorvane" folder
        bool file = false;   // anything else
    };
    struct Listing;
    // What a file thread found at a place chosen.
    enum class Found { nothing, folder, file, unknown };
    struct Look;

    // Lists the folder shown on its file thread; asked again while no file thread takes it.
    void listFolder(std::uint64_t generation);
    void landed(std::uint64_t generation, const std::shared_ptr<const Listing>& listing);
    // The place a text typed or chosen names, spelled from the folder shown.
    std::filesystem::path placeOf(const QString& text) const;
    const Entry* entryNamed(const QString& name) const;
    // What the folder's listing says is at `place`, when it can: its folder is the one listed.
    std::optional<Found> listed(const std::filesystem::path& place) const;
    // Looks at `places` on a file thread, then calls `then` here while the panel lives and nothing
    // else was asked meanwhile.
    void lookAt(std::vector<std::filesystem::path> places, std::function<void(const Look&)> then);
    // The look `look` on a file thread; asked again while no file thread takes it.
    void postLook(std::uint64_t look, std::vector<std::filesystem::path> places,
                  std::function<void(const Look&)> then);
    void dropLook();
    void acceptSave(const QString& typed);
    void acceptFiles(const QString& typed);
    void acceptFolder(const QString& typed);
    // Asks before a save replaces what is at `place`; Replace saves, Cancel keeps the panel open.
    void askToReplace(const std::filesystem::path& place);
    void activated(QListWidgetItem* item);
    void selected();
    void finish(std::vector<std::filesystem::path> chosen);

    Kind kind_;
    Done done_;
    std::filesystem::path folder_;
    std::uint64_t generation_ = 0;
    bool listing_ = false;
    std::uint64_t looking_ = 0;     // the look awaited, 0 for none
    std::uint64_t looksAsked_ = 0;
    std::vector<Entry> entries_;    // as shown
    std::set<QString> names_;       // every name the folder holds, shown or not
    std::vector<std::string> extensions_;
    QString listingStatus_;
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
