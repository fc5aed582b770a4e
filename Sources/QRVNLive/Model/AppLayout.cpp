/*
 * Gives the layout's enums and sheets their text names, and turns a rail order into
 * comma-separated text and back. Both directions use the words from rawValue, so an order stored
 * under a changed word would read as the standard one.
 */
#include "QRVNLive/Model/AppLayout.hpp"

#include <algorithm>
#include <array>

namespace QRVNLive {

std::string_view rawValue(CenterView view) {
    switch (view) {
    case CenterView::cues: return "cues";
    case CenterView::slides: return "slides";
    case CenterView::present: return "present";
    }
    return "cues";
}

std::string_view rawValue(RailPanel panel) {
    switch (panel) {
    case RailPanel::program: return "program";
    case RailPanel::preview: return "preview";
    case RailPanel::timer: return "timer";
    }
    return "program";
}

namespace RailOrder {

const std::vector<RailPanel>& standard() {
    static const std::vector<RailPanel> order{RailPanel::program, RailPanel::preview, RailPanel::timer};
    return order;
}

std::vector<RailPanel> from(const std::optional<std::string>& text) {
    std::vector<RailPanel> read;
    const std::string all = text.value_or("");
    std::size_t start = 0;
    // After a trailing comma start equals the size; the last piece is then empty and names no
    // panel.
    while (start <= all.size()) {
        const auto comma = all.find(',', start);
        const auto piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        for (const auto panel : standard()) {
            if (!piece.empty() && piece == rawValue(panel)) {
                read.push_back(panel);
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // Unknown pieces were skipped above, so "program,x,preview,timer" still counts three and is
    // accepted.
    if (read.size() != 3) {
        return standard();
    }
    for (const auto panel : standard()) {
        // Three entries may still repeat one: "program,program,timer" stops at program, counted
        // twice.
        if (std::count(read.begin(), read.end(), panel) != 1) {
            return standard();
        }
    }
    return read;
}

std::string text(const std::vector<RailPanel>& order) {
    std::string out;
    for (const auto panel : order) {
        if (!out.empty()) {
            out += ',';
        }
        out += rawValue(panel);
    }
    return out;
}

} // namespace RailOrder

std::string Sheet::id() const {
    switch (kind) {
    // The item is part of the id, so sheets for two songs differ.
    case Kind::lyrics: return "lyrics-" + (lyricsItem ? lyricsItem->string() : std::string("new"));
    case Kind::ready: return "ready";
    case Kind::outputs: return "outputs";
    case Kind::newShow: return "newShow";
    }
    return "ready";
}

} // namespace QRVNLive
