/*
 * Turns the show, the pin, the selection and the engine's state into the values and strings the
 * presenting views draw. It keeps no state: callers pass in what they hold, and a lookup that
 * fails answers with an empty optional, list or text instead of an error. The rows from deckCues
 * feed the choice of the deck shown, the search for a moment's neighbours and the check of a drop.
 * Rows are matched by cue id, and the cues of one moment move as a unit, so the move helpers skip
 * over a cue's own companions.
 */
#include "QRVNLive/Present/PresentLogic.hpp"

#include "QRVNShowStage/BackdropLoops.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cstdio>

namespace QRVNLive::Present {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::MediaKind;

namespace {

// Null for a cue of another kind, which callers use as the test for a deck cue.
const QRVNLiveModel::SlidesCue* slides(const Cue& cue) { return cue.kind.get<CueKind::Case::slides>(); }

// Matches on the id alone, so a row is still found when the caller's copy of the cue has an older
// name or content.
std::optional<std::size_t> rowIndex(const std::vector<Cue>& items, const UUID& id) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const Cue& row) { return row.id == id; });
    if (found == items.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - items.begin());
}

} // namespace

// The cues are copied out of the show, so the list stays valid after the show changes; it is then
// a snapshot and has to be derived again.
std::vector<Cue> deckCues(const std::optional<Show>& show) {
    std::vector<Cue> decks;
    if (!show) {
        return decks;
    }
    for (const auto* cue : show->allCues()) {
        if (slides(*cue)) {
            decks.push_back(*cue);
        }
    }
    return decks;
}

std::optional<Cue> deckCue(const std::vector<Cue>& decks, const std::optional<UUID>& pinned,
                           const std::optional<UUID>& engineDeck, const std::optional<UUID>& selected) {
    // A candidate that names no row is passed over, not returned: with a pin on a removed cue and
    // the engine on the second deck, the second deck is the answer. shownID differs here, as it
    // returns a stale pin unchecked.
    for (const auto& candidate : {pinned, engineDeck, selected}) {
        if (!candidate) {
            continue;
        }
        if (const auto index = rowIndex(decks, *candidate)) {
            return decks[*index];
        }
    }
    if (decks.empty()) {
        return std::nullopt;
    }
    return decks.front();
}

std::optional<std::int64_t> activeIndex(const std::optional<Cue>& deck, const EngineState* state) {
    if (!state) {
        return std::nullopt;
    }
    // Both sides of the comparison below are optional, so a shown deck never matches an engine
    // with no active deck.
    const std::optional<UUID> shown = deck ? std::optional<UUID>(deck->id) : std::nullopt;
    if (state->activeDeckCueID != shown || state->isDeckBackgroundOnly || !state->activeSlide) {
        return std::nullopt;
    }
    return *state->activeSlide;
}

// Gives none when the cue is not a slides cue, when its library item is gone, or when that item
// has no deck. The result holds copies, so it does not point into the show.
std::optional<ResolvedDeck> resolve(const std::optional<Show>& show, const std::optional<Cue>& deck) {
    if (!deck || !show) {
        return std::nullopt;
    }
    const auto* payload = slides(*deck);
    if (!payload) {
        return std::nullopt;
    }
    const auto* item = show->media(payload->deckID);
    if (!item || !item->deck) {
        return std::nullopt;
    }
    return ResolvedDeck{*deck, *item, *item->deck};
}

std::optional<Backdrop> cardBackground(const DeckInfo& deck, std::int64_t index) {
    // The range is checked while the index is still signed; after the cast a -1 would be a huge
    // position. With 3 made slides, 0 to 2 pass.
    if (!deck.background || !deck.made || index < 0 || index >= static_cast<std::int64_t>(deck.made->size())) {
        return std::nullopt;
    }
    // A slide that does not say whether it is clear counts as opaque, so no background is drawn
    // under it.
    if (!(*deck.made)[static_cast<std::size_t>(index)].isClear.value_or(false)) {
        return std::nullopt;
    }
    return deck.background;
}

std::string cardLabel(std::int64_t number) { return "Slide " + std::to_string(number); }

// The separator appears just when both parts do: "Live. Slow down", "Live", "Slow down", or empty
// text.
std::string cardValue(bool isLive, const std::string& note) {
    std::string value = isLive ? "Live" : "";
    if (!note.empty()) {
        value += (value.empty() ? "" : ". ") + note;
    }
    return value;
}

std::string cardTooltip(std::int64_t number, bool isLive) {
    return std::string(isLive ? "Live · " : "") + "Slide " + std::to_string(number) + " · click to show this slide";
}

std::string slideCount(std::int64_t count) { return std::to_string(count) + (count == 1 ? " slide" : " slides"); }

// A deck stored without a source leaves out what would name it, separator and all.
std::string titleHelp(const std::string& cueName, const DeckInfo& deck) {
    const std::string counted = cueName + " · " + slideCount(deck.slideCount());
    return deck.source.empty() ? counted : counted + " · " + deck.source;
}

