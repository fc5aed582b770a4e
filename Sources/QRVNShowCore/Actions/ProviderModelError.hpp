#pragma once

#include <exception>
#include <optional>

namespace QRVNShowCore {

// Refusal of a provider playback window or fallback link. It has no sentence of its own: a JSON
// reader wraps it in a decoding error that carries one.
class ProviderModelError : public std::exception {
public:
    enum class Case { invalidPlaybackWindow, localFallbackCueRequired };

    static ProviderModelError invalidPlaybackWindow(double startSeconds, std::optional<double> endSeconds) {
        return ProviderModelError(Case::invalidPlaybackWindow, startSeconds, endSeconds);
    }
    static ProviderModelError localFallbackCueRequired() {
        return ProviderModelError(Case::localFallbackCueRequired, 0, std::nullopt);
    }

    Case errorCase() const { return case_; }
    double startSeconds() const { return startSeconds_; }
    std::optional<double> endSeconds() const { return endSeconds_; }

    const char* what() const noexcept override {
        return case_ == Case::invalidPlaybackWindow ? "ProviderModelError.invalidPlaybackWindow"
                                                    : "ProviderModelError.localFallbackCueRequired";
    }

    friend bool operator==(const ProviderModelError& a, const ProviderModelError& b) {
        return a.case_ == b.case_ && a.startSeconds_ == b.startSeconds_ && a.endSeconds_ == b.endSeconds_;
    }

private:
    ProviderModelError(Case errorCase, double startSeconds, std::optional<double> endSeconds)
        : case_(errorCase), startSeconds_(startSeconds), endSeconds_(endSeconds) {}

    Case case_;
    double startSeconds_;
    std::optional<double> endSeconds_;
};

} // namespace QRVNShowCore
