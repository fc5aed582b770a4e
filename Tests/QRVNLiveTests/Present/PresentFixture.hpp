/*
 * Builds cues, library items and whole shows by hand, so that a test can name each of them by a
 * small number. A slides cue and its deck are made apart and meet only through that number:
 * deckCue stores id(deck), and pagesDeck has to be given the same number for the cue to find its
 * pages. section and show then wrap the parts into a value. Nothing here touches the disk, so the
 * page files a deck names exist only if a test writes them.
 */
#pragma once

// Small shows of decks and songs with fixed identifiers, and the app model opened on one in a real
// package of the test's private folders.

#include "AppModelFixture.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace PresentTesting {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::DeckInfo;
using QRVNLiveModel::Follow;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::Section;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;
using Backdrop = QRVNLiveModel::CountdownLook::Backdrop;

// 1 gives 00000000-0000-4000-8000-000000000001.
inline UUID id(int n) {
    // A UUID's text is 36 characters, 32 digits and 4 hyphens, and the last byte holds the
    // terminator. The number is printed in decimal, so id(10) ends in 10, not 0a.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    // The result is dereferenced unchecked, so n must not be negative: a minus sign would land
    // among the digits.
    return *UUID::parse(text);
}

inline Cue plainCue(int n, std::string name, Follow follow = Follow::manual) {
    return Cue(id(n), std::move(name), "", CueKind(), follow, 0, true, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// A slides cue of the deck item `deck`.
inline Cue deckCue(int n, std::string name, int deck, Follow follow = Follow::manual) {
    auto made = plainCue(n, std::move(name), follow);
    made.kind = CueKind::slides(QRVNLiveModel::SlidesCue(id(deck), 0, std::nullopt));
    return made;
}

// An imported deck of `pages` pages ("Slides/<n>/page-<i>.png").
inline MediaItem pagesDeck(int n, std::string name, int pages, std::vector<std::string> notes = {},
                           std::optional<Backdrop> background = std::nullopt) {
    std::vector<std::string> files;
    for (int i = 1; i <= pages; ++i) {
        files.push_back("Slides/" + std::to_string(n) + "/page-" + std::to_string(i) + ".png");
    }
    // Built before the return statement, which moves name away.
    const auto file = name + ".pdf";
    return MediaItem(id(n), MediaKind::deck, std::move(name), file, std::nullopt, std::nullopt, std::nullopt,
                     DeckInfo(files, std::move(notes), {}, "PDF", std::nullopt, std::nullopt, std::move(background)),
                     std::nullopt, std::nullopt);
}

inline Section section(int n, std::string title, std::vector<Cue> cues) {
    return Section(id(n), std::move(title), std::nullopt, std::nullopt, std::move(cues));
}

inline Show show(std::vector<Section> sections, std::vector<MediaItem> library = {}) {
    return Show(id(9000), "Gala", "", std::move(sections), std::move(library), QRVNLiveModel::OutputSetup(),
                QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
}

} // namespace PresentTesting
