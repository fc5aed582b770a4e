#pragma once

// A library that ends the process from inside the event loop (Qt's X11 platform calls exit when
// the display's connection breaks) would lose the changes the show hasn't saved yet: while one of
// these lives, such an exit on the main thread first writes them, waits for them while the disk
// answers, says on stderr what didn't land, and ends the process without exit's destructors, as
// workers still run.

#include <memory>

namespace QRVNLive {

class AppModel;

class SaveAtExit {
public:
    explicit SaveAtExit(std::weak_ptr<AppModel> model);
    ~SaveAtExit();
    SaveAtExit(const SaveAtExit&) = delete;
    SaveAtExit& operator=(const SaveAtExit&) = delete;
};

} // namespace QRVNLive
