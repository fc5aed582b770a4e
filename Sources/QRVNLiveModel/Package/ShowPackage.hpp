#pragma once

// A show on disk: a folder "<name>.quorvane" holding show.json and a Media folder with copies of
// every file the library uses (Media/Video, Images, Audio, Decks; made-slide pictures in Slides).
//
// Every path read from show.json (a library item's fileName, a deck's pages, a made slide's
// importedPage) goes through resolvedMediaPath() before anything touches it: a path that is not a
// plain relative path, or that leads out of Media through a symbolic link, counts as missing and
// is never read, copied, written or deleted. Other modules resolve media files the same way.
// Media itself must be a real folder, checked at every operation: when it is a link, every media
// path counts as missing and every write, copy or delete in it is refused. The package folder
// itself may be reached through links.
//
// Temporary files and folders carry QRVNSupport's temporary names; stale ones (their writer has
// ended) are removed when a package is opened or saved, and beside a copy's place before the copy
// is made; none is ever copied into a copy.
//
// Every operation runs on the caller's thread and works on the file system directly. File-system
// failures pass on as std::filesystem::filesystem_error or QRVNSupport::AtomicFileError; the
// package's own refusals and a failed copy are ShowPackageError.

#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FolderTree.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace QRVNLiveModel {

// A refusal of the package with the operator's sentence as what().
class ShowPackageError : public std::runtime_error {
public:
    enum class Case {
        newerFormat,          // the file's format version is above ours
        unreadable,           // the bytes or the document could not be read; carries the reason
        unsupportedFile,      // the importer cannot play a file; carries its name
        notAShowFile,         // no show.json
        copyOverlapsPackage,  // a copy asked for inside the package, or over a folder that holds it
        packageFolderMissing, // the package folder was moved or deleted since it was opened
        mediaFolderLinked,    // Media is a symbolic link, so nothing is written or deleted through it
        mediaPathOutside,     // a media path that leads out of Media was to be written; carries it
        copyFailed,           // saving a copy failed; carries the reason
        placeTaken,           // a copy's place, free when it began, was taken by another meanwhile
        packageFolderUnreachable, // the package folder's disk or share answered with an error; carries it
        copySuperseded,       // a later Save As or save took the copy's place
        changedElsewhere,     // show.json isn't the file this application last read or wrote there
        mediaNotCarried,      // a Save As couldn't carry files its show uses from the folder it replaces; carries why
    };

    static ShowPackageError newerFormat(std::int64_t formatVersion);
    static ShowPackageError unreadable(std::string reason);
    static ShowPackageError unsupportedFile(std::string fileName);
    static ShowPackageError notAShowFile();
    static ShowPackageError copyOverlapsPackage();
    static ShowPackageError packageFolderMissing();
    static ShowPackageError mediaFolderLinked();
    static ShowPackageError mediaPathOutside(std::string path);
    static ShowPackageError copyFailed(std::string reason);
    static ShowPackageError placeTaken();
    static ShowPackageError packageFolderUnreachable(std::string reason);
    static ShowPackageError copySuperseded();
    static ShowPackageError changedElsewhere();
    // changedElsewhere, found once this save's file was written: another application's save, which
    // couldn't go back in its place, is kept in the show's folder as `name` (text()).
    static ShowPackageError changedElsewhereKeptAs(std::string name);
    // `place`'s folder wasn't replaced, as the files of the library items `names` there couldn't be
    // read for the copy (`reason`, as the system says it).
    static ShowPackageError mediaNotCarried(const std::string& place, const std::vector<std::string>& names,
                                            std::string reason);

    Case kind() const { return case_; }
    std::int64_t formatVersion() const { return formatVersion_; } // newerFormat only
    // unreadable's, copyFailed's, packageFolderUnreachable's and mediaNotCarried's reason,
    // unsupportedFile's name, mediaPathOutside's path
    const std::string& text() const { return text_; }

