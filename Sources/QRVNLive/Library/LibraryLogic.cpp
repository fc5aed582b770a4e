/*
 * Turns the show's library into what its views display: the items under a tab, their text lines,
 * their menus and the place of a popover. The functions work on values passed in and touch no
 * widget, and menus come back as lists of actions for the caller to carry out. A Selection ties
 * the tab functions together: choose() makes one, isSelected() reads it back, and items(),
 * showsEmptyState() and showsBackgrounds() decide from it what is on view.
 */
#include "QRVNLive/Library/LibraryLogic.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include "QRVNShowStage/TimeText.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QRVNLive::Library {

namespace {
const QString dot = QStringLiteral(" · ");

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// Any count but one takes an s, zero included: "0 slides", "1 slide". Only words with a regular
// plural fit.
QString counted(std::size_t count, const char* singular) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(singular) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// A deck stored without a source says how many slides it has and no more, rather than ending on
// a separator.
QString slidesFrom(std::size_t pages, const std::string& source) {
    const QString slides = counted(pages, "slide");
    return source.empty() ? slides : slides + dot + titleBeginning(source);
}
} // namespace

QString title(Tab tab) {
    switch (tab) {
    case Tab::all: return QStringLiteral("All");
    case Tab::loops: return QStringLiteral("Loops");
    case Tab::decks: return QStringLiteral("Decks");
    case Tab::video: return QStringLiteral("Video");
    case Tab::images: return QStringLiteral("Images");
    case Tab::audio: return QStringLiteral("Audio");
    }
    return {};
}

namespace {
// All and Loops have no kind of their own. For All the empty result doubles as "no filter" in a
// Selection.
std::optional<MediaKind> kindOf(Tab tab) {
    switch (tab) {
    case Tab::decks: return MediaKind::deck;
    case Tab::video: return MediaKind::video;
    case Tab::images: return MediaKind::image;
    case Tab::audio: return MediaKind::audio;
    case Tab::all:
    case Tab::loops: break;
    }
    return std::nullopt;
}
} // namespace

bool isSelected(Tab tab, const Selection& selection) {
    if (tab == Tab::loops) {
        // The loops flag outranks the filter: while it is set, no other tab counts as selected,
        // even if a filter is still stored.
        return selection.stockOnly;
    }
    return !selection.stockOnly && selection.filter == kindOf(tab);
}

Selection choose(Tab tab, Selection selection) {
    if (tab == Tab::loops) {
        // The filter is kept here but replaced by the other tabs. Video then Loops gives {video,
        // true}; All after that gives {nullopt, false}.
        selection.stockOnly = true;
        return selection;
    }
    return Selection{kindOf(tab), false};
}

std::vector<MediaItem> items(const std::optional<QRVNLiveModel::Show>& show, const Selection& selection) {
    std::vector<MediaItem> listed;
    // Built-in loops are not library items, so that tab lists nothing from the show.
    if (!show || selection.stockOnly) {
        return listed;
    }
    for (const auto& item : show->library) {
        if (!selection.filter || item.kind == *selection.filter) {
            listed.push_back(item);
        }
    }
    return listed;
}

bool showsEmptyState(const std::vector<MediaItem>& listed, const Selection& selection) {
    // Under Loops the list is always empty by design, so an empty list there is not reported as an
    // empty library.
    return listed.empty() && !selection.stockOnly;
}

QString groupedCount(std::int64_t count) {
    // The sign is left out while grouping, or it would be counted as a digit; it goes back on at
    // the end.
    const QString digits = QString::number(count < 0 ? -count : count);
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits remains: 1234567 breaks at i = 1 and i = 4
        // into 1,234,567. The test for i > 0 keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += QLatin1Char(',');
        }
        text += digits[i];
    }
    return count < 0 ? QLatin1Char('-') + text : text;
}

QString importLine(const std::optional<QRVNLiveModel::ImportProgress>& progress, bool canceling) {
    // Canceling wins over any progress still being reported.
    if (canceling) {
        return QStringLiteral("Canceling the import…");
    }
    if (!progress || progress->fileName.empty()) {
        return QStringLiteral("Importing…");
    }
    const QString importing = QStringLiteral("Importing ") + fromUTF8(progress->fileName);
    // Without a page total only the name is shown. With one, the line reads like "Importing
    // talk.pdf · 3 of 12 pages", and the plural follows the total, not the pages done.
    if (progress->pageCount <= 0) {
        return importing + QStringLiteral("…");
    }
    return importing + dot + groupedCount(progress->pagesDone) + QStringLiteral(" of ") +
           groupedCount(progress->pageCount) + (progress->pageCount == 1 ? QStringLiteral(" page") : QStringLiteral(" pages"));
}

