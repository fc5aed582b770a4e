#pragma once

#include "QRVNSupport/PreferencesStore.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// The user's preferences as one JSON object in a file of the XDG config folder, written atomically
// after every change. Capture mode keeps its own file so that it never changes the user's
// preferences. Main thread only.
class JSONPreferencesStore final : public QRVNSupport::PreferencesStore {
public:
    enum class Mode { normal, capture };

    // $XDG_CONFIG_HOME/Quorvane/preferences.json, or preferences-capture.json in capture mode.
    static std::filesystem::path defaultFile(Mode mode);

    // Reads the file when it exists. A file that is not a JSON object is kept beside as
    // "<name>.unreadable" before the first change replaces it.
    explicit JSONPreferencesStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    std::optional<std::string> value(std::string_view key) const override;
    // jsonText must be one JSON value (std::invalid_argument otherwise). A failed write throws
    // QRVNSupport::AtomicFileError and leaves the file as it was; the value stays set in memory.
    void setValue(std::string_view key, std::string jsonText) override;
    void removeValue(std::string_view key) override;

private:
    void write();

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    bool keepUnreadableFile_ = false;
};

} // namespace QRVNLiveModel
