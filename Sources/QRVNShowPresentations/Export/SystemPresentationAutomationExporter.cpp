/*
 * Converts a deck to PDF by running LibreOffice on it in a new temporary folder and reading back
 * the file it leaves there. exportPDF finds the program, makes the folder, links the deck into it,
 * runs the process and then sorts out the ending: cancelled, timed out, failed, or finished with
 * or without an output. The folder object lives until exportPDF is left, so the PDF is read into
 * memory before the folder goes. Concurrent exports share only the locator and the options, which
 * exportPDF doesn't change.
 */
#include "QRVNShowPresentations/Export/SystemPresentationAutomationExporter.hpp"

#include "QRVNShowPresentations/Export/FileBytes.hpp"
#include "QRVNShowPresentations/Export/PresentationAutomationError.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/ProcessRunner.hpp"
#include "QRVNSupport/UUID.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QString>
#include <QUrl>

#include <cerrno>
#include <sstream>
#include <utility>

#include <sys/stat.h>

namespace QRVNShowPresentations {

namespace fs = std::filesystem;

namespace {

// Removes the work folder on every path; remove_all deletes links, never what they lead to.
class WorkFolder {
public:
    // mkdir fails when the path exists, so the folder is always new, and mode 0700 keeps other
    // users out. If it throws, the destructor doesn't run, so a folder that was already there
    // isn't deleted.
    explicit WorkFolder(fs::path path) : path_(std::move(path)) {
        if (::mkdir(path_.c_str(), 0700) != 0) {
            const int error = errno;
            throw fs::filesystem_error("The work folder couldn't be made", path_,
                                       std::error_code(error, std::generic_category()));
        }
    }
    ~WorkFolder() {
        // The error is dropped because this may run while an exception is unwinding, where a
        // second throw would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string extensionFor(const fs::path& source, PresentationSourceKind kind) {
    std::string extension = QRVNSupport::Unicode::lowercased(source.extension().string());
    // "Deck.PPT" gives ".ppt". No extension, or a lone dot as in "Deck.", has a size of at most 1
    // and takes the kind's usual one.
    if (extension.size() > 1) {
        return extension;
    }
    return kind == PresentationSourceKind::keynote ? ".key" : ".pptx";
}

// LibreOffice reports a load failure on standard error with lines starting "Error" and still exits 0.
std::string errorLines(const std::string& text) {
    std::istringstream lines(text);
    std::string line, found;
    while (std::getline(lines, line)) {
        const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(line);
        // rfind from position 0 tests the start of the line only, so "Error" further along doesn't
        // count.
        if (trimmed.rfind("Error", 0) == 0) {
            found += found.empty() ? trimmed : "\n" + trimmed;
        }
    }
    return found;
}

} // namespace

SystemPresentationAutomationExporter::SystemPresentationAutomationExporter(
    std::shared_ptr<const PresentationApplicationLocating> locator, Options options)
    : locator_(std::move(locator)), options_(std::move(options)) {}

QByteArray SystemPresentationAutomationExporter::exportPDF(const fs::path& source, PresentationSourceKind kind,
                                                           const QRVNSupport::CancellationToken& cancellation) {
    // A PDF needs neither the program nor the work folder, and its file errors reach the caller as
    // std::system_error.
    if (kind == PresentationSourceKind::pdf) {
        return readFileBytes(source);
    }
    const std::string name = SystemPresentationApplicationLocator::applicationName;
    // A null locator counts as an application that isn't installed.
    const auto application = locator_ ? locator_->applicationURL(kind) : std::nullopt;
    if (!application) {
        throw PresentationAutomationError::applicationUnavailable(name);
    }
    // Checked before anything is put on disk; during the run the process runner watches the same
    // token.
    cancellation.throwIfCancelled();

    const fs::path temporary = options_.temporaryFolder.empty() ? fs::temp_directory_path() : options_.temporaryFolder;
    // The random UUID keeps exports that run at once in separate folders.
    WorkFolder work(temporary / (std::string(workFolderPrefix) + QRVNSupport::UUID::random().string()));

    // A fixed name inside the folder gives a known output name, and no path of the user's can be
    // taken for an option.
    const fs::path link = work.path() / ("Static Export" + extensionFor(source, kind));
    // The target must be absolute: a relative one would be resolved from the work folder, not from
    // the current directory.
    fs::create_symlink(fs::absolute(source), link);
    // LibreOffice names its output after the input's base name, so "Static Export.key" becomes
    // "Static Export.pdf". This name and the link's must change together.
    const fs::path output = work.path() / "Static Export.pdf";
    const fs::path profile = work.path() / "profile";

    QRVNSupport::ProcessRunner::Request request;
    request.executable = application->string();
    // The profile setting takes a URL, not a path, hence the full encoding: a space in the
    // temporary folder's path becomes %20.
    request.arguments = {
        "--headless",
        "--norestore",
        "-env:UserInstallation=" +
            QUrl::fromLocalFile(QString::fromStdString(profile.string())).toString(QUrl::FullyEncoded).toStdString(),
        "--convert-to",
        "pdf",
        "--outdir",
        work.path().string(),
        link.string(),
    };
    request.timeLimit = options_.timeLimit;
    request.grace = options_.grace;
    request.cancellation = cancellation;

    QRVNSupport::ProcessRunner::Result result;
    // Only the runner's system errors become exportFailed. Those from the folder, the link and the
    // final read pass through as file errors.
    try {
        result = QRVNSupport::ProcessRunner::run(request);
    } catch (const std::system_error& error) {
        throw PresentationAutomationError::exportFailed(name, reasonSentence(error.code()));
    }

    using Ending = QRVNSupport::ProcessRunner::Ending;
    if (result.ending == Ending::cancelled) {
        throw QRVNSupport::CancellationError();
    }
    if (result.ending == Ending::timedOut) {
        // Counted as a double, so a limit of 500 milliseconds reads as 0.5 and not 0.
        const double seconds = std::chrono::duration<double>(options_.timeLimit).count();
        throw PresentationAutomationError::exportFailed(
            name, "Static export timed out after " + QRVNSupport::NumberText::shortest(seconds) + " seconds");
    }
    // Output that isn't valid UTF-8 is dropped whole, and the messages below then do without it.
    const std::string errorText = QRVNSupport::Unicode::isValidUTF8(result.standardError)
        ? QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(result.standardError)
        : std::string();
    // For a signalled process the status field holds the signal's number, so signal 9 is shown as
    // 137.
    if (result.ending == Ending::signalled || result.status != 0) {
        // A signal reads as the shell shows it: 128 and the signal's number.
        const int status = result.ending == Ending::signalled ? 128 + result.status : result.status;
        throw PresentationAutomationError::exportFailed(
            name, errorText.empty() ? "Automation exited with status " + std::to_string(status) : errorText);
    }
    std::error_code statusError;
    // symlink_status doesn't follow links, so a link in the output's place counts as missing. With
    // the error code argument an absent file doesn't throw but fails the test.
    if (!fs::is_regular_file(fs::symlink_status(output, statusError))) {
        const std::string lines = errorLines(errorText);
        if (!lines.empty()) {
            throw PresentationAutomationError::exportFailed(name, lines);
        }
        throw PresentationAutomationError::missingExportedPDF(name);
    }
    return readFileBytes(output);
}

} // namespace QRVNShowPresentations
