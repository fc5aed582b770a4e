#pragma once

class QListView;

namespace QRVNLive::Present {

// The slide grid's viewport as a list of buttons, one per cell, with the card's (or tile's) label,
// value ("Live", the note, both) and hint, which item roles alone don't carry. Installs its
// factory once; the viewport is named for it.
void makeSlideGridAccessible(QListView& grid);

inline constexpr const char* slideGridCardsName = "slideGridCards";

} // namespace QRVNLive::Present
