/*
 * Builds the values a ready check reads, from small integers and short strings, and a ReadyMachine
 * whose answers are public fields a test can set. The builders fit together by number: a cue kind
 * made for item 1 points at the library file made with 1, because both pass through the same id
 * function. Cues go into sections, and sections into a show with its library and outputs. The test
 * computer also counts questions, so a test can tell a fresh reading from a remembered one. Media
 * counts sit behind a mutex because files are read from more than one thread.
 */
#pragma once

// Shows, outputs and a stand-in computer for the ready check.

#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"

#include <cstdio>
#include <ostream>
#include <map>
#include <memory>
#include <mutex>

namespace ReadyFixtures {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

// Equal numbers give equal ids, so id(7) is 00000000-0000-4000-8000-000000000007 wherever it is
// asked for. The buffer holds those 36 characters and the terminator. Pass no negative number, as
// the sign would take a digit's place and the parsed result is used without a test.
inline UUID id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline Cue cue(int n, std::string name, CueKind kind = CueKind()) {
    return Cue(id(n), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Works on its own copy, so the cue passed in stays enabled unless the caller moves it.
inline Cue disabled(Cue c) {
    c.isEnabled = false;
    return c;
}

inline MediaItem file(int n, MediaKind kind, std::string fileName, std::string name) {
    return MediaItem(id(n), kind, std::move(name), std::move(fileName), std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt);
}

// The item number has to match the one given to file() in the library, or the cue refers to an id
// the show doesn't hold.
inline CueKind sound(int item, AudioBus bus = AudioBus::house) {
    return CueKind::audio(AudioCue(id(item), 0, std::nullopt, 0, 0, 1, false, bus, std::nullopt));
}

inline CueKind video(int item) {
    return CueKind::video(VideoCue(id(item), LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt));
}

inline Section section(int n, std::vector<Cue> cues, std::string title = "Section",
                       std::optional<std::int64_t> start = std::nullopt, std::optional<std::int64_t> minutes = std::nullopt) {
    return Section(id(n), std::move(title), start, minutes, std::move(cues));
}

inline Show show(std::vector<Section> sections, std::vector<MediaItem> library = {}, OutputSetup outputs = {},
                 AudioSetup audio = {}) {
    return Show(id(9000), "Evening", "", std::move(sections), std::move(library), std::move(outputs), std::move(audio),
                HoldingScreen(), std::nullopt);
}

// Wraps the cues in one section. Ids 8000 and 9000 go to the section and the show, well away from
// the small numbers the tests give to cues and files.
inline Show show(std::vector<Cue> cues, std::vector<MediaItem> library = {}, OutputSetup outputs = {},
                 AudioSetup audio = {}) {
    return show(std::vector<Section>{section(8000, std::move(cues))}, std::move(library), std::move(outputs),
                std::move(audio));
}

// The computer as a test sets it; counts what the check asks.
class StubMachine final : public QRVNLiveEngine::ReadyMachine {
public:
    std::vector<DisplayInfo> displayList;
    QList<QRVNLiveEngine::AudioDevice> devices{{"House", "House", true}, {"Headphones", "Headphones", false}};
    bool soundOutOfThreads = false;
    QRVNLiveEngine::NDIRuntimeStatus ndi{true, QStringLiteral("6.0"), QStringLiteral("NDI is ready.")};
    std::map<StreamApp, bool> installed;
    std::map<StreamApp, bool> running;
    mutable int ndiAsks = 0;
    // Installed and running questions share this count, so reading both facts for one app adds
    // two.
    mutable int appAsks = 0;

    std::vector<DisplayInfo> displays() const override { return displayList; }
    QList<QRVNLiveEngine::AudioDevice> audioOutputs() const override { return devices; }
    bool isSoundOutOfThreads() const override { return soundOutOfThreads; }
    QRVNLiveEngine::NDIRuntimeStatus ndiStatus() const override {
        ++ndiAsks;
        return ndi;
    }
    bool isInstalled(StreamApp app) const override {
        ++appAsks;
        // An app that was not set reads as not installed, and isRunning treats it the same way.
        return installed.contains(app) && installed.at(app);
    }
    bool isRunning(StreamApp app) const override {
        ++appAsks;
        return running.contains(app) && running.at(app);
    }
    // The package's own answer, counted by path.
    MediaLook lookAtMediaFile(const ShowPackage& package, const std::string& path) const override {
        {
            // The lock covers the count alone and is released before the base class looks at the
            // file, so a slow disk doesn't hold up another thread's count.
            const std::lock_guard lock(media->mutex);
            ++media->asks[path];
        }
        return ReadyMachine::lookAtMediaFile(package, path);
    }
    // Paths whose presence a test sets (a look not made yet, or one that hasn't answered), counted
    // as asks too; the rest are the package's own answer.
    std::map<std::string, Presence> presence;
    // A set path is answered from the map without touching the disk. For other paths this method
    // adds no count of its own.
    Presence mediaPresence(const ShowPackage& package, const std::string& path) const override {
        const auto set = presence.find(path);
        if (set == presence.end()) {
            return ReadyMachine::mediaPresence(package, path);
        }
        const std::lock_guard lock(media->mutex);
        ++media->asks[path];
        return set->second;
    }
    int mediaAsksOf(const std::string& path) const {
        const std::lock_guard lock(media->mutex);
        const auto found = media->asks.find(path);
        // A path not asked about gives 0, and find leaves the map without a new entry for it.
        return found == media->asks.end() ? 0 : found->second;
    }

private:
    // The monitor reads files from its worker, and from the main thread while an answer is out.
    struct MediaAsks {
        std::mutex mutex;
        std::map<std::string, int> asks;
    };
    // Reached through a pointer so the const overrides can lock and count without a mutable
    // member.
    std::shared_ptr<MediaAsks> media = std::make_shared<MediaAsks>();
};

// Keeps the rows in their given order, so callers may check them by index. An empty group list
// keeps nothing.
inline std::vector<ReadyItem> only(const std::vector<ReadyItem>& items, std::initializer_list<ReadyGroup> groups) {
    std::vector<ReadyItem> kept;
    for (const ReadyItem& item : items) {
        if (std::find(groups.begin(), groups.end(), item.group) != groups.end()) {
            kept.push_back(item);
        }
    }
    return kept;
}

// An expected row to compare whole with a real one; leaving out the last two arguments also
// expects no fix and no label.
inline ReadyItem item(ReadyGroup group, ReadyStatus status, std::string title, std::string detail,
                      std::optional<ReadyFix> fix = std::nullopt, std::optional<std::string> label = std::nullopt) {
    return ReadyItem{group, status, std::move(title), std::move(detail), fix, std::move(label)};
}

} // namespace ReadyFixtures

namespace QRVNLiveModel {
// Rows as text in test failures.
inline void PrintTo(const ReadyItem& row, std::ostream* out) {
    *out << "{" << static_cast<int>(row.status) << " " << row.id() << " | " << row.detail << " | "
         << (row.fix ? static_cast<int>(row.fix->kind) : -1) << " " << row.fixLabel.value_or("-") << "}";
}
} // namespace QRVNLiveModel
