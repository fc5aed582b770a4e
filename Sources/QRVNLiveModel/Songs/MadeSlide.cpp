/*
 * Works out what a made slide shows and reconciles generated lyric slides with the operator's
 * changes. effectiveBoxes is the base of it: the lyric box, the check for manual edits, the merge
 * and the baseline all start from the boxes it returns. A lyric slide carries in lyricSource a
 * baseline of its generated state; comparing the slide with it tells the operator's changes from
 * generated values. Boxes are matched by id throughout, so ids have to stay the same from one
 * reading to the next.
 */
#include "QRVNLiveModel/Songs/MadeSlide.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <string>

namespace QRVNLiveModel {

namespace {

// Both tables are indexed by the value of Layout, so their order must follow the enum.
constexpr std::array<std::string_view, 4> layoutNames{"Title", "Title + text", "Statement", "Solid"};
constexpr std::array<SlideTemplate, 4> layoutTemplates{SlideTemplate::title, SlideTemplate::titleAndText,
                                                       SlideTemplate::statement, SlideTemplate::solid};

// The pointer leads into `boxes` and holds only while that vector is neither changed nor
// destroyed; null when no box has the id.
const TextBox* boxWithID(const std::vector<TextBox>& boxes, const QRVNSupport::UUID& id) {
    auto found = std::find_if(boxes.begin(), boxes.end(), [&](const TextBox& box) { return box.id == id; });
    return found == boxes.end() ? nullptr : &*found;
}

// A version 5 (SHA-1, name-based) UUID in the slide's id as namespace, named by the box's index.
QRVNSupport::UUID templateBoxID(const QRVNSupport::UUID& slideID, std::size_t index) {
    // The index is hashed as decimal text, so the first box is named "0".
    const std::string name = std::to_string(index);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Each step runs only if the one before succeeded. SHA-1 yields 20 bytes, of which the id
    // needs 16.
    const bool hashed = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                        EVP_DigestUpdate(context, slideID.bytes().data(), slideID.bytes().size()) == 1 &&
                        EVP_DigestUpdate(context, name.data(), name.size()) == 1 &&
                        EVP_DigestFinal_ex(context, digest, &length) == 1 && length >= 16;
    // Freed before the throw so that a failure doesn't leak the context; a null context is
    // accepted.
    EVP_MD_CTX_free(context);
    if (!hashed)
        throw std::bad_alloc(); // libcrypto fails SHA-1 only when it cannot allocate
    QRVNSupport::UUID::Bytes bytes{};
    std::copy(digest, digest + 16, bytes.begin());
    // The high four bits become the version, 5: 0xA7 turns into 0x57.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    // The top two bits become the variant, binary 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return QRVNSupport::UUID(bytes);
}

} // namespace

// No range check: the layout must be one of the four enumerators. The same holds for
// slideTemplate.
std::string_view name(MadeSlide::Layout layout) {
    return layoutNames[static_cast<std::size_t>(layout)];
}

SlideTemplate slideTemplate(MadeSlide::Layout layout) {
    return layoutTemplates[static_cast<std::size_t>(layout)];
}

// Equality tells a stored false from an absent isClear, though the lyric methods read both as
// false; storing one form keeps slides built here comparable.
MadeSlide::MadeSlide(QRVNSupport::UUID id, Layout layout, std::string title, std::string text,
                     std::int64_t color, std::optional<QRVNSupport::UUID> imageID, std::string notes,
                     std::optional<std::vector<TextBox>> boxes, bool isClear,
                     std::optional<std::string> sectionName, std::optional<std::string> importedPage,
                     std::optional<std::vector<std::string>> sectionNames,
                     std::optional<LyricSlideSource> lyricSource)
    : id(id), layout(layout), title(std::move(title)), text(std::move(text)), color(color), imageID(imageID),
      notes(std::move(notes)), boxes(std::move(boxes)),
      isClear(isClear ? std::optional<bool>(true) : std::nullopt), sectionName(std::move(sectionName)),
      importedPage(std::move(importedPage)), sectionNames(std::move(sectionNames)),
      lyricSource(std::move(lyricSource)) {}

// An imported page wins over everything, so its slide shows no boxes even when some are stored.
// Stored boxes come next, and an empty stored list means no boxes, not the layout's.
std::vector<TextBox> MadeSlide::effectiveBoxes() const {
    if (importedPage)
        return {};
    if (boxes)
        return *boxes;
    std::vector<TextBox> laidOut = QRVNLiveModel::boxes(slideTemplate(layout), title, text);
    // The template hands out random ids on each call. Without this replacement two readings of the
    // same slide would differ, and hasManualLyricEdits would report changes nobody made.
    for (std::size_t i = 0; i < laidOut.size(); ++i)
        laidOut[i].id = templateBoxID(id, i);
    return laidOut;
}

// The list takes precedence over the single name, which is set beside it when prepareForEditing
// finds several groups on a page.
std::vector<std::string> MadeSlide::effectiveSectionNames() const {
    if (sectionNames)
        return *sectionNames;
    if (sectionName)
        return {*sectionName};
    return {};
}

// The position of the lyric box among the boxes the slide shows.
std::optional<std::size_t> MadeSlide::lyricBoxIndex(const std::vector<TextBox>& shown) const {
    // Slides without a lyric source, or whose baseline has no boxes, use their first box instead.
    if (lyricSource && !lyricSource->baseline.boxes.empty()) {
        // Once the generated lyric box is gone there is no lyric box: another box is not taken instead.
        const QRVNSupport::UUID& lyricID = lyricSource->baseline.boxes.front().id;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i].id == lyricID)
                return i;
        return std::nullopt;
    }
    if (shown.empty())
        return std::nullopt;
    return 0;
}

