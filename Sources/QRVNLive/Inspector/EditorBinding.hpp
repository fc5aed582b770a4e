#pragma once

// How a tab's editor follows the stored cue: its controls register what they refresh from each new
// stored cue, so a change of the same cue updates them in place and keeps what is being typed.

#include "QRVNLiveModel/Show/Show.hpp"

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace QRVNLive {

class AppModel;

// Makes the library's cue trim strip for a video or sound cue: the cue, its file and length, and
// where a moved In or Out mark goes. Returns the strip and how to hand it the cue's new values.
struct TrimStrip {
    QWidget* widget = nullptr;
    std::function<void(const QRVNLiveModel::Cue&, double durationSeconds)> update;
};
using TrimStripMaker = std::function<TrimStrip(const QRVNLiveModel::Cue& cue, const std::string& fileName,
                                               double durationSeconds, std::function<void(double)> setIn,
                                               std::function<void(std::optional<double>)> setOut)>;

class EditorBinding {
public:
    using Refresh = std::function<void(const QRVNLiveModel::Show&, const QRVNLiveModel::Cue&)>;

    EditorBinding(AppModel& model, QRVNSupport::UUID cueID) : model_(model), cueID_(cueID) {}

    AppModel& model() const { return model_; }
    // None where no library is wired in (tests of the editors alone).
    const TrimStripMaker& trimStrip() const { return trimStrip_; }
    void setTrimStrip(TrimStripMaker maker) { trimStrip_ = std::move(maker); }
    const QRVNSupport::UUID& cueID() const { return cueID_; }
    void onRefresh(Refresh refresh) { refreshes_.push_back(std::move(refresh)); }
    void refresh(const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue) const {
        for (const Refresh& refresh : refreshes_) {
            refresh(show, cue);
        }
    }

private:
    AppModel& model_;
    QRVNSupport::UUID cueID_;
    std::vector<Refresh> refreshes_;
    TrimStripMaker trimStrip_;
};

} // namespace QRVNLive
