/*
 * Writes and reads the coded form of an asset's location, which is either managed (a content hash
 * and a file name) or linked (a URL and a fingerprint). Both directions use one table of case
 * names, and decoding puts a managed asset's two fields through the form checks defined here.
 */
#include "QRVNShowCore/Media/AssetLocator.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <array>

namespace QRVNShowCore {

namespace {
// The order is fixed: encode picks a name by the variant's index, and decode takes index 0 for
// managed.
constexpr std::array<std::string_view, 2> caseNames = {"managed", "linked"};
constexpr std::size_t contentHashLength = 64;
} // namespace

// Digits of either letter case pass, and the text is not brought to one case.
bool AssetLocator::isContentHashForm(std::string_view text) {
    if (text.size() != contentHashLength) {
        return false;
    }
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

// Dots are refused only as the whole name: "a..b" passes, "a/b" does not.
bool AssetLocator::isSinglePathComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void AssetLocator::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(caseNames[value_.index()]);
    if (const auto* file = managedFile()) {
        payload.encode("contentHash", file->contentHash);
        payload.encode("filename", file->filename);
    } else if (const auto* file = linkedFile()) {
        payload.encode("fileURL", file->fileURL);
        payload.encode("fingerprint", file->fingerprint);
    }
}

AssetLocator AssetLocator::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(caseNames, "AssetLocator");
    if (found.index == 0) {
        auto contentHash = found.payload.decode<std::string>("contentHash");
        auto filename = found.payload.decode<std::string>("filename");
        if (!isContentHashForm(contentHash)) {
            found.payload.decoder("contentHash")
                .dataCorrupted("A managed asset's content hash must be 64 hexadecimal digits.");
        }
        if (!isSinglePathComponent(filename)) {
            found.payload.decoder("filename")
                .dataCorrupted("A managed asset's file name must be a single path component.");
        }
        return managed(std::move(contentHash), std::move(filename));
    }
    // Only "linked" is left here, as the table has two names.
    auto fileURL = found.payload.decode<ShowURL>("fileURL");
    auto fingerprint = found.payload.decode<std::string>("fingerprint");
    return linked(std::move(fileURL), std::move(fingerprint));
}

} // namespace QRVNShowCore
