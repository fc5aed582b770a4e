#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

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
    return KeptCopy{*id, json["from"].get<std::string>(), json["title"].get<std::string>(),
                    json["kept"].get<std::int64_t>(), held};
}

} // namespace

std::filesystem::path folder() { return QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "Kept"; }

std::filesystem::path place(const QRVNSupport::UUID& showID) { return folder() / showID.string(); }

void keep(const Show& show, const std::filesystem::path& from, std::int64_t keptAt, bool held) {
    const auto at = place(show.id);
    std::filesystem::create_directories(at);
    QRVNSupport::writeFileAtomically(at / documentName, ShowJSON::encode(show));
    const nlohmann::json named{{"show", show.id.string()},
                               {"from", from.string()},
                               {"title", std::string(show.title)},
                               {"kept", keptAt},
                               {"held", held}};
    QRVNSupport::writeFileAtomically(at / aboutName,
                                     named.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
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
