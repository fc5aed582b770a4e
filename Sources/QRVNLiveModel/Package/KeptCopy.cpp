#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <nlohmann/json.hpp>

#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/Limits.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNLiveModel::KeptCopies {

namespace {

// Our own folder's files, read through the regular-file check as every file is.
std::optional<std::string> textOf(const std::filesystem::path& file) {
    std::string text;
    if (QRVNSupport::readRegularFile(file, ShowPackage::documentSizeLimit, text) != 0) {
        return std::nullopt;
    }
    return text;
}

std::optional<KeptCopy> about(const std::filesystem::path& place) {
    const auto text = textOf(place / aboutName);
    if (!text || !std::filesystem::exists(place / documentName)) {
        return std::nullopt;
    }
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("show") || !json["show"].is_string() || !json.contains("from") ||
        !json["from"].is_string() || !json.contains("title") || !json["title"].is_string() ||
        !json.contains("kept") || !json["kept"].is_number_integer()) {
        return std::nullopt;
    }
    const auto id = QRVNSupport::UUID::parse(json["show"].get<std::string>());
    if (!id || place.filename() != id->string()) {
        return std::nullopt;
    }
    const bool held = json.contains("held") && json["held"].is_boolean() && json["held"].get<bool>();
    KeptCopy copy{*id, json["from"].get<std::string>(), json["title"].get<std::string>(),
                  json["kept"].get<std::int64_t>(), held, {}, std::nullopt};
    const auto names = [](const nlohmann::json& list) {
        std::vector<std::string> texts;
        if (list.is_array()) {
            for (const auto& text : list) {
                if (text.is_string()) {
                    texts.push_back(text.get<std::string>());
                }
            }
        }
        return texts;
    };
    const auto cueID = [](const nlohmann::json& object, const char* key) -> std::optional<QRVNSupport::UUID> {
        return object.contains(key) && object[key].is_string() ? QRVNSupport::UUID::parse(object[key].get<std::string>())
                                                                : std::nullopt;
    };
    if (json.contains("media")) {
        copy.media = names(json["media"]);
    }
    if (json.contains("import") && json["import"].is_object()) {
        const auto& import = json["import"];
        KeptImport pending;
        if (import.contains("files")) {
            pending.files = names(import["files"]);
        }
        pending.addCues = import.contains("add_cues") && import["add_cues"].is_boolean() && import["add_cues"].get<bool>();
        pending.atPoint = import.contains("at_point") && import["at_point"].is_boolean() && import["at_point"].get<bool>();
        pending.section = cueID(import, "section");
        pending.before = cueID(import, "before");
        pending.after = cueID(import, "after");
        copy.import = std::move(pending);
    }
    return copy;
}

// Copies the regular file `source` to `destination` through a temporary beside it, flushed, then
// renamed; each call a step. 0, or the errno of the failure.
int copyRegularFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    const int from = QRVNSupport::openRegularFile(source);
    if (from < 0) {
        return -from;
    }
    QRVNSupport::FileWork::advanced();
    struct stat sourceStat {};
    struct stat kept {};
    // Kept already by an earlier copy: the same file, whole.
    if (::fstat(from, &sourceStat) == 0 && ::stat(destination.c_str(), &kept) == 0 && S_ISREG(kept.st_mode) &&
        kept.st_size == sourceStat.st_size) {
        ::close(from);
        return 0;
    }
    const auto temporary = destination.string() + ".keeping";
    const int to = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    int error = QRVNSupport::copyContents(from, to).value();
    ::close(from);
    if (error == 0 && ::fsync(to) != 0) {
        error = errno;
    }
    if (::close(to) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}

} // namespace

std::filesystem::path folder() { return QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "Kept"; }

std::filesystem::path place(const QRVNSupport::UUID& showID) { return folder() / showID.string(); }