std::string deckFacts(const DeckInfo& deck) {
    const std::string counted = slideCount(deck.slideCount());
    return deck.source.empty() ? counted : counted + " · from " + deck.source;
}

std::optional<std::string> coverageLine(const DeckInfo& deck) {
    const auto count = deck.backgroundCoveringPageCount();
    if (count < 1) {
        return std::nullopt;
    }
    return std::to_string(count) + " slides keep their own picture";
}

// The counterpart of activeIndex: while a deck shows only its background the tile is live and no
// slide is, and otherwise the reverse, so the two never light up together for one deck.
bool tileIsLive(const UUID& cueID, const EngineState* state) {
    return state && state->activeDeckCueID == cueID && state->isDeckBackgroundOnly;
}

std::string notePreview(const std::string& note) { return note.empty() ? "No notes" : note; }
std::string notePanelText(const std::string& note) { return note.empty() ? "No notes on this slide." : note; }
// The index counts from zero and the label from one: 0 reads "Slide 1". cardLabel prints its
// number as given, so its caller has to add the one.
std::string noteSlideLabel(const std::optional<std::int64_t>& activeIndex) {
    return activeIndex ? "Slide " + std::to_string(*activeIndex + 1) : std::string();
}

std::optional<UUID> shownID(const std::vector<Cue>& items, const std::optional<UUID>& pinned,
                            const std::optional<UUID>& engineDeck) {
    if (pinned) {
        return pinned;
    }
    if (engineDeck) {
        return engineDeck;
    }
    if (items.empty()) {
        return std::nullopt;
    }
    return items.front().id;
}

std::string detailText(const std::optional<Show>& show, const Cue& cue) {
    const auto* payload = slides(cue);
    if (!payload || !show) {
        return {};
    }
    const auto* item = show->media(payload->deckID);
    if (!item) {
        return {};
    }
    // An item whose deck is not there yet still gets a line, counted as "0 slides"; the empty text
    // is kept for a missing item.
    const std::int64_t count = item->deck ? item->deck->slideCount() : 0;
    return std::string(item->song ? "Song" : "Deck") + " · " + slideCount(count);
}

// About a fifth of the centre, held between 170 and 215: a width of 1000 gives 210, 700 would give
// 147 and is raised to 170, and 1200 would give 252 and is cut to 215.
double columnWidth(double centreWidthPoints) { return std::min(std::max(0.21 * centreWidthPoints, 170.0), 215.0); }

std::string rowTooltip(bool locked) {
    return locked ? "Choose the slides to browse"
                  : "Choose to browse; drag to reorder in Cues and Present. Linked cues move together.";
}

std::set<UUID> momentIDs(const std::optional<Show>& show, const Cue& cue) {
    if (!show) {
        // With no show the links are unknown, so the cue stands as a moment of its own.
        return {cue.id};
    }
    std::set<UUID> ids;
    for (const auto& member : show->moment(cue.id)) {
        ids.insert(member.id);
    }
    return ids;
}

// The nearest row above that is outside the cue's own moment. With rows A, B, C and B linked to C,
// the answer for C is A, since landing before B would leave the moment where it is.
std::optional<Cue> previousItem(const std::optional<Show>& show, const std::vector<Cue>& items, const Cue& cue) {
    const auto index = rowIndex(items, cue.id);
    if (!index) {
        return std::nullopt;
    }
    const auto ids = momentIDs(show, cue);
    // The test runs before the decrement takes effect in the body, so the unsigned index stops at
    // 0 without wrapping, and the first row gives none.
    for (auto i = *index; i-- > 0;) {
        if (!ids.count(items[i].id)) {
            return items[i];
        }
    }
    return std::nullopt;
}

// Moving later means passing the whole next moment, and a move is expressed as "before this cue".
// With rows A, B, C, D and B linked to C, moving A later lands it before D.
LaterDestination laterDestination(const std::optional<Show>& show, const std::vector<Cue>& items, const Cue& cue) {
    const auto index = rowIndex(items, cue.id);
    if (!index) {
        return {};
    }
    const auto ids = momentIDs(show, cue);
    std::vector<Cue> later;
    for (auto i = *index + 1; i < items.size(); ++i) {
        if (!ids.count(items[i].id)) {
            later.push_back(items[i]);
        }
    }
    // Nothing but the cue's own companions follows, so it is already last and the move is
    // disabled.
    if (later.empty()) {
        return {};
    }
    const auto nextIDs = momentIDs(show, later.front());
    for (const auto& row : later) {
        if (!nextIDs.count(row.id)) {
            return {true, row.id};
        }
    }
    // The next moment is the last one, so the cue goes to the end: enabled, with no cue to land
    // before.
    return {true, std::nullopt};
}

// The prefix lets droppedMoment tell a dragged moment from other text; the two must keep the same
// format.
std::string momentPayload(const UUID& cueID) { return std::string(momentPrefix) + cueID.string(); }

