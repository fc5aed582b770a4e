#pragma once

// One look at a folder and everything below it, as a copy of it would take: each folder is opened
// once, by its name relative to the open folder above it, and listed once, the kind of each entry
// read from the listing itself. On a share that answers each call in its time (and keeps no names)
// nothing is asked about a whole path, and nothing is asked twice: whoever needs to know what lies
// in the tree asks the answer kept here. Links are listed as links and never followed.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>

namespace QRVNSupport {

class FolderTree {
public:
    enum class Kind { folder, file, link, other };

    // Walks `root` (its own path followed, links and all). `enter`, given a folder's path relative
    // to the root ('/' between the parts), says whether to list it; every folder is entered when
    // it is left out. `stop` is asked between the entries listed; once it answers true the walk
    // ends with what it has (stopped()). Each call on the file system is a step (FileSteps).
    static FolderTree walk(const std::filesystem::path& root,
                           const std::function<bool(const std::string& relative)>& enter = {},
                           const std::function<bool()>& stop = {});
    // The same from a folder already held open (an O_PATH descriptor will do), so its path isn't
    // looked up again; `folder` stays open.
    static FolderTree walk(int folder, const std::function<bool(const std::string& relative)>& enter = {},
                           const std::function<bool()>& stop = {});

    // Why the root couldn't be listed; empty when it was.
    std::error_code error() const { return error_; }
    bool stopped() const { return stopped_; }
    // Whether the folder at `relative` ("" for the root) was listed whole: only then does the
    // absence of a name below it say that nothing of that name was there.
    bool listed(std::string_view relative) const { return listed_.find(relative) != listed_.end(); }
    // The kind of what lay at `relative` when it was walked; nothing when it wasn't found.
    std::optional<Kind> kind(std::string_view relative) const;
    // Drops each entry `gone` names (given its relative path) and everything below it, as when
    // they were removed since.
    void forget(const std::function<bool(const std::string& relative)>& gone);
    // Every entry found, by its path relative to the root, in order of those paths.
    const std::map<std::string, Kind, std::less<>>& entries() const { return entries_; }

private:
    static FolderTree walkFrom(int opened, const std::function<bool(const std::string& relative)>& enter,
                               const std::function<bool()>& stop);

    std::map<std::string, Kind, std::less<>> entries_;
    std::set<std::string, std::less<>> listed_;
    std::error_code error_;
    bool stopped_ = false;
};

// One entry of a folder as its listing gives it.
struct FolderEntry {
    std::string name;
    FolderTree::Kind kind;
};

// Reads the rest of the open folder's listing into `entries` ("." and ".." left out), each call a
// step: the kind of each entry comes from the listing itself, and is asked of that one name only
// where the file system's listing doesn't say (an entry that can't be looked at then counts as
// `other`). Gives 0 once the listing ended whole, else the errno that cut it short, or ECANCELED
// once `stop`, asked between the entries, answered true. The folder stays open: whoever opened it
// closes it, on whatever thread may wait for that.
int readFolder(DIR* folder, std::vector<FolderEntry>& entries, const std::function<bool()>& stop = {});

} // namespace QRVNSupport
