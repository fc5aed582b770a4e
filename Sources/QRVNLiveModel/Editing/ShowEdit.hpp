/*
 * Defines the edits as plain values. Each nested struct holds the data of one kind of change,
 * Payload holds exactly one of them, and the static functions build the matching ShowEdit.
 * Sections, cues, media and groups are named by id and looked up only in apply, so an edit can be
 * made without a show at hand and may be refused later. EditHistory::apply adds the lock and the
 * undo step around it.
 */
#pragma once

// Every change to an open show is one ShowEdit. apply() computes the changed show on a copy, so a
// refusal (a ShowEditError) leaves the caller's show exactly as it was.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Editing/ShowEditError.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLiveModel {

// One change as a value: it can be copied, compared and applied to more than one show, since apply
// is const and keeps nothing.
struct ShowEdit {
    using UUID = QRVNSupport::UUID;

    struct SetTitle {
        std::string title;
        std::string subtitle;
        friend bool operator==(const SetTitle&, const SetTitle&) = default;
    };
    struct AddSection {
        Section section;
        std::optional<std::int64_t> at; // absent: at the end
        friend bool operator==(const AddSection&, const AddSection&) = default;
    };
    struct RenameSection {
        UUID id;
        std::string title;
        friend bool operator==(const RenameSection&, const RenameSection&) = default;
    };
    // Both values replace the stored ones, so an absent value clears what the section had.
    struct SetSectionSchedule {
        UUID id;
        std::optional<std::int64_t> plannedStart;
        std::optional<std::int64_t> plannedMinutes;
        friend bool operator==(const SetSectionSchedule&, const SetSectionSchedule&) = default;
    };
    struct DeleteSection {
        UUID id;
        friend bool operator==(const DeleteSection&, const DeleteSection&) = default;
    };
    struct MoveSection {
        UUID id;
        // Position in the list once the section itself is taken out, clamped to the start or end.
        std::int64_t to = 0;
        friend bool operator==(const MoveSection&, const MoveSection&) = default;
    };
    struct InsertCue {
        Cue cue;
        std::optional<UUID> section;
        // Decides the place while that cue exists. Otherwise the cue goes to the end of `section`,
        // or of the last section if none is named.
        std::optional<UUID> after;
        friend bool operator==(const InsertCue&, const InsertCue&) = default;
    };
    struct InsertCues {
        std::vector<Cue> cues;
        // Used only when `before` is absent. With both absent, the cues go to the end of the last
        // section.
        std::optional<UUID> section;
        // May be any cue of a moment; the new cues land in front of the whole moment.
        std::optional<UUID> before;
        friend bool operator==(const InsertCues&, const InsertCues&) = default;
    };
    struct UpdateCue {
        // Replaces the cue with the same id as a whole, so fields the sender leaves out are lost,
        // not merged.
        Cue cue;
        friend bool operator==(const UpdateCue&, const UpdateCue&) = default;
    };
    struct DeleteCue {
        UUID id;
        friend bool operator==(const DeleteCue&, const DeleteCue&) = default;
    };
    struct MoveCue {
        UUID id;
        UUID section;
        // Position after the cue has left its old place, clamped to the cues of the target
        // section.
        std::int64_t index = 0;
        friend bool operator==(const MoveCue&, const MoveCue&) = default;
    };
    struct MoveMoment {
        // May be any cue of the moment; its cues move together and keep their order.
        UUID id;
        std::optional<UUID> before; // absent: the end of the last section
        friend bool operator==(const MoveMoment&, const MoveMoment&) = default;
    };
    struct MoveMomentToSection {
        UUID id;
        // Must exist even when `before` is given, though `before` then sets the place.
        UUID section;
        std::optional<UUID> before; // absent: the end of the section
        friend bool operator==(const MoveMomentToSection&, const MoveMomentToSection&) = default;
    };
    struct AddMedia {
        MediaItem item;
        friend bool operator==(const AddMedia&, const AddMedia&) = default;
    };
    struct UpdateMedia {
        // Replaces the library item with the same id. A new name also reaches the cues that still
        // carry the old one.
        MediaItem item;
        friend bool operator==(const UpdateMedia&, const UpdateMedia&) = default;
    };
    struct RemoveMedia {
        // Refused while a cue or a deck's background uses the item; the error lists the users by
        // name.
        UUID id;
        friend bool operator==(const RemoveMedia&, const RemoveMedia&) = default;
    };
    struct SetOutputs {
        OutputSetup outputs;
        friend bool operator==(const SetOutputs&, const SetOutputs&) = default;
    };
    struct SetAudio {
        AudioSetup audio;
        friend bool operator==(const SetAudio&, const SetAudio&) = default;
    };
    struct SetHolding {
        HoldingScreen holding;
        friend bool operator==(const SetHolding&, const SetHolding&) = default;
    };
    struct SetSlideDissolve {
        // Clamped to 0 to 10 when applied; a value that is not finite gives the show's default.
        double seconds = 0;
        friend bool operator==(const SetSlideDissolve&, const SetSlideDissolve&) = default;
    };
    struct CreateCueGroup {
        // Its id must be new to the show, whereas UpdateCueGroup needs an id that is already
        // there.
        CueGroup group;
        friend bool operator==(const CreateCueGroup&, const CreateCueGroup&) = default;
    };
    struct UpdateCueGroup {
        CueGroup group;
        friend bool operator==(const UpdateCueGroup&, const UpdateCueGroup&) = default;
    };
    struct RemoveCueGroup {
        UUID id;
        friend bool operator==(const RemoveCueGroup&, const RemoveCueGroup&) = default;
    };
    // Clears visualOutputIDs on the cues that have it set; cues without it are not touched.
    struct ResetVisualOverrides {
        friend bool operator==(const ResetVisualOverrides&, const ResetVisualOverrides&) = default;
    };
    // Does the same for audioDeviceID.
    struct ResetAudioOverrides {
        friend bool operator==(const ResetAudioOverrides&, const ResetAudioOverrides&) = default;
    };

