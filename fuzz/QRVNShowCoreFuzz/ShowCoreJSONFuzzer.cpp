// Reads arbitrary bytes as one show-core record (the first byte picks which) and checks that the
// reader either refuses them with a decoding or control error, or gives a value that writes without
// error and reads back equal.

#include "QRVNShowCore/Actions/ActionTarget.hpp"
#include "QRVNShowCore/Control/ControlModelError.hpp"
#include "QRVNShowCore/Control/ControlProfile.hpp"
#include "QRVNShowCore/Actions/CuePayloads.hpp"
#include "QRVNShowCore/Timing/CueTiming.hpp"
#include "QRVNShowCore/Actions/LocalAudioPayload.hpp"
#include "QRVNShowCore/Document/OperatorMessage.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Outputs/ShowDestination.hpp"
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"
#include "QRVNShowCore/Document/ShowSettings.hpp"
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNShowCore/Actions/TimerActionPayload.hpp"
#include "QRVNShowCore/Editor/ShowWorkspaceMode.hpp"
#include "QRVNShowCore/Session/ShowCommand.hpp"
#include "QRVNShowCore/Timers/ShowTimerPhase.hpp"
#include "QRVNShowCore/Timers/ShowTimerSnapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace QRVNShowCore;

namespace {

// The first byte of an input picks a reader from the table, and the remaining bytes are parsed as
// JSON and handed to it. Each reader is this template made for one record type: it decodes the
// value, writes it, reads that text back and writes it once more. A refusal leaves by exception
// and ends the input quietly, while a mismatch aborts.
template <class T> void readAndRoundTrip(const Json& json) {
    const T value = decodeValue<T>(json);
    const std::string written = encodeJSON(value); // a value that was read must write
    const T back = decodeJSON<T>(written);         // and read back equal
    if (!(back == value)) {
        std::abort();
    }
    // Comparing the text as well catches a difference that the type's own equality doesn't look
    // at, and output that varies between two writes of equal values.
    if (encodeJSON(back) != written) {
        std::abort();
    }
}

using Reader = void (*)(const Json&);

// The position in this table is what a leading byte means: with 23 entries, byte 65 gives index
// 19, ShowEditIntent. Adding, removing or moving an entry makes saved inputs reach other types.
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
    &readAndRoundTrip<ShowWorkspaceMode>,
    &readAndRoundTrip<ShowEditIntent>,
    &readAndRoundTrip<ShowCommandSource>,
    &readAndRoundTrip<ShowTimerPhase>,
    &readAndRoundTrip<std::vector<ShowTimerRecoveryState>>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One byte is needed to choose the reader; an input of just that byte passes empty text to the
    // parser.
    if (size < 1 || size > 64 * 1024) {
        return 0;
    }
    const Reader reader = readers[data[0] % (sizeof(readers) / sizeof(readers[0]))];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // These two error types count as refusals, so an exception of an unrelated type leaves the
    // function and stops the fuzzer.
    try {
        reader(parseJSON(text));
    } catch (const DecodingError&) {
    } catch (const ControlModelError&) {
    }
    return 0;
}
