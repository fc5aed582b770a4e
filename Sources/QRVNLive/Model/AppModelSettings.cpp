/*
 * Supplies the model's setup services on demand and records the chosen mood name in the defaults.
 */
#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLiveAgentKit/JSONValue.hpp"

namespace QRVNLive {

SetupServices& AppModel::setupServices() {
    // Services already set are kept, so later calls return the same object.
    if (!services_.setup) {
        services_.setup = makeStandInSetupServices();
    }
    return *services_.setup;
}

void AppModel::setMoodName(const std::string& rawName) {
    defaults_->setValue("live.mood", QRVNLiveAgentKit::JSONValue(rawName).text());
    emit moodNameChanged();
}

} // namespace QRVNLive
