#pragma once

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <functional>
#include <vector>

namespace QRVNLiveModel::DeckLeftovers {

// What an import of a deck cut short (the application ended while it drew the pages) left in
// the package's Media/Decks that no library item lists: a page folder of the importer's own
// ("<name> <6 hex digits>" holding only "page-<number>.png" files) and a deck file copied there.
// Deletes them and returns how many files it deleted. Conservative: it deletes nothing when
// Media or Decks is a link, a link lies directly in Decks, or an item's file or page is named in a
// way that might lead into Decks by another way (a path that isn't plain, or through a link in
// Media); it never follows a link. `stop` is asked between the entries; once it answers true
// nothing more is deleted. Blocks: only where files are read (the show's open), with `library`
// as the show opened lists it, before any edit can name a file again. `files`, when given, is the
// package folder as the open looked at it, so Decks is not listed again.
int prune(const ShowPackage& package, const std::vector<MediaItem>& library,
          const std::function<bool()>& stop = {}, const QRVNSupport::FolderTree* files = nullptr);

} // namespace QRVNLiveModel::DeckLeftovers
