// Reads arbitrary bytes as one show-core record (the first byte picks which) and checks that the
// reader either refuses them with a decoding or control error, or gives a value that writes without
// error and reads back equal.

#include "QRVNShowCore/ActionTarget.hpp"
#include "QRVNShowCore/ControlModelError.hpp"
#include "QRVNShowCore/ControlProfile.hpp"
#include "QRVNShowCore/CuePayloads.hpp"
#include "QRVNShowCore/CueTiming.hpp"
#include "QRVNShowCore/LocalAudioPayload.hpp"
#include "QRVNShowCore/OperatorMessage.hpp"
#include "QRVNShowCore/ShowCoding.hpp"
#include "QRVNShowCore/ShowDestination.hpp"
#include "QRVNShowCore/ShowFailurePolicy.hpp"
#include "QRVNShowCore/ShowSettings.hpp"
#include "QRVNShowCore/ShowTimer.hpp"
#include "QRVNShowCore/SortRank.hpp"
#include "QRVNShowCore/TimerActionPayload.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace QRVNShowCore;

namespace {

template <class T> void readAndRoundTrip(const Json& json) {
    const T value = decodeValue<T>(json);
    const std::string written = encodeJSON(value); // a value that was read must write
    const T back = decodeJSON<T>(written);         // and read back equal
    if (!(back == value)) {
        std::abort();
    }
    if (encodeJSON(back) != written) {
        std::abort();
    }
}

using Reader = void (*)(const Json&);

const Reader readers[] = {
    &readAndRoundTrip<SortRank>,
    &readAndRoundTrip<DurationValue>,
    &readAndRoundTrip<CueTiming>,
    &readAndRoundTrip<ActionTarget>,
    &readAndRoundTrip<ShowFailurePolicy>,
    &readAndRoundTrip<LocalAudioPayload>,
    &readAndRoundTrip<StopCuePayload>,
    &readAndRoundTrip<FadeCuePayload>,
    &readAndRoundTrip<OSCOutPayload>,
    &readAndRoundTrip<ShowDestination>,
    &readAndRoundTrip<DestinationConnection>,
    &readAndRoundTrip<ShowTimer>,
    &readAndRoundTrip<ShowTimerStyle>,
    &readAndRoundTrip<TimerActionPayload>,
    &readAndRoundTrip<OperatorMessage>,
    &readAndRoundTrip<ShowSettings>,
    &readAndRoundTrip<ControlProfile>,
    &readAndRoundTrip<std::vector<ShowTimer>>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 64 * 1024) {
        return 0;
    }
    const Reader reader = readers[data[0] % (sizeof(readers) / sizeof(readers[0]))];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        reader(parseJSON(text));
    } catch (const DecodingError&) {
    } catch (const ControlModelError&) {
    }
    return 0;
}
