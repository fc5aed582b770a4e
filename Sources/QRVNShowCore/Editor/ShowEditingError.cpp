/*
 * Builds the editor's refusals and turns them into text for two readers. Each factory goes through
 * the private constructor, which sets the case and the operator's sentence, and then adds the one
 * payload that case carries, if it has one. The sentence is what the exception reports; the stream
 * operator instead prints the case name with the payload in brackets, which suits logs and test
 * output. Both texts come from switches over the same cases, so a new case needs an entry in each.
 */
#include "QRVNShowCore/Editor/ShowEditingError.hpp"

#include <utility>

namespace QRVNShowCore {

namespace {

// The preflightBlocked text ends in a colon and a space because its factory appends the reason;
// the others are complete sentences. The switches have no default, so a compiler can warn about a
// case left out, and the return after them covers a value that is no enumerator.
std::string sentence(ShowEditingError::Case errorCase) {
    using Case = ShowEditingError::Case;
    switch (errorCase) {
    case Case::missingParent: return "The destination act or scene no longer exists.";
    case Case::missingEntity: return "The selected show item no longer exists.";
    case Case::identityMismatch: return "The show item belongs to a different document.";
    case Case::unsafeUndo: return "Stop the affected active cues before undoing this change.";
    case Case::preflightBlocked: return "Preflight blocked the change: ";
    case Case::invalidGraph: return "The change would make the show invalid.";
    case Case::duplicateCommandIdentity: return "A duplicated show item reused an internal identity.";
    case Case::structuralEditingLocked: return "This edit is locked in Show mode. Switch to Build or Rehearse first.";
    case Case::commandNotAllowedAsQuickChange: return "That change is not safe while the show is running.";
    case Case::noChange: return "Nothing changed.";
    case Case::nothingToUndo: return "There is nothing to undo.";
    case Case::nothingToRedo: return "There is nothing to redo.";
    case Case::preflightRequired: return "Run preflight before making this live change.";
    }
    return {};
}

// Gives the enumerator's own spelling, used only for streaming and never in the operator's
// sentence.
constexpr const char* caseName(ShowEditingError::Case errorCase) {
    using Case = ShowEditingError::Case;
    switch (errorCase) {
    case Case::missingParent: return "missingParent";
    case Case::missingEntity: return "missingEntity";
    case Case::identityMismatch: return "identityMismatch";
    case Case::unsafeUndo: return "unsafeUndo";
    case Case::preflightBlocked: return "preflightBlocked";
    case Case::invalidGraph: return "invalidGraph";
    case Case::duplicateCommandIdentity: return "duplicateCommandIdentity";
    case Case::structuralEditingLocked: return "structuralEditingLocked";
    case Case::commandNotAllowedAsQuickChange: return "commandNotAllowedAsQuickChange";
    case Case::noChange: return "noChange";
    case Case::nothingToUndo: return "nothingToUndo";
    case Case::nothingToRedo: return "nothingToRedo";
    case Case::preflightRequired: return "preflightRequired";
    }
    return "";
}

} // namespace

// Leaves every payload empty; the factories fill theirs in afterwards.
ShowEditingError::ShowEditingError(Case errorCase) : case_(errorCase), description_(sentence(errorCase)) {}

ShowEditingError ShowEditingError::missingParent(const QRVNSupport::UUID& id) {
    ShowEditingError error(Case::missingParent);
    error.id_ = id;
    return error;
}

ShowEditingError ShowEditingError::missingEntity(const QRVNSupport::UUID& id) {
    ShowEditingError error(Case::missingEntity);
    error.id_ = id;
    return error;
}

ShowEditingError ShowEditingError::identityMismatch(const QRVNSupport::UUID& id) {
    ShowEditingError error(Case::identityMismatch);
    error.id_ = id;
    return error;
}

// The ids are kept for the caller to read and for streaming. The operator's sentence stays general
// and does not list them.
ShowEditingError ShowEditingError::unsafeUndo(ShowEditIDSet activeCueIDs) {
    ShowEditingError error(Case::unsafeUndo);
    error.activeIDs_ = std::move(activeCueIDs);
    return error;
}

ShowEditingError ShowEditingError::preflightBlocked(std::string reason) {
    ShowEditingError error(Case::preflightBlocked);
    // Must come before the move below, which leaves the argument without a dependable value. With
    // the reason "No output", the description becomes "Preflight blocked the change: No output"
    // and the reason alone is kept beside it.
    error.description_ += reason;
    error.reason_ = std::move(reason);
    return error;
}

// The validation detail is held only as a payload: what() still gives the general sentence, so a
// caller who wants the cause must read validationError() or stream the error.
ShowEditingError ShowEditingError::invalidGraph(ShowValidationError validationError) {
    ShowEditingError error(Case::invalidGraph);
    error.validationError_ = std::move(validationError);
    return error;
}

ShowEditingError ShowEditingError::duplicateCommandIdentity(const QRVNSupport::UUID& id) {
    ShowEditingError error(Case::duplicateCommandIdentity);
    error.id_ = id;
    return error;
}

// This and the four below carry no payload, so the case alone tells them apart.
ShowEditingError ShowEditingError::structuralEditingLocked() { return ShowEditingError(Case::structuralEditingLocked); }
ShowEditingError ShowEditingError::commandNotAllowedAsQuickChange() {
    return ShowEditingError(Case::commandNotAllowedAsQuickChange);
}
ShowEditingError ShowEditingError::noChange() { return ShowEditingError(Case::noChange); }
ShowEditingError ShowEditingError::nothingToUndo() { return ShowEditingError(Case::nothingToUndo); }
ShowEditingError ShowEditingError::nothingToRedo() { return ShowEditingError(Case::nothingToRedo); }
ShowEditingError ShowEditingError::preflightRequired() { return ShowEditingError(Case::preflightRequired); }

// Picks the payload to print. Each factory sets at most one, so the order of the branches does not
// alter the result. A case without a payload prints as its bare name, such as noChange, while a
// blocked preflight with the reason "No output" prints as preflightBlocked(No output).
std::ostream& operator<<(std::ostream& stream, const ShowEditingError& error) {
    stream << caseName(error.case_);
    if (error.id_) {
        stream << '(' << error.id_->string() << ')';
    } else if (error.case_ == ShowEditingError::Case::unsafeUndo) {
        stream << '(';
        // Empty before the first id and a comma afterwards, giving unsafeUndo(a, b) with no
        // trailing separator. The ids come from an ordered set, so they print in the same order
        // each time.
        const char* separator = "";
        for (const auto& id : error.activeIDs_) {
            stream << separator << id.string();
            separator = ", ";
        }
        stream << ')';
    } else if (error.case_ == ShowEditingError::Case::preflightBlocked) {
        stream << '(' << error.reason_ << ')';
    } else if (error.validationError_) {
        stream << '(' << *error.validationError_ << ')';
    }
    return stream;
}

} // namespace QRVNShowCore
