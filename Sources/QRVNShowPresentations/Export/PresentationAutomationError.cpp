/*
 * Builds the export errors and their sentences. Callers go through one named factory for each
 * kind; each passes its kind, application name and detail to the private constructor, which has
 * describe word the sentence once. After that the object only hands out what it stored.
 */
#include "QRVNShowPresentations/Export/PresentationAutomationError.hpp"

#include <utility>

namespace QRVNShowPresentations {

namespace {

// Only exportFailed uses the detail, and it goes in as it is, with no full stop added: the caller
// decides how the sentence ends.
std::string describe(PresentationAutomationError::Kind kind, const std::string& name, const std::string& detail) {
    switch (kind) {
    case PresentationAutomationError::Kind::applicationUnavailable:
        return name + " is not installed. Install it to import this presentation, or export the deck as a PDF "
                      "from its presentation app and import that PDF.";
    case PresentationAutomationError::Kind::permissionDenied:
        return "Quorvane needs macOS Automation permission to export from " + name + ".";
    case PresentationAutomationError::Kind::exportFailed:
        return name + " could not export a static PDF: " + detail;
    case PresentationAutomationError::Kind::missingExportedPDF:
        return name + " reported success but did not create the static PDF.";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks its sentence.
    return {};
}

} // namespace

// The parameters are already moved from when describe runs, so it must be given the members, not
// the parameters.
PresentationAutomationError::PresentationAutomationError(Kind kind, std::string applicationName, std::string detail)
    : kind_(kind), applicationName_(std::move(applicationName)), detail_(std::move(detail)),
      description_(describe(kind_, applicationName_, detail_)) {}

PresentationAutomationError PresentationAutomationError::applicationUnavailable(std::string applicationName) {
    return PresentationAutomationError(Kind::applicationUnavailable, std::move(applicationName), {});
}

PresentationAutomationError PresentationAutomationError::permissionDenied(std::string applicationName) {
    return PresentationAutomationError(Kind::permissionDenied, std::move(applicationName), {});
}

PresentationAutomationError PresentationAutomationError::exportFailed(std::string applicationName, std::string detail) {
    return PresentationAutomationError(Kind::exportFailed, std::move(applicationName), std::move(detail));
}

PresentationAutomationError PresentationAutomationError::missingExportedPDF(std::string applicationName) {
    return PresentationAutomationError(Kind::missingExportedPDF, std::move(applicationName), {});
}

} // namespace QRVNShowPresentations
