#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace QRVNLiveModel {

void ShowSession::opened(const std::filesystem::path& package) {
    defaults_->setValue(key, nlohmann::json(package.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ShowSession::closed() {
    defaults_->removeValue(key);
}

std::optional<std::filesystem::path> ShowSession::takeShowToRecover() {
    const std::optional<std::string> text = defaults_->value(key);
    if (!text)
        return std::nullopt;
    defaults_->removeValue(key);
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    const std::filesystem::path path(value.get<std::string>());
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return std::nullopt;
    return path;
}

void ShowSession::copyStarted(const std::filesystem::path& folder) {
    defaults_->setValue(copyKey, nlohmann::json(folder.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void ShowSession::copyEnded() {
    defaults_->removeValue(copyKey);
}

int ShowSession::sweepInterruptedCopy() {
    const std::optional<std::string> text = defaults_->value(copyKey);
    if (!text)
        return 0;
    defaults_->removeValue(copyKey);
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return 0;
    return QRVNSupport::removeStaleTemporaries(value.get<std::string>(), QRVNSupport::TemporarySearch::folderOnly);
}

} // namespace QRVNLiveModel
