/*
 * Lays out the text boxes of each slide template from a title and a text. Positions and sizes are
 * fractions, with text sizes in a separate unit. The four templates that MadeSlide layouts map to
 * never fill in words of their own, while the other four put a placeholder where an argument is
 * empty. The boxes get random ids, so a caller that needs the same ids on each call has to replace
 * them, as MadeSlide::effectiveBoxes does.
 */
#include "QRVNLiveModel/Songs/SlideTemplate.hpp"

#include <string>

namespace QRVNLiveModel {

namespace {

using Align = TextBox::Align;

// Indexed by the value of SlideTemplate, so the order must follow that enum.
constexpr std::array<std::string_view, 8> names{"Title",  "Title + text", "Statement", "Speaker intro",
                                                "Agenda", "Thank you",    "Quote",     "Solid"};

// An argument, or the placeholder when the argument has no characters.
std::string orPlaceholder(std::string_view value, std::string_view placeholder) {
    // Only a text of length zero is replaced; a single space is kept.
    return std::string(value.empty() ? placeholder : value);
}

TextBox box(std::string text, double x, double y, double width, double height, double size, bool bold,
            Align align, bool bullets, std::optional<std::string> font = std::nullopt) {
    return TextBox(QRVNSupport::UUID::random(), std::move(text), x, y, width, height, std::move(font), size,
                   bold, std::nullopt, align, bullets);
}

} // namespace

std::string_view name(SlideTemplate slideTemplate) {
    return names[static_cast<std::size_t>(slideTemplate)];
}

std::vector<TextBox> boxes(SlideTemplate slideTemplate, std::string_view title, std::string_view text) {
    switch (slideTemplate) {
    case SlideTemplate::title: {
        std::vector<TextBox> result;
        // Alone, the title is centred in height: 0.38 + 0.24 / 2 = 0.5. With a text it moves up
        // and ends at 0.54, just above the text at 0.57.
        result.push_back(box(std::string(title), 0.078, text.empty() ? 0.38 : 0.3, 0.844, 0.24, 124, true,
                             Align::center, false));
        if (!text.empty())
            result.push_back(
                box(std::string(text), 0.078, 0.57, 0.844, 0.1, 52, false, Align::center, false));
        return result;
    }
    case SlideTemplate::titleAndText:
        // Both boxes are made even for empty arguments, unlike the title template, which leaves
        // out an empty text.
        return {box(std::string(title), 0.078, 0.08, 0.844, 0.16, 96, true, Align::left, false),
                box(std::string(text), 0.078, 0.31, 0.844, 0.6, 56, false, Align::left, true)};
    case SlideTemplate::statement:
        // The text isn't shown in this template.
        return {box(std::string(title), 0.078, 0.15, 0.844, 0.7, 150, true, Align::center, false)};
    case SlideTemplate::speakerIntro:
        return {box(orPlaceholder(title, "Speaker name"), 0.078, 0.56, 0.844, 0.14, 110, true, Align::left,
                    false),
                box(orPlaceholder(text, "Role, Company"), 0.078, 0.7, 0.844, 0.08, 52, false, Align::left,
                    false)};
    case SlideTemplate::agenda:
        // Each line of the text is meant as one bulleted entry, hence the line breaks in the
        // placeholder.
        return {box(orPlaceholder(title, "Agenda"), 0.078, 0.08, 0.844, 0.16, 96, true, Align::left, false),
                box(orPlaceholder(text, "Welcome\nKeynote\nPanel\nClosing"), 0.078, 0.3, 0.844, 0.62, 60,
                    false, Align::left, true)};
    case SlideTemplate::thankYou:
        return {
            box(orPlaceholder(title, "Thank you"), 0.078, 0.3, 0.844, 0.22, 150, true, Align::center, false),
            box(orPlaceholder(text, "to our sponsors"), 0.078, 0.54, 0.844, 0.1, 56, false, Align::center,
                false)};
    case SlideTemplate::quote:
        // The only template that names a font, and only for the quotation. Its margins are wider:
        // 0.12 on either side of a width of 0.76.
        return {box(orPlaceholder(title, "\u201CA line worth remembering.\u201D"), 0.12, 0.2, 0.76, 0.45, 88,
                    false, Align::center, false, std::string("New York")),
                box(orPlaceholder(text, "\u2014 Who said it"), 0.12, 0.68, 0.76, 0.08, 48, false,
                    Align::center, false)};
    case SlideTemplate::solid:
        // Title and text are both dropped.
        return {};
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

} // namespace QRVNLiveModel
