/*
 * Digs presenter notes out of a .pptx, a zip archive of XML parts tied together by relationship
 * files. Package indexes the archive and inflates one part on request, and relationships() turns
 * the links of a part into ids with resolved part names. powerPoint() goes from the package root
 * to the presentation part, takes the slide ids from it in order, and follows each id to its slide
 * and on to the notes. A part that can't be read gives its reader an empty value, so a broken
 * slide costs its own entry and not the others.
 */
#include "QRVNLiveEngine/Import/PresenterNotes.hpp"

#include "QRVNSupport/RegularFile.hpp"

#include <QByteArray>
#include <QXmlStreamReader>

#include <zip.h>

#include <map>
#include <memory>
#include <optional>

#include <unistd.h>

namespace QRVNLiveEngine {

namespace {

// Elements are matched on these namespace URIs and not on prefixes, since a file may bind whatever
// prefix it likes to them.
const QString packageRelationships = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString officeRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString presentationML = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");
const QString drawingML = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");

// Changes only A to Z, so the result doesn't depend on the locale and the bytes of non-ASCII names
// stay as they are. Package fills and searches its index through this function, so
// "PPT/Slides/Slide1.xml" and "ppt/slides/slide1.xml" are one key.
std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Discards where one might expect zip_close: the archive is opened for reading, so there are no
// changes to write back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// The members of one package, looked up by exact name ignoring ASCII case, as OPC compares
// part names.
class Package {
public:
    // A file that can't be opened or isn't a zip leaves archive_ null and members_ empty; the
    // caller learns of it through isOpen().
    explicit Package(const std::filesystem::path& file) {
        // Through the regular-file check: a FIFO under the deck's name would hold the import.
        const int fd = QRVNSupport::openRegularFile(file);
        if (fd < 0) {
            return;
        }
        int status = 0;
        archive_.reset(zip_fdopen(fd, ZIP_RDONLY, &status)); // takes the descriptor on success
        // After a failure the descriptor still belongs to this constructor, so it must be closed
        // here; after a success closing it as well would pull it from under the archive.
        if (!archive_) {
            ::close(fd);
            return;
        }
        const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS)) {
                members_.emplace(asciiLower(name), static_cast<zip_uint64_t>(i)); // the first of a name wins
            }
        }
    }

    bool isOpen() const { return archive_ != nullptr; }

    // The member's bytes; nothing when missing, unreadable or over the limit. The stated size
    // is not trusted: bytes are counted as they inflate.
    std::optional<QByteArray> read(const std::string& name) const {
        const auto found = members_.find(asciiLower(name));
        if (found == members_.end()) {
            return std::nullopt;
        }
        // A name is found only if the archive opened, because members_ is filled after that, so
        // archive_ is not null here.
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_.get(), found->second, 0));
        if (!entry) {
            return std::nullopt;
        }
        QByteArray bytes;
        char buffer[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                return bytes;
            }
            // Tested before the append, so the buffer never outgrows the limit: 16 << 20 is
            // 16777216 bytes, a part of exactly that size is returned, and one byte more gives
            // nothing.
            if (static_cast<std::size_t>(bytes.size()) + static_cast<std::size_t>(got) > PresenterNotes::partLimitBytes) {
                return std::nullopt;
            }
            bytes.append(buffer, static_cast<qsizetype>(got));
        }
    }

private:
    std::unique_ptr<zip_t, ArchiveCloser> archive_;
    std::map<std::string, zip_uint64_t> members_;
};

