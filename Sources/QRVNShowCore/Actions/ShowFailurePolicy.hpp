/*
 * Models a closed choice of four policies, one of which carries a cue id. The factories and decode
 * are the ways to make one, which keeps the case and the id consistent.
 */
#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// What happens when a required action fails. On an action, holdOnRequiredFailure defers to the cue.
class ShowFailurePolicy {
public:
    // The numeric values are positions in the name table used for coding, so reorder or extend
    // both together.
    enum class Case { holdOnRequiredFailure, continueWithWarning, useVerifiedFallback, stopScene };

    ShowFailurePolicy() = default; // holdOnRequiredFailure
    static ShowFailurePolicy holdOnRequiredFailure() { return ShowFailurePolicy(); }
    static ShowFailurePolicy continueWithWarning() { return ShowFailurePolicy(Case::continueWithWarning, {}); }
    static ShowFailurePolicy useVerifiedFallback(const QRVNSupport::UUID& cueID) {
        return ShowFailurePolicy(Case::useVerifiedFallback, cueID);
    }
    static ShowFailurePolicy stopScene() { return ShowFailurePolicy(Case::stopScene, {}); }

    Case policyCase() const { return case_; }
    // The fallback cue of useVerifiedFallback; none otherwise.
    std::optional<QRVNSupport::UUID> fallbackCueID() const {
        return case_ == Case::useVerifiedFallback ? std::optional<QRVNSupport::UUID>(cueID_) : std::nullopt;
    }

    // Compares the id as well as the case. The cases without a cue must therefore hold the same
    // default id, which is why {} is passed for them.
    friend bool operator==(const ShowFailurePolicy&, const ShowFailurePolicy&) = default;

    void encode(Encoder& encoder) const;
    static ShowFailurePolicy decode(const Decoder& decoder);

private:
    ShowFailurePolicy(Case policyCase, const QRVNSupport::UUID& cueID) : case_(policyCase), cueID_(cueID) {}

    Case case_ = Case::holdOnRequiredFailure;
    // Has meaning under useVerifiedFallback alone; fallbackCueID withholds it otherwise.
    QRVNSupport::UUID cueID_;
};

} // namespace QRVNShowCore
