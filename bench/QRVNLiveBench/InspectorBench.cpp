// The inspector's costs: building it for a video cue and switching between two cues, against
// building a plain form of as many line edits; and the one commit path on a 2,000-cue show,
// against copying that show; a Position-preview drag frame against filling its box.

#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Inspector/PlacementPreview.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

using namespace QRVNLive;
using namespace QRVNLiveModel;
using QRVNSupport::UUID;

// Every cue made with the same mediaID shares one library item; only the id and the numbered name
// set them apart.
Cue videoCue(const UUID& mediaID, int index) {
    return Cue(UUID::random(), "Video " + std::to_string(index), "",
               CueKind::video(VideoCue(mediaID, LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt)),
               Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt);
}

// A model with a show of `cues` video cues in sections of 100.
struct OpenShow {
    // Members are destroyed in reverse order, so the hold on the model is released before the
    // folder is removed and the clock goes.
    QRVNSupport::VirtualTime time;
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model;
    // In show order across the sections: cueIDs[i] belongs to the cue named "Video i".
    std::vector<UUID> cueIDs;

    // The show is written as a package and then opened through the model, so the benches work on a
    // show that came in by the model's own open call. For 2 cues there is one section of two; for
    // 2000 there are 20 sections of 100.
    explicit OpenShow(int cues) {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.captureMode = true;
        model = std::make_shared<AppModel>(std::move(services));
        Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Bench");
        const UUID mediaID = UUID::random();
        MediaItem item(mediaID, MediaKind::video, "Opener", "Video/x.mp4", 30, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt);
        // Replaces whatever library the template brought, so the one item all the cues point to is
        // the only one.
        show.library = std::vector<MediaItem>{item};
        std::vector<Section> sections;
        for (int start = 0; start < cues; start += 100) {
            std::vector<Cue> list;
            // The bound cuts the last section short when the count is no multiple of 100: 250 cues
            // give sections of 100, 100 and 50.
            for (int i = start; i < std::min(cues, start + 100); ++i) {
                list.push_back(videoCue(mediaID, i));
                // Read back from the list, since the cue's random id is not known before it is
                // made.
                cueIDs.push_back(list.back().id);
            }
            sections.emplace_back(UUID::random(), "Part", std::nullopt, std::nullopt, std::move(list));
        }
        show.sections = sections;
        const std::filesystem::path url = folder.path().toStdString() + "/Bench.quorvane";
        ShowPackage::create(url, show);
        model->openShow(url);
    }
};

// The cue is selected before the loop so that each view is built with it already chosen. The view
// is a local of the loop body, so its destruction is timed along with its construction.
void buildInspectorForVideo(benchmark::State& state) {
    OpenShow open(2);
    open.model->setSelectedCueID(open.cueIDs[0]);
    for (auto _ : state) {
        InspectorView view(*open.model);
        // No event loop runs between iterations, so objects handed to deleteLater would pile up;
        // this deletes them within the iteration that caused them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view.content());
    }
}
BENCHMARK(buildInspectorForVideo)->Name("InspectorView built for a video cue")->Unit(benchmark::kMicrosecond);