// Gives -1 for a character that is no hex digit; resolveTarget tests both digits for it before it
// computes with them.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A relationship's target resolved against its source part as a URI reference; nothing when it
// is external, malformed or leaves the package.
std::optional<std::string> resolveTarget(const std::string& sourcePart, const std::string& target) {
    if (target.empty() || target.find("://") != std::string::npos || target.find('?') != std::string::npos
        || target.find('#') != std::string::npos) {
        return std::nullopt;
    }
    std::string decoded;
    // An escape needs two hex digits: "%20" becomes 2 * 16 + 0 = 32, a space, while a target
    // ending in "%2" is refused. Each escape yields one character, so decoded can't be empty and
    // front() below is valid.
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%') {
            if (i + 2 >= target.size() || hexValue(target[i + 1]) < 0 || hexValue(target[i + 2]) < 0) {
                return std::nullopt;
            }
            decoded += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i];
        }
    }
    // Comes after the decoding so that the escaped forms %5C and %00 are refused too. The split
    // below also works on decoded text, so "%2e%2e" counts as "..".
    if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    // A relative target starts from the source part's folder; an absolute one from the root.
    std::string path = decoded;
    if (decoded.front() != '/') {
        const std::size_t folderEnd = sourcePart.rfind('/');
        path = (folderEnd == std::string::npos ? std::string() : sourcePart.substr(0, folderEnd + 1)) + decoded;
    }
    // From ppt/slides/slide1.xml the target ../notesSlides/notesSlide1.xml makes the path
    // ppt/slides/../notesSlides/notesSlide1.xml; ".." drops "slides" and the result is
    // ppt/notesSlides/notesSlide1.xml. Empty pieces, as from a leading or doubled slash, are
    // skipped.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t next = path.find('/', start);
        if (next == std::string::npos) {
            next = path.size();
        }
        const std::string piece = path.substr(start, next - start);
        if (piece == "..") {
            // With no folder left to drop, ".." would climb above the package root.
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = next + 1;
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    // Joined without a leading slash, the way zip members are named, so the result can go straight
    // to Package::read.
    std::string resolved;
    for (const std::string& piece : parts) {
        resolved += (resolved.empty() ? "" : "/") + piece;
    }
    return resolved;
}

// ppt/presentation.xml gives ppt/_rels/presentation.xml.rels, and the empty name, standing for the
// package itself, gives _rels/.rels.
std::string relationshipsPart(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

struct Relationship {
    std::string type;
    std::string part; // resolved; empty when it could not be
};

// The internal relationships of a part by id; the first of an id wins.
std::map<std::string, Relationship> relationships(const Package& package, const std::string& part) {
    std::map<std::string, Relationship> found;
    const auto bytes = package.read(relationshipsPart(part));
    if (!bytes) {
        return found;
    }
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != packageRelationships
            || xml.name() != QLatin1String("Relationship")) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        // Skipped before the id is looked at, so an external link doesn't claim its id.
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External")) {
            continue;
        }
        const std::string id = attributes.value(QLatin1String("Id")).toString().toStdString();
        if (id.empty() || found.contains(id)) {
            continue;
        }
        const auto target = resolveTarget(part, attributes.value(QLatin1String("Target")).toString().toStdString());
        // A target that can't be resolved is kept with an empty part: its id stays taken, and
        // slideNotes can see that a notes link exists but leads nowhere.
        found.emplace(id, Relationship{attributes.value(QLatin1String("Type")).toString().toStdString(),
                                       target.value_or(std::string())});
    }
    return found;
}

// Compares only the end of the type URI, whose beginning differs between the transitional and
// strict forms of the format. The slash in the suffix makes the whole last segment count.
bool hasType(const Relationship& relationship, std::string_view suffix) {
    return relationship.type.size() >= suffix.size()
           && relationship.type.compare(relationship.type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string mainPart(const Package& package) {
    for (const auto& [id, relationship] : relationships(package, "")) {
        if (hasType(relationship, "/officeDocument") && !relationship.part.empty()) {
            return relationship.part;
        }
    }
    // The customary place, tried when the root relationships are missing or name no usable main
    // part.
    return "ppt/presentation.xml";
}

std::vector<std::string> slideIDs(const QByteArray& presentation) {
    std::vector<std::string> ids;
    QXmlStreamReader xml(presentation);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == presentationML
            && xml.name() == QLatin1String("sldId")) {
            // An sldId carries two attributes called id, as in id="256" r:id="rId2". Only the one
            // in the relationships namespace leads to a slide, so the namespace has to be checked
            // along with the name.
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.namespaceUri() == officeRelationships && attribute.name() == QLatin1String("id")) {
                    ids.push_back(attribute.value().toString().toStdString());
                }
            }
        }
    }
    return ids;
}

