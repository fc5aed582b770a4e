#pragma once

// Small shows with fixed identifiers for the run-of-show tests, and the app model opened on one.

#include "AppModelFixture.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace RunOfShowTesting {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Follow;
using QRVNLiveModel::Section;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

// 1 gives 00000000-0000-4000-8000-000000000001.
inline UUID id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline Cue cue(int n, std::string name, Follow follow = Follow::manual, bool isEnabled = true) {
    return Cue(id(n), std::move(name), "", CueKind(), follow, 0, isEnabled, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

inline Section section(int n, std::string title, std::vector<Cue> cues) {
    return Section(id(n), std::move(title), std::nullopt, std::nullopt, std::move(cues));
}

inline Show show(std::vector<Section> sections, std::vector<QRVNLiveModel::MediaItem> library = {},
                 std::optional<std::vector<QRVNLiveModel::CueGroup>> groups = std::nullopt) {
    return Show(id(9000), "Gala", "", std::move(sections), std::move(library), QRVNLiveModel::OutputSetup(),
                QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::move(groups));
}

// Two sections: Opening holds Walk-in, Welcome (with Walk-in) and Intro video; Keynote holds Speaker
// and Applause (after Speaker).
inline Show standardShow() {
    return show({section(100, "Opening", {cue(1, "Walk-in"), cue(2, "Welcome", Follow::withPrevious), cue(3, "Intro video")}),
                 section(200, "Keynote", {cue(4, "Speaker"), cue(5, "Applause", Follow::afterPrevious)})});
}

inline std::vector<std::string> cueNames(const Show& show) {
    std::vector<std::string> names;
    for (const Cue* c : show.allCues()) {
        names.push_back(c->name);
    }
    return names;
}

class RunOfShowModelTest : public AppModelTesting::AppModelTest {
protected:
    void open(const Show& s) {
        const auto url = folder / ("RunOfShow" + std::to_string(++opened) + ".quorvane");
        QRVNLiveModel::ShowPackage::create(url, s);
        model->openShow(url);
        // The open show goes once its save landed, off the main thread.
        time.runUntilIdle();
    }
    const Show& current() { return *model->currentShow(); }
    int opened = 0;
};

} // namespace RunOfShowTesting
