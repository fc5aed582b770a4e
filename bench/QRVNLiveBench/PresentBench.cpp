// Presenting: the lyrics sheet's parse and derivation of a 300-line text per keystroke beside the
// song parse alone; the slides view of a 500-page deck built and first painted beside a QListView
// of 500 plain rows.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/LyricsDerivation.hpp"
#include "QRVNLive/Present/SlidesView.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/PreferencesStore.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace QRVNLive;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

// The count covers headings as well as sung lines, so each section takes ten of the 300 (one
// heading, nine lines) and the text ends with exactly 30 sections. The title, the author and the
// blank line after each section are not counted: the whole text is 332 lines long.
std::string lyrics300() {
    std::string text = "Title: Long Song\nAuthor: Someone\n";
    int line = 0;
    for (int section = 1; line < 300; ++section) {
        text += "[Verse " + std::to_string(section) + "]\n";
        ++line;
        for (int i = 0; i < 9 && line < 300; ++i, ++line) {
            text += "This is line " + std::to_string(line) + " of the words we sing\n";
        }
        text += "\n";
    }
    return text;
}

// The text grows by one letter a pass, so each pass hands setText a text it has not seen before
// and no earlier result can simply be given back. Building the lengthened string is part of the
// time.
void deriveKeystroke(benchmark::State& state) {
    Present::LyricsInputs inputs;
    inputs.setText(lyrics300());
    inputs.setOrderText("V1 V2 V3 V1 V4");
    for (auto _ : state) {
        inputs.setText(inputs.text + "x"); // one keystroke: the order field and the derivation follow
        benchmark::DoNotOptimize(Present::derive(inputs).slideTotal);
    }
}
BENCHMARK(deriveKeystroke)->Name("lyrics sheet: parse and derive 300 lines per keystroke")->Unit(benchmark::kMicrosecond);

// Grows the same text by the same letter as deriveKeystroke, so the difference between the two is
// what the order field and the slide derivation add to the parse.
void parseOnly(benchmark::State& state) {
    std::string text = lyrics300();
    for (auto _ : state) {
        text += "x";
        benchmark::DoNotOptimize(QRVNLiveModel::Song::parsing(text, QRVNLiveModel::LyricLook::overBackground, 4).sections.size());
    }
}
BENCHMARK(parseOnly)->Name("reference: Song parse of 300 lines")->Unit(benchmark::kMicrosecond);

// An engine that plays nothing: commands, edits and notes are dropped and the listener is not
// kept, so no publish reaches the model and the view's own work is what gets timed.
class BenchEngine final : public ShowEngine {
public:
    void perform(const QRVNLiveModel::EngineCommand&) override {}
    void apply(const Show&, const std::set<UUID>&) override {}
    void replacePackage(const QRVNLiveModel::ShowPackage&) override {}
    void shutdown() override {}
    const QRVNLiveModel::EngineState& state() const override { return engineState; }
    void setStateListener(std::function<void()>) override {}
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return {}; }
    void note(const std::string&) override {}
    void warn(const std::string&) override {}
    QRVNLiveModel::EngineState engineState;
};

// A show of one imported deck of 500 pages; the page pictures are missing, so each card draws its
// black field, as a deck whose thumbnails are not cached yet would.
struct DeckModel {
    DeckModel() {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        // The factory has to be set before the services are moved into the model on the next line;
        // after that this local object no longer holds anything to rely on.
        services.makeEngine = [](const Show&, const QRVNLiveModel::ShowPackage&, bool) { return std::make_shared<BenchEngine>(); };
        model = std::make_shared<AppModel>(std::move(services));
        std::vector<std::string> pages;
        std::vector<std::string> notes;
        for (int i = 0; i < 500; ++i) {
            pages.push_back("Slides/bench/page-" + std::to_string(i + 1) + ".png");
            // Every third page has a note, starting with the first (pages 1, 4, 7 and so on, 167
            // of the 500). The others get an empty string, so that notes and pages keep the same
            // length and index.
            notes.push_back(i % 3 ? "" : "Note for slide " + std::to_string(i + 1));
        }
        const auto deckID = UUID::random();
        QRVNLiveModel::MediaItem deck(deckID, QRVNLiveModel::MediaKind::deck, "Big deck", "Big.pdf", std::nullopt,
                                      std::nullopt, std::nullopt,
                                      QRVNLiveModel::DeckInfo(pages, notes, {}, "PDF", std::nullopt, std::nullopt, std::nullopt),
                                      std::nullopt, std::nullopt);
        QRVNLiveModel::Cue cue;
        cue.id = UUID::random();
        cue.name = "Big deck";
        // The cue finds its deck by id alone, so this must be the id given to the media item in
        // the show's library.
        cue.kind = QRVNLiveModel::CueKind::slides(QRVNLiveModel::SlidesCue(deckID, 0, std::nullopt));
        std::vector<QRVNLiveModel::Section> sections;
        sections.emplace_back(UUID::random(), "Talks", std::nullopt, std::nullopt, std::vector<QRVNLiveModel::Cue>{cue});
        const Show show(UUID::random(), "Bench", "", std::move(sections), {deck}, QRVNLiveModel::OutputSetup(),
                        QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
        const auto url = std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane";
        QRVNLiveModel::ShowPackage::create(url, show);
        model->openShow(url);
    }
    // Members are destroyed in reverse order: the model goes first, then the time it was given a
    // reference to, and last the folder that holds its open package. Keep the model declared last.
    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    std::shared_ptr<AppModel> model;
};

void slidesViewBuildAndPaint(benchmark::State& state) {
    DeckModel deck;
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The view is made anew in each pass, so building, first paint and teardown are all timed;
        // the model and the image are made once, outside the loop. render draws into the image
        // without the view being shown.
        SlidesView view(*deck.model);
        view.resize(1000, 700);
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(slidesViewBuildAndPaint)->Name("slides view: build and first paint, 500-page deck")->Unit(benchmark::kMicrosecond);

void plainListBuildAndPaint(benchmark::State& state) {
    QStringList rows;
    for (int i = 0; i < 500; ++i) {
        rows << QStringLiteral("Slide %1").arg(i + 1);
    }
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The list does not own its model. Declared after it, the view is destroyed first and
        // never points at a model that is gone.
        QStringListModel model(rows);
        QListView view;
        view.setModel(&model);
        view.resize(1000, 700);
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(plainListBuildAndPaint)->Name("reference: QListView of 500 plain rows, build and first paint")->Unit(benchmark::kMicrosecond);

} // namespace
