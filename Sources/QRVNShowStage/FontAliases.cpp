/*
 * Turns the font name stored in a show into a QFont that can be drawn here. font() sends a missing
 * name or a system design name straight to systemFont(); for other names it asks family(), which
 * searches table() before the installed fonts, and it falls back to the system font when neither
 * knows the name. The only lasting state is the table, which is constant once built.
 */
#include "QRVNShowStage/FontAliases.hpp"

#include <QFontDatabase>

namespace QRVNShowStage::FontAliases {

namespace {

// Matches are exact and case-sensitive. These names are in table() as well, but taking them
// through systemFont() also sets the style hint.
std::optional<Design> systemDesign(const QString& name) {
    if (name == QLatin1String("New York"))
        return Design::serif;
    if (name == QLatin1String("SF Round") || name == QLatin1String("SF Rounded"))
        return Design::rounded;
    if (name == QLatin1String("SF Mono"))
        return Design::monospaced;
    return std::nullopt;
}

} // namespace

QString systemFamily(Design design) {
    switch (design) {
    case Design::serif:
        return QStringLiteral("DejaVu Serif");
    case Design::monospaced:
        return QStringLiteral("DejaVu Sans Mono");
    case Design::standard:
    case Design::rounded:
        break;
    }
    return QStringLiteral("DejaVu Sans");
}

const std::vector<Alias>& table() {
    // Each stands in for a font of the same kind: neo-grotesque, geometric, humanist, sturdy
    // text serif, high-contrast modern serif, transitional serif. The URW families come both as
    // Type 1 and OpenType files; the foundry tag pins the OpenType ones, so that every machine
    // picks the same files.
    static const std::vector<Alias> aliases{
        {"New York", systemFamily(Design::serif)},
        {"SF Round", systemFamily(Design::rounded)},
        {"SF Rounded", systemFamily(Design::rounded)},
        {"SF Mono", systemFamily(Design::monospaced)},
        {"Helvetica Neue", "Nimbus Sans [UKWN]"},
        {"Helvetica", "Nimbus Sans [UKWN]"},
        {"Avenir Next", "URW Gothic [UKWN]"},
        {"Futura", "URW Gothic [UKWN]"},
        {"Gill Sans", "Liberation Sans"},
        {"Georgia", "C059 [UKWN]"},
        {"Didot", "Nimbus Roman [UKWN]"},
        {"Baskerville", "P052 [UKWN]"},
        {"Menlo", systemFamily(Design::monospaced)},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
    };
    return aliases;
}

// The table wins even where the named font itself is installed, so "Helvetica" gives Nimbus Sans
// on every machine. Only a name outside the table is looked up in the font database.
std::optional<QString> family(const QString& name) {
    for (const Alias& alias : table()) {
        if (alias.name == name)
            return alias.family;
    }
    if (!name.isEmpty() && QFontDatabase::hasFamily(name))
        return name;
    return std::nullopt;
}

QFont systemFont(double pixelSize, QFont::Weight weight, Width width, Design design) {
    QFont font(systemFamily(design));
    // QFont needs a pixel size above zero: 0.3 rounds to 0 and is raised to 1, while 22.6 becomes
    // 23.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    if (width == Width::condensed)
        font.setStretch(QFont::Condensed);
    // The hint guides Qt's choice of a substitute when the family cannot be found; the rounded
    // design counts as sans serif.
    font.setStyleHint(design == Design::monospaced ? QFont::Monospace : design == Design::serif ? QFont::Serif
                                                                                              : QFont::SansSerif);
    return font;
}

QFont font(const std::optional<QString>& name, double pixelSize, bool bold) {
    const QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
    if (!name)
        return systemFont(pixelSize, weight);
    if (const std::optional<Design> design = systemDesign(*name))
        return systemFont(pixelSize, weight, Width::standard, *design);
    const std::optional<QString> installed = family(*name);
    if (!installed)
        return systemFont(pixelSize, weight);
    QFont font(*installed);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

} // namespace QRVNShowStage::FontAliases
