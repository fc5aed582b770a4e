#include "QRVNSupport/JSONNesting.hpp"

namespace QRVNSupport::JSONNesting {

std::optional<std::size_t> firstTooDeep(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maximumDepth)
                return i;
            break;
        case ']':
        case '}':
            // Unbalanced text is the parser's to refuse; never wrap around.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace QRVNSupport::JSONNesting
