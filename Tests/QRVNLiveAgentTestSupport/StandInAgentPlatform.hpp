#pragma once

// The computer as the agent service sees it, without devices: scripted sound outputs and NDI
// senders, an importer that copies real files into the package on the executor, and song slides
// that are taken as drawn.

#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNSupport/Executor.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveAgentTestSupport {

class StandInAgentPlatform : public QRVNLiveAgent::AgentPlatform {
public:
    explicit StandInAgentPlatform(QRVNSupport::Executor& executor) : executor_(executor) {}

    std::vector<QRVNLiveAgent::AudioOutputInfo> outputs;
    std::vector<QRVNLiveAgent::NDISourceInfo> senders;
    // When set, discovery cannot start and throws this sentence.
    std::optional<std::string> discoveryFailure;
    // The waits discovery was asked for, in seconds.
    std::vector<double> discoveryWaits;
    // Virtual seconds an import takes, and work to run just before it answers (a test changes the
    // show there, as an operator might while files copy).
    double importSeconds = 1;
    std::function<void()> whileImporting;
    // When set, the import answers this sentence instead of a result, as the application's does
    // while another import runs or Show Mode is on.
    std::optional<std::string> importRefusal;
    // When set, the operator cancels after this many files: the result is marked cancelled and the
    // later files are not tried.
    std::optional<std::size_t> canceledAfter;
    // Reports a watched import gives on the executor's next turn, before it answers; how many
    // times its stop was called (which cancels it before its first file, as the operator's Cancel).
    std::vector<QRVNLiveModel::ImportProgress> importReports;
    int importStops = 0;
    // Files imported with a warning that they can't be played, by name, with the reason.
    std::map<std::string, std::string> unplayable;
    // When set, drawing song slides fails with this sentence. Slides answer on the executor's next
    // turn, taken as drawn.
    std::optional<std::string> slideFailure;
    // When set, the disk refuses the song's pages with this system error: the item answers as
    // asked, its pages not written.
    std::optional<int> slidesRefused;
    int slideDrawings = 0;

    std::vector<QRVNLiveAgent::AudioOutputInfo> audioOutputs() override { return outputs; }
    void findNDISources(double waitSeconds, SourcesHandler done) override;
    std::function<void()> importFiles(QRVNLiveModel::ImportRequest request,
                                      QRVNLiveModel::ShowPackage package, ImportHandler done,
                                      ImportProgressHandler progress) override;
    void drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, SlidesHandler done,
                        SlidesMovedHandler moved) override;

private:
    QRVNSupport::Executor& executor_;
};

} // namespace QRVNLiveAgentTestSupport
