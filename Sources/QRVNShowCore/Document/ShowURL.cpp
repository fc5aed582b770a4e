/*
 * Builds a URL from text or from a file path, and splits the stored text into its generic parts
 * each time one is asked for. Every accessor goes through parts(), which cuts views out of text_;
 * the accessors then copy what they return, so callers never hold a view into the URL. Nothing is
 * decoded on the way, so a percent escape comes back as it was written.
 */
#include "QRVNShowCore/Document/ShowURL.hpp"

#include "QRVNSupport/Unicode.hpp"

namespace QRVNShowCore {

namespace {

// A scheme starts with an ASCII letter and goes on with letters, digits, "+", "-" or ".":
// "qrvn-managed" passes, "3d" and the empty text do not.
bool isSchemeText(std::string_view text) {
    if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // "%", "?" and "#" are missing from this list on purpose: left bare, the first would read as
    // an escape and the other two would end the path in parts().
    return std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::optional<ShowURL> ShowURL::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return ShowURL(std::string(text));
}

ShowURL ShowURL::fileURL(std::string_view absolutePath) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const char c : absolutePath) {
        // The unsigned value keeps the shift below in the range 0 to 15; a negative char would
        // index outside hex. A space, 0x20, becomes "%20", and a multi-byte character is escaped
        // byte by byte.
        const auto byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte)) {
            text.push_back(c);
        } else {
            text.push_back('%');
            text.push_back(hex[byte >> 4]);
            text.push_back(hex[byte & 0x0F]);
        }
    }
    return ShowURL(std::move(text));
}

// The generic split of RFC 3986 (appendix B): scheme ":" "//" authority path "?" query "#" fragment.
ShowURL::Parts ShowURL::parts() const {
    // The views point into text_, so they hold only while this URL lives unchanged.
    Parts result;
    std::string_view rest = text_;
    // The fragment is cut first because it may contain "?", and the query second because it may
    // contain ":" or "/". For "a:/b?c#d?e" the fragment is "d?e", the query "c", the scheme "a"
    // and the path "/b".
    const auto fragmentStart = rest.find('#');
    if (fragmentStart != std::string_view::npos) {
        result.fragment = rest.substr(fragmentStart + 1);
        rest = rest.substr(0, fragmentStart);
    }
    const auto queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        result.query = rest.substr(queryStart + 1);
        rest = rest.substr(0, queryStart);
    }
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos &&
        isSchemeText(rest.substr(0, colon))) {
        result.scheme = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const auto pathStart = rest.find('/');
        // Without a "/" the authority takes all that is left and the path is empty.
        result.authority = rest.substr(0, pathStart);
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    }
    result.path = rest;
    return result;
}

std::optional<std::string> ShowURL::scheme() const {
    const auto value = parts().scheme;
    if (!value) {
        return std::nullopt;
    }
    return QRVNSupport::Unicode::lowercased(*value);
}

std::optional<std::string> ShowURL::host() const {
    const auto authority = parts().authority;
    if (!authority) {
        return std::nullopt;
    }
    std::string_view hostAndPort = *authority;
    // The last "@" ends the user information, so "u@v@host:80" still gives "host".
    const auto at = hostAndPort.rfind('@');
    if (at != std::string_view::npos) {
        hostAndPort = hostAndPort.substr(at + 1);
    }
    // A bracketed IPv6 address holds colons of its own, so it is cut at the bracket, not at the
    // port's colon: "[::1]:80" gives "[::1]".
    if (!hostAndPort.empty() && hostAndPort.front() == '[') {
        const auto close = hostAndPort.find(']');
        return std::string(hostAndPort.substr(0, close == std::string_view::npos ? close : close + 1));
    }
    return std::string(hostAndPort.substr(0, hostAndPort.find(':')));
}

std::string ShowURL::path() const {
    return std::string(parts().path);
}

std::optional<std::string> ShowURL::query() const {
    const auto value = parts().query;
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

std::optional<std::string> ShowURL::fragment() const {
    const auto value = parts().fragment;
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

} // namespace QRVNShowCore
