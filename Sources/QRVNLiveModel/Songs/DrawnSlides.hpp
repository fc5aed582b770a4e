#pragma once

// A drawing of made slides as it answers, judged against the show open then: whether it lands,
// fails with a sentence, or finds the show it was drawn for changed. The one judgement of the
// operator's edits and the agent's songs; each lands what it lands through its own edits.

#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Songs/SlidesUnwritten.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>
#include <variant>

namespace QRVNLiveModel {

struct DrawnSlides {
    // The drawn item, the item whose pages the disk refused with the system's error, or the
    // sentence of any other failure.
    using Result = std::variant<MediaItem, std::string, SlidesUnwritten>;

    // What the drawing was asked for.
    struct Asked {
        QRVNSupport::UUID showID;
        // The item as the show held it when the change was asked: the show must hold it so still
        // (or hold it as drawn). None for a new item, or a change that lands over whatever the
        // show holds then.
        std::optional<MediaItem> base;
        // Kept in the show even where the disk refuses its pages for good: a change of words the
        // show holds, or a song whose asker was told it is still being drawn. A new item is held
        // only on a disk that errs for a while (QRVNSupport::saysDiskErring).
        bool keepsChange = false;
    };

    // How the show open at the landing holds the drawn item.
    enum class Held {
        none,
        otherwise,
        // A Save As or a kept copy that didn't wait for the drawing kept these very words:
        // nothing to edit.
        asDrawn,
    };
    struct Lands {
        MediaItem item;
        Held held = Held::none;
        // Said with the landing where the disk refused the pages: they are drawn once it takes them.
        std::optional<std::string> unwritten;
    };
    struct Fails {
        std::string sentence;
    };
    // Another show is open (or none), or the show no longer holds the item as the change found it.
    struct ShowChanged {};
    using Outcome = std::variant<Lands, Fails, ShowChanged>;

    // `open`: the show open now with its package, null when there is none.
    static Outcome judge(Result result, const Asked& asked, const Show* open);
};

} // namespace QRVNLiveModel
