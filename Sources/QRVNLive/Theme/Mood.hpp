#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLive {

// The interface's colour moods, in the order every list of moods shows them.
enum class Mood { monolith, graphite, midnight, studio, harbor, daylight };

inline constexpr std::array<Mood, 6> allMoods{Mood::monolith, Mood::graphite, Mood::midnight,
                                              Mood::studio,   Mood::harbor,   Mood::daylight};
inline constexpr Mood defaultMood = Mood::monolith;

std::string_view rawValue(Mood mood);
// Only an exact raw value names a mood ("Monolith" and "" name none).
std::optional<Mood> moodFromRaw(std::string_view raw);
// The name a view shows: the raw value with its first letter capitalised.
QString moodTitle(Mood mood);
// One sentence on what the mood is for, as the mood pickers show it.
QString moodDescription(Mood mood);

// The colours every view draws with, by role.
struct Palette {
    QColor bg;
    QColor surface;
    QColor raised;
    QColor menu;
    QColor text;
    QColor textSoft;
    QColor bright;
    QColor muted;
    QColor dim;
    QColor hl;
    QColor hlInk;
    QColor live;
    QColor liveFill;
    QColor warn;
    bool isLight = false;
    QColor ink;

    bool operator==(const Palette&) const = default;
};

Palette palette(Mood mood);

// A colour of the palette at an opacity given with its use.
QColor withOpacity(QColor color, double opacity);

} // namespace QRVNLive
