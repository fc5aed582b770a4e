#include "QRVNLive/App/FilePanel.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/FileWork.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <qpa/qwindowsysteminterface_p.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

namespace QRVNLive {

namespace {

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QString showSuffix() {
    return u'.' + QString::fromStdString(std::string(QRVNLiveModel::ShowPackage::fileExtension));
}

// How soon a listing or a look the file threads refused is asked again.
constexpr auto tryAgainAfter = std::chrono::seconds(1);

// Inside work FileWork refused: what the panel says meanwhile. Nothing for a disk whose threads all
// stopped answering, where the panel's own line ("Reading…", "Looking at…") says what it waits on;
// the system's sentence where it is out of threads or descriptors.
QString refusalSaid() {
    const auto& refusal = QRVNSupport::FileWork::refusal();
    return refusal.cause == QRVNSupport::FileRefusal::Cause::diskStoppedAnswering
               ? QString()
               : QString::fromStdString(refusal.sentence());
}

bool namesAShow(QString name) {
    while (name.size() > 1 && name.endsWith(u'/')) {
        name.chop(1);
    }
    return name.endsWith(showSuffix());
}

// As a panel opens, the window system hands it the keyboard only after a while (a tenth of a
// second, more on a loaded machine); meanwhile it gives the keys typed to the window under it,
// which the panel blocks and where Qt drops them. Such keys go to the panel instead, as typed into
// it. Qt asks this of every event the window system queues, on the window's thread.
class PanelKeys final : public QWindowSystemEventHandler {
public:
    // Kept to the process's end: nothing of it is torn down.
    static PanelKeys& instance() {
        static auto* keys = new PanelKeys;
        return *keys;
    }
    void shown(FilePanel* panel) {
        std::erase(panels_, panel);
        panels_.emplace_back(panel);
        QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
    }
    void hidden(FilePanel* panel) {
        std::erase_if(panels_, [panel](const QPointer<FilePanel>& each) { return !each || each == panel; });
        if (panels_.empty()) {
            QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this);
        }
    }
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
        if (event->type == QWindowSystemInterfacePrivate::Key) {
            auto* key = static_cast<QWindowSystemInterfacePrivate::KeyEvent*>(event);
            if (QWindow* panel =
                    panelOver(key->nullWindow() ? QGuiApplication::focusWindow() : key->window.data())) {
                key->window = panel;
                key->flags &= ~QWindowSystemInterfacePrivate::WindowSystemEvent::NullWindow;
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }

private:
    // The window of the panel shown last over `window`, which it blocks; none when no panel is.
    QWindow* panelOver(const QWindow* window) const {
        if (!window) {
            return nullptr;
        }
        for (auto panel = panels_.rbegin(); panel != panels_.rend(); ++panel) {
            QWindow* own = *panel && (*panel)->isVisible() ? (*panel)->windowHandle() : nullptr;
            for (const QWindow* under = own ? own->transientParent() : nullptr; under;
                 under = under->transientParent()) {
                if (under == window) {
                    return own;
                }
            }
        }
        return nullptr;
    }

    std::vector<QPointer<FilePanel>> panels_; // in the order shown
};

} // namespace

namespace FilePanelText {

QStringList typedNames(const QString& typed) {
    const QString trimmed = typed.trimmed();
    if (!trimmed.startsWith(u'"')) {
        return trimmed.isEmpty() ? QStringList() : QStringList{trimmed};
    }
    // "a" "b": each name between its quotes, whatever lies between them.
    QStringList names;
    for (qsizetype at = 0;;) {
        const qsizetype open = trimmed.indexOf(u'"', at);
        if (open < 0) {
            break;
        }
        const qsizetype close = trimmed.indexOf(u'"', open + 1);
        const QString name = trimmed.mid(open + 1, close < 0 ? -1 : close - open - 1);
        if (!name.isEmpty()) {
            names << name;
        }
        if (close < 0) {
            break;
        }
        at = close + 1;
    }
    return names;
}

QString fieldText(const QStringList& names) {
    if (names.size() == 1) {
        return names.front();
    }
    QStringList quoted;
    for (const QString& name : names) {
        quoted << u'"' + name + u'"';
    }
    return quoted.join(u' ');
}

qsizetype stemLength(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? dot : name.size();
}

bool offers(const QString& name, const std::vector<std::string>& extensions) {
    if (extensions.empty()) {
        return true;
    }
    return std::ranges::any_of(extensions, [&](const std::string& extension) {
        return name.endsWith(u'.' + QString::fromStdString(extension), Qt::CaseInsensitive);
    });
}

std::filesystem::path showPlace(const std::filesystem::path& chosen) {
    if (chosen.extension() == "." + std::string(QRVNLiveModel::ShowPackage::fileExtension)) {
        return chosen;
    }
    std::filesystem::path place = chosen;
    place += "." + std::string(QRVNLiveModel::ShowPackage::fileExtension);
    return place;
}

QString replaceQuestion(const std::filesystem::path& place) {
    return QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
        .arg(text(place.filename()));
}

QString replaceDetail(const std::filesystem::path& place) {
    const auto folder = place.parent_path().filename();
    return QStringLiteral(
               "Something of the same name is already in \u201C%1\u201D. Replacing it puts this show in "
               "its place.")
        .arg(text(folder.empty() ? place.parent_path() : folder));
}

} // namespace FilePanelText

const QString FilePanel::refusal = QStringLiteral("Choose a Quorvane show (a .quorvane file).");

// What a file thread read of one folder: every name in it, or why it couldn't; or, when no file
// thread took it, what to say while it is asked again.
struct FilePanel::Listing {
    std::vector<Entry> entries;
    QString failure;
    std::optional<QString> refused;
};

// What a file thread found at each place chosen, in the order asked; why, where it couldn't look;
// or, when no file thread took it, what to say while it is asked again.
struct FilePanel::Look {
    std::vector<std::filesystem::path> places;
    std::vector<Found> found;
    QString failure;
    std::optional<QString> refused;
};

FilePanel::FilePanel(Kind kind, const QString& title, const std::filesystem::path& folder, Done done,
                     QWidget* parent)
    : QDialog(parent), kind_(kind), done_(std::move(done)), back_(this) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("filePanel"));
    auto* column = new QVBoxLayout(this);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("panelMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->hide();
    column->addWidget(message_);

    auto* placeRow = new QHBoxLayout;
    up_ = new QPushButton(QStringLiteral("Up"), this);
    up_->setObjectName(QStringLiteral("panelUp"));
    up_->setAutoDefault(false);
    up_->setToolTip(QStringLiteral("The folder this one is in"));
    place_ = new QLabel(this);
    place_->setObjectName(QStringLiteral("panelFolder"));
    place_->setTextFormat(Qt::PlainText);
    place_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    place_->setMinimumWidth(1);
    placeRow->addWidget(up_);
    placeRow->addWidget(place_, 1);
    column->addLayout(placeRow);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("panelEntries"));
    list_->setSelectionMode(kind_ == Kind::openFiles ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
    column->addWidget(list_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("panelStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    column->addWidget(status_);

    auto* nameRow = new QHBoxLayout;
    QString label;
    QString placeholder;
    QString confirm;
    switch (kind_) {
    case Kind::openShow:
        label = QStringLiteral("Show:");
        placeholder = QStringLiteral("A show in this folder, or a path");
        confirm = QStringLiteral("Open");
        break;
    case Kind::save:
        label = QStringLiteral("Save as:");
        confirm = QStringLiteral("Save");
        break;
    case Kind::openFiles:
        label = QStringLiteral("Files:");
        placeholder = QStringLiteral("Files in this folder, or a path");
        confirm = QStringLiteral("Choose");
        break;
    case Kind::chooseFolder:
        label = QStringLiteral("Folder:");
        placeholder = QStringLiteral("This folder, a folder in it, or a path");
        confirm = QStringLiteral("Choose");
        break;
    }
    auto* nameLabel = new QLabel(label, this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("panelName"));
    name_->setPlaceholderText(placeholder);
    nameLabel->setBuddy(name_);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name_, 1);
    column->addLayout(nameRow);

    auto* buttons = new QDialogButtonBox(this);
    confirm_ = buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    confirm_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FilePanel::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FilePanel::reject);

    connect(up_, &QPushButton::clicked, this, [this] {
        if (folder_.has_relative_path()) {
            showFolder(folder_.parent_path());
        }
    });
    connect(list_, &QListWidget::itemActivated, this, &FilePanel::activated);
    connect(list_, &QListWidget::itemSelectionChanged, this, &FilePanel::selected);
    // A name changed after a look was asked isn't what the look answers for.
    connect(name_, &QLineEdit::textEdited, this, [this] { dropLook(); });
    // The keys go to the name field when the panel opens, not to the first button.
    name_->setFocus();
    resize(640, 440);
    showFolder(folder);
}

