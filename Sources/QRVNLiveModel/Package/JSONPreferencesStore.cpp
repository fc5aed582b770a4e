/*
 * Holds the preferences as a JSON object in memory, loaded once by the constructor and written
 * whole after a change. Lookups are answered from memory alone. A file that doesn't parse to an
 * object only sets a flag at loading, which the next write acts on.
 */
#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace QRVNLiveModel {

namespace fs = std::filesystem;

fs::path JSONPreferencesStore::defaultFile(Mode mode) {
    return QRVNSupport::StandardFolders::configHome() / "Quorvane"
           / (mode == Mode::capture ? "preferences-capture.json" : "preferences.json");
}

JSONPreferencesStore::JSONPreferencesStore(fs::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object())
        values_ = std::move(parsed);
    else
        keepUnreadableFile_ = true;
}

std::optional<std::string> JSONPreferencesStore::value(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    // Compact JSON text, so a string comes back with its quotes. Bytes that aren't UTF-8 are
    // replaced, where dump would throw by default.
    return found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JSONPreferencesStore::setValue(std::string_view key, std::string jsonText) {
    nlohmann::json parsed = nlohmann::json::parse(jsonText, nullptr, false);
    // Bad text comes back as a discarded value, so values_ is still untouched when this throws.
    if (parsed.is_discarded())
        throw std::invalid_argument("A preference value must be one JSON value.");
    values_[std::string(key)] = std::move(parsed);
    write();
}

void JSONPreferencesStore::removeValue(std::string_view key) {
    const auto found = values_.find(key);
    if (found == values_.end())
        return;
    values_.erase(found);
    write();
}

void JSONPreferencesStore::write() {
    const fs::path folder = file_.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        if (!fs::exists(folder, error)) {
            // Folders further up get the default mode; mkdir makes the last one alone as 0700.
            // EEXIST passes, since another process may make it after the check.
            if (folder.has_parent_path())
                fs::create_directories(folder.parent_path(), error);
            // Only the user reads what the program remembers.
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                throw QRVNSupport::AtomicFileError("Couldn't make the preferences folder \"" + folder.string() + "\".");
        }
    }
    // Has to come before the write below, which replaces the file. Clearing the flag keeps later
    // writes from copying the new contents over the old.
    if (keepUnreadableFile_) {
        std::error_code error;
        fs::copy_file(file_, fs::path(file_.string() + ".unreadable"), fs::copy_options::overwrite_existing, error);
        keepUnreadableFile_ = false;
    }
    QRVNSupport::writeFileAtomically(file_, values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace QRVNLiveModel
