/*
 * Keeps a slide's text box within its limits, carries changed defaults into it, and reads and
 * writes it as JSON. The value constructor limits only the font size and replaces numbers that are
 * not finite, while reading takes everything as stored. Position and extent therefore come inside
 * the slide only through clamped(), which returns a copy and leaves the box itself alone.
 */
#include "QRVNLiveModel/Show/TextBox.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Show/NumberLimits.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveModel {

namespace {

// NaN is caught first because std::clamp would hand it back unchanged. Infinities need no such
// test and end at low or high.
double limited(double value, double low, double high) {
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

// Keeps an edge on the slide so that the whole extent stays visible.
double placed(double origin, double extent) {
    double value = (origin >= 0) ? origin : 0; // NaN fails the test and becomes 0
    // With an extent of 0.3, an origin of 0.9 moves back to 0.7. Callers pass an extent of at most
    // 1, so the result does not fall below 0.
    if (!(value < 1 - extent))
        value = 1 - extent;
    return value;
}

} // namespace

// A finite position or extent is kept even when it is off the slide, such as an x of 1.5, but a
// size of 500 becomes 400.
TextBox::TextBox(QRVNSupport::UUID id, std::string text, double x, double y, double width, double height,
                 std::optional<std::string> font, double size, bool bold, std::optional<std::int64_t> color,
                 Align align, bool bullets)
    : id(id), text(std::move(text)), x(NumberLimits::finiteOr(x, 0)), y(NumberLimits::finiteOr(y, 0)), width(NumberLimits::finiteOr(width, 0.05)),
      height(NumberLimits::finiteOr(height, 0.04)), font(std::move(font)), size(limited(size, minimumSize, maximumSize)),
      bold(bold), color(color), align(align), bullets(bullets) {}

TextBox TextBox::clamped() const {
    TextBox box = *this;
    box.width = limited(width, 0.05, 1);
    box.height = limited(height, 0.04, 1);
    // Needs the limited width, not the stored one: a width of 2 first becomes 1, which then forces
    // x to 0.
    box.x = placed(x, box.width);
    box.y = placed(y, box.height);
    box.size = limited(size, minimumSize, maximumSize);
    return box;
}

// Compares each field by exact equality. With an old baseline size of 24 and a new one of 30, a
// box at 24 moves to 30, while one set to 28 stays at 28. The id is not merged, so the box keeps
// its own.
TextBox TextBox::mergingDefaults(const TextBox& oldBaseline, const TextBox& newBaseline) const {
    TextBox box = *this;
    // Compares the value in this box and writes to the copy, so each field is decided on its own.
    auto follow = [](auto& field, const auto& mine, const auto& was, const auto& now) {
        if (mine == was)
            field = now;
    };
    follow(box.text, text, oldBaseline.text, newBaseline.text);
    follow(box.x, x, oldBaseline.x, newBaseline.x);
    follow(box.y, y, oldBaseline.y, newBaseline.y);
    follow(box.width, width, oldBaseline.width, newBaseline.width);
    follow(box.height, height, oldBaseline.height, newBaseline.height);
    follow(box.font, font, oldBaseline.font, newBaseline.font);
    follow(box.size, size, oldBaseline.size, newBaseline.size);
    follow(box.bold, bold, oldBaseline.bold, newBaseline.bold);
    follow(box.color, color, oldBaseline.color, newBaseline.color);
    follow(box.align, align, oldBaseline.align, newBaseline.align);
    follow(box.bullets, bullets, oldBaseline.bullets, newBaseline.bullets);
    return box;
}

// Only font and color may be missing, and both then stay absent. Numbers skip the constructor's
// limits.
TextBox TextBox::readJSON(const ShowJSONReader& in) {
    TextBox box;
    box.id = in.required<QRVNSupport::UUID>("id");
    box.text = in.required<std::string>("text");
    box.x = in.required<double>("x");
    box.y = in.required<double>("y");
    box.width = in.required<double>("width");
    box.height = in.required<double>("height");
    box.font = in.optional<std::string>("font");
    box.size = in.required<double>("size");
    box.bold = in.required<bool>("bold");
    box.color = in.optional<std::int64_t>("color");
    box.align = in.required<Align>("align");
    box.bullets = in.required<bool>("bullets");
    return box;
}

void TextBox::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("text", text);
    out.put("x", x);
    out.put("y", y);
    out.put("width", width);
    out.put("height", height);
    out.putOptional("font", font);
    out.put("size", size);
    out.put("bold", bold);
    out.putOptional("color", color);
    out.put("align", align);
    out.put("bullets", bullets);
}

} // namespace QRVNLiveModel
