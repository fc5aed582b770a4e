#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace QRVNShowCore {

// What one action drives. Ids only: the document's validation checks that they resolve.
class ActionTarget {
public:
    // Declaration order; the hash feeds this position.
    enum class Case { none, destination, audioBus, visualLayer, providerPlayer, timer, control };

    ActionTarget() = default; // none
    static ActionTarget none() { return ActionTarget(); }
    static ActionTarget destination(const QRVNSupport::UUID& id) { return ActionTarget(Case::destination, id); }
    static ActionTarget audioBus(const QRVNSupport::UUID& id) { return ActionTarget(Case::audioBus, id); }
    static ActionTarget visualLayer(const QRVNSupport::UUID& destinationID, const QRVNSupport::UUID& layerID) {
        return ActionTarget(Case::visualLayer, destinationID, layerID);
    }
    static ActionTarget providerPlayer(const QRVNSupport::UUID& id) { return ActionTarget(Case::providerPlayer, id); }
    static ActionTarget timer(const QRVNSupport::UUID& id) { return ActionTarget(Case::timer, id); }
    static ActionTarget control(const QRVNSupport::UUID& id) { return ActionTarget(Case::control, id); }

    Case targetCase() const { return case_; }
    // The one id of the single-id cases, and the destination's id of visualLayer; none for none.
    std::optional<QRVNSupport::UUID> id() const {
        return case_ == Case::none ? std::nullopt : std::optional<QRVNSupport::UUID>(first_);
    }
    // The layer's id of visualLayer; none otherwise.
    std::optional<QRVNSupport::UUID> layerID() const {
        return case_ == Case::visualLayer ? std::optional<QRVNSupport::UUID>(second_) : std::nullopt;
    }

    friend bool operator==(const ActionTarget&, const ActionTarget&) = default;
    std::size_t hash() const;

    void encode(Encoder& encoder) const;
    static ActionTarget decode(const Decoder& decoder);

private:
    ActionTarget(Case targetCase, const QRVNSupport::UUID& first, const QRVNSupport::UUID& second = {})
        : case_(targetCase), first_(first), second_(second) {}

    Case case_ = Case::none;
    // Unused ids stay nil, so the defaulted equality compares only what a case carries.
    QRVNSupport::UUID first_;
    QRVNSupport::UUID second_;
};

} // namespace QRVNShowCore

template <> struct std::hash<QRVNShowCore::ActionTarget> {
    std::size_t operator()(const QRVNShowCore::ActionTarget& target) const noexcept { return target.hash(); }
};
