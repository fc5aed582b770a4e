/*
 * Builds the starting document in a single pass from two inputs, an identifier source and a clock,
 * so a repeatable source and a fixed clock give a repeatable document. Parents draw their ids
 * before their children are built, because scenes, acts, layers and destinations refer to each
 * other by id. The shorter overload only supplies the system clock and random ids, then hands over
 * to the longer one. Changing the order of the identifier calls changes which object gets which
 * id.
 */
#include "QRVNShowCore/Document/StarterShow.hpp"

#include <array>
#include <chrono>
#include <string_view>

namespace QRVNShowCore {

using QRVNSupport::UUID;

// Counting in double keeps the fraction of a second: a reading 1.5 seconds after the epoch is
// passed on as 1.5, not 1.
ShowDate showDate(QRVNSupport::WallTime time) {
    const double unixSeconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    return ShowDate::fromUnixSeconds(unixSeconds);
}

ShowDocument StarterShow::make(const std::string& title) {
    // Constructed on the first call and shared by later ones, while the identifier source is
    // obtained anew for each show.
    static const QRVNSupport::SystemWallClock systemClock;
    return make(title, systemClock, randomIdentifiers());
}

ShowDocument StarterShow::make(const std::string& title, const QRVNSupport::WallClock& clock,
                               const ShowIdentifierSource& identifiers) {
    ShowDocument document;
    // Must be set before the act is built, since the act copies it as its showID.
    document.id = identifiers();
    const UUID actID = identifiers();
    const UUID sceneID = identifiers();

    // Each destination and the document default point at this id, so the transition must also end
    // up in the document's list or those references would not resolve.
    const ShowTransition cut{.id = identifiers(),
                             .name = "Cut",
                             .style = TransitionStyle::cut,
                             .duration = DurationValue::zero(),
                             .direction = TransitionDirection::left};
    const ShowTransition dissolve{.id = identifiers(),
                                  .name = "Dissolve",
                                  .style = TransitionStyle::dissolve,
                                  .duration = DurationValue(0.35),
                                  .direction = TransitionDirection::left};

    struct DestinationRow {
        std::string_view name;
        DestinationRole role;
    };
    static constexpr std::array<DestinationRow, 5> destinationRows = {{
        {"Main", DestinationRole::main},
        {"Confidence", DestinationRole::confidence},
        {"Preview", DestinationRole::preview},
        {"Stream", DestinationRole::stream},
        {"Auxiliary", DestinationRole::auxiliary},
    }};
    struct LayerRow {
        std::string_view name;
        std::string_view order;
        ActionConcurrencyPolicy concurrencyPolicy;
    };
    // The ranks ascend as text in row order. Overlay alone mixes concurrent actions; the two
    // layers below it replace.
    static constexpr std::array<LayerRow, 3> layerRows = {{
        {"Background", "a0", ActionConcurrencyPolicy::replace},
        {"Presentation", "b0", ActionConcurrencyPolicy::replace},
        {"Overlay", "c0", ActionConcurrencyPolicy::mix},
    }};

    // Each pass draws five ids: destination, connection, then three layers. Five ids are drawn
    // before the loop, so Main takes the 6th, its connection the 7th and its layers the 8th to
    // 10th; Confidence starts at the 11th.
    for (const DestinationRow& row : destinationRows) {
        const UUID destinationID = identifiers();
        const DestinationConnection connection{.id = identifiers(),
                                               .kind = DestinationConnectionKind::operatorPreviewWindow,
                                               .persistentIdentity = std::nullopt,
                                               .name = std::string(row.name) + " workspace preview"};
        // Stores a copy, so the local connection is still there to give its id to the destination
        // below.
        document.connections.push_back(connection);

        std::vector<VisualLayerDefinition> layers;
        for (const LayerRow& layerRow : layerRows) {
            layers.push_back(VisualLayerDefinition{.id = identifiers(),
                                                   .destinationID = destinationID,
                                                   .name = std::string(layerRow.name),
                                                   .order = SortRank(std::string(layerRow.order)),
                                                   .concurrencyPolicy = layerRow.concurrencyPolicy});
        }
        // Confidence gets 1280 by 720 and the other four 1920 by 1080; both are 16:9 at 60 frames
        // per second.
        const bool confidence = row.role == DestinationRole::confidence;
        document.destinations.push_back(ShowDestination{
            .id = destinationID,
            .name = std::string(row.name),
            .role = row.role,
            .format = DestinationFormat{.pixelWidth = confidence ? 1280 : 1920,
                                        .pixelHeight = confidence ? 720 : 1080,
                                        .framesPerSecond = 60},
            .lookID = std::nullopt,
            .clearPolicy = DestinationClearPolicy::clearToBlack,
            .connectionID = connection.id,
            .transitionID = cut.id,
            .layers = std::move(layers),
        });
    }

    ControlProfile profile;
    profile.id = identifiers();
    ControlPadPage favorites;
    favorites.id = identifiers();
    favorites.title = "Favorites";
    favorites.order = SortRank("a0");
    favorites.isFavoritesEmergency = true;
    profile.name = "Default Operator";
    // Copies the page, so its fields have to be filled in before this point.
    profile.padPages = {favorites};

    Scene scene{.id = sceneID,
                .actID = actID,
                .title = "Scene 1",
                .order = SortRank("a0"),
                .isEnabled = true,
                .notes = {},
                .triggerMode = SceneTriggerMode::sequential,
                .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                .cues = {}};
    // The scene was given the same actID that becomes this act's id, which keeps the parent link
    // consistent.
    document.acts = {ShowAct{.id = actID,
                             .showID = document.id,
                             .title = "Act 1",
                             .order = SortRank("a0"),
                             .isEnabled = true,
                             .notes = {},
                             .scenes = {std::move(scene)}}};

    struct BusRow {
        std::string_view name;
        AudioBusRole role;
    };
    static constexpr std::array<BusRow, 3> busRows = {{
        {"Music", AudioBusRole::programMusic},
        {"Speech", AudioBusRole::programSpeech},
        {"Preview", AudioBusRole::preview},
    }};
    // These are the last ids drawn, the 33rd to 35th, after the profile and its page took the 31st
    // and 32nd.
    for (const BusRow& row : busRows) {
        document.audioBuses.push_back(AudioBusDefinition{.id = identifiers(),
                                                         .name = std::string(row.name),
                                                         .role = row.role,
                                                         .gain = 1.0,
                                                         .isMuted = false,
                                                         .outputPersistentIdentity = std::nullopt});
    }

    // The clock is read twice, creation first, so the two stamps may differ slightly and a clock
    // that moves forward never puts modification before creation.
    document.createdAt = showDate(clock.now());
    document.modifiedAt = showDate(clock.now());

    document.title = title;
    document.schemaVersion = ShowDocument::currentSchemaVersion;
    document.modelRevision = ShowDocument::currentModelRevision;
    document.notes = "Cue. Present. Perform.";
    document.controlProfiles = {profile};
    // Has to match a profile in the list assigned just above.
    document.activeControlProfileID = profile.id;
    document.settings = ShowSettings::standard();
    // Dissolve is only offered here; nothing in the new show selects it.
    document.transitions = {cut, dissolve};
    document.defaultTransitionID = cut.id;
    return document;
}

} // namespace QRVNShowCore
