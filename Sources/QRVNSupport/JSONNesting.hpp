#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// One nesting limit for every JSON reader, so that no document can exhaust the stack or memory.
namespace QRVNSupport::JSONNesting {

// Lists and objects may nest this deep; one more level is refused.
inline constexpr std::size_t maximumDepth = 512;

// The byte offset of the first bracket that opens a list or object deeper than maximumDepth, or
// nothing. Brackets inside strings do not count. Scans without allocating, so a reader can refuse
// a hostile document before building anything.
std::optional<std::size_t> firstTooDeep(std::string_view text);

} // namespace QRVNSupport::JSONNesting