    // The 25 cases, in this order.
    using Payload = std::variant<SetTitle, AddSection, RenameSection, SetSectionSchedule, DeleteSection, MoveSection,
                                 InsertCue, InsertCues, UpdateCue, DeleteCue, MoveCue, MoveMoment,
                                 MoveMomentToSection, AddMedia, UpdateMedia, RemoveMedia, SetOutputs, SetAudio,
                                 SetHolding, SetSlideDissolve, CreateCueGroup, UpdateCueGroup, RemoveCueGroup,
                                 ResetVisualOverrides, ResetAudioOverrides>;
    // The type held here selects the rule. A new case also needs its overload in Rules in
    // ShowEdit.cpp, or std::visit does not compile; touchedCueIDs gives no such error and returns
    // an empty set for it.
    Payload payload;

    // These functions only pack their arguments. Trimming, clamping and the search for ids happen
    // in apply, so building an edit does not refuse anything.
    static ShowEdit setTitle(std::string title, std::string subtitle) { return {SetTitle{std::move(title), std::move(subtitle)}}; }
    static ShowEdit addSection(Section section, std::optional<std::int64_t> at = std::nullopt) {
        return {AddSection{std::move(section), at}};
    }
    static ShowEdit renameSection(UUID id, std::string title) { return {RenameSection{id, std::move(title)}}; }
    static ShowEdit setSectionSchedule(UUID id, std::optional<std::int64_t> plannedStart,
                                       std::optional<std::int64_t> plannedMinutes) {
        return {SetSectionSchedule{id, plannedStart, plannedMinutes}};
    }
    static ShowEdit deleteSection(UUID id) { return {DeleteSection{id}}; }
    static ShowEdit moveSection(UUID id, std::int64_t to) { return {MoveSection{id, to}}; }
    // `section` and `after` have the same type, as do `section` and `before` in insertCues, so
    // swapped arguments compile without an error.
    static ShowEdit insertCue(Cue cue, std::optional<UUID> section, std::optional<UUID> after) {
        return {InsertCue{std::move(cue), section, after}};
    }
    static ShowEdit insertCues(std::vector<Cue> cues, std::optional<UUID> section, std::optional<UUID> before) {
        return {InsertCues{std::move(cues), section, before}};
    }
    static ShowEdit updateCue(Cue cue) { return {UpdateCue{std::move(cue)}}; }
    static ShowEdit deleteCue(UUID id) { return {DeleteCue{id}}; }
    static ShowEdit moveCue(UUID id, UUID section, std::int64_t index) { return {MoveCue{id, section, index}}; }
    static ShowEdit moveMoment(UUID id, std::optional<UUID> before) { return {MoveMoment{id, before}}; }
    static ShowEdit moveMomentToSection(UUID id, UUID section, std::optional<UUID> before) {
        return {MoveMomentToSection{id, section, before}};
    }
    static ShowEdit addMedia(MediaItem item) { return {AddMedia{std::move(item)}}; }
    static ShowEdit updateMedia(MediaItem item) { return {UpdateMedia{std::move(item)}}; }
    static ShowEdit removeMedia(UUID id) { return {RemoveMedia{id}}; }
    static ShowEdit setOutputs(OutputSetup outputs) { return {SetOutputs{std::move(outputs)}}; }
    static ShowEdit setAudio(AudioSetup audio) { return {SetAudio{std::move(audio)}}; }
    static ShowEdit setHolding(HoldingScreen holding) { return {SetHolding{std::move(holding)}}; }
    static ShowEdit setSlideDissolve(double seconds) { return {SetSlideDissolve{seconds}}; }
    static ShowEdit createCueGroup(CueGroup group) { return {CreateCueGroup{std::move(group)}}; }
    static ShowEdit updateCueGroup(CueGroup group) { return {UpdateCueGroup{std::move(group)}}; }
    static ShowEdit removeCueGroup(UUID id) { return {RemoveCueGroup{id}}; }
    static ShowEdit resetVisualOverrides() { return {ResetVisualOverrides{}}; }
    static ShowEdit resetAudioOverrides() { return {ResetAudioOverrides{}}; }

    // The changed show, or throws ShowEditError. Never changes `show`; never throws `locked`.
    Show apply(const Show& show) const;

    // The cues the engine must look at again after this edit; depends on the edit alone.
    std::set<UUID> touchedCueIDs() const;

    // Edits are equal when they hold the same case with equal fields; edits of different cases are
    // never equal.
    friend bool operator==(const ShowEdit&, const ShowEdit&) = default;
};

} // namespace QRVNLiveModel
