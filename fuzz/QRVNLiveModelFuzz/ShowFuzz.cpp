// Reads arbitrary bytes as a whole show.json; whatever reads must write, read back equal, and write
// the same bytes again.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace QRVNLiveModel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<Show> show;
    try {
        show = ShowJSON::decode<Show>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ShowJSONError&) {
        return 0;
    }
    const std::string written = ShowJSON::encode(*show); // a show that was read must write
    const Show back = ShowJSON::decode<Show>(written);
    if (!(back == *show))
        std::abort();
    if (ShowJSON::encode(back) != written)
        std::abort();
    return 0;
}
