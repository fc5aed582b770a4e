#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace QRVNLiveModelTests {

// A JSON fixture from this folder's fixtures/.
inline QRVNLiveModel::JSON fixture(const std::string& name) {
    std::ifstream file(std::string(QRVN_SOURCE_DIR) + "/Tests/QRVNLiveModelTests/fixtures/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return QRVNLiveModel::ShowJSON::parse(text.str());
}

} // namespace QRVNLiveModelTests
