/*
 * Builds small PowerPoint packages in memory, writes them as zip files and checks the list of
 * notes read back from them. The helpers each produce one layer of XML, deck joins them into a
 * full set of package members, and a row may then alter a member before it is zipped. The second
 * test takes the long way round: LibreOffice converts a hand-written deck, the deck import exports
 * it to PDF, and the notes are matched against the pages. That test needs a soffice program that
 * can be run.
 */
#include "QRVNLiveEngine/Import/PresenterNotes.hpp"

#include "QRVNLiveEngine/Import/DeckImporter.hpp"

#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using QRVNLiveEngine::PresenterNotes;
using Members = std::map<std::string, std::string>;

const std::string relsNS = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used in two ways: as the namespace of the r:id attribute, and as the beginning of the
// relationship types, which add a last word such as "/slide".
const std::string officeNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string presentationNS = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string drawingNS = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Takes only the last word of the type and puts the office namespace in front, so "slide" becomes
// officeNS + "/slide". The attribute order Id, Type, Target matters to the row that swaps it by
// text replacement.
std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + officeNS + "/" + type + "\" Target=\"" + target + "\"/>";
}

std::string relationshipsOf(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"" + relsNS + "\">" +
           body + "</Relationships>";
}

// The smallest nesting that holds notes text. The paragraphs go in as raw XML, so a caller can add
// fields and empty paragraphs as well as runs.
std::string notesPart(const std::string& paragraphs) {
    return "<?xml version=\"1.0\"?><p:notes xmlns:a=\"" + drawingNS + "\" xmlns:p=\"" + presentationNS +
           "\"><p:cSld><p:spTree><p:sp><p:txBody>" + paragraphs + "</p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
}

std::string paragraph(const std::string& runs) { return "<a:p>" + runs + "</a:p>"; }
// The text isn't escaped: a caller writes "&amp;" for an ampersand, which lets a row test how
// references are decoded.
std::string run(const std::string& text) { return "<a:r><a:t>" + text + "</a:t></a:r>"; }

// A deck of slides, each with its own notes paragraphs (nothing: no notes part) and a hidden mark.
struct Slide {
    // Holds the XML of the paragraphs. No value means the slide gets neither a notes part nor a
    // relationship to one, while an empty string would still make a part without paragraphs.
    std::optional<std::string> notes;
    bool hidden = false;
};

// Lays out the chain a reader has to follow: package relationships, presentation, its
// relationships, slide, slide relationships, notes. Slide index 0 becomes slide1.xml with id 256
// and rId10, index 1 becomes slide2.xml with id 257 and rId11.
Members deck(const std::vector<Slide>& slides) {
    Members members;
    members["_rels/.rels"] = relationshipsOf(relationship("rId1", "officeDocument", "ppt/presentation.xml"));
    std::string list;
    std::string presentationRels;
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // The rId written here must equal the one in the relationship below, since it is the only
        // link between an entry in the slide list and its file.
        list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(10 + i) + "\"/>";
        presentationRels += relationship("rId" + std::to_string(10 + i), "slide", "slides/slide" + n + ".xml");
        // A hidden slide carries show="0"; a visible one has no such attribute at all.
        members["ppt/slides/slide" + n + ".xml"] = "<?xml version=\"1.0\"?><p:sld xmlns:p=\"" + presentationNS + "\"" +
                                                   (slides[i].hidden ? " show=\"0\"" : "") + "><p:cSld/></p:sld>";
        if (slides[i].notes) {
            // The target is relative to the folder of the slide, not of the .rels file: from
            // ppt/slides, "../notesSlides" leads to ppt/notesSlides.
            members["ppt/slides/_rels/slide" + n + ".xml.rels"] =
                relationshipsOf(relationship("rId2", "notesSlide", "../notesSlides/notesSlide" + n + ".xml"));
            members["ppt/notesSlides/notesSlide" + n + ".xml"] = notesPart(*slides[i].notes);
        }
    }
    members["ppt/presentation.xml"] = "<?xml version=\"1.0\"?><p:presentation xmlns:p=\"" + presentationNS +
                                      "\" xmlns:r=\"" + officeNS + "\"><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>";
    members["ppt/_rels/presentation.xml.rels"] = relationshipsOf(presentationRels);
    return members;
}

