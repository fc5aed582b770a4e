#pragma once

#include "QRVNShowCore/Editor/ShowEditIDSet.hpp"
#include "QRVNShowCore/Editor/ShowWorkspaceMode.hpp"
#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>

namespace QRVNShowCore {

// One change that took effect, as the editor logs it. `timestamp` is the document's new
// modification time.
struct ShowEditRecord {
    QRVNSupport::UUID id;
    ShowDate timestamp;
    ShowEditIntent intent = ShowEditIntent::routine;
    std::string summary;
    ShowEditIDSet affectedIDs;
    bool isStructural = false;

    friend bool operator==(const ShowEditRecord&, const ShowEditRecord&) = default;
};

} // namespace QRVNShowCore