    friend bool operator==(const ShowPackageError& a, const ShowPackageError& b) {
        return a.case_ == b.case_ && a.formatVersion_ == b.formatVersion_ && a.text_ == b.text_;
    }

private:
    ShowPackageError(Case kind, std::string sentence, std::int64_t formatVersion, std::string text)
        : std::runtime_error(std::move(sentence)), case_(kind), formatVersion_(formatVersion),
          text_(std::move(text)) {}

    Case case_;
    std::int64_t formatVersion_ = 0;
    std::string text_;
};

struct ShowPackageSavedAs;

struct ShowPackage {
    static constexpr std::string_view fileExtension = "quorvane";
    static constexpr std::string_view mediaFolderName = "Media";
    static constexpr std::string_view documentName = "show.json";
    // The folder a panel suggests for a show named `title`: one any disk takes, though a title may
    // hold ':' or '?'.
    static std::string suggestedFolderName(const std::string& title);
    // Far above any real show (a 50,000-cue show is about 40 MiB), so a runaway file is refused
    // before it fills memory.
    static constexpr std::uint64_t documentSizeLimit = std::uint64_t{256} << 20;

    std::filesystem::path url; // the package folder

    // Names an existing package; nothing is tested or created.
    explicit ShowPackage(std::filesystem::path url);

    // The Media folder where the package's folder is now: below the folder held, once it was
    // moved, so media are found and imported there from the moment it moved; below `url` while it
    // stays, before it is held, or once it is gone. Asks the system, not the folder's disk.
    std::filesystem::path mediaFolder() const;

    // MARK: on the type

    // Creates the folder with its Media folder (an existing folder is used as it is) and saves the show.
    static ShowPackage create(const std::filesystem::path& at, const Show& show);
    // $XDG_DATA_HOME/Quorvane/Unsaved/<show id>.quorvane, created and saved.
    static ShowPackage scratch(const Show& show);
    // Where new shows wait until they are saved under a name: $XDG_DATA_HOME/Quorvane/Unsaved.
    static std::filesystem::path unsavedShowsFolder();
    // The suggested folder for saved shows: the documents folder (or home) + "Quorvane Shows"; not created.
    static std::filesystem::path showsFolder();
    // Before a save to `destination`: when it lies directly in a folder the application suggests
    // for shows (showsFolder(), or "~/Documents/Quorvane Shows", which the agent is told of), makes
    // that folder and its missing parents, so a suggested path can always be saved to. Anywhere
    // else nothing is made; a failure is left for the save to say.
    static void makeSuggestedFolderFor(const std::filesystem::path& destination);
    // "Video", "Images", "Audio" or "Decks".
    static std::string_view folder(MediaKind kind);
    // The kind of a file by its name extension (a fixed table, compared in lower case).
    static std::optional<MediaKind> mediaKind(const std::filesystem::path& file);

    // MARK: the document

