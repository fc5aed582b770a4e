#pragma once

#include "QRVNShowCore/Actions/ActionConcurrencyPolicy.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNShowCore {

// What a picture output is for; codes as its case name.
enum class DestinationRole { main, confidence, preview, stream, auxiliary };

template <> struct EnumCases<DestinationRole> {
    static constexpr std::string_view typeName = "DestinationRole";
    static constexpr std::array<std::string_view, 5> names = {"main", "confidence", "preview", "stream",
                                                              "auxiliary"};
};

// What an output shows when it is cleared.
enum class DestinationClearPolicy { holdLastFrame, clearToBlack, clearToTransparent };

template <> struct EnumCases<DestinationClearPolicy> {
    static constexpr std::string_view typeName = "DestinationClearPolicy";
    static constexpr std::array<std::string_view, 3> names = {"holdLastFrame", "clearToBlack", "clearToTransparent"};
};

// The sort of endpoint a destination can be bound to.
enum class DestinationConnectionKind { placeholder, display, outputWindow, operatorPreviewWindow };

template <> struct EnumCases<DestinationConnectionKind> {
    static constexpr std::string_view typeName = "DestinationConnectionKind";
    static constexpr std::array<std::string_view, 4> names = {"placeholder", "display", "outputWindow",
                                                              "operatorPreviewWindow"};
};

// Picture size and frame rate, stored as given (no bounds).
struct DestinationFormat {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double framesPerSecond = 0;

    friend bool operator==(const DestinationFormat&, const DestinationFormat&) = default;

    void encode(Encoder& encoder) const;
    static DestinationFormat decode(const Decoder& decoder);
};

// One visual layer of a destination.
struct VisualLayerDefinition {
    QRVNSupport::UUID id;
    QRVNSupport::UUID destinationID; // the destination that holds the layer
    std::string name;
    SortRank order;
    ActionConcurrencyPolicy concurrencyPolicy = ActionConcurrencyPolicy::replace;

    friend bool operator==(const VisualLayerDefinition&, const VisualLayerDefinition&) = default;

    void encode(Encoder& encoder) const;
    static VisualLayerDefinition decode(const Decoder& decoder);
};

// One picture output of the show, with its layers in stored order.
struct ShowDestination {
    QRVNSupport::UUID id;
    std::string name;
    DestinationRole role = DestinationRole::main;
    DestinationFormat format;
    std::optional<QRVNSupport::UUID> lookID;
    DestinationClearPolicy clearPolicy = DestinationClearPolicy::holdLastFrame;
    std::optional<QRVNSupport::UUID> connectionID; // none: not bound to anything
    std::optional<QRVNSupport::UUID> transitionID;
    std::vector<VisualLayerDefinition> layers;

    friend bool operator==(const ShowDestination&, const ShowDestination&) = default;

    void encode(Encoder& encoder) const;
    static ShowDestination decode(const Decoder& decoder);
};

// A physical endpoint that destinations are bound to.
struct DestinationConnection {
    QRVNSupport::UUID id;
    DestinationConnectionKind kind = DestinationConnectionKind::placeholder;
    // Names the same endpoint from one run to the next; its form is not fixed.
    std::optional<std::string> persistentIdentity;
    std::string name;

    friend bool operator==(const DestinationConnection&, const DestinationConnection&) = default;

    void encode(Encoder& encoder) const;
    static DestinationConnection decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
