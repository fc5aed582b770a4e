// Bringing outside material in: importing files, listing NDI senders, adding an NDI source.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Silence.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;

namespace {

// Said of each file an operator's Cancel left untried, or stopped in the middle of.
constexpr const char* canceledSentence = "The operator canceled the import before this file was imported.";

Cue newCue(std::string name, CueKind kind)
{
    Cue cue;
    cue.id = QRVNSupport::UUID::random();
    cue.name = std::move(name);
    cue.kind = std::move(kind);
    return cue;
}

VideoCue plainVideo(const QRVNSupport::UUID& mediaID)
{
    VideoCue video;
    video.mediaID = mediaID;
    video.layer = LayerKind::media;
    return video;
}

// The cue that plays an imported item, by its kind.
Cue cueFor(const MediaItem& item)
{
    switch (item.kind) {
    case MediaKind::video:
        return newCue(item.name, CueKind::video(plainVideo(item.id)));
    case MediaKind::image: {
        ImageCue image;
        image.mediaID = item.id;
        image.layer = LayerKind::media;
        return newCue(item.name, CueKind::image(image));
    }
    case MediaKind::audio: {
        AudioCue audio;
        audio.mediaID = item.id;
        audio.bus = AudioBus::house;
        return newCue(item.name, CueKind::audio(audio));
    }
    case MediaKind::deck: {
        SlidesCue slides;
        slides.deckID = item.id;
        return newCue(item.name, CueKind::slides(slides));
    }
    }
    return newCue(item.name, CueKind::video(plainVideo(item.id)));
}

// The import's answer; files imported that can't be shown or played are named only when there
// are some.
[[gnu::noinline]] JSONValue importAnswer(JSONValue::Array imported, JSONValue::Array failed,
                                         const std::vector<ImportFailure>& warnings)
{
    JSONValue::Object answer;
    answer.emplace("imported", JSONValue(std::move(imported)));
    answer.emplace("failed", JSONValue(std::move(failed)));
    if (!warnings.empty()) {
        JSONValue::Array unplayable;
        for (const ImportFailure& warning : warnings) {
            unplayable.push_back(JSONValue::object({{"file", warning.fileName}, {"reason", warning.reason}}));
        }
        answer.emplace("warnings", JSONValue(std::move(unplayable)));
    }
    return JSONValue(std::move(answer));
}

// An import the agent waits for: what it was last told, and how long the importer made no step.
struct ImportWait {
    bool answered = false;
    double reported = -1;
    std::string line;
    // The importer's steps are counted in real time too, as its queue's own watch counts them:
    // time that jumps on a test's virtual clock while it works is no silence.
    std::optional<QRVNSupport::Silence> silence;
    std::int64_t silentSeconds = 0;
};

// An import also waits on a presentation's export, which takes no step either: the sentence names
// the folder it writes into without saying that the folder is to blame.
std::string importSilenceSentence(const std::string& folder, QRVNSupport::Duration silence)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    return "no step for " + std::to_string(seconds) + " s, writing into \u201C" + folder + "\u201D";
}

// A report a little past the last one: the client takes only reports that grow, and this one
// says the import is still where it was.
double justPast(double reported)
{
    const double whole = std::floor(reported) + 1;
    return reported + (whole - reported) / 1000;
}

// Counts with a comma between groups of three digits, as the library's import line writes them.
std::string groupedCount(int count)
{
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text.push_back(',');
        }
        text.push_back(digits[i]);
    }
    return count < 0 ? "-" + text : text;
}

// The line the library shows under its header while the import runs.
std::string importingLine(const ImportProgress& progress)
{
    const std::string importing = "Importing " + progress.fileName;
    if (progress.pageCount <= 0) {
        return importing + "\u2026";
    }
    return importing + " \u00b7 " + groupedCount(progress.pagesDone) + " of " + groupedCount(progress.pageCount)
        + (progress.pageCount == 1 ? " page" : " pages");
}

} // namespace

