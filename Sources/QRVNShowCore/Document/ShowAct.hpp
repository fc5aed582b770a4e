#pragma once

#include "QRVNShowCore/Document/Scene.hpp"
#include "QRVNShowCore/Document/SharedList.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>

namespace QRVNShowCore {

// One act of the show. `id` and `showID` are fixed once made. Its scenes are shared between copies.
struct ShowAct {
    QRVNSupport::UUID id;
    QRVNSupport::UUID showID;
    std::string title;
    SortRank order;
    bool isEnabled = true;
    std::string notes;
    SharedList<Scene> scenes;

    friend bool operator==(const ShowAct&, const ShowAct&) = default;

    // All seven keys are written and required.
    void encode(Encoder& encoder) const;
    static ShowAct decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
