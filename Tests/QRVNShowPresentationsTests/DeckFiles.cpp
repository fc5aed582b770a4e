/*
 * Makes the decks the tests feed to the exporter and importer, along with small file and process
 * helpers. PDFs are either painted through Qt or assembled as text with a hand-computed
 * cross-reference table, while slide decks start as flat OpenDocument XML and can be passed
 * through a real soffice process. The functions keep no state between calls; files and the
 * LibreOffice profile go to paths the caller supplies, so the caller's folder owns them.
 */
#include "DeckFiles.hpp"

#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace DeckFiles {

// Needs at least one page, because the first size is read with front() before the loop.
QByteArray drawnPDF(const std::vector<DrawnPage>& pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so page sizes in points serve directly as
    // drawing coordinates.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The painter opens the first page, so that page's size must be set before the painter exists.
    // Later pages set their size just before newPage() for the same reason.
    writer.setPageSize(QPageSize(pages.front().points, QPageSize::Point));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(QPageSize(pages[i].points, QPageSize::Point));
            writer.newPage();
        }
        const QSizeF size = pages[i].points;
        painter.fillRect(QRectF(QPointF(0, 0), size), pages[i].color);
        painter.fillRect(QRectF(0, 0, size.width() / 10, size.width() / 10), Qt::black);
    }
    // Ending the painter completes the PDF in the buffer; returning the bytes earlier would give
    // an unfinished document.
    painter.end();
    return bytes;
}

std::string filled(double red, double green, double blue, double x, double y, double width, double height) {
    std::ostringstream text;
    text << red << ' ' << green << ' ' << blue << " rg " << x << ' ' << y << ' ' << width << ' ' << height << " re f\n";
    return text.str();
}

// Objects are numbered by position: 1 is the catalog, 2 the page tree, and page i takes 3 + 2i
// with its content stream right after it. Two pages give Kids "3 0 R 5 0 R " and contents 4 and 6,
// so the order of the push_back calls must match this arithmetic.
QByteArray rawPDF(const std::vector<RawPage>& pages) {
    std::vector<std::string> objects;
    std::string kids;
    const std::size_t first = 3;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        kids += std::to_string(first + 2 * i) + " 0 R ";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const RawPage& page = pages[i];
        std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox " + page.mediaBox;
        if (!page.cropBox.empty()) {
            dictionary += " /CropBox " + page.cropBox;
        }
        if (page.rotate != 0) {
            dictionary += " /Rotate " + std::to_string(page.rotate);
        }
        dictionary += " /Resources << >> /Contents " + std::to_string(first + 2 * i + 1) + " 0 R >>";
        objects.push_back(dictionary);
        // Length counts the operators alone; the newline before endstream is outside it.
        objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number.
        // The first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count is one more than the objects because entry 0 heads the free list: one page makes
    // four objects and the line "0 5".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, which is why a space stands before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(pdf);
}

void write(const std::filesystem::path& path, const QByteArray& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.constData(), bytes.size());
}

QByteArray read(const std::filesystem::path& path) {
    return QByteArray::fromStdString(QRVNTestSupport::readText(path));
}

// Fill colours repeat after five slides, so slides 1 and 6 look alike apart from their text.
std::string flatPresentation(int slides) {
    static const char* const colors[] = {"#d02020", "#20a040", "#2040d0", "#d0a020", "#8020c0"};
    std::string styles, pages;
    for (int i = 0; i < slides; ++i) {
        // The same name ties the style to the rectangle on its page; the two must stay equal.
        const std::string name = "gr" + std::to_string(i + 1);
        styles += "<style:style style:name=\"" + name +
                  "\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" draw:fill=\"solid\" "
                  "draw:fill-color=\"" + colors[i % 5] + "\"/></style:style>";
        pages += "<draw:page draw:name=\"page" + std::to_string(i + 1) +
                 "\" draw:master-page-name=\"Default\"><draw:rect draw:style-name=\"" + name +
                 "\" svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"28cm\" svg:height=\"15.75cm\"/>"
                 "<draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box><text:p>Slide " +
                 std::to_string(i + 1) + "</text:p></draw:text-box></draw:frame></draw:page>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:styles/>
<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>)" +
           styles + R"(</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:presentation>)" +
           pages + "</office:presentation></office:body></office:document>\n";
}

std::filesystem::path convertWithLibreOffice(const std::filesystem::path& source, const std::string& format,
                                             const std::filesystem::path& folder) {
    // A profile of its own keeps this run apart from any LibreOffice already open. The option
    // takes a URL, so a space in the folder becomes %20.
    const std::string profile =
        QUrl::fromLocalFile(QString::fromStdString((folder / "lo-profile").string())).toString(QUrl::FullyEncoded).toStdString();
    const int status = QRVNTestSupport::runProgram("soffice",
        {"--headless", "--norestore", "-env:UserInstallation=" + profile, "--convert-to", format, "--outdir",
         folder.string(), source.string()},
        180000);
    // LibreOffice keeps the stem and swaps the extension: "Three Slides.fodp" becomes "Three
    // Slides.pptx". The format therefore has to be a bare extension.
    const auto converted = folder / (source.stem().string() + "." + format);
    return status == 0 && std::filesystem::exists(converted) ? converted : std::filesystem::path();
}

// Uses a pidfd because waitpid works only for children. ESRCH means the process is already gone
// and counts as ended; other errors count as not ended.
bool ends(int pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return errno == ESRCH;
    }
    pollfd exited{fd, POLLIN, 0};
    // A pidfd turns readable when its process exits, so poll returns 1 then and 0 on timeout.
    const bool ended = ::poll(&exited, 1, 5000) == 1;
    ::close(fd);
    return ended;
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
    {
        // The inner scope closes the file before anyone runs it, since Linux refuses to execute a
        // file still open for writing.
        std::ofstream file(path, std::ios::trunc);
        file << "#!/bin/sh\n" << body << "\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace DeckFiles
