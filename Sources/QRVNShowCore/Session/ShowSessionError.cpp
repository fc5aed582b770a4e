/*
 * Renders the error's text once, in the constructor, so that what() can later return it without
 * allocating or throwing.
 */
#include "QRVNShowCore/Session/ShowSessionError.hpp"

namespace QRVNShowCore {

ShowSessionError::ShowSessionError(Case errorCase, const QRVNSupport::UUID& cueID) : case_(errorCase), cueID_(cueID) {
    // Indexed by the enum's value, so the order must match Case in the header.
    static constexpr const char* names[] = {"cueNotFound", "cueNotRunnable", "missingExecutionResult",
                                            "goAlreadyInProgress", "noCurrentCue"};
    rendering_ = names[static_cast<int>(case_)];
    if (case_ == Case::cueNotFound || case_ == Case::cueNotRunnable || case_ == Case::missingExecutionResult) {
        rendering_ += "(" + cueID_.string() + ")";
    }
}

} // namespace QRVNShowCore
