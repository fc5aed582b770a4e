#pragma once

#include <QFont>
#include <QString>

#include <optional>
#include <vector>

// The one table that maps the font names a show uses (names of fonts of the computer the show
// was made on) to families installed here, shared by every renderer and the slide editor, so
// that a picture comes out the same on every machine that has the listed font packages.
namespace QRVNShowStage::FontAliases {

enum class Design { standard, serif, rounded, monospaced };
enum class Width { standard, condensed };

struct Alias {
    QString name;   // as a show names it
    QString family; // installed here
};

// The system font's designs: DejaVu Sans (condensed: DejaVu Sans Condensed), DejaVu Serif and
// DejaVu Sans Mono; the rounded design has no family of its own and uses the standard one.
QString systemFamily(Design design = Design::standard);
// Every named font the table knows, in a fixed order.
const std::vector<Alias>& table();
// The installed family for a show's font name: its alias, else the name itself when such a
// family is installed, else no value.
std::optional<QString> family(const QString& name);

// The system font at a pixel size, weight and width.
QFont systemFont(double pixelSize, QFont::Weight weight, Width width = Width::standard,
                 Design design = Design::standard);
// A text box's font: no name gives the system font; "New York", "SF Round(ed)" and "SF Mono"
// the system font's serif, rounded and monospaced designs; any other name its family, bold
// when asked, and the system font when the family is not installed here.
QFont font(const std::optional<QString>& name, double pixelSize, bool bold);

} // namespace QRVNShowStage::FontAliases
