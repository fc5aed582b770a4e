#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Document/ShowURL.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace QRVNShowCore {

// Where an asset's file is found: the show's own copy, stored under its content hash with its file
// name, or a file outside the show. Codes as {"managed": {"contentHash": ..., "filename": ...}} or
// {"linked": {"fileURL": ..., "fingerprint": ...}}.
class AssetLocator {
public:
    struct Managed {
        std::string contentHash;
        std::string filename;
        friend bool operator==(const Managed&, const Managed&) = default;
    };
    struct Linked {
        ShowURL fileURL;
        std::string fingerprint;
        friend bool operator==(const Linked&, const Linked&) = default;
    };

    static AssetLocator managed(std::string contentHash, std::string filename) {
        return AssetLocator(Managed{std::move(contentHash), std::move(filename)});
    }
    static AssetLocator linked(ShowURL fileURL, std::string fingerprint) {
        return AssetLocator(Linked{std::move(fileURL), std::move(fingerprint)});
    }

    const Managed* managedFile() const { return std::get_if<Managed>(&value_); }
    const Linked* linkedFile() const { return std::get_if<Linked>(&value_); }

    // The two parts of a managed file's place inside the package. Reading refuses a locator that
    // breaks either, so a document cannot name a file outside its package.
    static bool isContentHashForm(std::string_view text);     // 64 hexadecimal digits
    static bool isSinglePathComponent(std::string_view name); // not empty, ".", ".." nor holding "/" or NUL

    friend bool operator==(const AssetLocator&, const AssetLocator&) = default;

    void encode(Encoder& encoder) const;
    static AssetLocator decode(const Decoder& decoder);

private:
    explicit AssetLocator(std::variant<Managed, Linked> value) : value_(std::move(value)) {}

    std::variant<Managed, Linked> value_;
};

} // namespace QRVNShowCore
