/*
 * Finds `soffice` for the deck kinds that need a conversion and gives its absolute path, or no
 * value when it isn't found.
 */
#include "QRVNShowPresentations/Export/PresentationApplicationLocating.hpp"

#include <QStandardPaths>
#include <QStringList>

#include <utility>

namespace QRVNShowPresentations {

SystemPresentationApplicationLocator::SystemPresentationApplicationLocator(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)) {}

std::optional<std::filesystem::path> SystemPresentationApplicationLocator::applicationURL(
    PresentationSourceKind kind) const {
    // A PDF needs no program, so the disk isn't searched for it.
    if (kind == PresentationSourceKind::pdf) {
        return std::nullopt;
    }
    QStringList paths;
    for (const auto& folder : folders_) {
        paths.append(QString::fromStdString(folder.string()));
    }
    // With an empty list findExecutable searches PATH; with a filled one it looks in those folders
    // alone, so PATH is no fallback.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("soffice"), paths);
    if (found.isEmpty()) {
        return std::nullopt;
    }
    // Kept absolute, so the export never looks the program up again.
    return std::filesystem::absolute(std::filesystem::path(found.toStdString()));
}

} // namespace QRVNShowPresentations
