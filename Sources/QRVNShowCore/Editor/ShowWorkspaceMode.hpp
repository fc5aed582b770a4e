#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <string_view>

namespace QRVNShowCore {

// What the editor lets the operator change: everything in build and rehearse, only quick changes in
// show. Codes as its raw text.
enum class ShowWorkspaceMode { build, rehearse, show };

template <> struct EnumCases<ShowWorkspaceMode> {
    static constexpr std::string_view typeName = "ShowWorkspaceMode";
    static constexpr std::array<std::string_view, 3> names = {"build", "rehearse", "show"};
};

// Why one edit is made: an ordinary edit, or a small change while the show runs. Codes as its raw
// text.
enum class ShowEditIntent { routine, quickChange };

template <> struct EnumCases<ShowEditIntent> {
    static constexpr std::string_view typeName = "ShowEditIntent";
    static constexpr std::array<std::string_view, 2> names = {"routine", "quickChange"};
};

} // namespace QRVNShowCore

template <> struct std::hash<QRVNShowCore::ShowWorkspaceMode> {
    std::size_t operator()(QRVNShowCore::ShowWorkspaceMode mode) const noexcept {
        return std::hash<std::string_view>{}(QRVNShowCore::rawValue(mode));
    }
};

template <> struct std::hash<QRVNShowCore::ShowEditIntent> {
    std::size_t operator()(QRVNShowCore::ShowEditIntent intent) const noexcept {
        return std::hash<std::string_view>{}(QRVNShowCore::rawValue(intent));
    }
};