FilePanel::~FilePanel() {
    back_.close();
    PanelKeys::instance().hidden(this);
}

void FilePanel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    PanelKeys::instance().shown(this);
}

void FilePanel::hideEvent(QHideEvent* event) {
    PanelKeys::instance().hidden(this);
    QDialog::hideEvent(event);
}

void FilePanel::setMessage(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

void FilePanel::setName(const QString& name) {
    name_->setText(name);
    name_->setSelection(0, static_cast<int>(FilePanelText::stemLength(name)));
}

void FilePanel::setExtensions(std::vector<std::string> extensions) { extensions_ = std::move(extensions); }

void FilePanel::showFolder(const std::filesystem::path& folder) {
    dropLook();
    folder_ = folder.lexically_normal();
    if (folder_.has_relative_path() && !folder_.has_filename()) {
        folder_ = folder_.parent_path(); // no trailing separator
    }
    const std::uint64_t generation = ++generation_;
    listing_ = true;
    entries_.clear();
    names_.clear();
    list_->clear();
    place_->setText(text(folder_));
    place_->setToolTip(text(folder_));
    up_->setEnabled(folder_.has_relative_path());
    listingStatus_ = QStringLiteral("Reading \u201C%1\u201D\u2026").arg(text(folder_));
    status_->setText(listingStatus_);
    listFolder(generation);
}

void FilePanel::listFolder(std::uint64_t generation) {
    // The folder may lie on a share that stopped answering: a thread of its own waits for it, and
    // what it read lands here only while this panel lives and shows that folder still.
    // The work keeps the way back, never the panel: the panel is used only by what the way back
    // runs on this thread while the panel lives.
    QRVNSupport::FileWork::post(folder_.string(), [panel = this, folder = folder_, generation,
                                                   back = back_.handle()](bool onFileThread) {
        auto listing = std::make_shared<Listing>();
        if (!onFileThread) {
            listing->refused = refusalSaid();
        } else {
            std::error_code error;
            std::filesystem::directory_iterator walk(
                folder, std::filesystem::directory_options::skip_permission_denied, error);
            for (const std::filesystem::directory_iterator end{}; !error && walk != end;
                 walk.increment(error)) {
                QRVNSupport::FileWork::advanced();
                if (!back.isOpen()) {
                    return;
                }
                Entry entry;
                entry.name = QString::fromStdString(walk->path().filename().string());
                std::error_code kind;
                const bool folder = walk->is_directory(kind);
                entry.show = folder && namesAShow(entry.name);
                entry.folder = folder && !entry.show;
                entry.file = !folder;
                listing->entries.push_back(std::move(entry));
            }
            if (error) {
                listing->failure = QStringLiteral("\u201C%1\u201D couldn't be read (%2).")
                                       .arg(text(folder), QString::fromStdString(error.message()));
            }
            std::ranges::sort(listing->entries, [](const Entry& a, const Entry& b) {
                return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
            });
        }
        back.post([panel, generation, listing = std::shared_ptr<const Listing>(std::move(listing))] {
            panel->landed(generation, listing);
        });
    });
}

void FilePanel::landed(std::uint64_t generation, const std::shared_ptr<const Listing>& listing) {
    if (generation != generation_) {
        return; // another folder is shown by now
    }
    if (listing->refused) {
        // Not read yet: tried again until the folder's disk gives it a thread.
        if (!listing->refused->isEmpty()) {
            listingStatus_ = *listing->refused;
            if (!isLooking()) {
                status_->setText(listingStatus_);
            }
        }
        QTimer::singleShot(tryAgainAfter, this, [this, generation] {
            if (generation == generation_) {
                listFolder(generation);
            }
        });
        return;
    }
    listing_ = false;
    entries_.clear();
    for (const Entry& entry : listing->entries) {
        names_.insert(entry.name);
        if (entry.name.startsWith(u'.')) {
            continue;
        }
        // The open and save panels list folders and shows; the files panel the files it offers too.
        // A show is a folder like another to the files and folder panels.
        const bool shown =
            entry.file ? kind_ == Kind::openFiles && FilePanelText::offers(entry.name, extensions_) : true;
        if (!shown) {
            continue;
        }
        Entry kept = entry;
        if (kept.show && (kind_ == Kind::openFiles || kind_ == Kind::chooseFolder)) {
            kept.show = false;
            kept.folder = true;
        }
        entries_.push_back(std::move(kept));
    }
    listingStatus_ = listing->failure;
    if (!isLooking()) {
        status_->setText(listingStatus_);
    }
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const Entry& entry : entries_) {
        auto* item = new QListWidgetItem(entry.folder ? folderIcon : fileIcon, entry.name, list_);
        // A show isn't a place to save into: it is listed, so its name is seen, and not chosen.
        if (kind_ == Kind::save && entry.show) {
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        }
    }
}

