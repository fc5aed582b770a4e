/*
 * Turns a mood into its raw name, its display texts and its colours. The numeric value of the enum
 * indexes two constant tables, one of names and one of colours, so both must keep the enum's
 * order. The way back from a name is a scan over allMoods, which compares against the same name
 * table.
 */
#include "QRVNLive/Theme/Mood.hpp"

namespace QRVNLive {

namespace {

// Looked up by position: midnight has value 2 and so finds the third name.
constexpr std::array<std::string_view, 6> rawValues{"monolith", "graphite", "midnight",
                                                    "studio",   "harbor",   "daylight"};

// Splits 0xRRGGBB into its bytes: 0xFFB020 gives red 255, green 176, blue 32, fully opaque.
QColor rgb(unsigned value) { return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

// The table fills these fields by position, so swapping two colours still compiles but changes
// their roles.
struct Row {
    unsigned bg, surface, raised, menu, text, textSoft, bright, muted, dim, hl, hlInk, live, warn;
    bool isLight;
    unsigned ink;
};

// liveFill is the same red in every mood, so it is not in the rows.
constexpr std::array<Row, 6> rows{{
    {0x000000, 0x0A0A0C, 0x111115, 0x17171B, 0xFFFFFF, 0xE6E8EC, 0xB9BEC7, 0x8A8F98, 0x6B7078, 0xFFFFFF,
     0x000000, 0xFF3B30, 0xFFB020, false, 0xFFFFFF},
    {0x1B1C20, 0x202126, 0x26282E, 0x2C2E35, 0xF5F6F8, 0xE3E5EA, 0xC2C6CE, 0x9499A2, 0x858A93, 0x8EC5FF,
     0x0B1628, 0xFF4B40, 0xFFB020, false, 0xFFFFFF},
    {0x0A1020, 0x0E1528, 0x131B31, 0x1A2340, 0xF2F5FF, 0xDDE3F2, 0xB8C0D6, 0x8C95AD, 0x7A83A0, 0xB69CFF,
     0x150B33, 0xFF4B40, 0xFFB020, false, 0xE1E8FF},
    {0x1C1916, 0x211E1A, 0x282420, 0x2F2A25, 0xF6F0E6, 0xE7DFD2, 0xCFC5B6, 0x9D9384, 0x90877A, 0xF2E3C9,
     0x1C1916, 0xFF4B40, 0xFFB020, false, 0xFFF4E4},
    {0x0A1715, 0x0D1C1A, 0x122421, 0x172C28, 0xEFFAF8, 0xD9EDEA, 0xB1CBC6, 0x86A39D, 0x7C9993, 0x5FE3D0,
     0x04201C, 0xFF4B40, 0xFFB020, false, 0xDCFFF8},
    {0xF3F2EE, 0xFFFFFF, 0xE8E6E0, 0xFFFFFF, 0x121316, 0x2A2D33, 0x3C4048, 0x5E636C, 0x686D76, 0x121316,
     0xFFFFFF, 0xC8231A, 0x9A5B00, true, 0x000000},
}};

} // namespace

std::string_view rawValue(Mood mood) { return rawValues[static_cast<std::size_t>(mood)]; }

// The comparison is case-sensitive and nothing is trimmed; an unknown name gives nullopt, so the
// caller picks the fallback.
std::optional<Mood> moodFromRaw(std::string_view raw) {
    for (Mood mood : allMoods) {
        if (rawValue(mood) == raw) {
            return mood;
        }
    }
    return std::nullopt;
}

// The raw names are plain ASCII, so Latin-1 decoding is exact, and none is empty, so title[0]
// exists: "harbor" becomes "Harbor".
QString moodTitle(Mood mood) {
    QString title = QString::fromLatin1(rawValue(mood).data(), static_cast<qsizetype>(rawValue(mood).size()));
    title[0] = title[0].toUpper();
    return title;
}

QString moodDescription(Mood mood) {
    switch (mood) {
    case Mood::monolith: return QStringLiteral("True black, white highlight. Maximum contrast for dark rooms.");
    case Mood::graphite: return QStringLiteral("Soft charcoal with ice blue. Easier on the eyes for long days.");
    case Mood::midnight: return QStringLiteral("Deep navy with violet. Calm and premium, still dark-room safe.");
    case Mood::studio: return QStringLiteral("Warm charcoal with ivory. Relaxed and theatrical, low glare.");
    case Mood::harbor: return QStringLiteral("Deep teal with aqua. Fresh and clear under stage lighting.");
    case Mood::daylight: return QStringLiteral("Light paper with ink. For bright rooms and daytime prep.");
    }
    // Reached only by a value outside the enumerators, since each mood returns above.
    return {};
}

Palette palette(Mood mood) {
    const Row& row = rows[static_cast<std::size_t>(mood)];
    // Filled in Palette's declaration order; the literal sits in the liveFill slot, between live
    // and warn.
    return Palette{rgb(row.bg),    rgb(row.surface), rgb(row.raised), rgb(row.menu),  rgb(row.text),
                   rgb(row.textSoft), rgb(row.bright), rgb(row.muted), rgb(row.dim),  rgb(row.hl),
                   rgb(row.hlInk), rgb(row.live),    rgb(0xD7261C),   rgb(row.warn), row.isLight,
                   rgb(row.ink)};
}

// Works on its own copy and replaces the alpha instead of scaling it; opacity runs from 0 to 1.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace QRVNLive
