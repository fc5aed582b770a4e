#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace QRVNSupport {

// Text in shared immutable storage that reads as a const std::string: copies share it, so a text
// of megabytes (a show's title) costs a reference count to copy and to hand to another thread,
// and copies compare equal without reading it. A change assigns a new text.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : emptyText(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    std::size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }

    bool sharesStorageWith(const SharedText& other) const { return text_ == other.text_; }

    // Shared storage is equal without looking at the text.
    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

    friend std::string operator+(const SharedText& a, std::string_view b) { return std::string(a.str()).append(b); }
    friend std::string operator+(const SharedText& a, const char* b) { return std::string(a.str()).append(b); }
    friend std::string operator+(const SharedText& a, const std::string& b) { return a.str() + b; }

private:
    static const std::string& emptyText() {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text_;
};

} // namespace QRVNSupport
