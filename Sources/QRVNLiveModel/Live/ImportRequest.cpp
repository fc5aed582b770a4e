/*
 * Turns an import request into JSON and back. Writing is strict about what is present, while
 * reading falls back to an empty or false field instead of failing, so a damaged entry still
 * yields a request.
 */
#include "QRVNLiveModel/Live/ImportRequest.hpp"

#include <nlohmann/json.hpp>

namespace QRVNLiveModel {

nlohmann::json toJSON(const ImportRequest& request) {
    auto files = nlohmann::json::array();
    for (const auto& file : request.files) {
        files.push_back(file.string());
    }
    // at_point records that a point was given, since a point may have neither id and would
    // otherwise read back as no point.
    nlohmann::json json{
        {"files", std::move(files)}, {"add_cues", request.addCues}, {"at_point", request.at.has_value()}};
    const auto put = [&json](const char* key, const std::optional<QRVNSupport::UUID>& id) {
        if (id) {
            json[key] = id->string();
        }
    };
    if (request.at) {
        put("section", request.at->sectionID);
        put("before", request.at->beforeCueID);
    }
    put("after", request.after);
    return json;
}

ImportRequest importRequestFromJSON(const nlohmann::json& json) {
    ImportRequest request;
    if (!json.is_object()) {
        return request;
    }
    // The contains test must come first: the json is const, and its operator[] must not be used
    // with a missing key.
    const auto flag = [&json](const char* key) {
        return json.contains(key) && json[key].is_boolean() && json[key].get<bool>();
    };
    const auto id = [&json](const char* key) -> std::optional<QRVNSupport::UUID> {
        return json.contains(key) && json[key].is_string()
                   ? QRVNSupport::UUID::parse(json[key].get<std::string>())
                   : std::nullopt;
    };
    if (json.contains("files") && json["files"].is_array()) {
        for (const auto& file : json["files"]) {
            if (file.is_string()) {
                request.files.emplace_back(file.get<std::string>());
            }
        }
    }
    request.addCues = flag("add_cues");
    // Without the flag, "section" and "before" are ignored.
    if (flag("at_point")) {
        request.at = CueInsertionPoint{id("section"), id("before")};
    }
    request.after = id("after");
    return request;
}

} // namespace QRVNLiveModel
