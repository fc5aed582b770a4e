/*
 * Builds small shows in memory for tests, with fixed identifiers and plain defaults, so that a
 * test spells out just the fields it cares about. The helpers nest: cues go into a section,
 * sections into a show, and the overload that takes cues wraps them in one section first.
 * Identifiers 8000 and 9000 go to that section and to the show itself, so cues and items are best
 * given other numbers.
 */
#pragma once

// Small shows for the show document, package and rule tests.

#include "QRVNLiveModel/Show/Show.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace ShowFixtures {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Follow;
using QRVNSupport::UUID;

// A fixed identifier, so that fixtures and expectations can name it: n = 1 gives
// 00000000-0000-4000-8000-000000000001.
inline UUID id(int n) {
    // Holds 36 characters and the terminating null. n must not be negative, as a minus sign would
    // stand where a hexadecimal digit belongs; the largest 32-bit int has ten digits and fits the
    // twelve.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline Cue cue(const UUID& cueID, std::string name, Follow follow = Follow::manual, CueKind kind = CueKind(),
               bool isEnabled = true) {
    // Arguments are matched by position, so a change to Cue's constructor parameters has to be
    // followed here.
    return Cue(cueID, std::move(name), "", std::move(kind), follow, 0, isEnabled, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

inline QRVNLiveModel::Section section(const UUID& sectionID, std::vector<Cue> cues, std::string title = "Section") {
    return QRVNLiveModel::Section(sectionID, std::move(title), std::nullopt, std::nullopt, std::move(cues));
}

inline QRVNLiveModel::Show show(std::vector<QRVNLiveModel::Section> sections,
                                std::vector<QRVNLiveModel::MediaItem> library = {},
                                std::optional<std::vector<QRVNLiveModel::CueGroup>> groups = std::nullopt) {
    return QRVNLiveModel::Show(id(9000), "Show", "", std::move(sections), std::move(library),
                               QRVNLiveModel::OutputSetup(), QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(),
                               std::move(groups));
}

// A show with one section holding the given cues.
inline QRVNLiveModel::Show show(std::vector<Cue> cues, std::vector<QRVNLiveModel::MediaItem> library = {}) {
    return show({section(id(8000), std::move(cues))}, std::move(library));
}

// A show of one cue, "Doors", titled `title`.
inline QRVNLiveModel::Show titledShow(const std::string& title) {
    QRVNLiveModel::Show made = show({cue(id(1), "Doors")});
    made.title = title;
    return made;
}

inline QRVNLiveModel::MediaItem item(const UUID& itemID, QRVNLiveModel::MediaKind kind, std::string fileName,
                                     std::optional<double> duration = std::nullopt) {
    return QRVNLiveModel::MediaItem(itemID, kind, "Item", std::move(fileName), duration, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace ShowFixtures
