#pragma once

#include "QRVNSupport/PreferencesStore.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace QRVNLiveModel {

// Records in the preferences which show is open, so that a show left open by a run that ended
// without closing it is offered again at the next start. Main thread only.
class ShowSession {
public:
    static constexpr std::string_view key = "live.session.openShow";

    // The store outlives the session.
    explicit ShowSession(QRVNSupport::PreferencesStore& defaults) : defaults_(&defaults) {}

    // Records the package's path, replacing any earlier record.
    void opened(const std::filesystem::path& package);
    void closed();
    // The recorded package, once: the record is removed first, and a path where nothing exists
    // any more gives nothing.
    std::optional<std::filesystem::path> takeShowToRecover();
    // The same without looking whether anything is there (the caller looks where a look that
    // waits for a share holds nobody).
    std::optional<std::filesystem::path> takeRecordedShow();

    // The folder a copy of the show is being built in, recorded from before the copy starts until
    // it ends, so that what a copy killed half-way left there is found at the next start.
    static constexpr std::string_view copyKey = "live.session.copyingInto";
    void copyStarted(const std::filesystem::path& folder);
    void copyEnded();
    // Removes the stale temporaries, whatever their names, in the folder of a copy that never
    // ended, then the record. How many were removed.
    int sweepInterruptedCopy();
    // The folder of a copy that never ended, once, its record removed; nothing is looked at.
    std::optional<std::filesystem::path> takeInterruptedCopy();

private:
    QRVNSupport::PreferencesStore* defaults_;
};

} // namespace QRVNLiveModel
