/*
 * Declares the exception that carries a failed export from the exporter to whoever shows it. The
 * static factories are the way to make one, since the constructor is private, and the sentence is
 * built then and kept beside its parts.
 */
#pragma once

#include <string>

#include <stdexcept>

namespace QRVNShowPresentations {

// Why a deck could not be exported to a PDF by its application; what() is the operator's sentence.
class PresentationAutomationError : public std::exception {
public:
    enum class Kind { applicationUnavailable, permissionDenied, exportFailed, missingExportedPDF };

    static PresentationAutomationError applicationUnavailable(std::string applicationName);
    static PresentationAutomationError permissionDenied(std::string applicationName);
    static PresentationAutomationError exportFailed(std::string applicationName, std::string detail);
    static PresentationAutomationError missingExportedPDF(std::string applicationName);

    Kind kind() const { return kind_; }
    const std::string& applicationName() const { return applicationName_; }
    // Only exportFailed has one.
    const std::string& detail() const { return detail_; }
    const std::string& description() const { return description_; }
    // The pointer leads into description_, so it holds only as long as this exception object does.
    const char* what() const noexcept override { return description_.c_str(); }

    // description_ is left out because it follows wholly from the three fields compared.
    friend bool operator==(const PresentationAutomationError& a, const PresentationAutomationError& b) {
        return a.kind_ == b.kind_ && a.applicationName_ == b.applicationName_ && a.detail_ == b.detail_;
    }

private:
    PresentationAutomationError(Kind kind, std::string applicationName, std::string detail);

    Kind kind_;
    std::string applicationName_;
    std::string detail_;
    // Must stay declared last: members are initialised in declaration order, and this one is
    // worked out from the three above.
    std::string description_;
};

} // namespace QRVNShowPresentations
