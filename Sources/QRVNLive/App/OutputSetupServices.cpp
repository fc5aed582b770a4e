/*
 * Tells whether NDI can be used on this computer, asking the engine's library again at each call
 * and handing its message on as a standard string.
 */
#include "QRVNLive/App/OutputSetupServices.hpp"

#include "QRVNLiveEngine/NDI/NDILibrary.hpp"

namespace QRVNLive {

std::shared_ptr<NDIRuntime> makeSystemNDIRuntime() {
    class SystemNDIRuntime final : public NDIRuntime {
        NDIRuntimeState status() const override {
            const auto status = QRVNLiveEngine::NDILibrary::status();
            return {status.isAvailable, status.message.toStdString()};
        }
    };
    return std::make_shared<SystemNDIRuntime>();
}

} // namespace QRVNLive