    // Writes show.json atomically. An encoding failure touches nothing; a missing package folder
    // is refused with packageFolderMissing rather than made again empty, one whose disk answers
    // with another error with packageFolderUnreachable. Removes stale temporaries in the package
    // folder first. The folder is held open from its first save or open on (shared by the copies
    // of this package), so a folder moved on its disk meanwhile is saved into where it is now.
    //
    // Once this application has read or written show.json there, a save finds out first whether
    // the file is still that one: its bytes, compared when its size or time moved or its disk
    // keeps whole seconds, so a sync tool's touch or a rewrite of the same bytes is no change and
    // any other bytes are, whatever the times say. One another program or computer saved meanwhile
    // is refused with changedElsewhere, unless `over` says to save over it; so is one saved
    // between that look and the write, where the disk can swap two names in one step. What this
    // save wrote is known by the descriptor it wrote, never looked up again by its name.
    //
    // A held folder that can't be reached (its disk errs, or its mount was detached: a stick
    // unmounted, pulled and plugged back) gives way to the folder at `url` when that holds the
    // show.json this application last read or wrote; otherwise the save is refused with
    // packageFolderUnreachable. A detached mount is never taken for a move.
    enum class Over { ifUnchanged, always };
    void save(const Show& show, Over over = Over::ifUnchanged) const;
    // A sentence for the operator once an open or a save found the folder without its show.json,
    // left aside by a save that didn't finish, and put it back (or couldn't); empty when nothing
    // was found since it was last asked. Told once.
    std::string takeRestored() const;
    // The same for the folder at `folder`, looked at without holding it (a kept copy's look):
    // a show.json a dead save left aside is put back; what was done, or empty.
    static std::string putBackDocument(const std::filesystem::path& folder);
    // Where the held folder is now, when it was moved since it was first held; nothing while it
    // stays, when it is gone, or before it was held. Asks the system, not the folder's disk.
    std::optional<std::filesystem::path> movedTo() const;
    // This package at `place`, holding the same folder.
    ShowPackage movedPackage(const std::filesystem::path& place) const;
    // Whether the held folder was deleted since it was held (a move to another disk copies, then
    // deletes): a save then finds nothing to save into unless a folder is made at `url` again.
    // Asks the system, not the folder's disk: a deletion the system hasn't seen (another computer's
    // on a share) is found by the next save.
    bool folderDeleted() const;
    // The same package: the same path, or the same folder held since it moved.
    bool holdsSameFolder(const ShowPackage& other) const { return url == other.url || held_ == other.held_; }
    // The digest (hexadecimal SHA-256) of show.json as this application last read or wrote it
    // here; nothing before either.
    std::optional<std::string> knownDigest() const;
    // Its size in bytes, the same.
    std::optional<std::int64_t> knownSize() const;
    // Takes show.json there to be the file of `hexDigest` (64 hexadecimal digits) and `size` bytes
    // until this application reads or writes it: a save goes over it only while it holds those bytes,
    // or those of one of `ownLanding` (digests of its own saves that were still landing).
    void expectDocument(const std::string& hexDigest, std::int64_t size,
                        const std::vector<std::string>& ownLanding = {}) const;
    // Reads show.json; fails only with ShowPackageError, and never returns a partial show. Removes
    // the package's stale temporaries first, inside it and beside it.
    Show open() const;
    // The same for a reader that may be told to stop: `stop` is asked between the steps, between
    // the entries the leftovers sweep lists and while show.json is parsed, and once it answers
    // true the open ends with QRVNSupport::CancellationError.
    Show open(const std::function<bool()>& stop) const;
    // The same, the package folder looked at once as a whole (each folder listed once, by its
    // descriptor, no other disk mounted inside it entered) into `files`, which then tells the rest
    // of the open what lies in the package without asking its disk again.
    Show open(const std::function<bool()>& stop, QRVNSupport::FolderTree& files) const;
    // Reads show.json as open() does, changing nothing: for a reader that may only look at the
    // package, so leftovers of other programs stay where they are.
    Show read() const;
    // Media paths a copy stored under other names, as the disk there refused theirs: each old path
    // (relative to Media) with the path it has in the copy.
    using StoredNames = std::map<std::string, std::string, std::less<>>;
    // A Save As: the show as the application holds it, `newest()` asked just before show.json is
    // written, and the media this package's folder gives, each file read on a thread of its own
    // so a folder whose disk errs or stopped answering is waited for no longer than
    // Limits::file of silence; what it couldn't read is left out and named in `notCopied` (media
    // paths the show uses). `superseded`, asked between the calls, ends the copy with
    // copySuperseded and its temporary removed.
    // The package itself as destination is a plain save; a destination inside the package or
    // holding it is refused. The copy is built beside the destination, flushed and swapped into
    // place, so a failure leaves the destination as it was. A destination free when the copy began
    // is never replaced: filled meanwhile (another copy landed first), the copy is refused with
    // placeTaken. Whichever way it ends, no part of the copy is left. Links are copied as links;
    // temporaries, and what is neither a file, a folder nor a link, are left out. A show that
    // can't be encoded throws ShowJSONError, before anything is copied when it is the first one
    // asked; a write the destination refuses is copyFailed with the reason. Each call on the file
    // system that returns is a step of the thread copying (FileSteps.hpp).
    // Where the disk there refuses a name (':' or '?' on exFAT), that file or folder, the package's
    // own folder too, is stored under a name it takes (DiskNames.hpp): `package` is where the copy
    // went, show.json records the show with withStoredNames applied, and `stored` gives them. A
    // name still refused fails the copy with a sentence naming the file and the characters the
    // disk refuses.
    // No Save As loses a file its show uses: a media path this package's folder doesn't give is
    // read from `origin` (the show's own folder, for a show held elsewhere until placed), as the
    // source is read, what it can't give named in `notCopied`; and where the Save As replaces a
    // folder, from that folder, before the swap. A file there that can't be read refuses the Save
    // As with mediaNotCarried, the folder left as it was.
    ShowPackageSavedAs saveAs(const std::filesystem::path& to, const std::function<Show()>& newest,
                              const std::function<bool()>& superseded,
                              const std::optional<std::filesystem::path>& origin = std::nullopt) const;
    // A copy to move to another computer: `show` at `to` with the media this package's folder
    // gives, read and landed as a Save As does (what couldn't be read named in `notCopied`). Its
    // show is not the open one: the copy's folder is neither held nor taken for a held folder.
    ShowPackageSavedAs collectCopy(const std::filesystem::path& to, const Show& show) const;
    // `show` with each media path a copy stored under another name (a library item's file, a
    // deck's pages, a made slide's imported page) changed to that name; the names the operator
    // sees stay as they were.
    static Show withStoredNames(const Show& show, const StoredNames& stored);
    // True when the package's folder is the unsaved-shows folder (compared as real paths).
    bool isScratch() const;

