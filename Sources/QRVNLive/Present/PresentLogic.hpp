#pragma once

// What the slides view, the Present view and the background controls show and do, as plain
// functions of the show, the pin, the selection and the engine's state. No widgets here.

#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLive::Present {

using Backdrop = QRVNLiveModel::CountdownLook::Backdrop;
using QRVNLiveModel::Cue;
using QRVNLiveModel::DeckInfo;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

// MARK: which deck

// The show's slides cues in run-of-show order, disabled ones included.
std::vector<Cue> deckCues(const std::optional<Show>& show);
// The pin, else the engine's deck, else the selection, where one names a deck cue; else the first.
std::optional<Cue> deckCue(const std::vector<Cue>& decks, const std::optional<UUID>& pinned,
                           const std::optional<UUID>& engineDeck, const std::optional<UUID>& selected);
// The live slide of the deck shown: none while the deck shows only its background or isn't live.
std::optional<std::int64_t> activeIndex(const std::optional<Cue>& deck, const EngineState* state);

struct ResolvedDeck {
    Cue cue;
    MediaItem item;
    DeckInfo deck;
};
// The deck layout's values, none for the empty state.
std::optional<ResolvedDeck> resolve(const std::optional<Show>& show, const std::optional<Cue>& deck);

// MARK: cards

// The background drawn under a card: only for a clear made slide of a deck with a background.
std::optional<Backdrop> cardBackground(const DeckInfo& deck, std::int64_t index);
std::string cardLabel(std::int64_t number);
std::string cardValue(bool isLive, const std::string& note);
std::string cardTooltip(std::int64_t number, bool isLive);
inline constexpr std::string_view cardHint = "Shows this slide on its audience outputs";

// MARK: header, tile, notes

std::string slideCount(std::int64_t count); // "1 slide", "12 slides"
std::string titleHelp(const std::string& cueName, const DeckInfo& deck);
std::string deckFacts(const DeckInfo& deck);
std::optional<std::string> coverageLine(const DeckInfo& deck);
bool tileIsLive(const UUID& cueID, const EngineState* state);
std::string notePreview(const std::string& note);
std::string notePanelText(const std::string& note);
std::string noteSlideLabel(const std::optional<std::int64_t>& activeIndex);

// MARK: the Present view's playlist

// The cue the browser shows: the pin when set (a stale pin marks no row), else the engine's deck,
// else the first row.
std::optional<UUID> shownID(const std::vector<Cue>& items, const std::optional<UUID>& pinned,
                            const std::optional<UUID>& engineDeck);
// "Deck · 12 slides", "Song · 1 slide"; empty when the deck item is gone.
std::string detailText(const std::optional<Show>& show, const Cue& cue);
double columnWidth(double centreWidthPoints);
std::string rowTooltip(bool locked);

// MARK: moments

std::set<UUID> momentIDs(const std::optional<Show>& show, const Cue& cue);
std::optional<Cue> previousItem(const std::optional<Show>& show, const std::vector<Cue>& items, const Cue& cue);
struct LaterDestination {
    bool enabled = false;
    std::optional<UUID> before;
    friend bool operator==(const LaterDestination&, const LaterDestination&) = default;
};
LaterDestination laterDestination(const std::optional<Show>& show, const std::vector<Cue>& items, const Cue& cue);

inline constexpr std::string_view momentPrefix = "qrvn-moment:";
std::string momentPayload(const UUID& cueID);
// The cue a drop moves, none when the drop is declined.
std::optional<UUID> droppedMoment(const std::vector<std::string>& dropped, const std::optional<UUID>& before,
                                  const std::optional<Show>& show, const std::vector<Cue>& items, bool locked);

// MARK: background picker and picture

inline const std::vector<std::int64_t> pickerColors{0x000000, 0x141416, 0x0E1230, 0x10231A, 0x30201A, 0x25182E};
// Video and image items that are not network sources, in library order.
std::vector<MediaItem> pickerMedia(const std::optional<Show>& show);
// A choice is marked when the opening copy's background equals it; `none` marks the row "from Cues".
bool isMarked(const std::optional<Backdrop>& current, const std::optional<Backdrop>& choice);
std::string swatchLabel(std::int64_t rgb);
std::string swatchHelp(std::int64_t rgb);
std::string backdropName(QRVNLiveModel::BuiltInBackdrop backdrop);
std::string choiceHelp(const std::string& name);

// 0xRRGGBB, only bits 0 to 23 of a stored colour count.
std::uint32_t baseColor(const Backdrop& background);
// Names everything the loaded picture depends on; the picture loads again when it changes.
std::string requestKey(const Backdrop& background, const std::optional<Show>& show,
                       const std::optional<QRVNLiveModel::ShowPackage>& package,
                       const std::filesystem::path& loopsFolder);

} // namespace QRVNLive::Present
