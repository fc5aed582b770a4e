/*
 * Reads pasted Spotify text into one "spotify:kind:identifier" form and decides whether a cue may
 * use it. spotifyURI takes the colon form unchanged, or splits a web link with hostAndPath, checks
 * the host and searches the path for a kind and the piece after it. It doesn't check the
 * identifier itself; validSpotifyReference does that on the result, so a caller that needs a
 * usable reference has to ask it.
 */
#include "QRVNLiveModel/Music/SpotifyLink.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <array>
#include <vector>

namespace QRVNLiveModel {

namespace {

constexpr std::string_view webDomain = "spotify.com";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The host and path of an http(s) link; nothing for anything else.
std::optional<std::pair<std::string, std::string_view>> hostAndPath(std::string_view text) {
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::string scheme;
    for (const char c : text.substr(0, schemeEnd)) {
        scheme += lowered(c);
    }
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // Cuts off the query and fragment: "/track/abc?x=1" becomes "/track/abc". With neither
    // present, find_first_of gives npos and the whole path stays.
    path = path.substr(0, path.find_first_of("?#"));
    // Whatever stands before the last @ is user information, not the host, so a Spotify name
    // placed there must not count. The port is cut off afterwards.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    authority = authority.substr(0, authority.find(':'));
    std::string host;
    for (const char c : authority) {
        host += lowered(c);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return std::pair{host, path};
}

bool isSpotifyHost(std::string_view host) {
    // A whole label must match: "notspotify.com" is someone else's site.
    return host == webDomain ||
           (host.size() > webDomain.size() && host.ends_with(webDomain) &&
            host[host.size() - webDomain.size() - 1] == '.');
}

} // namespace

std::optional<SpotifyURI> spotifyURI(std::string_view text) {
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text);
    // These prefixes are case-sensitive and the rest is not looked at: "spotify:track:" alone
    // still gives a result, with an empty identifier.
    if (startsWith(trimmed, "spotify:track:")) {
        return SpotifyURI{trimmed, false};
    }
    if (startsWith(trimmed, "spotify:playlist:") || startsWith(trimmed, "spotify:album:")) {
        return SpotifyURI{trimmed, true};
    }
    // The path in link is a view into trimmed, so trimmed has to live as long as the pieces cut
    // from it.
    const auto link = hostAndPath(trimmed);
    if (!link || !isSpotifyHost(link->first)) {
        return std::nullopt;
    }
    std::vector<std::string_view> components;
    std::string_view path = link->second;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        // Leading, doubled and trailing slashes give empty pieces; skipping them keeps a kind and
        // its identifier next to each other.
        if (!piece.empty()) {
            components.push_back(piece);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    static constexpr std::array<std::string_view, 3> kinds{"track", "playlist", "album"};
    // The kind may stand anywhere in the path, so a language piece in front does no harm:
    // "/intl-de/track/abc" gives "spotify:track:abc". Kinds are tried in the array's order, not in
    // path order.
    for (const auto kind : kinds) {
        for (std::size_t index = 0; index < components.size(); ++index) {
            if (components[index] != kind) {
                continue;
            }
            // A kind that is the last piece has no identifier after it, so the search goes on with
            // the next kind.
            if (index + 1 < components.size()) {
                return SpotifyURI{"spotify:" + std::string(kind) + ":" + std::string(components[index + 1]),
                                  kind != "track"};
            }
            break; // only the first occurrence of a kind counts
        }
    }
    return std::nullopt;
}

bool isSpotifyAlbum(std::string_view reference) {
    return startsWith(reference, "spotify:album:");
}

bool validSpotifyReference(std::string_view text, bool playlist) {
    const auto uri = spotifyURI(text);
    if (!uri || uri->isPlaylist != playlist) {
        return false;
    }
    // The pieces are views into uri, which lives until the function returns.
    std::vector<std::string_view> pieces;
    std::string_view rest = uri->uri;
    for (;;) {
        const auto colon = rest.find(':');
        pieces.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    // "spotify:track:a:b" splits into four pieces and "spotify:track:" into three with an empty
    // last one; both fail.
    if (pieces.size() != 3 || pieces[2].empty()) {
        return false;
    }
    for (const char c : pieces[2]) {
        const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ascii) {
            return false;
        }
    }
    return true;
}

} // namespace QRVNLiveModel