std::optional<TextBox> MadeSlide::lyricBox() const {
    const std::vector<TextBox> shown = effectiveBoxes();
    if (auto index = lyricBoxIndex(shown))
        return shown[*index];
    return std::nullopt;
}

// The copy stores the shown boxes as its own, so it no longer follows its layout, title and text.
// The slide itself stays unchanged, and without a lyric box the copy is identical.
MadeSlide MadeSlide::showingLyricPart(std::string part) const {
    std::vector<TextBox> shown = effectiveBoxes();
    const std::optional<std::size_t> index = lyricBoxIndex(shown);
    if (!index)
        return *this;
    shown[*index].text = std::move(part);
    MadeSlide copy = *this;
    copy.boxes = std::move(shown);
    return copy;
}

// A slide without a lyric source counts as edited. The five baseline fields are compared with the
// baseline; the fields it doesn't hold must still have their defaults, so an image, a title or
// another layout also counts.
bool MadeSlide::hasManualLyricEdits() const {
    if (!lyricSource)
        return true;
    const LyricSlideBaseline& baseline = lyricSource->baseline;
    if (color != baseline.color)
        return true;
    if (isClear.value_or(false) != baseline.isClear)
        return true;
    if (notes != baseline.notes)
        return true;
    if (sectionName != baseline.sectionName)
        return true;
    // Compares the whole list, so a changed order of boxes counts as an edit too.
    if (effectiveBoxes() != baseline.boxes)
        return true;
    if (imageID)
        return true;
    if (importedPage || sectionNames)
        return true;
    if (!title.empty() || !text.empty())
        return true;
    return layout != Layout::title;
}

// A three-way merge of this slide, its old baseline and the new one. A field equal to the old
// baseline takes the new value, a changed one stays: with old colour 0 and new colour 5, a slide
// at 0 becomes 5 and a slide at 7 stays 7. Unless both slides have a lyric source, this slide is
// returned as it is.
MadeSlide MadeSlide::mergingLyrics(const MadeSlide& generated) const {
    if (!lyricSource || !generated.lyricSource)
        return *this;
    const LyricSlideBaseline& old = lyricSource->baseline;
    const LyricSlideBaseline& now = generated.lyricSource->baseline;
    MadeSlide merged = *this;

    const bool colorUntouched = color == old.color;
    if (colorUntouched)
        merged.color = now.color;
    // Clearness also depends on the background: once the operator has set a picture or another
    // colour, regeneration leaves it alone.
    if (isClear.value_or(false) == old.isClear && !imageID && colorUntouched)
        merged.isClear = now.isClear ? std::optional<bool>(true) : std::nullopt;
    if (notes == old.notes)
        merged.notes = now.notes;
    if (sectionName == old.sectionName)
        merged.sectionName = now.sectionName;

    std::vector<TextBox> mergedBoxes;
    // The slide's own boxes go first and keep their order. A box both baselines know is merged
    // property by property in mergingDefaults; one that generation dropped disappears only if it
    // was untouched.
    for (const TextBox& box : effectiveBoxes()) {
        if (const TextBox* oldBox = boxWithID(old.boxes, box.id)) {
            if (const TextBox* newBox = boxWithID(now.boxes, box.id))
                mergedBoxes.push_back(box.mergingDefaults(*oldBox, *newBox));
            else if (!(box == *oldBox))
                mergedBoxes.push_back(box); // generation dropped it, but the operator changed it
        } else {
            mergedBoxes.push_back(box); // the operator added it
        }
    }
    // Only boxes new to this generation are appended. One that the old baseline had but the slide
    // lacks was deleted by the operator and isn't brought back.
    for (const TextBox& box : now.boxes)
        if (!boxWithID(old.boxes, box.id))
            mergedBoxes.push_back(box);
    merged.boxes = std::move(mergedBoxes);
    // The new baseline must come along with the new values; against the old one, the next merge
    // would take them for the operator's edits.
    merged.lyricSource = generated.lyricSource;
    return merged;
}