    // MARK: media

    // The confinement rule for every media path: Media must be a real folder (or not yet exist),
    // and `relative` must be relative, with no empty, "." or ".." parts, and must stay inside Media
    // after symbolic links are resolved. Gives the path under this package's Media folder (which
    // need not exist), or nothing for any other path.
    std::optional<std::filesystem::path> resolvedMediaPath(std::string_view relative) const;
    // The same; when nothing is given because the system refused a look for another reason than
    // that a file isn't there (a share gone away, a bad block), `failure` holds its error: the
    // file may well be there.
    std::optional<std::filesystem::path> resolvedMediaPath(std::string_view relative, std::error_code& failure) const;
    // Whether the media path resolves (as above) to something that exists, found by the same
    // walk: a share is asked about each part once.
    bool hasMediaFile(std::string_view relative) const;
    // The media path's file opened for reading as a regular file (QRVNSupport::openRegularFile),
    // reached by the same walk and opened through what it found: the descriptor, the caller's to
    // close, or -errno: ENOENT where the system said it isn't there or the path leads outside, the
    // system's own error where it refused a look on the way.
    int openMediaFile(std::string_view relative) const;
    // The same path worked out from the name alone, without looking at the disk, for the main
    // thread: a share that stopped answering would hold any look there. Whoever opens the file
    // checks it with `resolvedMediaPath` on its own thread first.
    std::optional<std::filesystem::path> namedMediaPath(std::string_view relative) const;

    // Copies a file into Media (or into Media/<intoFolder>) under a name that clashes with nothing
    // there ("clip.mov", "clip 2.mov", ...) and returns its path relative to Media. The copy is
    // made under a temporary name and renamed, so no half file ever carries the name; on a disk
    // that can't rename without replacing nor link, renamed after a fresh look that the name is
    // free. Where the disk refuses the name, the copy takes its portable form (DiskNames.hpp); a
    // name still refused is QRVNSupport::RefusedName.
    std::string importFile(const std::filesystem::path& source,
                           const std::optional<std::string>& intoFolder = std::nullopt) const;
    // Writes generated bytes atomically to Media/<name>, creating its folder; flushed to the disk
    // unless they can be made again from the show (a drawn page).
    void writeMedia(std::string_view bytes, std::string_view name,
                    QRVNSupport::Durability durability = QRVNSupport::Durability::flushed) const;

