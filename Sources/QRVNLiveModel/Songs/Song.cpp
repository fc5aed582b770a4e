/*
 * Turns pasted lyrics into named sections plus a sung order of section identifiers, and turns that
 * song back into editable text, short codes, a credits line and JSON. The parser cuts repaired
 * text into trimmed lines, takes header lines as details, groups the rest into blocks, then makes
 * each block with words a new section or a repeat of an earlier one. Words are held once in the
 * sections; the order refers to them by identifier. The text writer predicts what the parser will
 * read back using the same heading, trimming and tidying steps, so both sides must change
 * together. Names are compared without case, lyrics with case, both after NFC normalisation.
 */
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeNumbers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

namespace QRVNLiveModel {

namespace Unicode = QRVNSupport::Unicode;

namespace {

// Most lyrics are ASCII: these helpers skip ICU for it and give the same answers.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Splits text into user-perceived characters. A carriage return rules out the short path because
// CR LF counts as one character, while any other ASCII byte is a character of its own.
std::vector<std::string> characters(std::string_view text) {
    if (isASCII(text) && text.find('\r') == std::string_view::npos) {
        std::vector<std::string> out;
        out.reserve(text.size());
        for (char c : text)
            out.emplace_back(1, c);
        return out;
    }
    return Unicode::characters(text);
}

std::string lowercased(std::string_view text) {
    if (!isASCII(text))
        return Unicode::lowercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string uppercased(std::string_view text) {
    if (!isASCII(text))
        return Unicode::uppercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Spaces and tabs (every space separator) at both ends; line breaks stay.
std::string trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // An ASCII byte that isn't blank at both ends proves there is nothing to trim, even with
    // accented letters between them. A non-ASCII edge byte proves nothing, as it may belong to a
    // wide space such as U+00A0.
    const auto isPlainEdge = [&](char c) { return static_cast<unsigned char>(c) < 0x80 && !isBlank(c); };
    if (!text.empty() && isPlainEdge(text.front()) && isPlainEdge(text.back()))
        return std::string(text); // nothing to trim at either end
    if (!isASCII(text))
        return Unicode::trimmingWhitespace(text);
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

// Text as compared: canonically equivalent spellings ("é" as one or two code points) agree.
std::string comparable(std::string text) {
    return isASCII(text) ? text : Unicode::normalizedNFC(text);
}

std::string caseless(std::string_view text) {
    return comparable(lowercased(text));
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix is simply compared whole and found unequal; substr clamps the
    // length, so no size check is needed.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: with a longer suffix the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Keeps empty parts, unlike words(): "a\n\nb" gives "a", "" and "b", and an empty text gives one
// empty part. The parser relies on this to see the empty lines that end stanzas.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Splits at any of the separators, dropping empty words.
std::vector<std::string> words(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs one step past the last byte so that a word reaching the end of the text is
    // added too. The size test stands before text[i] to keep that step from reading out of range.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            if (i > start)
                out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

bool isNumberCharacter(std::string_view character) {
    return Unicode::isNumberCharacter(character);
}

bool consistsOfNumberCharacters(std::string_view text) {
    const std::vector<std::string> all = characters(text);
    // An empty text is not a number; without this test all_of would answer true for it.
    return !all.empty() &&
           std::all_of(all.begin(), all.end(), [](const std::string& c) { return isNumberCharacter(c); });
}

// Carriage returns, alone or before a line feed, become line feeds.
std::string unifiedLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A CR LF pair gives one line feed, not two. Two would put an empty line after each line, and
    // every line before the first heading would become its own stanza.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A whole decimal integer: ASCII digits after at most one "+", within 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view word) {
    if (startsWith(word, "+"))
        word.remove_prefix(1);
    // The digit test also turns away a minus sign, which from_chars would accept, and a second
    // "+".
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // from_chars reports a value beyond 64 bits as an error, so 9223372036854775808 gives no
    // number, not a wrapped one.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// A run of trimmed lines on its way to becoming a section. Without a heading it is a stanza met
// before the first heading; with a heading and no words it asks for a repeat.
struct Block {
    std::optional<std::string> heading;
    std::vector<std::string> lines;
};

} // namespace

// MARK: - Look

std::string_view name(LyricLook look) {
    // There is no default case, so compilers can warn when a look is added without a label. The
    // return after the switch covers a value outside the enumerators.
    switch (look) {
    case LyricLook::overBackground:
        return "Over background";
    case LyricLook::lowerThird:
        return "Lower third";
    case LyricLook::onBlack:
        return "On black";
    }
    return "Over background";
}

// MARK: - Song

const std::array<std::string_view, 16> Song::headingWords{
    "verse", "chorus", "pre-chorus", "prechorus", "pre chorus",   "bridge", "intro", "outro",
    "tag",   "ending", "refrain",    "interlude", "instrumental", "hook",   "vamp",  "coda"};

Song::Song(std::string title, std::string author, std::string copyright, std::string ccli,
           std::vector<SongSection> sections, std::optional<std::vector<UUID>> order, LyricLook look,
           std::int64_t linesPerSlide, bool showsCredits)
    : title(std::move(title)), author(std::move(author)), copyright(std::move(copyright)),
      ccli(std::move(ccli)), sections(std::move(sections)), look(look),
      linesPerSlide(clampLines(linesPerSlide)), showsCredits(showsCredits) {
    // A given order is taken as it stands, even when empty, and isn't checked against the
    // sections. Only a missing one is derived.
    if (order) {
        this->order = std::move(*order);
    } else {
        // The parameter of the same name has already been moved from, so the loop must read the
        // member.
        for (const SongSection& section : this->sections)
            this->order.push_back(section.id);
    }
}

// Values outside the range move to its nearest end: 0 becomes 1 and 20 becomes 8.
std::int64_t Song::clampLines(std::int64_t lines) {
    return std::clamp<std::int64_t>(lines, 1, 8);
}

// Tries the CCLI number forms first, then a known key before a colon or equals sign. Expects a
// trimmed line; a line that is no header gives nullopt and goes on to be tried as a heading or
// lyric.
std::optional<std::pair<std::string, std::string>> Song::detail(std::string_view line) {
    // Only a line that begins with the letters CCLI in some case can lowercase to "ccli …".
    const bool mayBeCCLI = line.size() >= 4 && lowercased(line.substr(0, 4)) == "ccli";
    const std::string lower = mayBeCCLI ? lowercased(line) : std::string();
    if (startsWith(lower, "ccli song") || startsWith(lower, "ccli #") || startsWith(lower, "ccli number")) {
        // Number characters are gathered from the whole line, whatever stands between them: "CCLI
        // Song # 12-34" gives "1234". A plain "CCLI: 1234" doesn't open this way and is read by
        // the key and value split below.
        std::string number;
        for (const std::string& character : characters(line))
            if (isNumberCharacter(character))
                number += character;
        if (number.empty())
            return std::nullopt;
        return std::make_pair(std::string("ccli"), number);
    }
    if (line.empty())
        return std::nullopt;
    // The first mark splits the line, so "Title: A = B" keeps "A = B" as its value.
    const std::size_t mark = line.find_first_of(":=");
    if (mark == std::string_view::npos)
        return std::nullopt;
    std::string key = lowercased(trimmed(line.substr(0, mark)));
    std::string value = trimmed(line.substr(mark + 1));
    static constexpr std::array<std::string_view, 8> keys{"title",   "author",    "artist", "writer",
                                                          "writers", "copyright", "\u00A9", "ccli"};
    // The key list keeps sung lines with a colon in the lyrics: "Oh: sing" has the key "oh", which
    // isn't listed. A known key without a value is no header either.
    if (value.empty() || std::find(keys.begin(), keys.end(), key) == keys.end())
        return std::nullopt;
    return std::make_pair(std::move(key), std::move(value));
}

// Accepts two forms. Brackets may hold any name, returned trimmed with its case kept. A line
// without brackets must be one of the heading words, with an optional number and colon, and is
// returned recased.
std::optional<std::string> Song::heading(std::string_view line) {
    // The byte test is a cheap filter; the test on characters below decides. A combining mark
    // after "[" joins it into one character, and the line is then not a bracketed heading.
    const std::vector<std::string> all = (!line.empty() && line.front() == '[' && line.back() == ']')
                                             ? characters(line)
                                             : std::vector<std::string>{};
    if (all.size() >= 3 && all.front() == "[" && all.back() == "]") {
        std::string inner;
        for (std::size_t i = 1; i + 1 < all.size(); ++i)
            inner += all[i];
        std::string name = trimmed(inner);
        if (name.empty())
            return std::nullopt;
        return name;
    }

    std::string_view bare = line;
    // One closing colon is dropped, so "Chorus:" and "Chorus" give the same name.
    if (endsWith(bare, ":"))
        bare.remove_suffix(1);
    // Lowercasing keeps the spaces: count the words before paying for it.
    const std::size_t wordCount = words(bare, " ").size();
    if (wordCount == 0 || wordCount > 3)
        return std::nullopt;
    const std::vector<std::string> lowerWords = words(lowercased(bare), " ");
    if (lowerWords.empty() || lowerWords.size() > 3)
        return std::nullopt;
    // Only a last word made wholly of number characters is taken off before the lookup: "pre
    // chorus 2" is looked up as "pre chorus". "Verse 1 2" leaves "verse 1" and a lone "2" leaves
    // nothing, so neither is a heading.
    std::vector<std::string> baseWords = lowerWords;
    if (consistsOfNumberCharacters(baseWords.back()))
        baseWords.pop_back();
    const std::string base = joined(baseWords, " ");
    if (std::find(headingWords.begin(), headingWords.end(), base) == headingWords.end())
        return std::nullopt;

    // Rebuilds the name from the words as typed, with a capital on each: "VERSE 2" gives "Verse 2"
    // and "pre-chorus" gives "Pre-chorus". words() drops empty words, so front() below always has
    // a character.
    std::vector<std::string> nameWords;
    for (const std::string& word : words(bare, " ")) {
        const std::vector<std::string> wordCharacters = characters(word);
        std::string rest;
        for (std::size_t i = 1; i < wordCharacters.size(); ++i)
            rest += wordCharacters[i];
        nameWords.push_back(uppercased(wordCharacters.front()) + lowercased(rest));
    }
    return joined(nameWords, " ");
}

// Lines must be trimmed beforehand, since a line of spaces doesn't count as empty here. The lines
// "", "a", "", "", "b" give "a\n\nb"; lines that are all empty give an empty text.
std::string Song::tidy(const std::vector<std::string>& lines) {
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (first < last && lines[first].empty())
        ++first;
    while (last > first && lines[last - 1].empty())
        --last;
    std::string out;
    bool previousEmpty = false;
    for (std::size_t i = first; i < last; ++i) {
        const bool empty = lines[i].empty();
        if (empty && previousEmpty)
            continue;
        if (i > first)
            out += '\n';
        out += lines[i];
        previousEmpty = empty;
    }
    return out;
}

Song Song::parsing(std::string_view rawInput, LyricLook look, std::int64_t linesPerSlide) {
    // Pasted bytes that are not UTF-8 are read as U+FFFD once, here, so every later step (and the
    // text written back) sees the same characters.
    std::string repaired;
    // The view points at either the caller's bytes or the repaired copy, so that copy is declared
    // outside the branch to outlive it.
    std::string_view input = rawInput;
    if (!QRVNSupport::Unicode::isValidUTF8(rawInput)) {
        repaired = QRVNSupport::Unicode::fromUTF32(QRVNSupport::Unicode::toUTF32(rawInput));
        input = repaired;
    }
    Song song;
    song.look = look;
    song.linesPerSlide = clampLines(linesPerSlide);
    song.showsCredits = true;

    // 1. Lines, then blocks of lines under optional headings.
    std::vector<Block> blocks;
    // The block being filled. Before the first heading an empty line closes it, so two stanzas
    // make two blocks; once a heading is seen it stays open across empty lines until the next
    // heading, and stanzas stay together in one section.
    std::optional<Block> current;
    bool headingSeen = false;
    for (const std::string& raw : split(unifiedLineBreaks(input), '\n')) {
        std::string line = trimmed(raw);
        // Headers are recognised anywhere in the text, also amid lyrics, and don't close the open
        // block. When a detail is given twice the later value stands.
        if (auto header = detail(line)) {
            const std::string& key = header->first;
            if (key == "title")
                song.title = std::move(header->second);
            else if (key == "author" || key == "artist" || key == "writer" || key == "writers")
                song.author = std::move(header->second);
            else if (key == "copyright" || key == "\u00A9")
                song.copyright = std::move(header->second);
            else
                song.ccli = std::move(header->second);
            continue;
        }
        if (auto name = heading(line)) {
            // The open block is kept even if it has no lines; that is how a bare heading reaches
            // the second step as a repeat.
            if (current)
                blocks.push_back(std::move(*current));
            current = Block{std::move(*name), {}};
            headingSeen = true;
            continue;
        }
        // Reached only before the first heading, as a heading always opens a block. Skipping empty
        // lines here keeps runs of them from making empty stanzas.
        if (!current) {
            if (line.empty())
                continue;
            current = Block{};
        }
        // Read before the move below, after which the line's content is unspecified.
        const bool empty = line.empty();
        current->lines.push_back(std::move(line));
        if (!headingSeen && empty) {
            // Before the first heading an empty line ends a stanza.
            current->lines.pop_back();
            blocks.push_back(std::move(*current));
            current.reset();
        }
    }
    // The last block has no following heading to close it.
    if (current)
        blocks.push_back(std::move(*current));

    // All texts are prepared before any section is made, because naming a stanza a chorus at its
    // first appearance needs the count of its later ones.
    std::vector<std::string> texts;
    std::vector<std::string> textKeys;
    texts.reserve(blocks.size());
    std::unordered_map<std::string, int> headlessCounts;
    for (const Block& block : blocks) {
        texts.push_back(tidy(block.lines));
        textKeys.push_back(comparable(texts.back()));
        if (!block.heading)
            ++headlessCounts[textKeys.back()];
    }
    // Parallel to the sections: their texts and names as compared.
    std::vector<std::string> sectionTextKeys;
    std::vector<std::string> sectionNameKeys;
    // Adds a section and its sung place, keeping both key lists in step with the sections. The
    // indexes found in those lists are used on song.sections, so sections must be added only
    // through here.
    const auto addSection = [&](std::string sectionName, const std::string& text,
                                const std::string& textKey) {
        sectionNameKeys.push_back(caseless(sectionName));
        sectionTextKeys.push_back(textKey);
        song.sections.emplace_back(UUID::random(), std::move(sectionName), text);
        song.order.push_back(song.sections.back().id);
    };

    // 2. Sections and the sung order.
    int verses = 0;
    int choruses = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::string& text = texts[b];
        const std::string& textKey = textKeys[b];
        if (!blocks[b].heading) {
            if (text.empty())
                continue;
            // A stanza with the same words as an earlier one adds a place in the order, not a
            // section.
            auto same = std::find(sectionTextKeys.begin(), sectionTextKeys.end(), textKey);
            if (same != sectionTextKeys.end()) {
                song.order.push_back(
                    song.sections[static_cast<std::size_t>(same - sectionTextKeys.begin())].id);
                continue;
            }
            std::string sectionName;
            // Words that come twice or more are taken for a chorus. Stanzas A, B, C, B become
            // "Verse 1", "Chorus" and "Verse 2", and the order has four places, the last naming
            // the chorus again. A second repeated stanza would be "Chorus 2".
            if (headlessCounts[textKey] >= 2) {
                ++choruses;
                sectionName = choruses == 1 ? "Chorus" : "Chorus " + std::to_string(choruses);
            } else {
                ++verses;
                sectionName = "Verse " + std::to_string(verses);
            }
            addSection(std::move(sectionName), text, textKey);
            continue;
        }

        const std::string& headingName = *blocks[b].heading;
        const std::string headingKey = caseless(headingName);
        // All sections made so far under this name, oldest first. There can be several, since one
        // heading may have come with different words.
        std::vector<std::size_t> candidates;
        for (std::size_t s = 0; s < song.sections.size(); ++s)
            if (sectionNameKeys[s] == headingKey)
                candidates.push_back(s);
        if (text.empty()) {
            // A bare heading repeats the most recent section of that name.
            if (!candidates.empty())
                song.order.push_back(song.sections[candidates.back()].id);
            continue;
        }
        // The same name with the same words is a repeat. The same name with new words becomes a
        // further section, told apart by a number in the third step.
        auto same = std::find_if(candidates.begin(), candidates.end(),
                                 [&](std::size_t s) { return sectionTextKeys[s] == textKey; });
        if (same != candidates.end()) {
            song.order.push_back(song.sections[*same].id);
            continue;
        }
        addSection(headingName, text, textKey);
    }

    // 3. Shared names get numbers, unless they already end in one.
    const std::vector<std::string>& lowerNames = sectionNameKeys;
    std::unordered_map<std::string, int> nameCounts;
    for (const std::string& lowerName : lowerNames)
        ++nameCounts[lowerName];
    std::unordered_map<std::string, int> numbered;
    // Two sections named "Verse" become "Verse 1" and "Verse 2". Two named "Verse 1" keep that
    // name, as a second number would read oddly. The order is unaffected, because it holds
    // identifiers.
    for (std::size_t s = 0; s < song.sections.size(); ++s) {
        const std::string& lowerName = lowerNames[s];
        if (nameCounts[lowerName] < 2)
            continue;
        const std::vector<std::string> nameCharacters = characters(lowerName);
        if (!nameCharacters.empty() && isNumberCharacter(nameCharacters.back()))
            continue;
        song.sections[s].name += " " + std::to_string(++numbered[lowerName]);
    }
    return song;
}

// Copies a section once for each time it is sung, so a repeated chorus appears repeatedly.
// Identifiers without a section are passed over.
std::vector<SongSection> Song::sungSections() const {
    std::vector<SongSection> sung;
    for (const UUID& id : order)
        if (const SongSection* found = section(id))
            sung.push_back(*found);
    return sung;
}

// The pointer leads into the sections vector, so it holds only until that vector is changed. An
// unknown identifier gives null.
const SongSection* Song::section(const UUID& id) const {
    auto found =
        std::find_if(sections.begin(), sections.end(), [&](const SongSection& s) { return s.id == id; });
    return found == sections.end() ? nullptr : &*found;
}

std::string Song::text() const {
    // Empty details are left out below, since a bare "Title:" would read back as a lyric line and
    // not as a header.
    std::vector<std::string> lines;
    if (!title.empty())
        lines.push_back("Title: " + title);
    if (!author.empty())
        lines.push_back("Author: " + author);
    if (!copyright.empty())
        lines.push_back("Copyright: " + copyright);
    if (!ccli.empty())
        lines.push_back("CCLI: " + ccli);

    // What the parser will have made when it reads this text back: each written section's name as
    // the parser compares it, and its text as the parser tidies it.
    struct Parsed {
        std::string lowerName;
        std::string text;
    };
    std::vector<Parsed> parsed;
    // Maps a section to its entry in parsed. Two sections with the same name and words share one
    // entry, because the parser would merge them.
    std::unordered_map<UUID, std::size_t> parsedIndex;
    // Must follow the parser's own steps for a block: unify line breaks, split, trim each line,
    // then tidy.
    const auto parsedText = [](const std::string& text) {
        std::vector<std::string> tidied;
        for (const std::string& line : split(unifiedLineBreaks(text), '\n'))
            tidied.push_back(trimmed(line));
        return tidy(tidied);
    };
    // The section a bare heading would read back as: the most recent of that name.
    const auto bareHeadingTarget =
        [&](const std::optional<std::string>& lowerName) -> std::optional<std::size_t> {
        if (!lowerName)
            return std::nullopt;
        // Searches from the newest entry back, matching the parser's choice of the last candidate.
        // The decrement inside the test lets the unsigned index stop at zero.
        for (std::size_t i = parsed.size(); i-- > 0;)
            if (parsed[i].lowerName == *lowerName)
                return i;
        return std::nullopt;
    };

    for (const SongSection& sung : sungSections()) {
        const std::string headingLine = "[" + sung.name + "]";
        std::optional<std::string> lowerName;
        // The name is passed through heading() because that is what the parser will see, with
        // outer spaces trimmed. A name that gives no heading leaves the key unset, and such a
        // section never counts as matched.
        if (auto readBack = heading(headingLine))
            lowerName = caseless(*readBack);
        const std::string tidied = comparable(parsedText(sung.text));
        // Decides between a bare heading and full words. Take sections X and Y, both named "Verse"
        // with different words, sung X, Y, X: X is entry 0 and Y entry 1, so a bare "[Verse]" at
        // the third place would mean Y, and X is written in full again.
        const auto known = parsedIndex.find(sung.id);

        std::vector<std::string> block{headingLine};
        if (known == parsedIndex.end()) {
            if (tidied.empty()) {
                // An empty section would read back as a repeat of another section of that name.
                if (bareHeadingTarget(lowerName))
                    continue;
            } else {
                block.push_back(sung.text);
                // Looks for an entry the parser would merge this section into, by name and tidied
                // words; without one, the section gets an entry of its own.
                std::optional<std::size_t> match;
                for (std::size_t i = 0; i < parsed.size() && !match; ++i)
                    if (lowerName && parsed[i].lowerName == *lowerName && parsed[i].text == tidied)
                        match = i;
                if (!match) {
                    parsed.push_back({lowerName.value_or(std::string()), tidied});
                    match = parsed.size() - 1;
                }
                parsedIndex.emplace(sung.id, *match);
            }
        } else if (bareHeadingTarget(lowerName) != known->second) {
            // A bare heading would read back as a later section of the same name: write the
            // repeat in full so that the sung order survives.
            block.push_back(sung.text);
        }
        // The empty line between blocks is for the reader: the parser skips it after the headers
        // and tidies it away at the end of a section.
        if (!lines.empty())
            lines.emplace_back();
        lines.insert(lines.end(), block.begin(), block.end());
    }
    return joined(lines, "\n");
}

// Takes the first character of each word, parted at spaces and hyphens, then the number if the
// last word is one. Words of number characters give no letter, so "Verse 02" gives "V2" and "Verse
// 2 Reprise" gives "VR".
std::string Song::code(std::string_view sectionName) {
    const std::vector<std::string> all = words(sectionName, " -");
    std::string letters;
    for (const std::string& word : all) {
        const std::vector<std::string> wordCharacters = characters(word);
        const bool hasNonNumber = std::any_of(wordCharacters.begin(), wordCharacters.end(),
                                              [](const std::string& c) { return !isNumberCharacter(c); });
        if (hasNonNumber)
            letters += uppercased(wordCharacters.front());
    }
    if (!all.empty())
        if (auto number = wholeNumber(all.back()))
            letters += std::to_string(*number);
    return letters;
}

// Codes are worked out afresh from the sections in their stored order, so renaming or moving a
// section can change the codes of others. The earlier section keeps the plain code.
std::unordered_map<UUID, std::string> Song::codes() const {
    std::unordered_map<UUID, std::string> result;
    std::unordered_set<std::string> given;
    for (const SongSection& s : sections) {
        const std::string base = code(s.name);
        std::string chosen = base;
        if (base.empty() || given.count(comparable(uppercased(base)))) {
            // "Verse" and "Vamp" give "V" and "V2"; a "Verse 2" after them finds "V2" taken and
            // gets "V22". A name without a code starts from the bare number 2.
            for (std::int64_t n = 2;; ++n) {
                chosen = base + std::to_string(n);
                if (!given.count(comparable(uppercased(chosen))))
                    break;
            }
        }
        // Stored in one case because setOrder matches typed codes without case; "v" and "V" must
        // not name two sections.
        given.insert(comparable(uppercased(chosen)));
        result[s.id] = std::move(chosen);
    }
    return result;
}

// Uses the same codes and separator that setOrder reads, so the shown order can be edited and
// typed back.
std::string Song::orderText() const {
    const auto all = codes();
    std::vector<std::string> sung;
    for (const UUID& id : order)
        if (auto found = all.find(id); found != all.end())
            sung.push_back(found->second);
    return joined(sung, " ");
}

std::vector<std::string> Song::setOrder(std::string_view fromText) {
    const auto all = codes();
    std::unordered_map<std::string, UUID> lookup;
    // Each section can be typed by its name or its code. Typed text is cut at spaces, so the name
    // is stored without them: "Verse 1" answers to "verse1" and to "v1".
    for (const SongSection& s : sections) {
        std::string key = caseless(s.name);
        key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
        lookup[key] = s.id;
        lookup[caseless(all.at(s.id))] = s.id;
    }
    std::vector<UUID> newOrder;
    std::vector<std::string> missed;
    // Hyphens don't part words here, so "pre-chorus" stays whole and can match a name.
    for (const std::string& word : words(fromText, " ,\n")) {
        if (auto found = lookup.find(caseless(word)); found != lookup.end())
            newOrder.push_back(found->second);
        else
            missed.push_back(word);
    }
    // When no word matches, or nothing was typed, the old order stays. When some match, they
    // replace the whole order and the rest are returned.
    if (!newOrder.empty())
        order = std::move(newOrder);
    return missed;
}

std::string Song::credits() const {
    std::vector<std::string> parts;
    if (!title.empty())
        parts.push_back(title);
    if (!author.empty())
        parts.push_back(author);
    if (!copyright.empty())
        parts.push_back(startsWith(copyright, "\u00A9") ? copyright : "\u00A9 " + copyright);
    if (!ccli.empty())
        parts.push_back("CCLI Song #" + ccli);
    return joined(parts, " \u00B7 ");
}

// MARK: - JSON

SongSection SongSection::readJSON(const ShowJSONReader& in) {
    SongSection section;
    section.id = in.required<UUID>("id");
    section.name = in.required<std::string>("name");
    section.text = in.required<std::string>("text");
    return section;
}

void SongSection::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("name", name);
    out.put("text", text);
}

// The identifiers in the order aren't checked against the sections; sungSections and orderText
// skip those that match none.
Song Song::readJSON(const ShowJSONReader& in) {
    Song song;
    song.title = in.required<std::string>("title");
    song.author = in.required<std::string>("author");
    song.copyright = in.required<std::string>("copyright");
    song.ccli = in.required<std::string>("ccli");
    song.sections = in.required<std::vector<SongSection>>("sections");
    song.order = in.required<std::vector<UUID>>("order");
    song.look = in.required<LyricLook>("look");
    song.linesPerSlide = in.required<std::int64_t>("linesPerSlide");
    song.showsCredits = in.required<bool>("showsCredits");
    return song;
}

// These keys are the stored format and must stay the same as those readJSON asks for, which are
// all required.
void Song::writeJSON(ShowJSONWriter& out) const {
    out.put("title", title);
    out.put("author", author);
    out.put("copyright", copyright);
    out.put("ccli", ccli);
    out.put("sections", sections);
    out.put("order", order);
    out.put("look", look);
    out.put("linesPerSlide", linesPerSlide);
    out.put("showsCredits", showsCredits);
}

} // namespace QRVNLiveModel
