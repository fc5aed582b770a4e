#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <array>
#include <string_view>

namespace QRVNLiveModel {

// The music applications the engine can drive.
enum class StreamApp { spotify, music };

template <> struct RawEnum<StreamApp> {
    static constexpr std::string_view typeName = "StreamApp";
    static constexpr std::array<std::string_view, 2> rawValues{"spotify", "music"};
};

} // namespace QRVNLiveModel
