/*
 * Reads and writes the source of a command, words the refusal of a command, and checks the GO
 * lockout's range. A rejection has two texts: the constructor composes a technical one, with case
 * name and payload, and stores it for what(), while operatorDescription() builds the operator's
 * sentence on demand. Both write a lockout's end through secondsText, so the two show the same
 * number.
 */
#include "QRVNShowCore/Session/ShowCommand.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/NumberText.hpp"

namespace QRVNShowCore {

using QRVNSupport::UUID;

void ShowCommandSource::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("kind", kind);
    // An absent text leaves its key out, which decode reads back as an empty optional.
    object.encodeIfPresent("deviceIdentity", deviceIdentity);
    object.encodeIfPresent("controlIdentifier", controlIdentifier);
}

ShowCommandSource ShowCommandSource::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    // The values are matched to the fields by position, so they must stay in the order in which
    // the struct declares them. Both texts have the same type, and swapping them would still
    // compile.
    return ShowCommandSource{object.decode<ShowCommandSourceKind>("kind"),
                             object.decodeIfPresent<std::string>("deviceIdentity"),
                             object.decodeIfPresent<std::string>("controlIdentifier")};
}

namespace {

// Seconds as the shortest text that reads back, with ".0" after a whole number (3.0, 12.75).
std::string secondsText(double seconds) {
    std::string text = QRVNSupport::NumberText::shortest(seconds);
    // Only a plain whole number gets the suffix: "3" becomes "3.0", while "12.75" already has its
    // dot. An exponent is left alone, and "n" catches inf and nan, where ".0" would make no sense.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

ShowCommandRejection::ShowCommandRejection(Case rejectionCase, UUID id, std::string reason, MonotonicInstant until)
    : case_(rejectionCase), id_(id), reason_(std::move(reason)), until_(until) {
    // Indexed by the numeric value of the case, so the names must stand in the order of the
    // enumerators in the header. A case added in only one of the two places shifts the names after
    // it or reads past the end.
    static constexpr const char* names[] = {"goUnavailable",       "repeatLockout",
                                            "cueNotFound",         "cueUnavailable",
                                            "destinationNotFound", "destinationClearUnavailable",
                                            "executionNotFound",   "missingNext",
                                            "alreadyHeld",         "notHeld",
                                            "noCurrentCue",        "allStopConfirmationRequired"};
    rendering_ = names[static_cast<int>(case_)];
    // Appends the payload to the name, from the members because the reason parameter has been
    // moved from. A lockout that ends at 12.75 seconds gives "repeatLockout(until: 12.75)". Cases
    // that carry nothing fall to the default and keep the bare name.
    switch (case_) {
    case Case::goUnavailable: rendering_ += "(" + reason_ + ")"; break;
    case Case::repeatLockout: rendering_ += "(until: " + secondsText(until_.seconds()) + ")"; break;
    case Case::cueUnavailable: rendering_ += "(" + id_.string() + ", reason: " + reason_ + ")"; break;
    case Case::cueNotFound:
    case Case::destinationNotFound:
    case Case::destinationClearUnavailable:
    case Case::executionNotFound: rendering_ += "(" + id_.string() + ")"; break;
    default: break;
    }
}

ShowCommandRejection ShowCommandRejection::goUnavailable(std::string reason) {
    return ShowCommandRejection(Case::goUnavailable, {}, std::move(reason));
}
ShowCommandRejection ShowCommandRejection::repeatLockout(MonotonicInstant until) {
    return ShowCommandRejection(Case::repeatLockout, {}, {}, until);
}
ShowCommandRejection ShowCommandRejection::cueNotFound(const UUID& cueID) {
    return ShowCommandRejection(Case::cueNotFound, cueID);
}
ShowCommandRejection ShowCommandRejection::cueUnavailable(const UUID& cueID, std::string reason) {
    return ShowCommandRejection(Case::cueUnavailable, cueID, std::move(reason));
}
ShowCommandRejection ShowCommandRejection::destinationNotFound(const UUID& id) {
    return ShowCommandRejection(Case::destinationNotFound, id);
}
ShowCommandRejection ShowCommandRejection::destinationClearUnavailable(const UUID& id) {
    return ShowCommandRejection(Case::destinationClearUnavailable, id);
}
ShowCommandRejection ShowCommandRejection::executionNotFound(const UUID& id) {
    return ShowCommandRejection(Case::executionNotFound, id);
}

// Leaves ids out, unlike what(): cueUnavailable shows its reason alone. The sentence starts with
// the refused action, so a lockout that ends at 3 seconds reads "GO rejected by repeat lockout
// until 3.0".
std::string ShowCommandRejection::operatorDescription() const {
    switch (case_) {
    case Case::goUnavailable: return "GO rejected: " + reason_;
    case Case::repeatLockout: return "GO rejected by repeat lockout until " + secondsText(until_.seconds());
    case Case::cueNotFound: return "Fire rejected: cue not found";
    case Case::cueUnavailable: return "Fire rejected: " + reason_;
    case Case::destinationNotFound: return "Clear rejected: destination not found";
    case Case::destinationClearUnavailable: return "Clear rejected: destination control is unavailable";
    case Case::executionNotFound: return "Stop rejected: active execution not found";
    case Case::missingNext: return "GO rejected: end of show";
    case Case::alreadyHeld: return "Hold rejected: show progression is already held";
    case Case::notHeld: return "Resume rejected: show progression is not held";
    case Case::noCurrentCue: return "Clear rejected: no current cue";
    case Case::allStopConfirmationRequired: return "All Stop rejected: confirmation is required";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

GoRepeatLockout::GoRepeatLockout(std::int64_t milliseconds) : milliseconds_(milliseconds) {
    // Both limits are allowed: 100 and 1000 pass, 99 and 1001 throw. Throwing from the constructor
    // means that no object with a value out of range comes into being, and the settings
    // constructor and standard() come through here too.
    if (milliseconds < minimumMilliseconds || milliseconds > maximumMilliseconds) {
        throw ShowCommandRouterConfigurationError::invalidGoRepeatLockout(milliseconds);
    }
}

} // namespace QRVNShowCore
