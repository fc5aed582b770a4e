#pragma once

#include "QRVNShowCore/Control/ControlCommandKind.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <variant>

namespace QRVNShowCore {

// The thing a focus target names: a presentation, by identifier.
struct ControlFocusTarget {
    QRVNSupport::UUID presentationID;

    static ControlFocusTarget presentation(const QRVNSupport::UUID& id) { return ControlFocusTarget{id}; }

    friend bool operator==(const ControlFocusTarget&, const ControlFocusTarget&) = default;

    void encode(Encoder& encoder) const;
    static ControlFocusTarget decode(const Decoder& decoder);
};

// What a binding, a pad slot or a timer's completion operates: a cue, an operator command, a pad slot
// or a presentation to focus.
class ControlTarget {
public:
    enum class Case { cue, command, slot, focus };

    static ControlTarget cue(const QRVNSupport::UUID& cueID) { return ControlTarget(CueTarget{cueID}); }
    static ControlTarget command(ControlCommandKind kind) { return ControlTarget(kind); }
    static ControlTarget slot(const QRVNSupport::UUID& slotID) { return ControlTarget(SlotTarget{slotID}); }
    static ControlTarget focus(ControlFocusTarget target) { return ControlTarget(target); }

    Case targetCase() const { return static_cast<Case>(value_.index()); }
    // The cue's, the slot's or the focused presentation's identifier; none for a command.
    std::optional<QRVNSupport::UUID> identifier() const;
    const ControlCommandKind* commandKind() const { return std::get_if<ControlCommandKind>(&value_); }

    friend bool operator==(const ControlTarget&, const ControlTarget&) = default;

    void encode(Encoder& encoder) const;
    static ControlTarget decode(const Decoder& decoder);

private:
    struct CueTarget {
        QRVNSupport::UUID id;
        friend bool operator==(const CueTarget&, const CueTarget&) = default;
    };
    struct SlotTarget {
        QRVNSupport::UUID id;
        friend bool operator==(const SlotTarget&, const SlotTarget&) = default;
    };
    using Value = std::variant<CueTarget, ControlCommandKind, SlotTarget, ControlFocusTarget>;

    explicit ControlTarget(Value value) : value_(value) {}

    Value value_;
};

} // namespace QRVNShowCore
