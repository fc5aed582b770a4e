/*
 * Turns the typed lyrics, look, line count and order into a song and into the texts and sizes the
 * sheet shows. LyricsInputs holds what was typed, and derive() works out everything else from it
 * without keeping state between calls. The order text follows the headings until setOrderText()
 * marks it as typed; from then on derive() applies it to the song and collects the words it does
 * not know. Reading the line count and finding why Save is blocked are separate functions, since
 * they depend on the field's raw text and on the model's state.
 */
#include "QRVNLive/Present/LyricsDerivation.hpp"

#include "QRVNLive/Inspector/FieldText.hpp"

#include <algorithm>
#include <charconv>

namespace QRVNLive::Present {

using QRVNLiveModel::LyricLook;
using QRVNLiveModel::Song;

namespace {

// Neither look nor lines change section names or codes, so the order is read on a fixed parse.
Song orderParse(std::string_view text) { return Song::parsing(text, LyricLook::overBackground, 4); }

// Only exactly 1 takes the singular: "1 slide", but "0 slides".
std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

// A missing show, item or song gives the defaults rather than a failure. For an item that is gone,
// saveBlockedReason() is what tells the operator.
LyricsInputs LyricsInputs::opening(const std::optional<QRVNLiveModel::Show>& show,
                                   const std::optional<QRVNSupport::UUID>& itemID) {
    LyricsInputs inputs;
    if (!show || !itemID) {
        return inputs;
    }
    const auto* item = show->media(*itemID);
    if (!item || !item->song) {
        return inputs;
    }
    const auto& song = *item->song;
    inputs.text = song.text();
    inputs.look = song.look;
    inputs.linesPerSlide = song.linesPerSlide;
    inputs.showsCredits = song.showsCredits;
    inputs.orderText = song.orderText();
    return inputs;
}

void LyricsInputs::setText(std::string newText) {
    text = std::move(newText);
    if (!orderTyped) {
        orderText = headingsOrderText(text);
    }
}

// Clearing the field counts as typing too: the flag is set whatever the text is, and setText()
// then leaves the order alone.
void LyricsInputs::setOrderText(std::string newText) {
    orderText = std::move(newText);
    orderTyped = true;
}

std::string headingsOrderText(std::string_view text) { return orderParse(text).orderText(); }

LyricsDerived derive(const LyricsInputs& inputs) {
    LyricsDerived derived;
    // The parse takes no credits setting, so that is put on the song afterwards, before its slides
    // are counted.
    derived.song = Song::parsing(inputs.text, inputs.look, inputs.linesPerSlide);
    derived.song.showsCredits = inputs.showsCredits;
    if (inputs.orderTyped) {
        // Look and lines change no section name or code, so this parse names the same words.
        derived.unknownOrderWords = derived.song.setOrder(inputs.orderText);
    }
    const auto& song = derived.song;
    const auto lines = song.linesPerSlide;
    // The total runs over the sections as sung, the rows below over the sections as written, so
    // the total need not equal the sum of the rows' counts.
    for (const auto& section : song.sungSections()) {
        derived.slideTotal += static_cast<std::int64_t>(section.slides(lines).size());
    }
    const auto codes = song.codes();
    for (const auto& section : song.sections) {
        // A section without a code still gets its row, with the code left empty.
        const auto code = codes.find(section.id);
        derived.rows.push_back({section.id, code == codes.end() ? std::string() : code->second, section.name,
                                counted(static_cast<std::int64_t>(section.slides(lines).size()), "slide", "slides")});
    }
    const auto sections = static_cast<int>(song.sections.size());
    // Grows by whole rows up to the cap, then the list scrolls: 5 sections give 165, 6 would need
    // 198 and get 170, none gives 0.
    derived.listHeightPoints = std::min(33 * sections, 170);
    derived.summary = song.sections.empty()
                          ? std::string("Paste lyrics to begin")
                          : std::to_string(sections) + " sections · " + std::to_string(derived.slideTotal) + " slides";
    derived.creditLine = song.credits();
    if (!derived.unknownOrderWords.empty()) {
        std::string joined;
        for (const auto& word : derived.unknownOrderWords) {
            // The comma goes before every word but the first, so "V9" and "X" become "V9, X".
            joined += (joined.empty() ? "" : ", ") + word;
        }
        derived.notASection = "Not a section: " + joined;
    }
    return derived;
}

std::optional<std::int64_t> linesPerSlide(std::string_view typed) {
    // Read as every whole-number box reads: a number outside the range is held to it.
    const auto reading = WholeNumberText::read(QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())), {1, 8});
    // No value tells the caller to keep the number it holds and to show linesPerSlideProblem.
    if (reading.kind != FieldReading<std::int64_t>::Kind::value) {
        return std::nullopt;
    }
    return reading.value;
}

// The views point at string literals, so they stay valid however long the caller keeps them.
std::string_view lookHelp(LyricLook look) {
    return look == LyricLook::onBlack
               ? "On black is opaque and covers background video. Choose Over background to keep a worship loop visible."
               : "Transparent lyrics: video and background loops show through behind the words.";
}

bool lookHelpWarns(LyricLook look) { return look == LyricLook::onBlack; }

// The first reason that applies is the one shown, so the order matters: the lock comes before a
// missing show, and the show pointer is checked before the item is looked up through it.
std::optional<std::string> saveBlockedReason(const LyricsSaveContext& context) {
    if (context.locked) {
        return "Show Mode is on. Return to Edit to make changes.";
    }
    if (!context.hasShowAndPackage || !context.show) {
        return "Open a show to add a song.";
    }
    // Only an edit can lose its song; a new one has no item yet and passes.
    if (context.itemID) {
        const auto* item = context.show->media(*context.itemID);
        if (!item || !item->song) {
            return "This song is no longer in the show.";
        }
    }
    return std::nullopt;
}

} // namespace QRVNLive::Present