// Locates the file name inside the text of importLine(), so its conditions and prefix must match
// that function's. When the line holds no name the span is empty.
TextSpan importFileName(const std::optional<QRVNLiveModel::ImportProgress>& progress, bool canceling) {
    if (canceling || !progress || progress->fileName.empty()) {
        return {};
    }
    // The name starts after the 10 characters of the prefix. Its length is taken from the
    // converted QString, because the stored UTF-8 has more bytes than characters for a name with
    // accents.
    return {QStringLiteral("Importing ").size(), fromUTF8(progress->fileName).size()};
}

bool showsBackgrounds(const Selection& selection) { return selection.stockOnly || !selection.filter; }

QString detail(const MediaItem& item) {
    const auto timed = [&](const char* word) {
        QString text = QString::fromLatin1(word);
        // An unknown duration leaves the bare word, with no separator after it.
        if (item.duration) {
            text += dot + QRVNShowStage::TimeText::duration(*item.duration);
        }
        return text;
    };
    switch (item.kind) {
    case MediaKind::video: return item.ndiSource ? QStringLiteral("Live NDI source") : timed("Video");
    case MediaKind::image: return QStringLiteral("Image");
    case MediaKind::audio: return timed("Audio");
    case MediaKind::deck: {
        // A deck item without deck data counts as 0 slides and uses the word "Deck" as its source.
        const std::size_t pages = item.deck ? item.deck->pages.size() : 0;
        return slidesFrom(pages, item.deck ? item.deck->source : std::string("Deck"));
    }
    }
    return {};
}

QString dragPayload(const UUID& id) { return QStringLiteral("media:") + fromUTF8(id.string()); }

std::optional<UUID> itemFromPayload(const QString& payload) {
    static const QString prefix = QStringLiteral("media:");
    // A drag may carry other text, so anything without the prefix dragPayload() writes is turned
    // away before parsing.
    if (!payload.startsWith(prefix)) {
        return std::nullopt;
    }
    return UUID::parse(payload.mid(prefix.size()).toStdString());
}

std::vector<MenuEntry> cardMenu(const MediaItem& item, bool showMode, const std::vector<QRVNLiveModel::Cue>& playlistCues) {
    using A = MenuEntry::Action;
    std::vector<MenuEntry> menu{{A::preview, QStringLiteral("Preview and details"), {}, {}}};
    // In show mode the card can be looked at but not changed, so every later entry has to stay
    // below this return.
    if (showMode) {
        return menu;
    }
    menu.push_back({A::addCue, QStringLiteral("Add as a cue"), {}, {}});
    if (item.kind == MediaKind::audio && !item.ndiSource) {
        MenuEntry playlists{A::addToPlaylist, QStringLiteral("Add to playlist"), {}, {}};
        for (const auto& cue : playlistCues) {
            // The cue's id travels with the entry, so two playlists of the same name stay
            // distinct.
            playlists.submenu.push_back({A::addToPlaylist, plainMenuText(cue.name), cue.id, {}});
        }
        // With no playlists the submenu would otherwise open on a divider.
        if (!playlistCues.empty()) {
            playlists.submenu.push_back({A::divider, {}, {}, {}});
        }
        playlists.submenu.push_back({A::newPlaylist, QStringLiteral("New playlist"), {}, {}});
        menu.push_back(std::move(playlists));
    }
    if (item.deck) {
        menu.push_back({A::editSlides, QStringLiteral("Edit slides"), {}, {}});
        // Lyrics are offered only inside the deck branch: a song without a deck gets neither
        // editing entry.
        if (item.song) {
            menu.push_back({A::editLyrics, QStringLiteral("Edit lyrics"), {}, {}});
        }
    }
    menu.push_back({A::rename, QStringLiteral("Rename"), {}, {}});
    if (item.kind == MediaKind::image) {
        menu.push_back({A::safeSlide, QStringLiteral("Use as the safe slide"), {}, {}});
    }
    menu.push_back({A::divider, {}, {}, {}});
    menu.push_back({A::remove, QStringLiteral("Remove from the show"), {}, {}});
    return menu;
}

const std::vector<AddMenuEntry>& addMenu() {
    using A = AddMenuEntry::Action;
    // Built on the first call and kept for the program's life, so callers may hold on to the
    // returned reference.
    static const std::vector<AddMenuEntry> entries{
        {A::importMedia, QStringLiteral("Import Media…")}, {A::ndiSources, QStringLiteral("NDI Sources…")},
        {A::divider, {}}, {A::spotify, QStringLiteral("Spotify…")}, {A::appleMusic, QStringLiteral("Apple Music…")}};
    return entries;
}

