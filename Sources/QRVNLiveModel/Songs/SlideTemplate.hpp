#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Show/TextBox.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

// The ready-made box layouts of new made slides. Never stored: a slide stores its layout.
enum class SlideTemplate { title, titleAndText, statement, speakerIntro, agenda, thankYou, quote, solid };

template <> struct RawEnum<SlideTemplate> {
    static constexpr std::string_view typeName = "SlideTemplate";
    static constexpr std::array<std::string_view, 8> rawValues{
        "title", "titleAndText", "statement", "speakerIntro", "agenda", "thankYou", "quote", "solid"};
};

// The operator's name ("Title + text").
std::string_view name(SlideTemplate slideTemplate);

// The boxes the template lays out, in drawing order, each with a fresh identifier.
std::vector<TextBox> boxes(SlideTemplate slideTemplate, std::string_view title, std::string_view text);

} // namespace QRVNLiveModel
