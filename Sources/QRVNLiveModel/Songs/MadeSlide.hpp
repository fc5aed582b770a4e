#pragma once

#include "QRVNLiveModel/Songs/LyricSlideSource.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Songs/SlideTemplate.hpp"
#include "QRVNLiveModel/Show/TextBox.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

// A slide made in the program: text boxes on a colour or a picture, or an imported page made editable.
struct MadeSlide {
    enum class Layout { title, titleAndText, statement, solid };

    QRVNSupport::UUID id;
    Layout layout = Layout::title;
    std::string title;
    std::string text;
    std::int64_t color = 0; // 0xRRGGBB
    std::optional<QRVNSupport::UUID> imageID;
    std::string notes;
    std::optional<std::vector<TextBox>> boxes; // absent: the layout's boxes for title and text
    std::optional<bool> isClear;
    std::optional<std::string> sectionName;
    std::optional<std::string> importedPage; // path relative to Media
    std::optional<std::vector<std::string>> sectionNames;
    std::optional<LyricSlideSource> lyricSource;

    MadeSlide() = default;
    // `isClear` false is stored as absent.
    MadeSlide(QRVNSupport::UUID id, Layout layout, std::string title, std::string text, std::int64_t color,
              std::optional<QRVNSupport::UUID> imageID, std::string notes,
              std::optional<std::vector<TextBox>> boxes, bool isClear, std::optional<std::string> sectionName,
              std::optional<std::string> importedPage, std::optional<std::vector<std::string>> sectionNames,
              std::optional<LyricSlideSource> lyricSource);

    bool isImported() const { return importedPage.has_value(); }
    // The boxes the slide shows. Template boxes take ids made from the slide's id and their place,
    // so every reading agrees and an editor that stores them keeps the box the operator touched.
    std::vector<TextBox> effectiveBoxes() const;
    std::vector<std::string> effectiveSectionNames() const;

    // The box showing the lyric: found by the baseline's first box id on a lyric slide.
    std::optional<TextBox> lyricBox() const;
    MadeSlide showingLyricPart(std::string text) const;
    bool hasManualLyricEdits() const;
    // This slide with what the operator left as generated taken from the regenerated slide.
    MadeSlide mergingLyrics(const MadeSlide& generated) const;

    static MadeSlide readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;

    friend bool operator==(const MadeSlide&, const MadeSlide&) = default;

private:
    std::optional<std::size_t> lyricBoxIndex(const std::vector<TextBox>& shown) const;
};

template <> struct RawEnum<MadeSlide::Layout> {
    static constexpr std::string_view typeName = "MadeSlide.Layout";
    static constexpr std::array<std::string_view, 4> rawValues{"title", "titleAndText", "statement", "solid"};
};

std::string_view name(MadeSlide::Layout layout);
SlideTemplate slideTemplate(MadeSlide::Layout layout);

} // namespace QRVNLiveModel
