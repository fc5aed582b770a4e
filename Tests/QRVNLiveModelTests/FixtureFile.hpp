#pragma once

#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <string>

namespace QRVNLiveModelTests {

// A JSON fixture from this folder's fixtures/.
inline QRVNLiveModel::JSON fixture(const std::string& name) {
    return QRVNLiveModel::ShowJSON::parse(QRVNTestSupport::readText(
        std::string(QRVN_SOURCE_DIR) + "/Tests/QRVNLiveModelTests/fixtures/" + name));
}

} // namespace QRVNLiveModelTests
