#pragma once

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <array>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// The five starting points of a new show.
enum class ShowTemplate { blank, presentation, conference, panel, awards };
template <> struct RawEnum<ShowTemplate> {
    static constexpr std::string_view typeName = "ShowTemplate";
    static constexpr std::array<std::string_view, 5> rawValues{"blank", "presentation", "conference", "panel",
                                                               "awards"};
};

namespace ShowTemplates {

// The operator's name ("Awards night") and one-line summary of a template.
std::string_view name(ShowTemplate showTemplate);
std::string_view summary(ShowTemplate showTemplate);

// A new show from the template, with fresh identifiers on every call. A title of only white space
// gives "Untitled show".
Show makeShow(ShowTemplate showTemplate, std::string_view title);

} // namespace ShowTemplates

} // namespace QRVNLiveModel
