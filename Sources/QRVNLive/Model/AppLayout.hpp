#pragma once

// The small records that describe the main window's layout and what it shows.

#include "QRVNSupport/UUID.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLive {

enum class CenterView { cues, slides, present };
enum class RailPanel { program, preview, timer };
enum class InspectorTab { main, position, outputs, timing, notes };
enum class SettingsPage { general, moods, outputs, sound, musicApps, midi, agent, ready, history, about };

std::string_view rawValue(CenterView view);
std::string_view rawValue(RailPanel panel);

namespace RailOrder {
// The stored rail order: exactly the three panels once each, in the order read; anything else
// (a panel missing or twice, an empty or absent text) gives program, preview, timer. Pieces are
// not trimmed, so " timer" names no panel.
std::vector<RailPanel> from(const std::optional<std::string>& text);
std::string text(const std::vector<RailPanel>& order);
const std::vector<RailPanel>& standard();
} // namespace RailOrder

// The sheet over the main window. Assigning one always notifies, even the same again.
struct Sheet {
    enum class Kind { lyrics, ready, outputs, newShow };
    Kind kind = Kind::ready;
    std::optional<QRVNSupport::UUID> lyricsItem; // lyrics: the song's item; none for a new song

    static Sheet lyrics(std::optional<QRVNSupport::UUID> item) { return {Kind::lyrics, item}; }
    static Sheet ready() { return {Kind::ready, std::nullopt}; }
    static Sheet outputs() { return {Kind::outputs, std::nullopt}; }
    static Sheet newShow() { return {Kind::newShow, std::nullopt}; }

    // "lyrics-<UUID>", "lyrics-new", "ready", "outputs", "newShow".
    std::string id() const;
};

// The inline rename in progress: the item and what applies the new name.
struct Rename {
    QRVNSupport::UUID id;
    std::function<void(const std::string&)> apply;
};

} // namespace QRVNLive
