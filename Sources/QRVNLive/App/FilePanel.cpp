#include "QRVNLive/App/FilePanel.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/FileWork.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

namespace QRVNLive {

namespace {

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bool namesAShow(QString name) {
    while (name.size() > 1 && name.endsWith(u'/')) {
        name.chop(1);
    }
    return name.endsWith(u'.' + QString::fromStdString(std::string(QRVNLiveModel::ShowPackage::fileExtension)));
}

} // namespace

const QString FilePanel::refusal = QStringLiteral("Choose a Quorvane show (a .quorvane file).");

// What a file thread read of one folder: its folders and shows, or why it couldn't.
struct FilePanel::Listing {
    std::vector<Entry> entries;
    QString failure;
};

FilePanel::FilePanel(Kind kind, const QString& title, const std::filesystem::path& folder, Done done, QWidget* parent)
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
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(list_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("panelStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    column->addWidget(status_);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(kind_ == Kind::save ? QStringLiteral("Save as:") : QStringLiteral("Show:"), this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("panelName"));
    name_->setPlaceholderText(kind_ == Kind::save ? QString() : QStringLiteral("A show in this folder, or a path"));
    nameLabel->setBuddy(name_);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name_, 1);
    column->addLayout(nameRow);

    auto* buttons = new QDialogButtonBox(this);
    confirm_ = buttons->addButton(kind_ == Kind::save ? QStringLiteral("Save") : QStringLiteral("Open"),
                                  QDialogButtonBox::AcceptRole);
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
    resize(640, 440);
    showFolder(folder);
}

FilePanel::~FilePanel() { back_.close(); }

void FilePanel::setMessage(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

void FilePanel::setName(const QString& name) { name_->setText(name); }

void FilePanel::showFolder(const std::filesystem::path& folder) {
    folder_ = folder.lexically_normal();
    if (folder_.has_relative_path() && !folder_.has_filename()) {
        folder_ = folder_.parent_path(); // no trailing separator
    }
    const std::uint64_t generation = ++generation_;
    listing_ = true;
    entries_.clear();
    list_->clear();
    place_->setText(text(folder_));
    place_->setToolTip(text(folder_));
    up_->setEnabled(folder_.has_relative_path());
    status_->setText(QStringLiteral("Reading \u201C%1\u201D\u2026").arg(text(folder_)));
    // The folder may lie on a share that stopped answering: a thread of its own waits for it, and
    // what it read lands here only while this panel lives and shows that folder still.
    // The work keeps the way back, never the panel: the panel is used only by what the way back
    // runs on this thread while the panel lives.
    QRVNSupport::FileWork::post(folder_.string(), [panel = this, folder = folder_, generation,
                                                   back = back_.handle()](bool onFileThread) {
        auto listing = std::make_shared<Listing>();
        if (!onFileThread) {
            listing->failure = QString::fromStdString(QRVNSupport::FileWork::refusal().sentence());
        } else {
            std::error_code error;
            std::filesystem::directory_iterator walk(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
            for (const std::filesystem::directory_iterator end{}; !error && walk != end; walk.increment(error)) {
                QRVNSupport::FileWork::advanced();
                if (!back.isOpen()) {
                    return;
                }
                const QString name = QString::fromStdString(walk->path().filename().string());
                std::error_code kind;
                if (name.startsWith(u'.') || !walk->is_directory(kind)) {
                    continue;
                }
                Entry entry;
                entry.name = name;
                entry.show = namesAShow(name);
                entry.folder = !entry.show;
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
    listing_ = false;
    entries_ = listing->entries;
    status_->setText(listing->failure);
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon showIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const Entry& entry : entries_) {
        auto* item = new QListWidgetItem(entry.show ? showIcon : folderIcon, entry.name, list_);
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

void FilePanel::activated(QListWidgetItem* item) {
    const Entry* entry = item ? entryNamed(item->text()) : nullptr;
    if (!entry) {
        return;
    }
    if (entry->folder) {
        showFolder(folder_ / entry->name.toStdString());
    } else if (kind_ == Kind::openShow) {
        finish(folder_ / entry->name.toStdString());
    }
}

void FilePanel::selected() {
    const auto chosen = list_->selectedItems();
    if (kind_ == Kind::openShow && !chosen.isEmpty()) {
        name_->setText(chosen.front()->text());
    }
}

void FilePanel::accept() {
    const QString typed = name_->text().trimmed();
    if (typed.isEmpty()) {
        return;
    }
    if (kind_ == Kind::openShow && namesAShow(typed)) {
        finish(placeOf(typed));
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
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), refusal, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    finish(placeOf(typed));
}

void FilePanel::reject() { finish(std::nullopt); }

void FilePanel::finish(std::optional<std::filesystem::path> chosen) {
    // Nothing more lands: a folder still being read is left to its thread.
    ++generation_;
    auto done = std::exchange(done_, nullptr);
    if (chosen) {
        QDialog::accept();
    } else {
        QDialog::reject();
    }
    if (done) {
        done(std::move(chosen));
    }
}

} // namespace QRVNLive