    struct Tidied {
        Show show;                         // the library's files in their kind folders
        std::vector<std::string> oldFiles; // the superseded copies, for removeOldFiles after a save
    };
    // Files loose media into the kind folders by copying (whole files only, as importFile);
    // nothing is deleted. Refused with mediaFolderLinked when Media is a link.
    Tidied tidy(const Show& show) const;
    // Deletes the listed media paths and their immediate folders when emptied; never fails and
    // never follows a symbolic link. Deletes nothing when Media is a link.
    void removeOldFiles(const std::vector<std::string>& paths) const noexcept;

    struct UsedFiles {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const UsedFiles&, const UsedFiles&) = default;
    };
    // The media files the library uses (made decks and NDI sources have none).
    UsedFiles usedFiles(const Show& show) const;
    // The library items whose files are gone, in library order. NDI sources have no file.
    std::vector<MediaItem> missingMedia(const Show& show) const;

    friend bool operator==(const ShowPackage& a, const ShowPackage& b) { return a.url == b.url; }

    struct HeldFolder;

private:
    // The folder held open once looked at, shared by the copies of this package.
    std::shared_ptr<HeldFolder> held_;
    // The held folder's descriptor, held now from `url` when it isn't yet; -1 with errno when the
    // folder can't be opened.
    int holdFolder() const;
    // saveAs and collectCopy: the copy built from the held folder; `holdCopy` holds the copy's
    // folder as built and registers it, the show saved from now on being the copy.
    ShowPackageSavedAs copyWithMedia(const std::filesystem::path& to, const std::function<Show()>& newest,
                                     const std::function<bool()>& superseded, bool holdCopy,
                                     const std::optional<std::filesystem::path>& origin) const;
    // A descriptor (O_PATH) of the package folder, the caller's to close: the held one's copy while
    // it is still at `url`, else the folder opened there now; -1 with errno when it can't be.
    int packageFolder() const;
    // `known`: show.json was just seen there, so it isn't looked for again. `digest`, when given,
    // gets the digest of the bytes read.
    Show readDocument(const std::function<bool()>& stop, const std::filesystem::path& document, bool known,
                      std::string* digest = nullptr) const;
    // The held folder a save writes into: the one held while it can be reached, else the one at
    // `url` as save() says; refused with packageFolderMissing or packageFolderUnreachable.
    int folderToSave() const;
    // resolvedMediaPath; `there`, when given, hears whether something exists at the end, and
    // `found` the file the walk found there (O_PATH, the caller's to close) when it ends at one
    // that is neither a folder nor a link.
    std::optional<std::filesystem::path> resolvedMedia(std::string_view relative, bool* there,
                                                       std::error_code& failure, int* found = nullptr) const;
    // resolvedMediaPath's full check of a path with a link on its way.
    std::optional<std::filesystem::path> resolvedThroughLinks(const std::vector<std::string_view>& parts,
                                                              std::error_code& failure) const;
    // Media made when missing; mediaFolderLinked when it is a link.
    void requireRealMediaFolder() const;
    std::string relocate(const std::string& path, const std::string& folder,
                         std::vector<std::string>& oldFiles) const;
};

// What a Save As made: the package landed and the media it left out.
struct ShowPackageSavedAs {
    ShowPackage package;
    std::vector<std::string> notCopied; // media paths the show uses, as saved in it
    std::string reason;                 // why the first of them couldn't be read, as the system says it
    ShowPackage::StoredNames stored;    // media stored under other names, the disk there refusing theirs
};

} // namespace QRVNLiveModel