QStringList FilePanel::entries() const {
    QStringList names;
    for (const Entry& entry : entries_) {
        names << entry.name;
    }
    return names;
}

QString FilePanel::status() const { return status_->text(); }

const FilePanel::Entry* FilePanel::entryNamed(const QString& name) const {
    const auto found = std::ranges::find(entries_, name, &Entry::name);
    return found == entries_.end() ? nullptr : &*found;
}

std::filesystem::path FilePanel::placeOf(const QString& typed) const {
    QString spelled = typed;
    if (spelled == u'~' || spelled.startsWith(QStringLiteral("~/"))) {
        spelled = QDir::homePath() + spelled.mid(1); // from the environment, not the disk
    }
    const std::filesystem::path place = spelled.toStdString();
    return (place.is_absolute() ? place : folder_ / place).lexically_normal();
}

std::optional<FilePanel::Found> FilePanel::listed(const std::filesystem::path& place) const {
    if (listing_ || !listingStatus_.isEmpty() || place.parent_path() != folder_) {
        return std::nullopt;
    }
    const QString name = text(place.filename());
    if (!names_.contains(name)) {
        return Found::nothing;
    }
    // A name the list doesn't show (a hidden one, a file another panel offers) is still there.
    const Entry* entry = entryNamed(name);
    if (!entry) {
        return std::nullopt;
    }
    return entry->file ? Found::file : Found::folder;
}

