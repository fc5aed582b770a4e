#pragma once

// As much of a show title as any window can show: a title of megabytes is never measured or cut
// whole on the main thread. A longer one is cut between two characters and ends in "…".

#include <QString>

#include <cstddef>
#include <string>

namespace QRVNLive {

inline constexpr std::size_t shownTitleBytes = 2048;
QString titleBeginning(const std::string& title);

} // namespace QRVNLive
