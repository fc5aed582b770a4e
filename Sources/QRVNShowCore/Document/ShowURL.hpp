#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// A URL as the show core stores it: its absolute text, kept unchanged, with the generic parts of
// that text (scheme, authority, path, query, fragment) read on demand.
class ShowURL {
public:
    // Any text but the empty one is kept; parts that the text lacks are absent.
    static std::optional<ShowURL> parse(std::string_view text);
    // "file://" followed by an absolute path, with the characters that a path may not hold escaped.
    static ShowURL fileURL(std::string_view absolutePath);

    const std::string& absoluteString() const { return text_; }

    // Lower-cased scheme, or none for a relative text.
    std::optional<std::string> scheme() const;
    // The host of the authority (after any user information, before any port); none without an
    // authority. An authority with an empty host gives the empty text.
    std::optional<std::string> host() const;
    // The path as written (still percent-escaped).
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    bool isFileURL() const { return scheme() == "file"; }

    friend bool operator==(const ShowURL&, const ShowURL&) = default;

private:
    explicit ShowURL(std::string text) : text_(std::move(text)) {}

    struct Parts {
        std::optional<std::string_view> scheme;
        std::optional<std::string_view> authority;
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    Parts parts() const;

    std::string text_;
};

} // namespace QRVNShowCore
