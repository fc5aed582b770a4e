#pragma once

#include "QRVNLiveModel/Songs/LyricSlideSource.hpp"
#include "QRVNLiveModel/Songs/MadeSlide.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

// A named group (section) of a deck.
struct DeckGroup {
    std::string name;
    std::int64_t firstSlide = 0;

    DeckGroup() = default;
    DeckGroup(std::string name, std::int64_t firstSlide) : name(std::move(name)), firstSlide(firstSlide) {}

    static DeckGroup readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const DeckGroup&, const DeckGroup&) = default;
};

// The pages, notes and groups of a deck item and, once edited in the program, its made slides.
struct DeckInfo {
    std::vector<std::string> pages; // page pictures relative to Media, one per slide
    std::vector<std::string> notes; // by page index; may be shorter than pages
    std::vector<DeckGroup> groups;
    std::string source; // "PDF", "Keynote", "PowerPoint", "Quorvane" or "Lyrics"
    std::optional<std::vector<MadeSlide>> made;
    std::optional<std::vector<LyricSlideSource>> lyricSources; // absent: a song deck not prepared yet
    std::optional<CountdownLook::Backdrop> background;         // the presentation background

    DeckInfo() = default;
    DeckInfo(std::vector<std::string> pages, std::vector<std::string> notes, std::vector<DeckGroup> groups,
             std::string source, std::optional<std::vector<MadeSlide>> made,
             std::optional<std::vector<LyricSlideSource>> lyricSources,
             std::optional<CountdownLook::Backdrop> background)
        : pages(std::move(pages)), notes(std::move(notes)), groups(std::move(groups)),
          source(std::move(source)), made(std::move(made)), lyricSources(std::move(lyricSources)),
          background(std::move(background)) {}

    bool isMade() const { return made.has_value(); }
    std::int64_t slideCount() const { return static_cast<std::int64_t>(pages.size()); }
    // The note of a page, or the empty text outside the notes.
    std::string note(std::int64_t index) const;
    // Page pictures of made slides that no longer follow the rule for made slides: redraw them.
    bool hasLegacyNativePages() const;
    // The made slide the slide editor keeps selected after a change from `before` to this deck.
    std::optional<QRVNSupport::UUID> editorSelection(std::optional<QRVNSupport::UUID> preserving,
                                                     const DeckInfo* before) const;
    // Gives a deck of imported pages made slides that still show those pages; false when already made.
    bool prepareForEditing();
    // The slide to jump to for a typed letter: the next group starting with it, wrapping around.
    std::optional<std::int64_t> slide(std::string_view forSectionKey, std::int64_t from) const;
    // How many slides keep their own picture under the presentation background.
    std::int64_t backgroundCoveringPageCount() const;

    static DeckInfo readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const DeckInfo&, const DeckInfo&) = default;
};

} // namespace QRVNLiveModel