void FilePanel::lookAt(std::vector<std::filesystem::path> places, std::function<void(const Look&)> then) {
    const std::uint64_t look = ++looksAsked_;
    looking_ = look;
    status_->setText(QStringLiteral("Looking at \u201C%1\u201D\u2026").arg(text(places.front())));
    postLook(look, std::move(places), std::move(then));
}

void FilePanel::postLook(std::uint64_t look, std::vector<std::filesystem::path> places,
                         std::function<void(const Look&)> then) {
    // As the listing: the place may lie on a share that stopped answering.
    const std::string disk = places.front().string();
    QRVNSupport::FileWork::post(disk, [panel = this, look, places = std::move(places), then = std::move(then),
                                       back = back_.handle()](bool onFileThread) mutable {
        auto found = std::make_shared<Look>();
        found->places = std::move(places);
        if (!onFileThread) {
            found->refused = refusalSaid();
        } else {
            for (const auto& place : found->places) {
                if (!back.isOpen()) {
                    return;
                }
                std::error_code error;
                auto status = std::filesystem::symlink_status(place, error);
                QRVNSupport::FileWork::advanced();
                if (!error && std::filesystem::is_symlink(status)) {
                    std::error_code followed;
                    const auto target = std::filesystem::status(place, followed);
                    QRVNSupport::FileWork::advanced();
                    if (!followed) {
                        status = target;
                    }
                }
                if (error && error != std::errc::no_such_file_or_directory) {
                    found->found.push_back(Found::unknown);
                    if (found->failure.isEmpty()) {
                        found->failure = QStringLiteral("\u201C%1\u201D couldn't be looked at (%2).")
                                             .arg(text(place), QString::fromStdString(error.message()));
                    }
                } else if (!std::filesystem::exists(status)) {
                    found->found.push_back(Found::nothing);
                } else {
                    found->found.push_back(std::filesystem::is_directory(status) ? Found::folder
                                                                                 : Found::file);
                }
            }
        }
        back.post([panel, look, then = std::move(then),
                   found = std::shared_ptr<const Look>(std::move(found))] {
            if (panel->looking_ != look) {
                return; // asked again, or the name changed, meanwhile
            }
            if (found->refused) {
                // Not looked at yet: the panel goes on waiting, and tries again until the place's
                // disk gives it a thread, so it acts once a share that stopped answering answers.
                if (!found->refused->isEmpty()) {
                    panel->status_->setText(*found->refused);
                }
                QTimer::singleShot(tryAgainAfter, panel, [panel, look, places = found->places, then] {
                    if (panel->looking_ == look) {
                        panel->postLook(look, places, then);
                    }
                });
                return;
            }
            panel->looking_ = 0;
            panel->status_->setText(panel->listingStatus_);
            then(*found);
        });
    });
}

