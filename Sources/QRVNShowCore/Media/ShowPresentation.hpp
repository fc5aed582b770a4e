#pragma once

#include "QRVNShowCore/Media/PresentationSlide.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNShowCore {

enum class PresentationImportKind { pdf, keynote, powerPoint, native };

template <> struct EnumCases<PresentationImportKind> {
    static constexpr std::string_view typeName = "PresentationImportKind";
    static constexpr std::array<std::string_view, 4> names = {"pdf", "keynote", "powerPoint", "native"};
};

enum class PresentationRefreshState { current, sourceUnavailable, refreshAvailable, reviewRequired };

template <> struct EnumCases<PresentationRefreshState> {
    static constexpr std::string_view typeName = "PresentationRefreshState";
    static constexpr std::array<std::string_view, 4> names = {"current", "sourceUnavailable",
                                                              "refreshAvailable", "reviewRequired"};
};

// One slide deck, imported from a file or made in the program.
struct ShowPresentation {
    QRVNSupport::UUID id;
    // The asset holding the imported source file; none for a native deck.
    std::optional<QRVNSupport::UUID> sourceAssetID;
    std::string title;
    PresentationImportKind importKind = PresentationImportKind::native;
    PresentationRefreshState refreshState = PresentationRefreshState::current;
    std::optional<QRVNSupport::UUID> themeID;
    std::optional<QRVNSupport::UUID> transitionID;
    // Page order, with slides a refresh removed at the end.
    std::vector<PresentationSlide> slides;

    friend bool operator==(const ShowPresentation&, const ShowPresentation&) = default;

    void encode(Encoder& encoder) const;
    static ShowPresentation decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
