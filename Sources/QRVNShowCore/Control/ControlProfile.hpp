#pragma once

#include "QRVNShowCore/Control/ControlBinding.hpp"
#include "QRVNShowCore/Control/ControlPadPage.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>
#include <vector>

namespace QRVNShowCore {

// A named set of bindings and pad pages, lists kept in the order made or read.
struct ControlProfile {
    QRVNSupport::UUID id;
    std::string name;
    std::vector<ControlBinding> bindings;
    std::vector<ControlPadPage> padPages;

    friend bool operator==(const ControlProfile& a, const ControlProfile& b);

    void encode(Encoder& encoder) const;
    static ControlProfile decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
