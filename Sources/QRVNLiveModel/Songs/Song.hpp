#pragma once

#include "QRVNLiveModel/Songs/MadeSlide.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Show/TextBox.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QRVNLiveModel {

using QRVNSupport::UUID;

// Where a song's lyrics stand on its slides.
enum class LyricLook { overBackground, lowerThird, onBlack };

template <> struct RawEnum<LyricLook> {
    static constexpr std::string_view typeName = "LyricLook";
    static constexpr std::array<std::string_view, 3> rawValues{"overBackground", "lowerThird", "onBlack"};
};

// The operator's label ("Over background").
std::string_view name(LyricLook look);

// The two text boxes of a lyric slide in this look, each with a fresh identifier.
TextBox lyricBox(LyricLook look, std::string text);
TextBox creditsBox(LyricLook look, std::string text);

// One section of lyrics: lines joined by line feeds, an empty line between stanzas.
struct SongSection {
    UUID id;
    std::string name;
    std::string text;

    SongSection() = default;
    SongSection(UUID id, std::string name, std::string text)
        : id(id), name(std::move(name)), text(std::move(text)) {}

    // The texts of the section's slides: each stanza cut by the balanced split.
    std::vector<std::string> slides(std::int64_t linesPerSlide) const;

    static SongSection readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;

    friend bool operator==(const SongSection&, const SongSection&) = default;
};

struct Song {
    std::string title;
    std::string author;
    std::string copyright;
    std::string ccli;
    std::vector<SongSection> sections; // each once, in the order first met
    std::vector<UUID> order;           // the sung order; repeats allowed, unknown ids skipped by readers
    LyricLook look = LyricLook::overBackground;
    std::int64_t linesPerSlide = 2;
    bool showsCredits = true;

    Song() = default;
    // Without an order, every section is sung once in its place. Lines per slide are clamped.
    Song(std::string title, std::string author, std::string copyright, std::string ccli,
         std::vector<SongSection> sections, std::optional<std::vector<UUID>> order, LyricLook look,
         std::int64_t linesPerSlide, bool showsCredits);

    // Plain-text lyrics to a song; never fails.
    static Song parsing(std::string_view text, LyricLook look, std::int64_t linesPerSlide);

    static std::int64_t clampLines(std::int64_t lines);
    // A header line ("Title: …", "CCLI Song # …") as its key and value.
    static std::optional<std::pair<std::string, std::string>> detail(std::string_view line);
    // A section heading ("[Verse 1]", "Chorus:") as its name.
    static std::optional<std::string> heading(std::string_view line);
    static const std::array<std::string_view, 16> headingWords;
    // Drops leading and trailing empty lines, keeps one empty line of every run, joins.
    static std::string tidy(const std::vector<std::string>& lines);
    // The short code of a section name ("Pre-Chorus 2" gives "PC2").
    static std::string code(std::string_view name);

    // The song as editable text in the parser's own syntax.
    std::string text() const;
    std::vector<SongSection> sungSections() const;
    const SongSection* section(const UUID& id) const;
    // A unique code per section identifier.
    std::unordered_map<UUID, std::string> codes() const;
    std::string orderText() const;
    // Reads a typed order; returns the words that name no section, as typed.
    std::vector<std::string> setOrder(std::string_view fromText);
    std::string credits() const;

    // Lyric slides (see SongSlides.cpp).
    static std::vector<std::vector<std::string>> parts(const std::vector<std::string>& lines,
                                                       std::int64_t limit);
    std::vector<MadeSlide> madeSlides() const;
    static std::vector<std::string> lyricLines(const MadeSlide& slide);
    // One lyric slide in the song's look for any text, without notes or lyric source.
    MadeSlide slideShowing(std::string text) const;

    // The new song with the identities of the matching sections of `old`.
    Song preservingSectionIDs(const Song& old) const;

    // Read as stored: lines per slide are not clamped.
    static Song readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;

    friend bool operator==(const Song&, const Song&) = default;
};

} // namespace QRVNLiveModel