// A missing attribute reads as an empty value, which is neither spelling, so a slide without
// "show" counts as visible.
bool isFalse(QStringView value) {
    return value == QLatin1String("0") || value == QLatin1String("false");
}

bool isHidden(const QByteArray& slide) {
    QXmlStreamReader xml(slide);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            // Only the root's own attribute counts.
            return xml.namespaceUri() == presentationML && xml.name() == QLatin1String("sld")
                   && isFalse(xml.attributes().value(QLatin1String("show")));
        }
    }
    return false;
}

// The text runs of each paragraph outside fields, empty paragraphs dropped, one line each.
std::string notesText(const QByteArray& notes) {
    QXmlStreamReader xml(notes);
    std::vector<std::string> paragraphs;
    QString paragraph;
    int fieldDepth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        const bool drawing = xml.namespaceUri() == drawingML;
        if (token == QXmlStreamReader::StartElement && drawing) {
            if (xml.name() == QLatin1String("p")) {
                paragraph.clear();
            } else if (xml.name() == QLatin1String("fld")) {
                // Text inside a field, such as the slide number, is generated and not written by
                // the presenter. A depth and not a flag, so that an inner end tag doesn't end the
                // outer field.
                ++fieldDepth;
            } else if (xml.name() == QLatin1String("t") && fieldDepth == 0) {
                // Reads on past the closing tag of the run, so the loop never meets that end
                // element.
                paragraph += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (token == QXmlStreamReader::EndElement && drawing) {
            if (xml.name() == QLatin1String("fld") && fieldDepth > 0) {
                --fieldDepth;
            } else if (xml.name() == QLatin1String("p")) {
                if (!paragraph.isEmpty()) {
                    paragraphs.push_back(paragraph.toStdString());
                }
                paragraph.clear();
            }
        }
    }
    // Malformed XML also ends the loop, so the paragraphs collected up to then are dropped and no
    // half text is returned.
    if (xml.hasError()) {
        return {};
    }
    std::string text;
    for (const std::string& line : paragraphs) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// The first notes link in id order decides: if its part is unresolved or unreadable the notes are
// empty, and no further link is tried.
std::string slideNotes(const Package& package, const std::string& slidePart) {
    for (const auto& [id, relationship] : relationships(package, slidePart)) {
        if (hasType(relationship, "/notesSlide")) {
            if (relationship.part.empty()) {
                return {};
            }
            const auto notes = package.read(relationship.part);
            return notes ? notesText(*notes) : std::string();
        }
    }
    return {};
}

} // namespace

std::vector<std::string> PresenterNotes::powerPoint(const std::filesystem::path& file) {
    const Package package(file);
    if (!package.isOpen()) {
        return {};
    }
    const std::string presentationPart = mainPart(package);
    const auto presentation = package.read(presentationPart);
    if (!presentation) {
        return {};
    }
    const auto slides = relationships(package, presentationPart);
    std::vector<std::string> notes;
    for (const std::string& id : slideIDs(*presentation)) {
        const auto found = slides.find(id);
        if (found == slides.end() || found->second.part.empty()) {
            notes.emplace_back(); // a visible slide we cannot follow still has its page
            continue;
        }
        const std::string& slidePart = found->second.part;
        // Only a slide that was read and says so is left out. An unreadable one keeps its entry,
        // and its notes are still looked up, since the link to them sits in a separate
        // relationships part.
        if (const auto slide = package.read(slidePart); slide && isHidden(*slide)) {
            continue;
        }
        notes.push_back(slideNotes(package, slidePart));
    }
    return notes;
}

} // namespace QRVNLiveEngine
