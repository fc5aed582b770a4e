#pragma once

// How a tab's editor follows the stored cue: its controls register what they refresh from each new
// stored cue, so a change of the same cue updates them in place and keeps what is being typed.

#include "QRVNLiveModel/Show/Show.hpp"

#include <functional>
#include <vector>

namespace QRVNLive {

class AppModel;

class EditorBinding {
public:
    using Refresh = std::function<void(const QRVNLiveModel::Show&, const QRVNLiveModel::Cue&)>;

    EditorBinding(AppModel& model, QRVNSupport::UUID cueID) : model_(model), cueID_(cueID) {}

    AppModel& model() const { return model_; }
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
};

} // namespace QRVNLive
