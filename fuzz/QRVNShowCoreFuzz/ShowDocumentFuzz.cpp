// Feeds arbitrary bytes to the whole show-core document reader, which validates revision-8
// documents; whatever it reads must write and read back to an equal document.

#include "QRVNShowCore/ShowDocument.hpp"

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
    if (!(decodeJSON<ShowDocument>(written) == document)) {
        std::abort();
    }
    if (document.modelRevision == ShowDocument::currentModelRevision) {
        document.validateForPersistence(); // read without complaint, so it must pass
    }
    return 0;
}
