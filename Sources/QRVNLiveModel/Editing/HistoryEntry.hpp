/*
 * Describes one timed, typed line of text for the operator history, and gives each kind the string
 * that stands for it in the show's JSON code.
 */
#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// One line of the operator history.
struct HistoryEntry {
    enum class Kind { fired, stopped, mode, clear, panic, holding, message, warning, edit, agent };

    QRVNSupport::UUID id;
    QRVNSupport::WallTime time;
    Kind kind = Kind::fired;
    std::string text;

    HistoryEntry() = default;
    // A new entry with a fresh id.
    HistoryEntry(Kind kind, std::string text, QRVNSupport::WallTime time)
        : id(QRVNSupport::UUID::random()), time(time), kind(kind), text(std::move(text)) {}

    // The id is compared too, so two entries made separately with the same text and time differ.
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The strings stand in the order of the enumerators; a new Kind needs its string and a larger
// array size.
template <> struct RawEnum<HistoryEntry::Kind> {
    static constexpr std::string_view typeName = "HistoryEntry.Kind";
    static constexpr std::array<std::string_view, 10> rawValues{"fired",   "stopped", "mode",    "clear", "panic",
                                                                "holding", "message", "warning", "edit",  "agent"};
};

} // namespace QRVNLiveModel
