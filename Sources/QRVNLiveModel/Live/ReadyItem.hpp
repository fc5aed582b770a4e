#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Songs/StreamApp.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// The heading a ready-check row is shown under; the raw value is the heading itself, and the
// order of the cases is the order the groups are shown in.
enum class ReadyGroup { screens, sound, music, media, schedule, control };

template <> struct RawEnum<ReadyGroup> {
    static constexpr std::string_view typeName = "ReadyGroup";
    static constexpr std::array<std::string_view, 6> rawValues{"Screens",        "Sound",    "Music",
                                                               "Slides & media", "Schedule", "Control"};
};

// `checking`: a file whose look hasn't answered yet; neither ready nor to fix until it does.
enum class ReadyStatus { ready, attention, optional, checking };

// What the button of a ready-check row asks the interface to do. Only the payload of the kind is
// set (the factories see to it), so equality compares kind and payload.
struct ReadyFix {
    enum class Kind { openApp, findMedia, editCue, openOutputs, openAudio, showLibrary, openMIDI };

    Kind kind = Kind::openOutputs;
    std::optional<StreamApp> app;     // openApp
    std::optional<QRVNSupport::UUID> id; // findMedia: a library item; editCue: a cue

    static ReadyFix openApp(StreamApp app) { return {Kind::openApp, app, std::nullopt}; }
    static ReadyFix findMedia(const QRVNSupport::UUID& item) { return {Kind::findMedia, std::nullopt, item}; }
    static ReadyFix editCue(const QRVNSupport::UUID& cue) { return {Kind::editCue, std::nullopt, cue}; }
    static ReadyFix openOutputs() { return {Kind::openOutputs, std::nullopt, std::nullopt}; }
    static ReadyFix openAudio() { return {Kind::openAudio, std::nullopt, std::nullopt}; }
    static ReadyFix showLibrary() { return {Kind::showLibrary, std::nullopt, std::nullopt}; }
    static ReadyFix openMIDI() { return {Kind::openMIDI, std::nullopt, std::nullopt}; }

    friend bool operator==(const ReadyFix&, const ReadyFix&) = default;
};

// One row of the ready check. Text is UTF-8.
struct ReadyItem {
    ReadyGroup group = ReadyGroup::screens;
    ReadyStatus status = ReadyStatus::ready;
    std::string title;
    std::string detail;
    std::optional<ReadyFix> fix;
    std::optional<std::string> fixLabel;

    // The group's heading, a colon and the title: stable while status and detail change.
    std::string id() const { return std::string(rawValue(group)) + ":" + title; }

    friend bool operator==(const ReadyItem&, const ReadyItem&) = default;
};

} // namespace QRVNLiveModel
