/*
 * Defines the error that importing throws and the service hands back as a value. The constructor
 * is private, so an error is made through a factory that fills just the fields its kind uses; the
 * others keep their defaults, and callers should look at kind() before reading them.
 */
#pragma once

#include "QRVNShowPresentations/Export/PresentationSourceKind.hpp"
#include "QRVNShowPresentations/Import/PresentationCapabilities.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace QRVNShowPresentations {

// Why a deck could not be imported; what() is the sentence, without a final full stop.
class PresentationServiceError : public std::exception {
public:
    // Decides which accessors carry a value; the last three kinds carry nothing beyond their
    // sentence.
    enum class Kind {
        unsupportedSourceExtension,
        sourceUnreadable,
        pageRenderFailed,
        automationUnavailable,
        automationFailed,
        sourceMustBeLocalFile,
        invalidPDF,
        emptyPDF,
    };

    // The extension as written in the file's name.
    static PresentationServiceError unsupportedSourceExtension(std::string extension);
    static PresentationServiceError sourceUnreadable(std::string detail);
    static PresentationServiceError pageRenderFailed(std::int64_t index);
    static PresentationServiceError automationUnavailable(PresentationSourceKind kind, PresentationCapabilityState capability);
    static PresentationServiceError automationFailed(PresentationSourceKind kind, std::string detail);
    static PresentationServiceError sourceMustBeLocalFile();
    static PresentationServiceError invalidPDF();
    static PresentationServiceError emptyPDF();

    Kind kind() const { return kind_; }
    // The extension or the detail.
    const std::string& text() const { return text_; }
    // Zero-based, and meaningful only for pageRenderFailed; other kinds also return 0.
    std::int64_t pageIndex() const { return index_; }
    // Set only for automationUnavailable and automationFailed.
    std::optional<PresentationSourceKind> sourceKind() const { return sourceKind_; }
    // Set only for automationUnavailable.
    const std::optional<PresentationCapabilityState>& capability() const { return capability_; }

    const std::string& description() const { return description_; }
    // The pointer belongs to this error and is valid only while the error lives unchanged.
    const char* what() const noexcept override { return description_.c_str(); }

    // The sentence is left out because the factories derive it from the fields compared here.
    friend bool operator==(const PresentationServiceError& a, const PresentationServiceError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.index_ == b.index_ && a.sourceKind_ == b.sourceKind_ &&
               a.capability_ == b.capability_;
    }

private:
    PresentationServiceError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::string text_;
    std::int64_t index_ = 0;
    std::optional<PresentationSourceKind> sourceKind_;
    std::optional<PresentationCapabilityState> capability_;
    std::string description_;
};

} // namespace QRVNShowPresentations
