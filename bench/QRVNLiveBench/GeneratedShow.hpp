/*
 * Builds in memory a show large enough to load whatever is measured with it, touching no disk
 * here. The media library is filled first, clips and then decks, and the sections are laid out
 * afterwards, since each cue takes its item from the finished library by position. Kinds, names
 * and follow rules come from index arithmetic and so repeat from call to call, while the ids are
 * random and differ every time.
 */
#pragma once

// A generated 2,000-cue show: 1,000 library items, 50 decks of 100 made slides.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <string>
#include <vector>

namespace QRVNLiveBench {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

inline constexpr std::size_t cueCount = 2000;
// Divides the cue count in makeShow, so it must not be zero.
inline constexpr std::size_t cuesPerSection = 50;
inline constexpr std::size_t itemCount = 1000;
// Counted within itemCount and must not exceed it: the clip loop runs to itemCount - deckCount,
// which is unsigned and would wrap round.
inline constexpr std::size_t deckCount = 50;
inline constexpr std::size_t slidesPerDeck = 100;

// `cues` cues; decks list their pages unless `undrawn`, as a show whose pages were never drawn.
inline Show makeShow(std::size_t cues = cueCount, bool undrawn = false) {
    std::vector<MediaItem> library;
    for (std::size_t i = 0; i < itemCount - deckCount; ++i) {
        const bool sound = i % 3 == 0;
        library.emplace_back(UUID::random(), sound ? MediaKind::audio : MediaKind::video, "Clip " + std::to_string(i),
                             (sound ? "Audio/clip-" : "Video/clip-") + std::to_string(i) + (sound ? ".wav" : ".mov"),
                             sound ? 42.0 : 120.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt);
    }
    for (std::size_t d = 0; d < deckCount; ++d) {
        const auto deckID = UUID::random();
        std::vector<MadeSlide> made;
        std::vector<std::string> pages;
        for (std::size_t s = 0; s < slidesPerDeck; ++s) {
            made.emplace_back(UUID::random(), MadeSlide::Layout::titleAndText, "Slide " + std::to_string(s + 1),
                              "A line of text on the slide", 0x0B0B0D, std::nullopt, "", std::nullopt, false,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            // The name is made from the deck's id and the finished slide, so the slide has to be
            // in the list before its page is named.
            pages.push_back(QRVNShowStage::SlideMaker::pageName(deckID, made.back()));
        }
        library.emplace_back(deckID, MediaKind::deck, "Deck " + std::to_string(d + 1), "made", std::nullopt,
                             std::nullopt, std::nullopt,
                             DeckInfo(undrawn ? std::vector<std::string>() : pages, {}, {}, "Quorvane", made, std::nullopt, std::nullopt), std::nullopt,
                             std::nullopt);
    }
    std::vector<Section> sections;
    // Whole sections only: 2000 cues make 40 sections, 2030 make the same 40, and fewer than 50
    // make none.
    for (std::size_t s = 0; s < cues / cuesPerSection; ++s) {
        std::vector<Cue> cues;
        for (std::size_t c = 0; c < cuesPerSection; ++c) {
            const std::size_t i = s * cuesPerSection + c;
            // Cues go round the library in order, so with 1000 items cues 950 to 999 and 1950 to
            // 1999 land on decks. The reference stays good because the library is moved away only
            // after this loop.
            const auto& item = library[i % library.size()];
            CueKind kind;
            switch (item.kind) {
            case MediaKind::audio:
                kind = CueKind::audio(AudioCue(item.id, 0, std::nullopt, 0, 2, 0.8, false, AudioBus::house, std::nullopt));
                break;
            case MediaKind::deck:
                kind = CueKind::slides(SlidesCue(item.id, 0, std::nullopt));
                break;
            default:
                // Only cues that landed on a video item get here, and some become messages
                // instead: i = 5 gives a message (5 % 4 is 1), i = 2 a video, while i = 9 is
                // already a sound because 9 % 3 is 0.
                kind = i % 4 == 1 ? CueKind::message(MessageCue("Five minutes left", MessageTarget::stage, 10))
                                  : CueKind::video(VideoCue(item.id, LayerKind::media, 0, std::nullopt, false, false,
                                                            0.5, 1, 1, VideoMusicRule::dip));
            }
            cues.emplace_back(UUID::random(), "Cue " + std::to_string(i + 1), "", kind,
                              i % 5 == 0 ? Follow::withPrevious : Follow::manual, 0.0, true, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt);
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s + 1), std::nullopt, std::nullopt,
                              std::move(cues));
    }
    return Show(UUID::random(), "Generated show", "", std::move(sections), std::move(library), OutputSetup(),
                AudioSetup(), HoldingScreen(), std::nullopt);
}

} // namespace QRVNLiveBench
