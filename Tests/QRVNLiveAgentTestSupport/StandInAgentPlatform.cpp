/*
 * Answers the agent service's calls from fields a test has set, handing results back through the
 * executor instead of from inside the call. Those fields are read at different moments: discovery
 * copies its senders when asked and slides settle their outcome when asked, while an import looks
 * at its refusal, cancel count and warnings only when its scheduled work runs. A test can
 * therefore still steer an import after starting it.
 */
#include "QRVNLiveAgentTestSupport/StandInAgentPlatform.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/UUID.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace QRVNLiveAgentTestSupport {

using namespace QRVNLiveModel;

void StandInAgentPlatform::findNDISources(double waitSeconds, SourcesHandler done)
{
    // Thrown from the call itself, so `done` is never kept and no wait is recorded.
    if (discoveryFailure) {
        throw std::runtime_error(*discoveryFailure);
    }
    // The wait is held to 0 through 5 seconds: 9 becomes 5 and -1 becomes 0. NaN and both
    // infinities become 0, so an infinite wait doesn't become 5. The list records this adjusted
    // value.
    const double wait = std::isfinite(waitSeconds) ? std::clamp(waitSeconds, 0.0, 5.0) : 0.0;
    discoveryWaits.push_back(wait);
    auto found = senders;
    // Sorts a copy, leaving `senders` in its scripted order; senders with the same name keep that
    // order between them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    executor_.schedule(QRVNSupport::duration(wait), [done = std::move(done), found] { done(found); });
}

std::function<void()> StandInAgentPlatform::importFiles(ImportRequest request, ShowPackage package,
                                                        ImportHandler done, ImportProgressHandler progress)
{
    if (progress) {
        executor_.post([progress, reports = importReports] {
            for (const auto& report : reports) {
                progress(report);
            }
        });
    }
    executor_.schedule(QRVNSupport::duration(importSeconds), [this, files = std::move(request.files), package,
                                                              done = std::move(done)] {
        if (importRefusal) {
            done(*importRefusal);
            return;
        }
        ImportResult result;
        for (const auto& file : files) {
            // Failed files count too: with a limit of 2, one imported and one refused file stop
            // the loop before the third. The check comes before a file is tried, so a limit of 2
            // with just two files ends normally, not marked as cancelled.
            if (canceledAfter && result.items.size() + result.failures.size() >= *canceledAfter) {
                result.cancelled = true;
                break;
            }
            const std::string fileName = file.filename().string();
            // Anything thrown for one file becomes that file's failure entry, and the loop goes on
            // to the next file.
            try {
                auto kind = ShowPackage::mediaKind(file);
                if (!kind) {
                    throw ShowPackageError::unsupportedFile(fileName);
                }
                if (!std::filesystem::is_regular_file(file)) {
                    throw std::runtime_error("The file couldn't be found.");
                }
                std::string stored = package.importFile(file, std::string(ShowPackage::folder(*kind)));
                MediaItem item(QRVNSupport::UUID::random(), *kind, file.stem().string(), stored, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
                if (*kind == MediaKind::deck) {
                    item.deck = DeckInfo();
                }
                result.items.push_back(std::move(item));
                // Looked up by the full name with its extension. The item is already in the
                // result, so an unplayable file is both imported and warned about.
                if (const auto found = unplayable.find(fileName); found != unplayable.end()) {
                    result.warnings.push_back({fileName, found->second});
                }
            } catch (const std::exception& error) {
                result.failures.push_back({fileName, error.what()});
            }
        }
        if (whileImporting) {
            whileImporting();
        }
        done(std::move(result));
    });
    // Stopping doesn't remove the scheduled work, which still runs and answers. The limit stays 0
    // for later imports until a test changes it.
    return [this] {
        ++importStops;
        canceledAfter = 0;
    };
}

void StandInAgentPlatform::drawSongSlides(MediaItem item, ShowPackage, std::vector<MediaItem>, SlidesHandler done,
                                          SlidesMovedHandler)
{
    // Checked first, so a failed drawing isn't counted in `slideDrawings`, while one whose pages
    // the disk refuses is.
    if (slideFailure) {
        executor_.post([done, failure = *slideFailure] { done(failure); });
        return;
    }
    ++slideDrawings;
    if (slidesRefused) {
        executor_.post([done, item = std::move(item), error = *slidesRefused] {
            done(SlidesUnwritten{item, std::generic_category().message(error), error});
        });
        return;
    }
    executor_.post([done, item = std::move(item)] { done(item); });
}

} // namespace QRVNLiveAgentTestSupport
