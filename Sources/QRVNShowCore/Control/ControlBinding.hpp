#pragma once

#include "QRVNShowCore/Control/ControlBindingBehavior.hpp"
#include "QRVNShowCore/Control/ControlSourceDescriptor.hpp"
#include "QRVNShowCore/Control/ControlTarget.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>

namespace QRVNShowCore {

// Ties one input source to one target. Checks nothing; the document validation resolves the target.
struct ControlBinding {
    QRVNSupport::UUID id;
    std::string title;
    ControlSourceDescriptor source;
    ControlTarget target;
    ControlBindingBehavior behavior;
    bool isEnabled = true;

    // Titles compare as Unicode text (canonical equivalence).
    friend bool operator==(const ControlBinding& a, const ControlBinding& b);

    void encode(Encoder& encoder) const;
    static ControlBinding decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
