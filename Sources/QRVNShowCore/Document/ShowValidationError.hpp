#pragma once

#include "QRVNSupport/UUID.hpp"

#include <exception>
#include <ostream>
#include <string>
#include <utility>

namespace QRVNShowCore {

// The first rule a document breaks, found by ShowDocument::validateForPersistence(). `kind` is a
// fixed lower-case text naming the rule ("action", "local audio bus target"); with the case it
// identifies the rule exactly. It carries no sentence: callers that show it word it themselves, and
// the document's reader wraps it in a decoding error that has one.
class ShowValidationError : public std::exception {
public:
    enum class Case { duplicateIdentity, parentMismatch, unresolvedReference, invalidManagedAsset, invalidValue };

    static ShowValidationError duplicateIdentity(std::string kind, const QRVNSupport::UUID& id) {
        return ShowValidationError(Case::duplicateIdentity, std::move(kind), id);
    }
    static ShowValidationError parentMismatch(std::string kind, const QRVNSupport::UUID& id) {
        return ShowValidationError(Case::parentMismatch, std::move(kind), id);
    }
    static ShowValidationError unresolvedReference(std::string kind, const QRVNSupport::UUID& id) {
        return ShowValidationError(Case::unresolvedReference, std::move(kind), id);
    }
    static ShowValidationError invalidManagedAsset(const QRVNSupport::UUID& id) {
        return ShowValidationError(Case::invalidManagedAsset, {}, id);
    }
    static ShowValidationError invalidValue(std::string kind, const QRVNSupport::UUID& id) {
        return ShowValidationError(Case::invalidValue, std::move(kind), id);
    }

    Case errorCase() const { return case_; }
    // Empty for invalidManagedAsset, which has none.
    const std::string& kind() const { return kind_; }
    const QRVNSupport::UUID& id() const { return id_; }

    friend bool operator==(const ShowValidationError& a, const ShowValidationError& b) {
        return a.case_ == b.case_ && a.kind_ == b.kind_ && a.id_ == b.id_;
    }

    // "unresolvedReference(action timer target, 7A0C…)", for logs and test failures.
    const char* what() const noexcept override { return text_.c_str(); }
    friend std::ostream& operator<<(std::ostream& stream, const ShowValidationError& error) {
        return stream << error.text_;
    }

private:
    ShowValidationError(Case errorCase, std::string kind, const QRVNSupport::UUID& id);

    Case case_;
    std::string kind_;
    QRVNSupport::UUID id_;
    std::string text_;
};

} // namespace QRVNShowCore