std::optional<UUID> droppedMoment(const std::vector<std::string>& dropped, const std::optional<UUID>& before,
                                  const std::optional<Show>& show, const std::vector<Cue>& items, bool locked) {
    if (locked || dropped.empty()) {
        return std::nullopt;
    }
    // Just the first string is read. A text shorter than the prefix is no danger to substr from 0;
    // it simply compares unequal.
    const std::string_view first = dropped.front();
    if (first.substr(0, momentPrefix.size()) != momentPrefix) {
        return std::nullopt;
    }
    const auto id = UUID::parse(first.substr(momentPrefix.size()));
    if (!id) {
        return std::nullopt;
    }
    const auto index = rowIndex(items, *id);
    // The id must still be a row here, since a payload can name a cue that is gone. With no
    // `before` (a drop at the end) the comparison is false and the drop goes on.
    if (!index || before == id) {
        return std::nullopt;
    }
    if (before && show) {
        // Landing before a member of the same moment would split it or change nothing, so it is
        // declined.
        for (const auto& member : show->moment(*id)) {
            if (member.id == *before) {
                return std::nullopt;
            }
        }
    }
    return id;
}

std::vector<MediaItem> pickerMedia(const std::optional<Show>& show) {
    std::vector<MediaItem> media;
    if (!show) {
        return media;
    }
    for (const auto& item : show->library) {
        if ((item.kind == MediaKind::video || item.kind == MediaKind::image) && !item.ndiSource) {
            media.push_back(item);
        }
    }
    return media;
}

bool isMarked(const std::optional<Backdrop>& current, const std::optional<Backdrop>& choice) { return current == choice; }

std::string swatchLabel(std::int64_t rgb) {
    if (rgb == 0) {
        return "Black background";
    }
    char text[16];
    // The mask keeps the value to six digits, so the text is 12 characters and its terminator and
    // fits the buffer: 0x0E1230 reads "Color 0E1230".
    std::snprintf(text, sizeof text, "Color %06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

std::string swatchHelp(std::int64_t rgb) { return rgb == 0 ? "Black background" : "Solid background"; }

std::string backdropName(QRVNLiveModel::BuiltInBackdrop backdrop) {
    // The enum value is used as a position, so the raw names must stay in the order of the enum.
    std::string name(QRVNLiveModel::RawEnum<QRVNLiveModel::BuiltInBackdrop>::rawValues[static_cast<std::size_t>(backdrop)]);
    // Plain ASCII arithmetic: it needs a name that is not empty and begins with a lower-case
    // letter.
    name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

std::string choiceHelp(const std::string& name) { return "Use " + name + " behind this entire presentation"; }

std::uint32_t baseColor(const Backdrop& background) {
    using QRVNLiveModel::BuiltInBackdrop;
    switch (background.kind()) {
    case Backdrop::Case::color:
        return static_cast<std::uint32_t>(std::get<Backdrop::Color>(background.value).rgb) & 0xFFFFFFu;
    case Backdrop::Case::builtIn:
        return static_cast<std::uint32_t>(QRVNLiveModel::stillColor(std::get<BuiltInBackdrop>(background.value)));
    case Backdrop::Case::media:
    // Neither has a colour of its own to stand in for it, so the base is black.
    case Backdrop::Case::none:
        return 0;
    }
    return 0;
}

std::string requestKey(const Backdrop& background, const std::optional<Show>& show,
                       const std::optional<QRVNLiveModel::ShowPackage>& package,
                       const std::filesystem::path& loopsFolder) {
    using QRVNLiveModel::BuiltInBackdrop;
    switch (background.kind()) {
    case Backdrop::Case::color:
        return "color-" + std::to_string(std::get<Backdrop::Color>(background.value).rgb);
    case Backdrop::Case::media: {
        const auto id = std::get<Backdrop::Media>(background.value).mediaID;
        const auto* item = show ? show->media(id) : nullptr;
        // A missing item leaves the name empty and the poster at 0, so the key changes, and the
        // picture loads again, once the item is in the library.
        const double poster = item && item->posterSeconds ? *item->posterSeconds : 0;
        return (package ? package->url.string() : std::string()) + "-" + id.string() + "-" +
               (item ? item->fileName : std::string()) + "-" + QRVNSupport::NumberText::shortest(poster);
    }
    case Backdrop::Case::builtIn: {
        const auto backdrop = std::get<BuiltInBackdrop>(background.value);
        std::string name(QRVNLiveModel::RawEnum<BuiltInBackdrop>::rawValues[static_cast<std::size_t>(backdrop)]);
        // Readiness is part of the key so that a loop that becomes ready later changes it, even
        // though the backdrop chosen is the same.
        return name + "-" + (QRVNShowStage::BackdropLoops::isReady(backdrop, loopsFolder) ? "true" : "false");
    }
    case Backdrop::Case::none:
        return "none";
    }
    return "none";
}

} // namespace QRVNLive::Present
