#pragma once

#include <QByteArray>
#include <QColor>
#include <QSizeF>

#include <filesystem>
#include <string>
#include <vector>

// Decks made by the tests themselves: PDFs drawn with Qt's PDF writer, PDFs written byte by
// byte for what that writer cannot make, and presentations converted by the real LibreOffice.
namespace DeckFiles {

// A page filled with `color` and a black square of a tenth of its width in its top-left corner.
struct DrawnPage {
    QSizeF points;
    QColor color;
};
QByteArray drawnPDF(const std::vector<DrawnPage>& pages);

struct RawPage {
    std::string mediaBox = "[0 0 200 100]";
    std::string cropBox = {}; // none when empty
    int rotate = 0;      // no /Rotate entry when 0
    std::string content = {}; // the page's drawing operators
};
// A PDF of these pages, with a correct cross-reference table.
QByteArray rawPDF(const std::vector<RawPage>& pages);
// "r g b rg x y w h re f": a filled rectangle in PDF user space (y up).
std::string filled(double red, double green, double blue, double x, double y, double width, double height);

// Writes bytes to a file, replacing it.
void write(const std::filesystem::path& path, const QByteArray& bytes);
QByteArray read(const std::filesystem::path& path);

// A flat OpenDocument presentation of `slides` slides, each a full-page rectangle of its own
// colour and the text "Slide N".
std::string flatPresentation(int slides);
// Runs the real LibreOffice to convert `source` into `format` ("pptx", "odp", "pdf") inside
// `folder`, with a profile of its own there; the converted file's path, or an empty one.
std::filesystem::path convertWithLibreOffice(const std::filesystem::path& source, const std::string& format,
                                             const std::filesystem::path& folder);

// Waits (on the process's own exit notice, at most 5 s) for a process that is not our child to end.
bool ends(int pid);

// An executable shell script (a stand-in for a helper program).
void writeScript(const std::filesystem::path& path, const std::string& body);

} // namespace DeckFiles
