/*
 * Answers the library's service interface with no media engine behind it: requests that need one
 * get an empty result or a fixed sentence, while poster times and trim points are really
 * calculated. Callbacks run inside the call that takes them, so a caller must have its own state
 * ready before asking. The music methods aren't overridden here and keep the base class's
 * defaults.
 */
#include "QRVNLive/Library/LibraryServices.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QRVNLive::Library {

namespace {

class StandInPreviewPlayer final : public PreviewPlaying {
public:
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    // Ignores its arguments, so even a file that exists ends in the error. The error is set before
    // the listener runs, which lets the listener read it through error().
    void load(const std::optional<std::filesystem::path>&, double, std::optional<double>) override {
        error_ = "The media file is missing. Relink it before previewing.";
        changed();
    }
    void stop() override {
        error_.reset();
        changed();
    }
    void pause() override {}
    void play() override {}
    void seek(double, bool) override {}
    void setSound(bool, const std::optional<std::string>&, float) override {}
    double position() const override { return 0; }
    double duration() const override { return 0; }
    bool isPlaying() const override { return false; }
    bool isLoading() const override { return false; }
    bool isReady() const override { return false; }
    bool soundEnabled() const override { return false; }
    std::optional<std::string> error() const override { return error_; }
    QImage currentFrame() const override { return {}; }

private:
    // Calling an empty std::function throws, so a player without a listener skips the call.
    void changed() {
        if (onChange_) {
            onChange_();
        }
    }
    std::function<void()> onChange_;
    std::optional<std::string> error_;
};

class StandInLibraryServices final : public LibraryServices {
public:
    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override { return makeStandInPreviewPlayer(); }
    TrimRules trimRules() const override { return standardTrimRules(); }
    double posterPosition(double seconds, double durationSeconds) const override {
        const double at = std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
        // In a 10 s file, 12 becomes about 9.967; a file shorter than 1/30 s gives 0 rather than a
        // negative time. A duration of zero or NaN sets no upper bound.
        return durationSeconds > 0 ? std::min(at, std::max(durationSeconds - 1.0 / 30, 0.0)) : at;
    }
    void details(const std::filesystem::path&, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        done(std::nullopt, "Media details can't be read on this computer.");
    }
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<SoundOutput> soundOutputs() const override { return {}; }
    std::string outputName(const std::optional<std::string>& uid) const override {
        return uid ? "Missing device" : "System output (default)";
    }
    void scanNDI(double, std::function<void(NDIScan)> done) override {
        done({{}, "NDI isn't installed on this computer."});
    }
};

} // namespace

std::unique_ptr<PreviewPlaying> makeStandInPreviewPlayer() { return std::make_unique<StandInPreviewPlayer>(); }

TrimRules standardTrimRules() {
    TrimRules rules;
    rules.inPoint = [](double proposed, std::optional<double> outPoint, std::optional<double> duration) {
        const double value = std::isfinite(proposed) && proposed >= 0 ? proposed : 0;
        // An out point takes precedence over the duration, even a longer one.
        const double end = outPoint ? *outPoint : duration ? *duration : std::numeric_limits<double>::max();
        double limit = end - 0.1;
        // NaN fails every ordered comparison, so it needs its own test. With an out point of 5, a
        // proposed 7 becomes 4.9; with one of 0.05, the limit is 0.
        if (std::isnan(limit) || limit < 0) {
            limit = 0;
        }
        return std::min(value, limit);
    };
    rules.outPoint = [](std::optional<double> proposed, double inPoint, std::optional<double> duration) -> std::optional<double> {
        if (!proposed || !std::isfinite(*proposed)) {
            return std::nullopt;
        }
        double value = std::max(*proposed, inPoint + 0.1);
        // Capping after the 0.1 s minimum lets the duration win: in point 3, proposed 2 and
        // duration 3.05 give 3.1, then 3.05, which ends as no out point.
        if (duration && *duration < value) {
            value = *duration;
        }
        // An out point within 1 ms of the end is dropped: for 10 s, 9.9995 gives none and 9.9
        // stays.
        if ((duration && value >= *duration - 0.001) || !std::isfinite(value)) {
            return std::nullopt;
        }
        return value;
    };
    return rules;
}

std::shared_ptr<LibraryServices> makeStandInLibraryServices() { return std::make_shared<StandInLibraryServices>(); }

} // namespace QRVNLive::Library