void keep(const Show& show, const std::filesystem::path& from, std::int64_t keptAt, bool held,
          const std::vector<std::string>& media, const std::optional<KeptImport>& import) {
    const auto at = place(show.id);
    std::filesystem::create_directories(at);
    QRVNSupport::writeFileAtomically(at / documentName, ShowJSON::encode(show));
    nlohmann::json named{{"show", show.id.string()},
                         {"from", from.string()},
                         {"title", std::string(show.title)},
                         {"kept", keptAt},
                         {"held", held}};
    if (!media.empty()) {
        named["media"] = media;
    }
    if (import) {
        nlohmann::json pending{{"files", import->files}, {"add_cues", import->addCues}, {"at_point", import->atPoint}};
        for (const auto& [key, id] : {std::pair{"section", import->section}, std::pair{"before", import->before},
                                      std::pair{"after", import->after}}) {
            if (id) {
                pending[key] = id->string();
            }
        }
        named["import"] = std::move(pending);
    }
    QRVNSupport::writeFileAtomically(at / aboutName,
                                     named.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<std::string> keepFiles(const QRVNSupport::UUID& showID, const std::vector<KeptFile>& files) {
    struct Copy {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        int error = 0;
        std::string refusal;
    };
    std::vector<std::string> failures;
    const auto at = place(showID);
    for (const auto& file : files) {
        const auto destination = at / file.name;
        const auto named = file.source.filename().string();
        std::error_code made;
        std::filesystem::create_directories(destination.parent_path(), made);
        if (made) {
            failures.push_back(named + ": " + made.message() + ".");
            continue;
        }
        auto copy = std::make_shared<Copy>();
        // On the source's own file thread: a source on a share that stopped answering holds only it.
        QRVNSupport::FileWork::post(file.source.string(), [copy, source = file.source, destination](bool onFileThread) {
            int error = 0;
            std::string refusal;
            if (onFileThread) {
                error = copyRegularFile(source, destination);
            } else {
                refusal = QRVNSupport::FileWork::refusal().reason() + ".";
            }
            std::lock_guard lock(copy->mutex);
            copy->done = true;
            copy->error = error;
            copy->refusal = std::move(refusal);
            copy->ended.notify_all();
        });
        // Waited for while it moves; silent for the file limit, it is named and left to end.
        auto steps = QRVNSupport::FileWork::steps(file.source.string());
        auto lastStep = std::chrono::steady_clock::now();
        std::unique_lock lock(copy->mutex);
        while (!copy->ended.wait_for(lock, std::chrono::milliseconds(250), [&] { return copy->done; })) {
            const auto now = QRVNSupport::FileWork::steps(file.source.string());
            if (now != steps) {
                steps = now;
                lastStep = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastStep >= QRVNSupport::Limits::file) {
                break;
            }
        }
        if (!copy->done) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(QRVNSupport::Limits::file).count();
            failures.push_back(named + ": its disk didn't answer for " + std::to_string(seconds) + " s.");
        } else if (!copy->refusal.empty()) {
            failures.push_back(named + ": " + copy->refusal);
        } else if (copy->error != 0) {
            failures.push_back(named + ": " + std::strerror(copy->error) + ".");
        }
    }
    return failures;
}

std::vector<KeptCopy> list() {
    std::vector<KeptCopy> copies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder(), error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) {
            continue;
        }
        if (auto copy = about(it->path())) {
            copies.push_back(std::move(*copy));
        }
    }
    std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.keptAt > b.keptAt; });
    return copies;
}

std::optional<KeptCopy> find(const QRVNSupport::UUID& showID) { return about(place(showID)); }

Show read(const QRVNSupport::UUID& showID) {
    // Read as a show's folder is: the same checks, changing nothing.
    return ShowPackage(place(showID)).read();
}

bool holdsSame(const QRVNSupport::UUID& showID, const std::string& document) {
    const auto text = textOf(place(showID) / documentName);
    return text && *text == document;
}

void discard(const QRVNSupport::UUID& showID) noexcept {
    std::error_code error;
    // The folder is ours and holds no link: removed whole, temporaries a write left included.
    std::filesystem::remove_all(place(showID), error);
}

} // namespace QRVNLiveModel::KeptCopies
