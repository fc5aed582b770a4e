#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Show/TextBox.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveModel {

struct MadeSlide;

// A generated lyric slide as generation made it: the five slide fields that generation sets.
struct LyricSlideBaseline {
    std::int64_t color = 0;
    bool isClear = false;
    std::string notes;
    std::optional<std::string> sectionName;
    std::vector<TextBox> boxes; // the first is the lyric box

    LyricSlideBaseline() = default;
    LyricSlideBaseline(std::int64_t color, bool isClear, std::string notes,
                       std::optional<std::string> sectionName, std::vector<TextBox> boxes)
        : color(color), isClear(isClear), notes(std::move(notes)), sectionName(std::move(sectionName)),
          boxes(std::move(boxes)) {}
    // The baseline of a slide in its present state.
    explicit LyricSlideBaseline(const MadeSlide& slide);

    static LyricSlideBaseline readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;

    friend bool operator==(const LyricSlideBaseline&, const LyricSlideBaseline&) = default;
};

// Ties a generated lyric slide to its section, singing and page.
struct LyricSlideSource {
    QRVNSupport::UUID id;
    QRVNSupport::UUID sectionID;
    std::int64_t occurrence = 0; // earlier singings of the section in the sung order
    std::int64_t page = 0;       // index among the slides of this singing
    LyricSlideBaseline baseline;

    LyricSlideSource() = default;
    LyricSlideSource(QRVNSupport::UUID id, QRVNSupport::UUID sectionID, std::int64_t occurrence,
                     std::int64_t page, LyricSlideBaseline baseline)
        : id(id), sectionID(sectionID), occurrence(occurrence), page(page), baseline(std::move(baseline)) {}

    static LyricSlideSource readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;

    friend bool operator==(const LyricSlideSource&, const LyricSlideSource&) = default;
};

} // namespace QRVNLiveModel
