#pragma once

#include "QRVNShowPresentations/Export/PresentationSourceKind.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNShowPresentations {

// Finds the installed program that exports a kind of deck. Any thread.
class PresentationApplicationLocating {
public:
    virtual ~PresentationApplicationLocating() = default;
    // An absolute path, or no value when nothing here handles the kind (always for a PDF).
    virtual std::optional<std::filesystem::path> applicationURL(PresentationSourceKind kind) const = 0;
};

// LibreOffice's `soffice` serves both Keynote and PowerPoint decks here.
class SystemPresentationApplicationLocator final : public PresentationApplicationLocating {
public:
    // The name the operator's sentences use for it.
    static constexpr const char* applicationName = "LibreOffice";

    // Looks in `folders` when given, else on PATH.
    explicit SystemPresentationApplicationLocator(std::vector<std::filesystem::path> folders = {});

    std::optional<std::filesystem::path> applicationURL(PresentationSourceKind kind) const override;

private:
    std::vector<std::filesystem::path> folders_;
};

} // namespace QRVNShowPresentations