AgentService::Outcome AgentService::importMedia(Request& request)
{
    AgentHost& host = *request.host;
    auto package = host.package();
    if (!package) {
        throw AgentFailure("No show is open.");
    }
    std::vector<std::string> texts;
    if (const JSONValue* paths = member(request.arguments, "paths"); paths && paths->arrayValue()) {
        for (const JSONValue& path : *paths->arrayValue()) {
            if (auto text = path.stringValue()) {
                texts.push_back(*text);
            }
        }
    }
    if (texts.empty()) {
        throw AgentFailure("Give one or more file paths.");
    }
    std::vector<std::filesystem::path> files;
    std::vector<ImportFailure> refused;
    for (const std::string& text : texts) {
        try {
            files.push_back(AgentReaders::filePath(text));
        } catch (const AgentFailure& failure) {
            refused.push_back({std::filesystem::path(text).filename().string(), failure.what()});
        }
    }
    const bool addCues = [&] {
        const JSONValue* value = member(request.arguments, "add_cues");
        return value && value->boolValue().value_or(false);
    }();
    // What the import was for: the edits go only into this show in this package.
    const QRVNSupport::UUID showID = host.show()->id;
    const std::filesystem::path packageURL = package->url;

    // Each file the importer was given, by name, in order: a cancelled result names none of those
    // after the ones it made or refused.
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.filename().string());
    }

    // New cues go where the end of the show was when asked: after its last cue then, so that an
    // import that lands late stands before the cues added meanwhile.
    std::optional<QRVNSupport::UUID> anchor;
    if (const Show* asked = host.show(); asked && !asked->sections.empty()) {
        const Section& last = asked->sections[asked->sections.size() - 1];
        if (!last.cues.empty()) {
            anchor = last.cues[last.cues.size() - 1].id;
        }
    }
    auto wait = std::make_shared<ImportWait>();
    auto finishImport = [self = weak_from_this(), finish = request.finish, refused, names, addCues, showID,
                         packageURL, anchor, wait](AgentPlatform::ImportOutcome outcome) {
        wait->answered = true;
        if (const auto* refusal = std::get_if<std::string>(&outcome)) {
            finish(std::nullopt, *refusal);
            return;
        }
        ImportResult& result = std::get<ImportResult>(outcome);
        auto service = self.lock();
        if (!service) {
            finish(std::nullopt, std::string("Quorvane isn't ready."));
            return;
        }
        auto host = service->host_.lock();
        const Show* show = host ? host->show() : nullptr;
        auto package = host ? host->package() : std::nullopt;
        // Into the package asked, or the show's new place where a Save As started the import again there.
        const auto into = result.package.empty() ? packageURL : result.package;
        if (!show || !package || show->id != showID || package->url != into) {
            finish(std::nullopt, std::string(AgentPlatform::showChangedSentence));
            return;
        }
        try {
            JSONValue::Array imported;
            std::optional<QRVNSupport::UUID> after = anchor && show->cue(*anchor) ? anchor : std::nullopt;
            for (const MediaItem& item : result.items) {
                service->apply(*host, ShowEdit::addMedia(item));
                if (addCues) {
                    const Cue cue = cueFor(item);
                    service->apply(*host, ShowEdit::insertCue(cue, std::nullopt, after));
                    after = after ? std::optional(cue.id) : std::nullopt;
                }
                imported.push_back(mediaSummary(item));
            }
            host->agentNote("Agent imported " + std::to_string(result.items.size()) + " file(s)");
            JSONValue::Array failed;
            for (const ImportFailure& failure : refused) {
                failed.push_back(JSONValue::object({{"file", failure.fileName}, {"reason", failure.reason}}));
            }
            for (const ImportFailure& failure : result.failures) {
                failed.push_back(JSONValue::object({{"file", failure.fileName}, {"reason", failure.reason}}));
            }
            if (result.cancelled) {
                for (std::size_t next = result.items.size() + result.failures.size(); next < names.size(); ++next) {
                    failed.push_back(JSONValue::object({{"file", names[next]}, {"reason", canceledSentence}}));
                }
            }
            finish(importAnswer(std::move(imported), std::move(failed), result.warnings), std::nullopt);
        } catch (const std::exception& error) {
            finish(std::nullopt, std::string(error.what()));
        }
    };
    if (files.empty() || !platform_) {
        ImportResult none;
        for (const auto& file : files) {
            none.failures.push_back({file.filename().string(), "Quorvane isn't ready."});
        }
        finishImport(std::move(none));
        return Pending{};
    }
    // Progress in files, the one in hand counting by its pages drawn, so that it only grows.
    AgentPlatform::ImportProgressHandler progress = [report = request.watch.progress, finish = request.finish,
                                                     folder = packageURL.string(), names,
                                                     file = std::size_t(0),
                                                     wait](const ImportProgress& now) mutable {
        // The show's disk erred: the import waits for it with the show, as for a disk that
        // doesn't answer, and the agent hears where it stands at once.
        if (!now.diskWait.empty()) {
            if (!std::exchange(wait->answered, true)) {
                finish(JSONValue::object(
                           {{"added", false},
                            {"importing", true},
                            {"waiting_on", folder},
                            {"note", now.diskWait + " The import goes on once it answers, and its files are "
                                                    "added then; the history says when."}}),
                       std::nullopt);
            }
            return;
        }
        if (!report) {
            return;
        }
        for (std::size_t next = file; next < names.size(); ++next) {
            if (names[next] == now.fileName) {
                file = next;
                break;
            }
        }
        const double pages =
            now.pageCount > 0 ? std::clamp(double(now.pagesDone) / now.pageCount, 0.0, 1.0) : 0.0;
        wait->reported = std::max(double(file) + pages, justPast(wait->reported));
        wait->line = importingLine(now);
        report(wait->reported, double(names.size()), wait->line);
    };
    const std::size_t count = names.size();
    auto stop = platform_->importFiles(ImportRequest{std::move(files), addCues, std::nullopt, anchor},
                                       *package, std::move(finishImport), std::move(progress));
    if (stop && request.watch.onCancel) {
        request.watch.onCancel(std::move(stop));
    }
    // While the importer makes no step, each second says what it waits on; once it made none for
    // the agent's limit, the agent is told where the import stands, and it goes on.
    if (const auto steps = platform_->importSteps(); steps && !wait->answered) {
        wait->silence.emplace(executor_.clock(), QRVNSupport::steadyClock(), *steps);
        auto look = std::make_shared<std::function<void()>>();
        *look = [self = weak_from_this(), again = std::weak_ptr(look), wait, finish = request.finish,
                 report = request.watch.progress, folder = packageURL.string(), count] {
            const auto service = self.lock();
            const auto next = again.lock();
            if (!service || !next || wait->answered) {
                return;
            }
            if (const auto steps = service->platform_->importSteps()) {
                wait->silence->look(*steps);
            }
            const auto silence = wait->silence->silence();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
            // Said each second of silence, and once more as the answer goes.
            const bool answering = silence >= QRVNSupport::Limits::agentSaveAnswer;
            if (report && seconds >= 1 && (seconds != wait->silentSeconds || answering)) {
                wait->reported = justPast(wait->reported < 0 ? 0 : wait->reported);
                const std::string line = wait->line.empty() ? std::string("Importing") : wait->line;
                report(wait->reported, double(count), line + " \u00b7 " + importSilenceSentence(folder, silence));
            }
            wait->silentSeconds = seconds;
            if (answering) {
                wait->answered = true;
                finish(JSONValue::object({{"added", false},
                                          {"importing", true},
                                          {"waiting_on", folder},
                                          {"note", "The import has made " + importSilenceSentence(folder, silence) +
                                                       ". It goes on, and its files are added once it is done; "
                                                       "the history says when."}}),
                       std::nullopt);
                return;
            }
            service->executor_.schedule(QRVNSupport::Limits::openStepLook, [next] { (*next)(); });
        };
        executor_.schedule(QRVNSupport::Limits::openStepLook, [look] { (*look)(); });
    }
    return Pending{};
}