// Records the shown boxes rather than the stored field, so a slide still using its layout's boxes
// matches its baseline.
LyricSlideBaseline::LyricSlideBaseline(const MadeSlide& slide)
    : color(slide.color), isClear(slide.isClear.value_or(false)), notes(slide.notes),
      sectionName(slide.sectionName), boxes(slide.effectiveBoxes()) {}

// Fills the fields directly, not through the constructor, so an isClear read as false stays false
// instead of becoming absent.
MadeSlide MadeSlide::readJSON(const ShowJSONReader& in) {
    MadeSlide slide;
    slide.id = in.required<QRVNSupport::UUID>("id");
    slide.layout = in.required<Layout>("layout");
    slide.title = in.required<std::string>("title");
    slide.text = in.required<std::string>("text");
    slide.color = in.required<std::int64_t>("color");
    slide.imageID = in.optional<QRVNSupport::UUID>("imageID");
    slide.notes = in.required<std::string>("notes");
    slide.boxes = in.optional<std::vector<TextBox>>("boxes");
    slide.isClear = in.optional<bool>("isClear");
    slide.sectionName = in.optional<std::string>("sectionName");
    slide.importedPage = in.optional<std::string>("importedPage");
    slide.sectionNames = in.optional<std::vector<std::string>>("sectionNames");
    slide.lyricSource = in.optional<LyricSlideSource>("lyricSource");
    return slide;
}

void MadeSlide::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("layout", layout);
    out.put("title", title);
    out.put("text", text);
    out.put("color", color);
    out.putOptional("imageID", imageID);
    out.put("notes", notes);
    out.putOptional("boxes", boxes);
    out.putOptional("isClear", isClear);
    out.putOptional("sectionName", sectionName);
    out.putOptional("importedPage", importedPage);
    out.putOptional("sectionNames", sectionNames);
    out.putOptional("lyricSource", lyricSource);
}

// Unlike in a slide, isClear and boxes are required here: a baseline holds the resolved values.
LyricSlideBaseline LyricSlideBaseline::readJSON(const ShowJSONReader& in) {
    LyricSlideBaseline baseline;
    baseline.color = in.required<std::int64_t>("color");
    baseline.isClear = in.required<bool>("isClear");
    baseline.notes = in.required<std::string>("notes");
    baseline.sectionName = in.optional<std::string>("sectionName");
    baseline.boxes = in.required<std::vector<TextBox>>("boxes");
    return baseline;
}

void LyricSlideBaseline::writeJSON(ShowJSONWriter& out) const {
    out.put("color", color);
    out.put("isClear", isClear);
    out.put("notes", notes);
    out.putOptional("sectionName", sectionName);
    out.put("boxes", boxes);
}

LyricSlideSource LyricSlideSource::readJSON(const ShowJSONReader& in) {
    LyricSlideSource source;
    source.id = in.required<QRVNSupport::UUID>("id");
    source.sectionID = in.required<QRVNSupport::UUID>("sectionID");
    source.occurrence = in.required<std::int64_t>("occurrence");
    source.page = in.required<std::int64_t>("page");
    source.baseline = in.required<LyricSlideBaseline>("baseline");
    return source;
}

void LyricSlideSource::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("sectionID", sectionID);
    out.put("occurrence", occurrence);
    out.put("page", page);
    out.put("baseline", baseline);
}

} // namespace QRVNLiveModel