// One view lives through the whole run, so an iteration times the change of selection and the
// deletions it leaves behind, not the building of a new view.
void switchBetweenTwoCues(benchmark::State& state) {
    OpenShow open(2);
    open.model->setSelectedCueID(open.cueIDs[0]);
    InspectorView view(*open.model);
    // The view starts on cue 0, so the first pass must pick cue 1; from there it goes 0, 1, 0 and
    // no pass selects the cue already selected.
    bool first = false;
    for (auto _ : state) {
        open.model->setSelectedCueID(open.cueIDs[first ? 0 : 1]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        first = !first;
    }
}
BENCHMARK(switchBetweenTwoCues)->Name("InspectorView switching between two video cues")->Unit(benchmark::kMicrosecond);

// The reference: a form of as many line edits as the video editor has controls.
void plainFormOfLineEdits(benchmark::State& state) {
    for (auto _ : state) {
        QWidget form;
        auto* layout = new QFormLayout(&form);
        for (int i = 0; i < 14; ++i) {
            // The layout belongs to the form, which becomes the parent of the edits and deletes
            // them at the end of each pass.
            layout->addRow(QStringLiteral("Field %1").arg(i), new QLineEdit(QStringLiteral("0")));
        }
        // The form is never shown, so asking for its size hint is what makes the layout measure
        // its rows.
        benchmark::DoNotOptimize(form.sizeHint());
    }
}
BENCHMARK(plainFormOfLineEdits)->Name("reference: form of 14 QLineEdits")->Unit(benchmark::kMicrosecond);

void commitOnBigShow(benchmark::State& state) {
    OpenShow open(2000);
    // The first cue of the sixteenth section, three quarters of the way through the show.
    const UUID target = open.cueIDs[1500];
    double fade = 0;
    for (auto _ : state) {
        // Alternates 1, 0, 1 and so on, so that each commit carries a value different from the one
        // before it.
        fade = fade == 0 ? 1 : 0;
        CueCommit::payload<CueKind::Case::video>(*open.model, target, [fade](VideoCue& p) { p.fadeIn = fade; });
    }
    open.model->closeWithoutSaving();
}
BENCHMARK(commitOnBigShow)->Name("inspector commit of one cue, 2,000-cue show")->Unit(benchmark::kMicrosecond);

void copyBigShow(benchmark::State& state) {
    OpenShow open(2000);
    const Show& show = *open.model->currentShow();
    for (auto _ : state) {
        // The copy dies at the end of the pass, so the time covers freeing it as well as making
        // it.
        Show copy = show;
        benchmark::DoNotOptimize(copy);
    }
    open.model->closeWithoutSaving();
}
BENCHMARK(copyBigShow)->Name("reference: copying the 2,000-cue Show")->Unit(benchmark::kMicrosecond);

// One frame of a picture drag in the Position tab: the move, then the miniature (turned, faded,
// with no engine its placeholder) painted into an image of its size.
void positionDragFrame(benchmark::State& state) {
    OpenShow open(2);
    // A copy: the geometry set on it next goes to the preview alone and leaves the open show's cue
    // as it was.
    Cue cue = *open.model->currentShow()->cue(open.cueIDs[0]);
    cue.geometry = CueGeometry(0.5, 0.1, -0.1, 12, 0.8);
    // The callback does nothing, so whatever geometry the drag reports through it is dropped and
    // no commit enters the frame's time.
    PlacementPreview preview(*open.model, cue, [](const CueGeometry&) {});
    QImage target(preview.size(), QImage::Format_ARGB32_Premultiplied);
    const QPointF start = preview.frameRect().center();
    // Sent once, before timing, and never followed by a release, so all the moves below belong to
    // one held drag.
    QMouseEvent press(QEvent::MouseButtonPress, start, start, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&preview, &press);
    int step = 0;
    for (auto _ : state) {
        // Runs 1 to 39 and then 0, which keeps the pointer within 39 across and 19.5 down of the
        // start however many passes are run, and moves it on every pass.
        step = (step + 1) % 40;
        const QPointF at = start + QPointF(step, step / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&preview, &move);
        // Paints the widget into the image at once, without a window or a wait for a paint event.
        preview.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(positionDragFrame)->Name("Position preview: one drag frame")->Unit(benchmark::kMicrosecond);

void fillPreviewBox(benchmark::State& state) {
    // The image is 22 rows taller than the box, and the fill starts below those rows, so only the
    // box's own pixels are counted.
    QImage target(PlacementPreview::boxWidth, PlacementPreview::boxHeight + 22, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.fillRect(QRect(0, 22, PlacementPreview::boxWidth, PlacementPreview::boxHeight), Qt::black);
        // Ends the painting before the image's bits are asked for, while the painter object is
        // still in scope.
        painter.end();
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(fillPreviewBox)->Name("reference: filling the preview box")->Unit(benchmark::kMicrosecond);

} // namespace
