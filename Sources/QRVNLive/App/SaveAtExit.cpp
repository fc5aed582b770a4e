#include "QRVNLive/App/SaveAtExit.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/DigestLibrary.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace QRVNLive {

namespace {

// Set and cleared on the main thread only, which is also the only thread the hook acts on.
std::weak_ptr<AppModel>* watched = nullptr;
std::thread::id mainThread;

void saveBeforeExit() {
    if (!watched || std::this_thread::get_id() != mainThread) {
        return;
    }
    const auto model = watched->lock();
    if (!model) {
        return;
    }
    std::fputs("quorvane: ending outside the quit (the display may have gone away); saving the show's changes "
               "first\n",
               stderr);
    std::fflush(stderr);
    // Nobody is there to ask: as for a lone quit signal, a save that makes no step is gone on without.
    model->saveBeforeExit(QRVNSupport::Limits::file);
    std::fflush(nullptr);
    std::_Exit(QRVNSupport::wereChangesLeftUnsaved() ? QRVNSupport::unsavedExitStatus : 1);
}

} // namespace

SaveAtExit::SaveAtExit(std::weak_ptr<AppModel> model) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The save compares show.json's digest while exit's handlers run.
        QRVNLiveModel::startDigestLibrary();
        std::atexit(saveBeforeExit);
    });
    mainThread = std::this_thread::get_id();
    watched = new std::weak_ptr<AppModel>(std::move(model));
}

SaveAtExit::~SaveAtExit() {
    delete std::exchange(watched, nullptr);
}

} // namespace QRVNLive
