// A song's lyric slides: the balanced split, the boxes of each look, and generation.
#include "QRVNLiveModel/Songs/Song.hpp"

#include <unordered_map>

namespace QRVNLiveModel {

namespace {

// Splits at newlines and drops empty lines, so "a\n\nb" gives "a" and "b". A line of spaces is not
// empty and is kept.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // At start == size the round adds nothing and moves start past the end, which ends the loop;
    // empty text takes the same path.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i];
    }
    return out;
}

bool isClearLook(LyricLook look) {
    return look != LyricLook::onBlack;
}

} // namespace

// Each call makes a new random id, so a regenerated box counts as the old one only after
// takeBoxIdentities has run.
TextBox lyricBox(LyricLook look, std::string text) {
    const bool lower = look == LyricLook::lowerThird;
    return TextBox(UUID::random(), std::move(text), 0.06, lower ? 0.7 : 0.14, 0.88, lower ? 0.24 : 0.72,
                   std::nullopt, lower ? 60 : 84, true, 0xFFFFFF, TextBox::Align::center, false);
}

// The second and fourth numbers keep it clear of lyricBox: 0.64 to 0.69 against 0.7 to 0.94 in the
// lower third, and 0.9 to 0.96 against 0.14 to 0.86 in the other looks.
TextBox creditsBox(LyricLook look, std::string text) {
    const bool lower = look == LyricLook::lowerThird;
    return TextBox(UUID::random(), std::move(text), 0.06, lower ? 0.64 : 0.9, 0.88, lower ? 0.05 : 0.06,
                   std::nullopt, lower ? 24 : 26, false, 0xD8D8D8, TextBox::Align::center, false);
}

// Uses as few parts as the limit allows, then evens them out: 5 lines with a limit of 4 need 2
// parts of at most 3, giving 3 and 2 instead of 4 and 1. The size never exceeds the limit. The
// division relies on clampLines returning at least 1.
std::vector<std::vector<std::string>> Song::parts(const std::vector<std::string>& lines, std::int64_t limit) {
    const auto perPart = static_cast<std::size_t>(clampLines(limit));
    const std::size_t count = lines.size();
    // Zero lines would make partCount zero, and the next division would divide by it.
    if (count == 0)
        return {};
    const std::size_t partCount = (count + perPart - 1) / perPart;
    const std::size_t size = (count + partCount - 1) / partCount;
    std::vector<std::vector<std::string>> result;
    for (std::size_t start = 0; start < count; start += size) {
        const std::size_t end = std::min(count, start + size);
        result.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(start),
                            lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return result;
}

// A blank line forces a new slide, and each block between blank lines is balanced on its own.
// Extra newlines do no harm, since a block without lines yields no parts.
std::vector<std::string> SongSection::slides(std::int64_t linesPerSlide) const {
    std::vector<std::string> result;
    std::size_t start = 0;
    const std::string_view all = text;
    while (start <= all.size()) {
        std::size_t end = all.find("\n\n", start);
        if (end == std::string_view::npos)
            end = all.size();
        for (const auto& part : Song::parts(nonEmptyLines(all.substr(start, end - start)), linesPerSlide))
            result.push_back(joinedLines(part));
        start = end + 2;
    }
    return result;
}

// Collects all pages first and builds slides second, because a slide's notes depend on the page
// that follows it.
std::vector<MadeSlide> Song::madeSlides() const {
    struct Page {
        const SongSection* section;
        std::int64_t occurrence;
        std::int64_t page;
        std::string text;
    };
    std::vector<Page> pages;
    std::unordered_map<UUID, std::int64_t> met;
    for (const UUID& id : order) {
        const SongSection* sung = section(id);
        if (!sung)
            continue;
        // Counts the singings of a section from 0, so a chorus sung twice has occurrences 0 and 1.
        // Together with the page, which restarts at 0 each time, this tells its repeated slides
        // apart.
        const std::int64_t occurrence = met[sung->id]++;
        std::int64_t page = 0;
        for (std::string& text : sung->slides(linesPerSlide))
            pages.push_back({sung, occurrence, page++, std::move(text)});
    }

    const std::string creditLine = showsCredits ? credits() : std::string();
    std::vector<MadeSlide> slides;
    slides.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& entry = pages[i];
        std::vector<TextBox> boxes{lyricBox(look, entry.text)};
        if (i == 0 && !creditLine.empty())
            boxes.push_back(creditsBox(look, creditLine));
        std::string notes;
        // Page 0 next means that another singing starts there. For a two-page Verse before Chorus,
        // the first page gets no notes and the second gets "Next: Chorus".
        if (i + 1 == pages.size())
            notes = "End of song";
        else if (pages[i + 1].page == 0)
            notes = "Next: " + pages[i + 1].section->name;
        std::optional<std::string> sectionName;
        if (entry.page == 0)
            sectionName = entry.section->name;

        // Slide and source share this id, the equality by which updatingSong recognizes a slide it
        // may drop.
        const UUID id = UUID::random();
        // The baseline copies notes, name and boxes, so it has to be built before they are moved
        // into the slide.
        LyricSlideBaseline baseline(0, isClearLook(look), notes, sectionName, boxes);
        slides.emplace_back(
            id, MadeSlide::Layout::title, std::string(), std::string(), 0, std::nullopt, std::move(notes),
            std::move(boxes), isClearLook(look), std::move(sectionName), std::nullopt, std::nullopt,
            LyricSlideSource(id, entry.section->id, entry.occurrence, entry.page, std::move(baseline)));
    }
    return slides;
}

std::vector<std::string> Song::lyricLines(const MadeSlide& slide) {
    const std::optional<TextBox> box = slide.lyricBox();
    if (!box)
        return {};
    return nonEmptyLines(box->text);
}

// Carries no lyric source, so updatingSong treats it as a plain slide.
MadeSlide Song::slideShowing(std::string text) const {
    return MadeSlide(UUID::random(), MadeSlide::Layout::title, std::string(), std::string(), 0, std::nullopt,
                     std::string(), std::vector<TextBox>{lyricBox(look, std::move(text))}, isClearLook(look),
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace QRVNLiveModel