void FilePanel::dropLook() {
    if (looking_ != 0) {
        looking_ = 0;
        status_->setText(listingStatus_);
    }
}

void FilePanel::activated(QListWidgetItem* item) {
    const Entry* entry = item ? entryNamed(item->text()) : nullptr;
    if (!entry) {
        return;
    }
    const auto place = folder_ / entry->name.toStdString();
    if (entry->folder) {
        showFolder(place);
    } else if (kind_ == Kind::openFiles) {
        accept(); // every file selected, as the name field holds them
    } else if (kind_ == Kind::openShow) {
        finish({place});
    }
}

void FilePanel::selected() {
    QStringList names;
    for (const auto* item : list_->selectedItems()) {
        const Entry* entry = entryNamed(item->text());
        if (entry && (kind_ != Kind::openFiles || entry->file)) {
            names << entry->name;
        }
    }
    // Several files chosen in the list: the files alone; one folder: its name, so Return goes in.
    if (names.isEmpty() && kind_ == Kind::openFiles && list_->selectedItems().size() == 1) {
        names << list_->selectedItems().front()->text();
    }
    if (kind_ != Kind::save && !names.isEmpty()) {
        dropLook();
        name_->setText(FilePanelText::fieldText(names));
    }
}

void FilePanel::accept() {
    const QString typed = name_->text().trimmed();
    if (kind_ == Kind::chooseFolder) {
        acceptFolder(typed);
        return;
    }
    if (typed.isEmpty()) {
        return;
    }
    if (kind_ == Kind::openFiles) {
        acceptFiles(typed);
        return;
    }
    if (kind_ == Kind::openShow && namesAShow(typed)) {
        finish({placeOf(typed)});
        return;
    }
    // A name that ends in a separator, or a folder of this one that isn't a show, is gone into,
    // as Qt's panel does; the folder's listing tells which, so nothing is looked at here.
    const Entry* entry = entryNamed(typed);
    if (typed.endsWith(u'/') || (kind_ == Kind::save && entry && entry->folder)) {
        showFolder(placeOf(typed));
        name_->clear();
        return;
    }
    if (kind_ == Kind::openShow) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), refusal, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    acceptSave(typed);
}

