/*
 * Keeps two independent records in the preferences store, the open show's path and the folder a
 * copy is being built in, each written as a JSON string when the work starts and removed when it
 * ends. A record still there at the next start therefore means the work never ended. The take
 * functions remove a record before they parse it, so it is given out at most once, even when its
 * text turns out unusable.
 */
#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace QRVNLiveModel {

void ShowSession::opened(const std::filesystem::path& package) {
    // A path may hold bytes that aren't UTF-8, on which dump() throws by default; the replace
    // handler writes U+FFFD for them instead.
    defaults_->setValue(key, nlohmann::json(package.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ShowSession::closed() {
    defaults_->removeValue(key);
}

std::optional<std::filesystem::path> ShowSession::takeShowToRecover() {
    auto path = takeRecordedShow();
    std::error_code error;
    // With an error_code, a look that fails answers false rather than throwing, so such a path
    // gives nothing too, its record already gone.
    if (!path || !std::filesystem::exists(*path, error))
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> ShowSession::takeRecordedShow() {
    const std::optional<std::string> text = defaults_->value(key);
    if (!text)
        return std::nullopt;
    defaults_->removeValue(key);
    // With exceptions off, malformed text parses to a discarded value, which is_string() turns
    // down.
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    return std::filesystem::path(value.get<std::string>());
}

void ShowSession::copyStarted(const std::filesystem::path& folder) {
    defaults_->setValue(copyKey, nlohmann::json(folder.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ShowSession::copyEnded() {
    defaults_->removeValue(copyKey);
}

int ShowSession::sweepInterruptedCopy() {
    const auto folder = takeInterruptedCopy();
    // The record is gone before the sweep begins, so a sweep cut short isn't repeated from it.
    return folder ? QRVNSupport::removeStaleTemporaries(*folder, QRVNSupport::TemporarySearch::folderOnly) : 0;
}

std::optional<std::filesystem::path> ShowSession::takeInterruptedCopy() {
    const std::optional<std::string> text = defaults_->value(copyKey);
    if (!text)
        return std::nullopt;
    defaults_->removeValue(copyKey);
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    return std::filesystem::path(value.get<std::string>());
}

} // namespace QRVNLiveModel
