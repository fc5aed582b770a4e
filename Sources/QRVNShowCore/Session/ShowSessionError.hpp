/*
 * Describes a refusal as a case plus a cue id, built through the static factories because the
 * constructor is private. The text is rendered at construction and kept, so what() and the stream
 * operator give the same string, while code that must branch uses errorCase().
 */
#pragma once

#include "QRVNSupport/UUID.hpp"

#include <exception>
#include <ostream>
#include <string>

namespace QRVNShowCore {

// The session's own refusals; what() is the case name with its payload.
class ShowSessionError : public std::exception {
public:
    enum class Case { cueNotFound, cueNotRunnable, missingExecutionResult, goAlreadyInProgress, noCurrentCue };

    static ShowSessionError cueNotFound(const QRVNSupport::UUID& id) { return ShowSessionError(Case::cueNotFound, id); }
    static ShowSessionError cueNotRunnable(const QRVNSupport::UUID& id) {
        return ShowSessionError(Case::cueNotRunnable, id);
    }
    static ShowSessionError missingExecutionResult(const QRVNSupport::UUID& id) {
        return ShowSessionError(Case::missingExecutionResult, id);
    }
    // The two cases without a cue pass an empty-braced id, which the rendering leaves out.
    static ShowSessionError goAlreadyInProgress() { return ShowSessionError(Case::goAlreadyInProgress, {}); }
    static ShowSessionError noCurrentCue() { return ShowSessionError(Case::noCurrentCue, {}); }

    Case errorCase() const { return case_; }
    const QRVNSupport::UUID& cueID() const { return cueID_; }

    // rendering_ is not compared because it follows entirely from the two fields that are.
    friend bool operator==(const ShowSessionError& a, const ShowSessionError& b) {
        return a.case_ == b.case_ && a.cueID_ == b.cueID_;
    }
    friend std::ostream& operator<<(std::ostream& stream, const ShowSessionError& error) {
        return stream << error.what();
    }
    const char* what() const noexcept override { return rendering_.c_str(); }

private:
    ShowSessionError(Case errorCase, const QRVNSupport::UUID& cueID);

    Case case_;
    QRVNSupport::UUID cueID_;
    // Kept as a member because what() returns a pointer into it.
    std::string rendering_;
};

} // namespace QRVNShowCore
