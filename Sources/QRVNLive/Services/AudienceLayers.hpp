#pragma once

// What an engine tells the views about the audience picture's layers, beside `ShowEngine`: an
// engine that knows implements it too, and a view asks through a cast (none: nothing shows).

namespace QRVNLive {

class AudienceLayers {
public:
    virtual ~AudienceLayers() = default;
    // Whether something is on the audience picture's background layer now.
    virtual bool showsBackgroundLayer() const = 0;
};

} // namespace QRVNLive
