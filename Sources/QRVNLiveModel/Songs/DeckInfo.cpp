/*
 * Holds what a deck answers about itself and how it goes to and from JSON. Notes and groups refer
 * to pages by index, so the order of `pages` ties the three together. prepareForEditing builds
 * `made` from them once, one slide per page in the same order. From then on the selection, the
 * legacy check and the count of covering pages read `made`, while the jump by letter still goes by
 * `groups`.
 */
#include "QRVNLiveModel/Songs/DeckInfo.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <algorithm>

namespace QRVNLiveModel {

namespace {

namespace Unicode = QRVNSupport::Unicode;

// Reduces a text to its first character in lower case and NFC, so "Verse 1" gives "v", and an
// accented letter gives the same key whether stored as one code point or as a letter plus a
// combining mark.
std::string firstCharacterKey(std::string_view text) {
    if (text.empty())
        return {};
    const auto first = static_cast<unsigned char>(text.front());
    // A byte of 0x80 or above in second place may begin a combining mark that belongs to the first
    // character, and a carriage return may join a line feed, so both take the slower path.
    if (first < 0x80 && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80) &&
        text.front() != '\r') {
        // An ASCII character followed by another ASCII character stands alone.
        const char c = text.front();
        return std::string(1, (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    const std::vector<std::string> characters = Unicode::characters(text);
    if (characters.empty())
        return {};
    return Unicode::normalizedNFC(Unicode::lowercased(characters.front()));
}

} // namespace

std::string DeckInfo::note(std::int64_t index) const {
    // Compared as signed numbers, before the cast below could turn a negative index into a huge
    // position.
    if (index < 0 || index >= static_cast<std::int64_t>(notes.size()))
        return {};
    return notes[static_cast<std::size_t>(index)];
}

// One page that is neither under "Slides/" nor the imported page of the made slide at the same
// index is enough for true.
bool DeckInfo::hasLegacyNativePages() const {
    if (!made)
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string& page = pages[i];
        if (page.rfind("Slides/", 0) == 0)
            continue;
        // `pages` may be longer than `made`, so the size is checked before indexing.
        if (i < made->size() && (*made)[i].importedPage == page)
            continue;
        return true;
    }
    return false;
}

std::optional<QRVNSupport::UUID> DeckInfo::editorSelection(std::optional<QRVNSupport::UUID> preserving,
                                                           const DeckInfo* before) const {
    if (!made || made->empty())
        return std::nullopt;
    const auto hasID = [&](const MadeSlide& slide) { return preserving && slide.id == *preserving; };
    if (std::any_of(made->begin(), made->end(), hasID))
        return preserving;
    // When the preserved slide is gone, its old place is used: third of three (position 2) with
    // two slides left gives min(2, 1) = 1, the second slide. An unknown slide falls back to the
    // first. `made` isn't empty here, so size() - 1 can't wrap around.
    std::size_t position = 0;
    if (preserving && before && before->made) {
        const auto& old = *before->made;
        const auto found = std::find_if(old.begin(), old.end(), hasID);
        if (found != old.end())
            position = static_cast<std::size_t>(found - old.begin());
    }
    return (*made)[std::min(position, made->size() - 1)].id;
}

// Leaves pages, notes and groups as they are. A deck without pages also counts as made afterwards,
// with an empty list.
bool DeckInfo::prepareForEditing() {
    if (made)
        return false;
    std::vector<MadeSlide> slides;
    slides.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::vector<std::string> names;
        // Several groups may start on the same page; their names are gathered in the order of
        // `groups`.
        for (const DeckGroup& group : groups)
            if (group.firstSlide == static_cast<std::int64_t>(i))
                names.push_back(group.name);
        std::optional<std::string> sectionName;
        // Copied here because `names` may be moved from just below.
        if (!names.empty())
            sectionName = names.front();
        std::optional<std::vector<std::string>> sectionNames;
        // The list is stored only for two or more names; a single name lives in sectionName alone.
        if (names.size() >= 2)
            sectionNames = std::move(names);
        slides.emplace_back(QRVNSupport::UUID::random(), MadeSlide::Layout::solid, std::string(),
                            std::string(), 0x0B0B0D, std::nullopt, note(static_cast<std::int64_t>(i)),
                            std::vector<TextBox>{}, false, std::move(sectionName), pages[i],
                            std::move(sectionNames), std::nullopt);
    }
    made = std::move(slides);
    return true;
}

std::optional<std::int64_t> DeckInfo::slide(std::string_view forSectionKey, std::int64_t from) const {
    const std::string key = firstCharacterKey(forSectionKey);
    std::vector<std::int64_t> starts;
    // Unnamed groups are skipped, so an empty key finds no group through an empty name.
    for (const DeckGroup& group : groups)
        if (!group.name.empty() && firstCharacterKey(group.name) == key)
            starts.push_back(group.firstSlide);
    if (starts.empty())
        return std::nullopt;
    // upper_bound needs sorted input, and `groups` isn't required to be in slide order.
    std::sort(starts.begin(), starts.end());
    // Strictly after `from`: with starts 2, 6 and 9, from 6 gives 9 and from 9 wraps to 2. A lone
    // match is returned even when `from` is already on it.
    const auto next = std::upper_bound(starts.begin(), starts.end(), from);
    return next == starts.end() ? starts.front() : *next;
}

std::int64_t DeckInfo::backgroundCoveringPageCount() const {
    if (!background)
        return 0;
    if (!made)
        return slideCount();
    // An imported page counts even when the slide is marked clear; an absent isClear reads as not
    // clear.
    return std::count_if(made->begin(), made->end(), [](const MadeSlide& slide) {
        return slide.importedPage.has_value() || !slide.isClear.value_or(false);
    });
}

DeckGroup DeckGroup::readJSON(const ShowJSONReader& in) {
    DeckGroup group;
    group.name = in.required<std::string>("name");
    group.firstSlide = in.required<std::int64_t>("firstSlide");
    return group;
}

void DeckGroup::writeJSON(ShowJSONWriter& out) const {
    out.put("name", name);
    out.put("firstSlide", firstSlide);
}

// The keys must stay the same as in writeJSON, and what is optional here is written with
// putOptional there.
DeckInfo DeckInfo::readJSON(const ShowJSONReader& in) {
    DeckInfo deck;
    deck.pages = in.required<std::vector<std::string>>("pages");
    deck.notes = in.required<std::vector<std::string>>("notes");
    deck.groups = in.required<std::vector<DeckGroup>>("groups");
    deck.source = in.required<std::string>("source");
    deck.made = in.optional<std::vector<MadeSlide>>("made");
    deck.lyricSources = in.optional<std::vector<LyricSlideSource>>("lyricSources");
    deck.background = in.optional<CountdownLook::Backdrop>("background");
    return deck;
}

void DeckInfo::writeJSON(ShowJSONWriter& out) const {
    out.put("pages", pages);
    out.put("notes", notes);
    out.put("groups", groups);
    out.put("source", source);
    out.putOptional("made", made);
    out.putOptional("lyricSources", lyricSources);
    out.putOptional("background", background);
}

} // namespace QRVNLiveModel
