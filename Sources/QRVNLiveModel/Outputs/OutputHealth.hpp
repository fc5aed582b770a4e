#pragma once

#include "QRVNLiveModel/Outputs/NDISenderStatus.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// The health of one output as the output manager judges it.
struct OutputHealth {
    enum class Role { audience, confidence, feed };

    Role role = Role::audience;
    std::string name;
    bool isConnected = false;
    std::optional<std::string> destinationID;
    std::optional<NDISenderStatus> sender; // a network feed's counters
    bool isPlaceholder = false;
    std::optional<std::string> detail;

    OutputHealth() = default;
    OutputHealth(Role role, std::string name, bool isConnected, std::optional<std::string> destinationID = {},
                 std::optional<NDISenderStatus> sender = {}, bool isPlaceholder = false,
                 std::optional<std::string> detail = {})
        : role(role), name(std::move(name)), isConnected(isConnected), destinationID(std::move(destinationID)),
          sender(std::move(sender)), isPlaceholder(isPlaceholder), detail(std::move(detail)) {}

    // The destination id when set, else "<role>:<name>" (a stage screen named Stage: "confidence:Stage").
    std::string id() const;

    friend bool operator==(const OutputHealth&, const OutputHealth&) = default;
};

template <> struct RawEnum<OutputHealth::Role> {
    static constexpr std::string_view typeName = "OutputHealth.Role";
    static constexpr std::array<std::string_view, 3> rawValues{"audience", "confidence", "feed"};
};

} // namespace QRVNLiveModel