void FilePanel::acceptSave(const QString& typed) {
    const auto place = FilePanelText::showPlace(placeOf(typed));
    const auto answer = [this, place](Found found) {
        if (found == Found::nothing) {
            finish({place});
        } else {
            askToReplace(place);
        }
    };
    // The listing answers for its own folder; anywhere else, or before it lands, a file thread looks.
    if (const auto found = listed(place)) {
        answer(*found);
        return;
    }
    lookAt({place}, [this, answer](const Look& look) {
        if (look.found.empty() || look.found.front() == Found::unknown) {
            status_->setText(look.failure);
            return;
        }
        answer(look.found.front());
    });
}

void FilePanel::askToReplace(const std::filesystem::path& place) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"),
                                FilePanelText::replaceQuestion(place), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("panelReplace"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(FilePanelText::replaceDetail(place));
    auto* replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    // Replacing loses the show there: Return and Escape both cancel, as the system's panels do.
    auto* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, replace, place](int) {
        if (box->clickedButton() == static_cast<QAbstractButton*>(replace)) {
            finish({place});
        } else {
            name_->setFocus();
        }
    });
    box->open();
}

void FilePanel::acceptFiles(const QString& typed) {
    const QStringList names = FilePanelText::typedNames(typed);
    if (names.isEmpty()) {
        return;
    }
    const Entry* entry = names.size() == 1 ? entryNamed(names.front()) : nullptr;
    if (names.size() == 1 && (names.front().endsWith(u'/') || (entry && entry->folder))) {
        showFolder(placeOf(names.front()));
        name_->clear();
        return;
    }
    std::vector<std::filesystem::path> places;
    bool allListed = true;
    for (const QString& name : names) {
        places.push_back(placeOf(name));
        allListed = allListed && listed(places.back()) == Found::file;
    }
    if (allListed) {
        finish(std::move(places));
        return;
    }
    // A path, or a name the listing doesn't hold (yet): a file thread tells a file from a folder.
    lookAt(std::move(places), [this](const Look& look) {
        if (look.found.size() != look.places.size()) {
            status_->setText(look.failure);
            return;
        }
        if (look.places.size() == 1 && look.found.front() == Found::folder) {
            showFolder(look.places.front());
            name_->clear();
            return;
        }
        for (std::size_t index = 0; index < look.places.size(); ++index) {
            const QString name = text(look.places[index].filename());
            switch (look.found[index]) {
            case Found::file: continue;
            case Found::nothing:
                status_->setText(QStringLiteral("\u201C%1\u201D isn't there.").arg(name));
                return;
            case Found::folder:
                status_->setText(QStringLiteral("\u201C%1\u201D is a folder.").arg(name));
                return;
            case Found::unknown: status_->setText(look.failure); return;
            }
        }
        finish(look.places);
    });
}

void FilePanel::acceptFolder(const QString& typed) {
    // Nothing typed chooses the folder shown, as Qt's folder panel does.
    if (typed.isEmpty()) {
        finish({folder_});
        return;
    }
    if (typed.endsWith(u'/')) {
        showFolder(placeOf(typed));
        name_->clear();
        return;
    }
    const auto place = placeOf(typed);
    if (listed(place) == Found::folder) {
        finish({place});
        return;
    }
    lookAt({place}, [this](const Look& look) {
        const QString name = text(look.places.front().filename());
        switch (look.found.empty() ? Found::unknown : look.found.front()) {
        case Found::folder: finish(look.places); return;
        case Found::nothing:
            status_->setText(QStringLiteral("\u201C%1\u201D isn't there.").arg(name));
            return;
        case Found::file:
            status_->setText(QStringLiteral("\u201C%1\u201D isn't a folder.").arg(name));
            return;
        case Found::unknown: status_->setText(look.failure); return;
        }
    });
}

void FilePanel::reject() { finish({}); }

void FilePanel::finish(std::vector<std::filesystem::path> chosen) {
    // Return in the list both activates its row and presses the default button: one answer.
    if (!done_) {
        return;
    }
    // Nothing more lands: a folder still being read, or a place looked at, is left to its thread.
    ++generation_;
    looking_ = 0;
    auto done = std::exchange(done_, nullptr);
    if (!chosen.empty()) {
        QDialog::accept();
    } else {
        QDialog::reject();
    }
    if (done) {
        done(std::move(chosen));
    }
}

} // namespace QRVNLive
