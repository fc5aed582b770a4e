#include "QRVNLiveModel/Package/DeckLeftovers.hpp"

#include "QRVNSupport/FileSteps.hpp"

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace QRVNLiveModel::DeckLeftovers {

namespace {

namespace fs = std::filesystem;

// "<deck name> " and the first 6 characters of an upper-case UUID, as the deck importer names
// the folder of a deck's pages.
bool isImportFolderName(std::string_view name) {
    constexpr std::size_t digits = 6;
    if (name.size() < digits + 2 || name[name.size() - digits - 1] != ' ')
        return false;
    for (const char c : name.substr(name.size() - digits)) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            return false;
    }
    return true;
}

// "page-<number>.png", as the deck importer names a page.
bool isPageName(std::string_view name) {
    constexpr std::string_view prefix = "page-";
    constexpr std::string_view suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    for (const char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The parts of a name relative to Media when it is plain: no empty, "." or ".." part, not absolute.
std::optional<std::vector<std::string>> plainParts(std::string_view name) {
    std::vector<std::string> parts;
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part =
            name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

} // namespace

int prune(const ShowPackage& package, const std::vector<MediaItem>& library, const std::function<bool()>& stop,
          const QRVNSupport::FolderTree* files) {
    using Kind = QRVNSupport::FolderTree::Kind;
    const auto stopped = [&] { return stop && stop(); };
    fs::path packageFolder = package.url;
    if (!packageFolder.has_filename() && packageFolder.has_parent_path())
        packageFolder = packageFolder.parent_path();
    const std::string media(ShowPackage::mediaFolderName);
    const std::string decks = media + "/" + std::string(ShowPackage::folder(MediaKind::deck));
    // Media, Decks and the folders directly in it, each listed once by its descriptor, unless the
    // open that reads the show looked at the whole package already.
    std::optional<QRVNSupport::FolderTree> own;
    if (!files) {
        own = QRVNSupport::FolderTree::walk(
            packageFolder,
            [&](const std::string& relative) {
                return relative == media || relative == decks ||
                       (relative.starts_with(decks + "/") && relative.find('/', decks.size() + 1) == std::string::npos);
            },
            stop);
        files = &*own;
    }
    // Never below a link: it may lead out of the package.
    if (files->stopped() || files->kind(media) != Kind::folder || files->kind(decks) != Kind::folder ||
        !files->listed(decks))
        return 0;

    // What lies directly in Decks that may be a leftover: a page folder or a deck file.
    struct Leftover {
        fs::path path;
        std::vector<fs::path> pages; // a page folder's files, deleted before it
    };
    std::map<std::string, Leftover> candidates;
    const auto& entries = files->entries();
    const std::string inDecks = decks + "/";
    for (auto it = entries.lower_bound(inDecks); it != entries.end() && it->first.starts_with(inDecks); ++it) {
        if (stopped())
            return 0;
        const std::string name = it->first.substr(inDecks.size());
        if (name.find('/') != std::string::npos)
            continue; // inside a folder of Decks, looked at with its folder
        if (it->second == Kind::link)
            return 0; // a name through it could lead anywhere in Decks
        const fs::path path = packageFolder / it->first;
        if (it->second == Kind::folder && isImportFolderName(name)) {
            // A folder of the importer's pages and nothing else: only regular files named as pages.
            if (!files->listed(it->first))
                continue;
            Leftover folder{path, {}};
            bool onlyPages = true;
            const std::string inFolder = it->first + "/";
            for (auto page = entries.lower_bound(inFolder); page != entries.end() && page->first.starts_with(inFolder);
                 ++page) {
                const std::string pageName = page->first.substr(inFolder.size());
                if (page->second != Kind::file || !isPageName(pageName)) {
                    onlyPages = false;
                    break;
                }
                folder.pages.push_back(path / pageName);
            }
            if (onlyPages)
                candidates.emplace(name, std::move(folder));
        } else if (it->second == Kind::file && ShowPackage::mediaKind(path) == MediaKind::deck) {
            candidates.emplace(name, Leftover{path, {}});
        }
    }
    if (candidates.empty())
        return 0;

    // Every name the library gives a file, each kept by its first part below Decks.
    std::map<std::string, bool> linkedFirstParts; // looked at once each
    bool unsure = false;
    const auto keep = [&](const std::string& name) {
        const auto parts = plainParts(name);
        if (!parts) {
            unsure = true;
            return;
        }
        if (parts->size() >= 2 && (*parts)[0] == ShowPackage::folder(MediaKind::deck)) {
            candidates.erase((*parts)[1]);
            return;
        }
        if (parts->size() < 2)
            return; // a file directly in Media, or "made" / "ndi"
        auto [found, added] = linkedFirstParts.try_emplace((*parts)[0], false);
        if (added)
            found->second = files->kind(media + "/" + (*parts)[0]) == Kind::link;
        unsure = unsure || found->second;
    };
    for (const MediaItem& item : library) {
        keep(item.fileName);
        if (!item.deck)
            continue;
        for (const std::string& page : item.deck->pages)
            keep(page);
        if (item.deck->made) {
            for (const MadeSlide& slide : *item.deck->made) {
                if (slide.importedPage)
                    keep(*slide.importedPage);
            }
        }
        if (unsure || stopped())
            return 0;
    }

    int deleted = 0;
    for (const auto& [name, leftover] : candidates) {
        for (const fs::path& page : leftover.pages) {
            if (stopped())
                return deleted;
            std::error_code ignored;
            deleted += QRVNSupport::stepped([&] { return fs::remove(page, ignored); }) ? 1 : 0;
        }
        if (stopped())
            return deleted;
        // remove() deletes a file or an empty folder, never what a link points at.
        std::error_code ignored;
        if (QRVNSupport::stepped([&, &path = leftover.path] { return fs::remove(path, ignored); }) &&
            leftover.pages.empty())
            ++deleted;
    }
    return deleted;
}

} // namespace QRVNLiveModel::DeckLeftovers