// Truncates whatever is at the path, so the rows can reuse one file name without members of the
// previous deck remaining.
void writeZip(const fs::path& path, const Members& members) {
    int status = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &status);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : members) {
        // libzip doesn't copy the buffer, and the 0 leaves its ownership here. The bytes are read
        // when the archive is closed, so the members have to outlive zip_close.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Changes the first match only. A missing match fails the test, as the row would otherwise run on
// an unaltered deck and prove nothing.
void replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

struct Case {
    std::string title;
    // A function and not a finished map, so the deck is built inside the row's trace and a failed
    // replacement is reported with the row's title.
    std::function<Members()> members;
    // One entry for each visible slide in show order, with an empty string where no note could be
    // read.
    std::vector<std::string> notes;
};

// The rows cover which slides count, which text counts, how parts are found, and what happens when
// a link or part is bad. In that last group a slide keeps its empty entry, so later notes don't
// move to the wrong slide.
TEST(PresenterNotes, PowerPointNotesFollowTheVisibleSlides) {
    const std::vector<Case> cases = {
        {"a hidden second slide is left out",
         [] { return deck({{paragraph(run("A"))}, {paragraph(run("B")), true}, {paragraph(run("C"))}}); },
         {"A", "C"}},
        {"a slide without notes has an empty entry",
         [] { return deck({{paragraph(run("A"))}, {std::nullopt}}); },
         {"A", ""}},
        {"runs join; named and numeric references are decoded",
         [] { return deck({{paragraph(run("Tom ") + run("&amp; Jerry &#233;&#x263A;"))}}); },
         {"Tom & Jerry \u00e9\u263a"}},
        {"empty paragraphs are dropped",
         [] { return deck({{paragraph(run("First")) + paragraph("") + paragraph(run("Third"))}}); },
         {"First\nThird"}},
        {"the slide-number field is not text of the note",
         [] {
             // The number sits in an a:t element just like a run's text, but inside a:fld, so
             // taking every a:t would give "Page 3". The space at the end has to survive too.
             return deck({{paragraph(run("Page ") + "<a:fld id=\"{1}\" type=\"slidenum\"><a:t>3</a:t></a:fld>")}});
         },
         {"Page "}},
        {"a relationship with its Target before its Id still counts",
         [] {
             Members m = deck({{paragraph(run("A"))}});
             replace(m["ppt/_rels/presentation.xml.rels"], "Id=\"rId10\" Type=\"" + officeNS + "/slide\" Target=\"slides/slide1.xml\"",
                     "Target=\"slides/slide1.xml\" Type=\"" + officeNS + "/slide\" Id=\"rId10\"");
             return m;
         },
         {"A"}},
        {"other prefixes and attribute orders",
         [] {
             // Keeps the deck's package and presentation relationships and replaces or adds the
             // rest, so the hand-written slide entry must still refer to rId10.
             Members m = deck({{std::nullopt}});
             // Both attributes have the local name "id", and only the namespace tells the
             // relationship (rId10) from the slide's number (256).
             m["ppt/presentation.xml"] = "<pr:presentation xmlns:pr=\"" + presentationNS + "\" xmlns:rel=\"" + officeNS +
                                         "\"><pr:sldIdLst><pr:sldId rel:id=\"rId10\" id=\"256\"/></pr:sldIdLst></pr:presentation>";
             // An explicit show="1" has to count as visible, the same as no attribute.
             m["ppt/slides/slide1.xml"] = "<s:sld show=\"1\" xmlns:s=\"" + presentationNS + "\"/>";
             m["ppt/slides/_rels/slide1.xml.rels"] = relationshipsOf(relationship("rId2", "notesSlide", "../notesSlides/n.xml"));
             // The last paragraph uses the usual prefix a but binds it to another namespace. Its
             // text must be left out, which shows that the namespace decides and not the prefix.
             m["ppt/notesSlides/n.xml"] = "<x:notes xmlns:x=\"" + presentationNS + "\" xmlns:d=\"" + drawingNS +
                                          "\"><d:p><d:r><d:t>Prefixed</d:t></d:r></d:p><a:p xmlns:a=\"urn:other\"><a:t>not drawing</a:t></a:p></x:notes>";
             return m;
         },
         {"Prefixed"}},
        {"an absolute target",
         [] {
             Members m = deck({{paragraph(run("A"))}});
             // A leading slash counts from the root of the package. Joined to the presentation's
             // folder instead, it would give ppt/ppt/slides and find nothing.
             replace(m["ppt/_rels/presentation.xml.rels"], "Target=\"slides/slide1.xml\"", "Target=\"/ppt/slides/slide1.xml\"");
             return m;
         },
         {"A"}},
        {"member names are compared ignoring ASCII case",
         [] {
             // Only the member is renamed; the relationship still asks for the lower-case path.
             Members m = deck({{paragraph(run("A"))}});
             m["PPT/Slides/Slide1.XML"] = m["ppt/slides/slide1.xml"];
             m.erase("ppt/slides/slide1.xml");
             return m;
         },
         {"A"}},
        {"a slide id without a relationship keeps an empty entry",
         [] {
             Members m = deck({{paragraph(run("A"))}, {paragraph(run("B"))}});
             // rId99 is in no relationship, so the first slide can't be found. Its entry stays
             // empty and "B" remains second.
             replace(m["ppt/presentation.xml"], "r:id=\"rId10\"", "r:id=\"rId99\"");
             return m;
         },
         {"", "B"}},
        {"a target that leaves the package is not followed",
         [] {
             Members m = deck({{paragraph(run("A"))}});
             // The slide is two folders deep, in ppt/slides, so three steps up would pass the root
             // of the package.
             replace(m["ppt/slides/_rels/slide1.xml.rels"], "../notesSlides/notesSlide1.xml", "../../../notesSlides/notesSlide1.xml");
             return m;
         },
         {""}},
        {"a notes part over the limit counts as unreadable",
         [] {
             Members m = deck({{paragraph(run("A"))}, {paragraph(run("B"))}});
             // The text alone is as long as the limit, and the XML around it takes the part over,
             // whatever the limit's value. The second slide shows that one oversized part doesn't
             // spoil the others.
             m["ppt/notesSlides/notesSlide1.xml"] =
                 notesPart(paragraph(run(std::string(PresenterNotes::partLimitBytes, 'x'))));
             return m;
         },
         {"", "B"}},
        {"no presentation part gives no notes", [] { return Members{{"readme.txt", "x"}}; }, {}},
    };
    QRVNTestSupport::TemporaryFolder folder;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        const fs::path file = folder / "deck.pptx";
        writeZip(file, test.members());
        EXPECT_EQ(PresenterNotes::powerPoint(file), test.notes);
    }
    // A file that isn't a zip and a path with no file both give an empty list, not an exception.
    // That differs from a readable deck without notes, which gives one empty string for each
    // visible slide.
    const fs::path old = folder / "old.ppt";
    std::ofstream(old) << "\xd0\xcf\x11\xe0 not a zip package";
    EXPECT_TRUE(PresenterNotes::powerPoint(old).empty());
    EXPECT_TRUE(PresenterNotes::powerPoint(folder / "missing.pptx").empty());
}

