#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class DerivedAssetKind { thumbnail, presentationPage };

template <> struct EnumCases<DerivedAssetKind> {
    static constexpr std::string_view typeName = "DerivedAssetKind";
    static constexpr std::array<std::string_view, 2> names = {"thumbnail", "presentationPage"};
};

// A file generated from an asset and kept in the package, with the generator that made it.
struct DerivedAsset {
    QRVNSupport::UUID id;
    QRVNSupport::UUID sourceAssetID;
    DerivedAssetKind kind = DerivedAssetKind::thumbnail;
    std::string contentHash;
    // "qrvn-pdf-raster-v1" for rendered deck pages.
    std::string generatorVersion;
    // Read only as a single path component, so it cannot lead out of the package.
    std::string filename;

    friend bool operator==(const DerivedAsset&, const DerivedAsset&) = default;

    void encode(Encoder& encoder) const;
    static DerivedAsset decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
