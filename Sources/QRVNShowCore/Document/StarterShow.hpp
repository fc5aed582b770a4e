#pragma once

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Document/ShowIdentifierSource.hpp"
#include "QRVNSupport/Clock.hpp"

#include <string>

namespace QRVNShowCore {

// The document a new show-core show begins with: one empty act and scene, the five standard
// destinations with their layers and preview connections, the Cut and Dissolve transitions, three
// audio buses, a default operator control profile and the standard settings. It passes the
// persistence validation.
class StarterShow {
public:
    StarterShow() = delete;

    // The title is stored unchanged. Every id is fresh; both timestamps are the time now.
    static ShowDocument make(const std::string& title);
    // The same with the ids taken from `identifiers` in building order and the times read from
    // `clock` (created, then modified).
    static ShowDocument make(const std::string& title, const QRVNSupport::WallClock& clock,
                             const ShowIdentifierSource& identifiers);
};

// A wall-clock reading as the document stores it.
ShowDate showDate(QRVNSupport::WallTime time);

} // namespace QRVNShowCore