// A deck written by hand as flat XML and turned into .pptx by LibreOffice, then imported as a
// deck: its notes line up with the pages of its PDF export, note i on page i.
TEST(PresenterNotes, NotesOfALibreOfficeDeckLineUpWithItsPDFPages) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path source = folder / "talk.fodp";
    // Three pages: the first with a one-line note, the second hidden through its style and the
    // third with a note of two paragraphs. The hidden one is in the middle, so counting it on one
    // side only would shift the third note off its page.
    std::ofstream(source) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:style style:name="hidden" style:family="drawing-page"><style:drawing-page-properties presentation:visibility="hidden"/></style:style>
 </office:automatic-styles>
 <office:body><office:presentation>
  <draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="2cm"><draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame>
   <presentation:notes><draw:frame presentation:class="notes" svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="5cm"><draw:text-box><text:p>First note</text:p></draw:text-box></draw:frame></presentation:notes></draw:page>
  <draw:page draw:name="two" draw:style-name="hidden"><presentation:notes><draw:frame presentation:class="notes" svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="5cm"><draw:text-box><text:p>Hidden note</text:p></draw:text-box></draw:frame></presentation:notes></draw:page>
  <draw:page draw:name="three"><presentation:notes><draw:frame presentation:class="notes" svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="5cm"><draw:text-box><text:p>Third note</text:p><text:p>second line</text:p></draw:text-box></draw:frame></presentation:notes></draw:page>
 </office:presentation></office:body>
</office:document>
)";
    // A profile folder of its own keeps this run apart from the user's settings and from a
    // LibreOffice that is already open.
    const std::string profile = "-env:UserInstallation=file://" + (folder / "profile").string();
    ASSERT_EQ(QRVNTestSupport::runProgram("soffice", {profile, "--headless", "--convert-to", "pptx", "--outdir",
                                                       folder.path().string(), source.string()},
                                          120000),
              0);

    // The deck import exports the .pptx to PDF with LibreOffice again and reads its notes.
    const auto package = QRVNLiveModel::ShowPackage::create(
        folder / "Show.quorvane",
        QRVNLiveModel::Show(QRVNSupport::UUID::random(), "Show", "", {}, {}, {}, {}, {}, std::nullopt));
    const auto deck = QRVNLiveEngine::DeckImporter::system().importDeck(folder / "talk.pptx", package);
    // Stops here if the import gave no deck, since the lines below dereference it.
    ASSERT_TRUE(deck.deck);
    EXPECT_EQ(deck.deck->source, "PowerPoint");
    // Compares two separate results, the pages of the PDF and the notes read from the .pptx. Both
    // should be 2, as the hidden page is in neither.
    EXPECT_EQ(deck.deck->pages.size(), deck.deck->notes.size());
    EXPECT_EQ(deck.deck->notes, (std::vector<std::string>{"First note", "Third note\nsecond line"}));
    // The index counts visible pages from 0, so 1 is the page named "three" in the source.
    EXPECT_EQ(deck.deck->note(1), "Third note\nsecond line");
}

} // namespace
