#pragma once

// Everything the lyrics sheet shows, worked out from what the operator typed: the parse is made
// afresh on every keystroke, so what the sheet shows is what Save stores. Plain values, no widgets.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLive::Present {

struct LyricsInputs {
    std::string text;
    QRVNLiveModel::LyricLook look = QRVNLiveModel::LyricLook::overBackground;
    std::int64_t linesPerSlide = 4;
    bool showsCredits = true;
    std::string orderText;
    bool orderTyped = false; // true from the operator's first change of the order field

    // The stored song of the item, when the show holds one; else a new song's defaults.
    static LyricsInputs opening(const std::optional<QRVNLiveModel::Show>& show,
                                const std::optional<QRVNSupport::UUID>& itemID);
    // New lyrics: the order field follows the headings until the operator edits it.
    void setText(std::string newText);
    void setOrderText(std::string newText);
};

struct LyricsRow {
    QRVNSupport::UUID id;
    std::string code;
    std::string name;
    std::string slides; // "1 slide", "3 slides"
};

struct LyricsDerived {
    QRVNLiveModel::Song song; // what Save stores
    std::vector<std::string> unknownOrderWords;
    std::int64_t slideTotal = 0;
    std::vector<LyricsRow> rows;
    std::string summary;      // "Paste lyrics to begin", "3 sections · 9 slides"
    int listHeightPoints = 0; // 33 a row, at most 170
    std::string creditLine;   // empty: none shown
    std::string notASection;  // "Not a section: …", empty while every word matched

    bool canSave() const { return !song.sections.empty(); }
};

LyricsDerived derive(const LyricsInputs& inputs);

// The sung order of the headings, as codes: what the order field shows until it is edited.
std::string headingsOrderText(std::string_view text);

// "Lines per slide" as typed: a whole number, held to 1 … 8; none for text that is no whole number.
std::optional<std::int64_t> linesPerSlide(std::string_view typed);
inline constexpr std::string_view linesPerSlideProblem = "Enter a whole number from 1 to 8.";

// The look's help text and whether it warns.
std::string_view lookHelp(QRVNLiveModel::LyricLook look);
bool lookHelpWarns(QRVNLiveModel::LyricLook look);

// Why Save can't apply now, none when it can.
struct LyricsSaveContext {
    bool locked = false;
    bool hasShowAndPackage = false;
    std::optional<QRVNSupport::UUID> itemID; // editing this song
    const QRVNLiveModel::Show* show = nullptr;
};
std::optional<std::string> saveBlockedReason(const LyricsSaveContext& context);

} // namespace QRVNLive::Present
