#pragma once

// What the media library shows, worked out from the show alone: tabs and the items they list,
// each card's detail line, drag payload and menu, and the preview's file lines. Plain functions,
// tested without widgets; the views only draw what these give.

#include "QRVNLiveModel/Live/ImportResult.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive::Library {

using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;

// MARK: tabs

enum class Tab { all, loops, decks, video, images, audio };
inline constexpr std::array<Tab, 6> allTabs{Tab::all, Tab::loops, Tab::decks, Tab::video, Tab::images, Tab::audio};
QString title(Tab tab);

// The panel's own selection: "Loops" only sets stockOnly, every other tab clears it and sets the kind.
struct Selection {
    std::optional<MediaKind> filter;
    bool stockOnly = false;
    friend bool operator==(const Selection&, const Selection&) = default;
};
bool isSelected(Tab tab, const Selection& selection);
Selection choose(Tab tab, Selection selection);

// The items listed: none for Loops or without a show, else the library in its stored order,
// only the chosen kind when one is chosen.
std::vector<MediaItem> items(const std::optional<QRVNLiveModel::Show>& show, const Selection& selection);
bool showsEmptyState(const std::vector<MediaItem>& listed, const Selection& selection);
bool showsBackgrounds(const Selection& selection);

// MARK: running import

// A count with a comma between each group of three digits (5,000), whatever the locale.
QString groupedCount(std::int64_t count);
// The line under the header while an import runs: "Importing…" before the first report,
// "Importing Talk.pdf…" until a deck's pages are known, then "Importing Talk.pdf · 120 of
// 5,000 pages"; "Canceling the import…" once the operator canceled it.
QString importLine(const std::optional<QRVNLiveModel::ImportProgress>& progress, bool canceling);
// Where the file name stands in that line: the part that shortens when the line is cut, so
// "Importing" and the count stay whole. No length when the line names no file.
struct TextSpan {
    qsizetype from = 0;
    qsizetype length = -1;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
TextSpan importFileName(const std::optional<QRVNLiveModel::ImportProgress>& progress, bool canceling);

// MARK: card

// "Video · 1:15", "Live NDI source", "1 slide · PDF", "0 slides · Deck".
QString detail(const MediaItem& item);
// "media:" and the item's id in its 36 upper-case characters.
QString dragPayload(const UUID& id);
// The item id of a payload, none for anything else.
std::optional<UUID> itemFromPayload(const QString& payload);

struct MenuEntry {
    enum class Action {
        preview, addCue, addToPlaylist, newPlaylist, editSlides, editLyrics, rename, safeSlide, remove, divider
    };
    Action action = Action::divider;
    QString text;
    std::optional<UUID> playlistCueID;  // addToPlaylist
    std::vector<MenuEntry> submenu;     // "Add to playlist"
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
// The card's context menu: "Preview and details" always, the edit entries only outside Show Mode.
std::vector<MenuEntry> cardMenu(const MediaItem& item, bool showMode, const std::vector<QRVNLiveModel::Cue>& playlistCues);

// The library entries of the menu kept in one place so the run of show's add menu can use them too.
struct AddMenuEntry {
    enum class Action { importMedia, ndiSources, spotify, appleMusic, divider };
    Action action;
    QString text;
};
const std::vector<AddMenuEntry>& addMenu();

// MARK: preview

// The details of a media file the way the preview lists them.
struct FileDetails {
    double duration = 0;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<float> framesPerSecond;
    bool hasAudio = false;
    std::int64_t fileBytes = 0;
    friend bool operator==(const FileDetails&, const FileDetails&) = default;
};
// The details block: duration · size · sound, then the picture size (with "%.2f fps"), then the
// file's own name.
std::vector<QString> metadataLines(const std::optional<FileDetails>& details, const std::string& fileName);
// "1 slide · PDF" for a deck with pages; none otherwise.
std::optional<QString> slideLine(const MediaItem& item);
// The picture file of an image or deck, relative to Media; none for a deck without pages.
std::optional<std::string> pictureFile(const MediaItem& item);
// "Add as a cue" for images and decks, "Add cue and trim" for everything else.
QString addTitle(const MediaItem& item);

// Whether Headphones and House are one device: each is the chosen device, else the default
// output; both absent count as equal.
bool sharesHouse(const std::optional<std::string>& headphones, const std::optional<std::string>& house,
                 const std::optional<std::string>& defaultUID);

// MARK: built-in backgrounds

struct BackgroundText {
    QString name;        // "Ocean"
    QString description; // "Deep blue and sea glass · 10 s loop"
    QString backgroundHelp;
    QString timerHelp;
};
BackgroundText backgroundText(QRVNLiveModel::BuiltInBackdrop backdrop);
inline constexpr std::array<QRVNLiveModel::BuiltInBackdrop, 6> allBackdrops{
    QRVNLiveModel::BuiltInBackdrop::drift, QRVNLiveModel::BuiltInBackdrop::ember, QRVNLiveModel::BuiltInBackdrop::mono,
    QRVNLiveModel::BuiltInBackdrop::dawn,  QRVNLiveModel::BuiltInBackdrop::forest, QRVNLiveModel::BuiltInBackdrop::ocean};

// Where the preview popover opens: beside the card's trailing edge, a gap away, its middle level
// with the card's; on the leading side when the screen has no room on the trailing one; always
// held inside the screen's available area.
QPoint popoverPosition(const QRect& card, const QSize& popover, const QRect& screen);

} // namespace QRVNLive::Library
