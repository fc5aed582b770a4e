/*
 * Codes a failure policy as an object with one case name as key, such as {"stopScene":{}}.
 */
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

namespace {
// Indexed by the numeric value of Case when writing and cast back when reading, so the order must
// match the enum: continueWithWarning is 1 in both.
constexpr std::array<std::string_view, 4> policyNames = {"holdOnRequiredFailure", "continueWithWarning",
                                                         "useVerifiedFallback", "stopScene"};
}

void ShowFailurePolicy::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(policyNames[static_cast<std::size_t>(case_)]);
    if (case_ == Case::useVerifiedFallback) {
        payload.encode("cueID", cueID_);
    }
}

ShowFailurePolicy ShowFailurePolicy::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(policyNames, "ShowFailurePolicy");
    const auto policyCase = static_cast<Case>(found.index);
    if (policyCase == Case::useVerifiedFallback) {
        return useVerifiedFallback(found.payload.decode<QRVNSupport::UUID>("cueID"));
    }
    // The other cases ignore their payload's contents.
    return ShowFailurePolicy(policyCase, {});
}

} // namespace QRVNShowCore
