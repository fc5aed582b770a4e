/*
 * Declares the exception thrown when an edit, undo, redo or adoption is refused. It pairs a case,
 * which code can branch on, with a ready sentence for the operator and a payload that depends on
 * the case. Objects are made only through the named factories, which keep case, payload and
 * sentence in step. Accessors for payloads that do not belong to the case give an empty value
 * instead of failing.
 */
#pragma once

#include "QRVNShowCore/Editor/ShowEditIDSet.hpp"
#include "QRVNShowCore/Document/ShowValidationError.hpp"
#include "QRVNSupport/UUID.hpp"

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace QRVNShowCore {

// Why the ShowEditor refused an operation. what() is the operator's sentence.
class ShowEditingError : public std::exception {
public:
    enum class Case {
        missingParent,
        missingEntity,
        identityMismatch,
        unsafeUndo,
        preflightBlocked,
        invalidGraph,
        duplicateCommandIdentity,
        structuralEditingLocked,
        commandNotAllowedAsQuickChange,
        noChange,
        nothingToUndo,
        nothingToRedo,
        preflightRequired,
    };

    static ShowEditingError missingParent(const QRVNSupport::UUID& id);
    static ShowEditingError missingEntity(const QRVNSupport::UUID& id);
    static ShowEditingError identityMismatch(const QRVNSupport::UUID& id);
    static ShowEditingError unsafeUndo(ShowEditIDSet activeCueIDs);
    static ShowEditingError preflightBlocked(std::string reason);
    static ShowEditingError invalidGraph(ShowValidationError error);
    static ShowEditingError duplicateCommandIdentity(const QRVNSupport::UUID& id);
    static ShowEditingError structuralEditingLocked();
    static ShowEditingError commandNotAllowedAsQuickChange();
    static ShowEditingError noChange();
    static ShowEditingError nothingToUndo();
    static ShowEditingError nothingToRedo();
    static ShowEditingError preflightRequired();

    Case errorCase() const { return case_; }
    // The id of missingParent, missingEntity, identityMismatch and duplicateCommandIdentity.
    const std::optional<QRVNSupport::UUID>& id() const { return id_; }
    // unsafeUndo's touched active ids: cues and timers alike.
    const ShowEditIDSet& activeCueIDs() const { return activeIDs_; }
    // preflightBlocked's reason.
    const std::string& reason() const { return reason_; }
    // invalidGraph's validation error.
    const std::optional<ShowValidationError>& validationError() const { return validationError_; }

    const std::string& errorDescription() const { return description_; }
    // The pointer leads into this object's own string, so it must not be used after the exception
    // is gone. The text was built beforehand, so nothing can throw here.
    const char* what() const noexcept override { return description_.c_str(); }

    // The description is left out because it follows from the case and the reason, which are both
    // compared.
    friend bool operator==(const ShowEditingError& a, const ShowEditingError& b) {
        return a.case_ == b.case_ && a.id_ == b.id_ && a.activeIDs_ == b.activeIDs_ && a.reason_ == b.reason_ &&
               a.validationError_ == b.validationError_;
    }
    friend std::ostream& operator<<(std::ostream& stream, const ShowEditingError& error);

private:
    // Private, so that a case which needs a payload cannot be created from outside without its
    // factory.
    explicit ShowEditingError(Case errorCase);

    Case case_;
    std::optional<QRVNSupport::UUID> id_;
    ShowEditIDSet activeIDs_;
    std::string reason_;
    std::optional<ShowValidationError> validationError_;
    // Set from the case at construction and changed afterwards only by preflightBlocked, which
    // appends its reason.
    std::string description_;
};

} // namespace QRVNShowCore
