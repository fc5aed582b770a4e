// Feeds arbitrary bytes to the whole show-core document reader, which validates revision-8
// documents; whatever it reads must write, read back to an equal document and write the same bytes.

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace QRVNShowCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ShowDocument document;
    try {
        document = decodeJSON<ShowDocument>(text);
    } catch (const DecodingError&) {
        return 0;
    }
    std::string written;
    try {
        written = encodeJSON(document);
    } catch (const EncodingError&) {
        // Text that is not UTF-8 reads but cannot be written; nothing more to check.
        return 0;
    }
    const ShowDocument back = decodeJSON<ShowDocument>(written);
    if (!(back == document)) {
        std::abort();
    }
    if (encodeJSON(back) != written) {
        std::abort();
    }
    if (document.modelRevision == ShowDocument::currentModelRevision) {
        document.validateForPersistence(); // read without complaint, so it must pass
    }
    return 0;
}
