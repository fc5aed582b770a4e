/*
 * Defines the value that carries one requested edit: a variant with a separate record type for
 * each kind, wrapped so that callers can build it straight from a record. The position of a record
 * in the variant ties everything together, since it gives the case and picks the row with the
 * summary and flags. The editor reads those flags to accept or refuse the command and to fill its
 * log record, and reaches a payload through a typed lookup that gives null for another kind.
 */
#pragma once

#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Editor/CueEditPatch.hpp"
#include "QRVNShowCore/Editor/ShowEditIDSet.hpp"
#include "QRVNShowCore/Document/OperatorMessage.hpp"
#include "QRVNShowCore/Media/PresentationTheme.hpp"
#include "QRVNShowCore/Actions/ProviderFallbackLink.hpp"
#include "QRVNShowCore/Actions/ProviderReference.hpp"
#include "QRVNShowCore/Document/Scene.hpp"
#include "QRVNShowCore/Document/ShowAct.hpp"
#include "QRVNShowCore/Outputs/ShowDestination.hpp"
#include "QRVNShowCore/Media/ShowPresentation.hpp"
#include "QRVNShowCore/Document/ShowSettings.hpp"
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace QRVNShowCore {

// One change a caller asks of the ShowEditor: one record per kind of edit. Besides its payload each
// kind has a fixed summary for the edit log, whether it changes the show's structure (copied into
// the record) and whether it may be made as a quick change while the show runs.
class ShowEditCommand {
public:
    struct RenameShow {
        std::string title;
        friend bool operator==(const RenameShow&, const RenameShow&) = default;
    };
    // May be made as a quick change, unlike renaming the show.
    struct SetShowNotes {
        std::string notes;
        friend bool operator==(const SetShowNotes&, const SetShowNotes&) = default;
    };
    struct UpdateSettings {
        ShowSettings settings;
        friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
    };
    struct InsertAct {
        ShowAct act;
        friend bool operator==(const InsertAct&, const InsertAct&) = default;
    };
    struct InsertScene {
        QRVNSupport::UUID actID;
        Scene scene;
        friend bool operator==(const InsertScene&, const InsertScene&) = default;
    };
    struct InsertCue {
        QRVNSupport::UUID sceneID;
        Cue cue;
        friend bool operator==(const InsertCue&, const InsertCue&) = default;
    };
    // Carries the same scene id and cue as a plain insert, plus the provider reference; the
    // fallback link may be absent.
    struct InsertProviderCue {
        QRVNSupport::UUID sceneID;
        Cue cue;
        ProviderReference reference;
        std::optional<ProviderFallbackLink> fallback;
        friend bool operator==(const InsertProviderCue&, const InsertProviderCue&) = default;
    };
    struct RemoveActs {
        ShowEditIDSet actIDs;
        friend bool operator==(const RemoveActs&, const RemoveActs&) = default;
    };
    struct RemoveScenes {
        ShowEditIDSet sceneIDs;
        friend bool operator==(const RemoveScenes&, const RemoveScenes&) = default;
    };
    // A set, so a cue given twice counts once and the order of the ids carries no meaning. Like
    // the other remove kinds, this one is not allowed as a quick change.
    struct RemoveCues {
        ShowEditIDSet cueIDs;
        friend bool operator==(const RemoveCues&, const RemoveCues&) = default;
    };
    // The ids are a vector here, so the caller's order is kept and a repeated id stays repeated.
    // Two commands with the same ids in another order are not equal.
    struct DuplicateCues {
        std::vector<QRVNSupport::UUID> cueIDs;
        QRVNSupport::UUID destinationSceneID;
        std::string rankPrefix;
        friend bool operator==(const DuplicateCues&, const DuplicateCues&) = default;
    };
    struct MoveCues {
        std::vector<QRVNSupport::UUID> cueIDs;
        QRVNSupport::UUID destinationSceneID;
        std::string rankPrefix;
        friend bool operator==(const MoveCues&, const MoveCues&) = default;
    };
    // The order of the ids is the payload itself, so a set, which sorts its members, could not
    // stand in for the vector.
    struct ReorderCues {
        QRVNSupport::UUID sceneID;
        std::vector<QRVNSupport::UUID> orderedCueIDs;
        friend bool operator==(const ReorderCues&, const ReorderCues&) = default;
    };
    // One patch for the whole set of cues. Whether this may be a quick change depends on the patch
    // alone, not on which or how many cues are named.
    struct UpdateCues {
        ShowEditIDSet cueIDs;
        CueEditPatch patch;
        friend bool operator==(const UpdateCues&, const UpdateCues&) = default;
    };
    // Logged as a structural change, although it is an update, and not allowed as a quick change.
    struct UpdateDestinations {
        std::vector<ShowDestination> destinations;
        std::vector<DestinationConnection> connections;
        friend bool operator==(const UpdateDestinations&, const UpdateDestinations&) = default;
    };
    // Structural and still allowed as a quick change, so neither flag can be derived from the
    // other. The theme is optional.
    struct UpsertPresentation {
        ShowPresentation presentation;
        std::optional<PresentationTheme> theme;
        friend bool operator==(const UpsertPresentation&, const UpsertPresentation&) = default;
    };
    struct RemovePresentation {
        QRVNSupport::UUID presentationID;
        friend bool operator==(const RemovePresentation&, const RemovePresentation&) = default;
    };
    // The table allows this as a quick change, but the editor still refuses it in Show mode when
    // the timer's id is among the active ones.
    struct UpsertTimer {
        ShowTimer timer;
        friend bool operator==(const UpsertTimer&, const UpsertTimer&) = default;
    };
    struct RemoveTimer {
        QRVNSupport::UUID timerID;
        friend bool operator==(const RemoveTimer&, const RemoveTimer&) = default;
    };
    struct SendOperatorMessage {
        OperatorMessage message;
        friend bool operator==(const SendOperatorMessage&, const SendOperatorMessage&) = default;
    };
    struct RemoveOperatorMessage {
        QRVNSupport::UUID messageID;
        friend bool operator==(const RemoveOperatorMessage&, const RemoveOperatorMessage&) = default;
    };

    // Alternatives in case order, so that the index is the case.
    using Value = std::variant<RenameShow, SetShowNotes, UpdateSettings, InsertAct, InsertScene, InsertCue,
                               InsertProviderCue, RemoveActs, RemoveScenes, RemoveCues, DuplicateCues, MoveCues,
                               ReorderCues, UpdateCues, UpdateDestinations, UpsertPresentation, RemovePresentation,
                               UpsertTimer, RemoveTimer, SendOperatorMessage, RemoveOperatorMessage>;

    // Must list the kinds in the same order as Value, because the case is made by casting the
    // variant's index. A new kind needs its place in the variant, here and in the table of
    // summaries and flags, at the same position in all three.
    enum class Case {
        renameShow,
        setShowNotes,
        updateSettings,
        insertAct,
        insertScene,
        insertCue,
        insertProviderCue,
        removeActs,
        removeScenes,
        removeCues,
        duplicateCues,
        moveCues,
        reorderCues,
        updateCues,
        updateDestinations,
        upsertPresentation,
        removePresentation,
        upsertTimer,
        removeTimer,
        sendOperatorMessage,
        removeOperatorMessage,
    };

    // Deliberately not explicit, so a record can be passed where a command is expected. The
    // constraint leaves out types from which the variant cannot be built.
    template <class Record, class = std::enable_if_t<std::is_constructible_v<Value, Record&&>>>
    ShowEditCommand(Record record) : value_(std::move(record)) {}

    Case commandCase() const { return static_cast<Case>(value_.index()); }
    // A reference into this command, as is the pointer from as(), so neither may outlive it.
    const Value& value() const { return value_; }
    // The record of the given kind, or null for another kind.
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

    // "Rename show", "Update outputs": a fixed text per kind, nothing of the payload.
    std::string_view summary() const;
    // The flag only describes the edit. The editor copies it into the record but does not use it
    // to lock anything: in Show mode a routine timer update is refused although it is not
    // structural.
    bool isStructural() const;
    // For updateCues: only a patch that sets nothing but title, notes and tags.
    bool isQuickChangeSafe() const;

    // Equal only for the same kind with an equal payload. DuplicateCues and MoveCues have the same
    // fields, yet a command holding one never equals a command holding the other.
    friend bool operator==(const ShowEditCommand&, const ShowEditCommand&) = default;

private:
    Value value_;
};

} // namespace QRVNShowCore