std::vector<QString> metadataLines(const std::optional<FileDetails>& details, const std::string& fileName) {
    std::vector<QString> lines;
    if (details) {
        // The byte count as a file manager writes it (powers of 1000), never in the operator's locale
        // digits by accident: the application has set its own locale.
        const QString size = QLocale().formattedDataSize(details->fileBytes, 1, QLocale::DataSizeSIFormat);
        lines.push_back(QRVNShowStage::TimeText::duration(details->duration) + dot + size + dot +
                        (details->hasAudio ? QStringLiteral("Has audio") : QStringLiteral("No audio track")));
        // The picture line needs both dimensions; a frame rate without them is not shown.
        if (details->width && details->height) {
            QString picture = QString::number(*details->width) + QStringLiteral(" × ") + QString::number(*details->height);
            if (details->framesPerSecond) {
                char fps[64];
                std::snprintf(fps, sizeof fps, "%.2f", static_cast<double>(*details->framesPerSecond));
                // snprintf follows the C locale, which Qt never changes: a point, not a comma.
                picture += dot + QString::fromLatin1(fps) + QStringLiteral(" fps");
            }
            lines.push_back(picture);
        }
    }
    // Keeps the part after the last slash: "media/clip.mov" gives "clip.mov", and a name without a
    // slash is used whole. This line is added even when there are no details, so the result is
    // never empty.
    const auto slash = fileName.find_last_of('/');
    lines.push_back(fromUTF8(slash == std::string::npos ? fileName : fileName.substr(slash + 1)));
    return lines;
}

std::optional<QString> slideLine(const MediaItem& item) {
    if (!item.deck) {
        return std::nullopt;
    }
    return slidesFrom(item.deck->pages.size(), item.deck->source);
}

std::optional<std::string> pictureFile(const MediaItem& item) {
    // The first page stands for a deck. An item with a deck but no pages goes on to the image
    // test, and gives nothing unless it is an image.
    if (item.deck && !item.deck->pages.empty()) {
        return item.deck->pages.front();
    }
    if (item.kind == MediaKind::image) {
        return item.fileName;
    }
    return std::nullopt;
}

QString addTitle(const MediaItem& item) {
    return item.kind == MediaKind::image || item.kind == MediaKind::deck ? QStringLiteral("Add as a cue")
                                                                          : QStringLiteral("Add cue and trim");
}

bool sharesHouse(const std::optional<std::string>& headphones, const std::optional<std::string>& house,
                 const std::optional<std::string>& defaultUID) {
    // An unset output stands for the default, so each side is resolved before comparing.
    // Headphones unset, default "A" and house "A" share; with all three unset they also count as
    // shared.
    return (headphones ? headphones : defaultUID) == (house ? house : defaultUID);
}

BackgroundText backgroundText(QRVNLiveModel::BuiltInBackdrop backdrop) {
    using B = QRVNLiveModel::BuiltInBackdrop;
    const QString name = fromUTF8(std::string(QRVNLiveModel::name(backdrop)));
    QString line;
    switch (backdrop) {
    case B::drift: line = QStringLiteral("Blue and violet"); break;
    case B::ember: line = QStringLiteral("Warm amber"); break;
    case B::mono: line = QStringLiteral("Soft charcoal"); break;
    case B::dawn: line = QStringLiteral("Rose and amber"); break;
    case B::forest: line = QStringLiteral("Sage and emerald"); break;
    case B::ocean: line = QStringLiteral("Deep blue and sea glass"); break;
    }
    return {name, line + QStringLiteral(" · 10 s loop"),
            QStringLiteral("Add ") + name + QStringLiteral(" as a silent, looping background cue"),
            QStringLiteral("Add a five-minute audience countdown over ") + name};
}

QPoint popoverPosition(const QRect& card, const QSize& popover, const QRect& screen) {
    constexpr int gap = 8;
    int x = card.right() + 1 + gap;
    // QRect::right() is the last pixel inside, hence the + 1 for the edge. On a screen 1440 wide
    // from 0, a card at 1200 and 200 wide puts x at 1408; a popover of 300 would end at 1708, so
    // it moves left to 1200 − 8 − 300 = 892. With room on neither side x stays on the right, and
    // the clamp below may push the popover over the card.
    if (x + popover.width() > screen.right() + 1 && card.left() - gap - popover.width() >= screen.left()) {
        x = card.left() - gap - popover.width();
    }
    int y = card.center().y() - popover.height() / 2;
    // Held inside, the leading edges winning when the popover is larger than the screen.
    x = std::max(std::min(x, screen.right() + 1 - popover.width()), screen.left());
    // On a screen 800 high from 0, a popover of 300 centred at 780 would start at 630 and is
    // pulled up to 500. One 900 high would get −100 and is held at 0, so its top stays visible.
    y = std::max(std::min(y, screen.bottom() + 1 - popover.height()), screen.top());
    return {x, y};
}

} // namespace QRVNLive::Library
