// Reads arbitrary bytes as the show records that carry the most rules (payload enumerations, older
// shapes, defaults); whatever reads must write and read back equal.

#include "QRVNLiveModel/Show/CueKind.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace QRVNLiveModel;

namespace {

template <class T> void roundTrip(const JSON& json) {
    T value;
    try {
        value = ShowJSON::fromJSON<T>(json);
    } catch (const ShowJSONError&) {
        return;
    }
    if (!(ShowJSON::decode<T>(ShowJSON::encode(value)) == value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JSON json;
    try {
        json = ShowJSON::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ShowJSONError&) {
        return 0;
    }
    roundTrip<CueKind>(json);
    roundTrip<OutputSetup>(json);
    roundTrip<NetworkFeed>(json);
    roundTrip<TimerCue>(json);
    return 0;
}
