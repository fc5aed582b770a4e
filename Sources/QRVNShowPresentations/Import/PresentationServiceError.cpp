/*
 * Builds each kind of import error through its own factory, which composes the full sentence first
 * and then stores the parts that callers can query. Arguments are moved into the fields only after
 * the sentence has read them, and that order must be kept.
 */
#include "QRVNShowPresentations/Import/PresentationServiceError.hpp"

namespace QRVNShowPresentations {

PresentationServiceError PresentationServiceError::unsupportedSourceExtension(std::string extension) {
    // `extension` is copied into the sentence here and moved from on the next line.
    PresentationServiceError error(Kind::unsupportedSourceExtension, "Unsupported presentation source extension: " + extension);
    error.text_ = std::move(extension);
    return error;
}

PresentationServiceError PresentationServiceError::sourceUnreadable(std::string detail) {
    PresentationServiceError error(Kind::sourceUnreadable, "Presentation source is unreadable: " + detail);
    error.text_ = std::move(detail);
    return error;
}

PresentationServiceError PresentationServiceError::pageRenderFailed(std::int64_t index) {
    // People count pages from 1 while the stored index starts at 0: index 0 reads "PDF page 1" and
    // pageIndex() still returns 0.
    PresentationServiceError error(Kind::pageRenderFailed, "PDF page " + std::to_string(index + 1) + " could not be rendered");
    error.index_ = index;
    return error;
}

PresentationServiceError PresentationServiceError::automationUnavailable(PresentationSourceKind kind,
                                                                         PresentationCapabilityState capability) {
    // Takes the capability's text for the sentence before the capability is moved into the error.
    PresentationServiceError error(Kind::automationUnavailable,
                                   std::string(rawValue(kind)) + " import is unavailable: " + capability.text());
    error.sourceKind_ = kind;
    error.capability_ = std::move(capability);
    return error;
}

// Keeps the bare detail in text(), apart from the sentence that wraps it.
PresentationServiceError PresentationServiceError::automationFailed(PresentationSourceKind kind, std::string detail) {
    PresentationServiceError error(Kind::automationFailed, std::string(rawValue(kind)) + " static export failed: " + detail);
    error.sourceKind_ = kind;
    error.text_ = std::move(detail);
    return error;
}

PresentationServiceError PresentationServiceError::sourceMustBeLocalFile() {
    return PresentationServiceError(Kind::sourceMustBeLocalFile, "Presentation source must be a local file");
}

PresentationServiceError PresentationServiceError::invalidPDF() {
    return PresentationServiceError(Kind::invalidPDF, "The source is not a valid PDF");
}

PresentationServiceError PresentationServiceError::emptyPDF() {
    return PresentationServiceError(Kind::emptyPDF, "The PDF contains no pages");
}

} // namespace QRVNShowPresentations
