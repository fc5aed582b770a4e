#pragma once

// As much of a text from the show file as any widget can show: a title, name, note or message of
// megabytes is never measured, laid out or cut whole on the main thread. A longer one is cut
// between two characters and ends in "…". The bounds are far beyond what an operator reads.

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace QRVNLive {

// Titles and names: one line.
inline constexpr std::size_t shownTitleBytes = 2048;
// Notes, messages and lyrics: a few pages.
inline constexpr std::size_t shownLongTextBytes = 16384;

QString textBeginning(std::string_view text, std::size_t maxBytes);
inline QString titleBeginning(std::string_view title) { return textBeginning(title, shownTitleBytes); }

} // namespace QRVNLive