AgentService::Outcome AgentService::listNDISources(Request& request)
{
    if (!platform_) {
        throw AgentFailure("NDI source discovery could not start.");
    }
    double wait = 2;
    if (const JSONValue* value = member(request.arguments, "wait_seconds"); value && value->doubleValue()) {
        wait = *value->doubleValue();
    }
    platform_->findNDISources(wait, [finish = request.finish](std::vector<NDISourceInfo> sources) {
        JSONValue::Array list;
        for (const NDISourceInfo& source : sources) {
            list.push_back(JSONValue::object(
                {{"name", source.name}, {"url", source.url ? JSONValue(*source.url) : JSONValue(nullptr)}}));
        }
        finish(JSONValue::object({
                   {"sources", std::move(list)},
                   {"note", "Discovery does not confirm that a source is ready to play. Rehearse its picture and sound."},
               }),
               std::nullopt);
    });
    return Pending{};
}

AgentService::Outcome AgentService::addNDISource(Request& request)
{
    AgentHost& host = *request.host;
    const std::string name = AgentReaders::text(member(request.arguments, "name"), "name");
    const JSONValue* cueNameValue = member(request.arguments, "cue_name");
    const std::string cueName = cueNameValue ? AgentReaders::text(cueNameValue, "cue_name") : name;
    std::optional<std::string> url;
    if (const JSONValue* value = member(request.arguments, "url"); value && value->stringValue()) {
        std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*value->stringValue());
        if (!trimmed.empty()) {
            url = trimmed;
        }
    }
    std::optional<MediaItem> used;
    const auto openShow = host.show();
    for (const MediaItem& item : openShow->library) {
        if (item.ndiSource && item.ndiSource->name == name && item.ndiSource->url == url) {
            used = item;
            break;
        }
    }
    if (!used) {
        MediaItem item(QRVNSupport::UUID::random(), MediaKind::video, name, "ndi", std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, NDISourceReference(name, url));
        apply(host, ShowEdit::addMedia(item));
        used = item;
    }
    JSONValue::Object answer;
    answer["media"] = mediaSummary(*used);
    const JSONValue* addCue = member(request.arguments, "add_cue");
    if (addCue && addCue->boolValue().value_or(false)) {
        Cue cue = newCue(cueName, CueKind::video(plainVideo(used->id)));
        apply(host, ShowEdit::insertCue(cue, std::nullopt, std::nullopt));
        auto show = host.show();
        const Cue* added = show ? show->cue(cue.id) : nullptr;
        answer["cue"] = cueSummary(added ? *added : cue, host);
    }
    return JSONValue(std::move(answer));
}

} // namespace QRVNLiveAgent
