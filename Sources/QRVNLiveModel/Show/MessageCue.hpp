#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <optional>
#include <string>

namespace QRVNLiveModel {

enum class MessageTarget { stage, audience };
template <> struct RawEnum<MessageTarget> {
    static constexpr std::string_view typeName = "MessageTarget";
    static constexpr std::array<std::string_view, 2> rawValues{"stage", "audience"};
};

// A message to the speaker or the audience.
struct MessageCue {
    std::string text;
    MessageTarget target = MessageTarget::stage;
    std::optional<double> duration; // seconds; absent stays until cleared

    MessageCue() = default;
    // Stored as passed; a duration that is not finite is left absent.
    MessageCue(std::string text, MessageTarget target, std::optional<double> duration);

    static MessageCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const MessageCue&, const MessageCue&) = default;
};

// A lower third.
struct GraphicCue {
    std::string title;
    std::string subtitle;
    std::optional<double> duration;

    GraphicCue() = default;
    GraphicCue(std::string title, std::string subtitle, std::optional<double> duration);

    static GraphicCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const GraphicCue&, const GraphicCue&) = default;
};

enum class ClearTarget { slides, media, graphics, music, messages, everything };
template <> struct RawEnum<ClearTarget> {
    static constexpr std::string_view typeName = "ClearTarget";
    static constexpr std::array<std::string_view, 6> rawValues{"slides", "media",    "graphics",
                                                               "music",  "messages", "everything"};
};

// Clears a layer, everything, or (with cueID) just one cue.
struct ClearCue {
    ClearTarget target = ClearTarget::everything;
    double fade = 0;
    std::optional<QRVNSupport::UUID> cueID;

    ClearCue() = default;
    // fade below 0 or not finite gives 0.
    ClearCue(ClearTarget target, double fade, std::optional<QRVNSupport::UUID> cueID);

    static ClearCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const ClearCue&, const ClearCue&) = default;
};

} // namespace QRVNLiveModel
